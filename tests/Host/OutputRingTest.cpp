// The ring a worker's text travels in: both streams in the order written,
// across the ring's end, and a supervisor that takes nothing a forged record
// claims, since image code can write the ring's memory too.
#include "Support/OutputRing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using host::OutputRing;
using host::OutputRingReader;
using host::OutputStream;

// A pipe for each stream, read back whole once drained.
class Streams {
 public:
  Streams() {
    EXPECT_EQ(pipe2(out_, O_NONBLOCK), 0);
    EXPECT_EQ(pipe2(err_, O_NONBLOCK), 0);
  }
  ~Streams() {
    for (const int fd : {out_[0], out_[1], err_[0], err_[1]}) close(fd);
  }
  OutputRingReader::Drained drain(OutputRingReader& reader) { return reader.drain(out_[1], err_[1]); }
  std::string out() { return readAll(out_[0]); }
  std::string err() { return readAll(err_[0]); }

 private:
  static std::string readAll(int fd) {
    std::string all;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }
  int out_[2];
  int err_[2];
};

std::unique_ptr<OutputRing> EmptyRing() {
  auto ring = std::make_unique<OutputRing>();
  ring->reset();
  return ring;
}

TEST(OutputRing, BothStreamsComeOutInOrderAcrossTheRingsEnd) {
  auto ring = EmptyRing();
  Streams streams;
  OutputRingReader reader(*ring);
  // Fill most of the ring and take it, a pipe's worth at a time, so that what follows wraps round its end.
  const std::string filler(16 * 1024 - OutputRing::kHeaderBytes, 'f');
  std::size_t taken = 0;
  while (ring->head.load() + filler.size() < OutputRing::kBytes - 100) {
    ring->append(OutputStream::Out, filler);
    ASSERT_FALSE(streams.drain(reader).closed);
    taken += streams.out().size();
  }
  EXPECT_EQ(taken, ring->head.load() / (filler.size() + OutputRing::kHeaderBytes) * filler.size());
  std::string out, err;
  std::uint32_t limit = 0;
  for (int line = 0; line < 40; ++line) {
    const std::string text = "line " + std::to_string(line) + "\r\n";
    const OutputStream stream = line % 3 == 0 ? OutputStream::Err : OutputStream::Out;
    (stream == OutputStream::Err ? err : out) += text;
    if (const auto room = ring->room(limit); room.size() >= text.size() && line % 2 == 0) {
      text.copy(room.data(), text.size());
      ring->commit(stream, static_cast<std::uint32_t>(text.size()));
    } else {
      ring->append(stream, text);
    }
  }
  const auto drained = streams.drain(reader);
  EXPECT_TRUE(drained.any);
  EXPECT_FALSE(drained.closed);
  EXPECT_EQ(streams.out(), out);
  EXPECT_EQ(streams.err(), err);
  EXPECT_FALSE(streams.drain(reader).any) << "each record is taken once";
}

// A stream that takes only part of what is waiting (a pipe its reader stopped
// emptying) keeps the rest in the ring, mid-record as it may be, and the
// next drains write it on from there: both streams' text in the order the
// worker wrote it, nothing twice, nothing lost.
TEST(OutputRing, AStreamThatTakesNoMoreKeepsTheRestInOrder) {
  auto ring = EmptyRing();
  OutputRingReader reader(*ring);
  int shared[2];
  ASSERT_EQ(pipe2(shared, O_NONBLOCK), 0);
  // The smallest pipe there is: one page.
  ASSERT_GE(fcntl(shared[1], F_SETPIPE_SZ, 4096), 4096);
  const int room = fcntl(shared[1], F_GETPIPE_SZ);
  std::string written;
  for (int record = 0; record < 40; ++record) {
    const std::string text = std::string(700 + record, static_cast<char>('a' + record % 26)) + "\r\n";
    ring->append(record % 3 == 0 ? OutputStream::Err : OutputStream::Out, text);
    written += text;
  }
  std::string read;
  int drains = 0;
  for (;; ++drains) {
    const auto drained = reader.drain(shared[1], shared[1]);
    ASSERT_FALSE(drained.closed);
    if (!drained.blocked) break;
    char buffer[8192];
    const ssize_t got = ::read(shared[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0) << "a stream that took no more was full";
    EXPECT_LE(got, room);
    read.append(buffer, static_cast<std::size_t>(got));
  }
  char buffer[8192];
  for (ssize_t got; (got = ::read(shared[0], buffer, sizeof buffer)) > 0;) {
    read.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_GT(drains, 5) << "the text took several drains";
  EXPECT_EQ(read, written);
  EXPECT_EQ(ring->tail.load(), ring->head.load()) << "all of the ring is free again";
  EXPECT_FALSE(reader.drain(shared[1], shared[1]).any);
  close(shared[0]);
  close(shared[1]);
}

TEST(OutputRing, AForgedRecordStopsTheTaking) {
  struct Row {
    const char* name;
    void (*forge)(OutputRing&);
  };
  const Row rows[] = {
      {"a length past what was appended",
       [](OutputRing& ring) {
         const std::uint32_t header = 1000;
         std::memcpy(ring.bytes + ring.head.load(), &header, sizeof header);
         ring.head.store(ring.head.load() + 8);
       }},
      {"a head more than the ring ahead",
       [](OutputRing& ring) { ring.head.store(ring.head.load() + 2 * OutputRing::kBytes); }},
      {"a tail moved back", [](OutputRing& ring) { ring.tail.store(0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto ring = EmptyRing();
    Streams streams;
    OutputRingReader reader(*ring);
    ring->append(OutputStream::Out, "kept\r\n");
    EXPECT_TRUE(streams.drain(reader).any);
    row.forge(*ring);
    streams.drain(reader);
    // A worker whose ring image code overran waits for room that never comes, until its time is up.
    if (ring->head.load() - ring->tail.load() < OutputRing::kBytes) {
      ring->append(OutputStream::Out, "after\r\n");
      streams.drain(reader);
    }
    const std::string out = streams.out();
    EXPECT_TRUE(out.starts_with("kept\r\n")) << out;
    EXPECT_LE(out.size(), std::string("kept\r\nafter\r\n").size() + 8) << "nothing beyond what was appended";
  }
}

}  // namespace
