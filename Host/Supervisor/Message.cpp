#include "Supervisor/Message.h"

#include <sys/random.h>

#include <cstring>

namespace host::supervisor {
namespace {

constexpr std::uint32_t kJobMagic = 0x4A484855;      // "UHHJ"
constexpr std::uint32_t kPrefaceMagic = 0x50484855;  // "UHHP"
constexpr std::uint32_t kReportMagic = 0x52484855;   // "UHHR"
// Far past any note; a bound so that a bad count cannot ask for the whole address space.
constexpr std::uint32_t kMaxNotes = 64;
// A report whose line did not end the shell by exit N.
constexpr std::uint32_t kNoExitStatus = 0xFFFFFFFF;

class Writer {
 public:
  // Room for `bytes` at once, so that a long command line is copied in only once.
  explicit Writer(std::size_t bytes = 0) { out_.reserve(bytes); }
  void word(std::uint32_t value) { append(&value, sizeof value); }
  void wide(std::uint64_t value) { append(&value, sizeof value); }
  void bytes(std::span<const std::byte> data) {
    word(static_cast<std::uint32_t>(data.size()));
    append(data.data(), data.size());
  }
  void text(std::string_view data) { bytes(std::as_bytes(std::span(data.data(), data.size()))); }
  std::vector<std::byte> take() { return std::move(out_); }

 private:
  void append(const void* data, std::size_t size) {
    const auto* start = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), start, start + size);
  }
  std::vector<std::byte> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::byte> in) : in_(in) {}
  std::expected<std::uint32_t, std::string> word() {
    if (in_.size() < sizeof(std::uint32_t)) return std::unexpected("it ends inside a number");
    std::uint32_t value;
    std::memcpy(&value, in_.data(), sizeof value);
    in_ = in_.subspan(sizeof value);
    return value;
  }
  std::expected<std::uint64_t, std::string> wide() {
    if (in_.size() < sizeof(std::uint64_t)) return std::unexpected("it ends inside a number");
    std::uint64_t value;
    std::memcpy(&value, in_.data(), sizeof value);
    in_ = in_.subspan(sizeof value);
    return value;
  }
  std::expected<std::span<const std::byte>, std::string> bytes() {
    const auto size = word();
    if (!size) return std::unexpected(size.error());
    if (*size > in_.size()) return std::unexpected("a length of " + std::to_string(*size) + " runs past its end");
    const auto data = in_.first(*size);
    in_ = in_.subspan(*size);
    return data;
  }
  std::expected<std::string, std::string> text() {
    const auto data = bytes();
    if (!data) return std::unexpected(data.error());
    return std::string(reinterpret_cast<const char*>(data->data()), data->size());
  }
  bool done() const { return in_.empty(); }
  std::span<const std::byte> rest() const { return in_; }

 private:
  std::span<const std::byte> in_;
};

std::expected<Carry, std::string> readCarry(Reader& reader) {
  auto variables = reader.text();
  if (!variables) return std::unexpected(variables.error());
  auto shell = reader.text();
  if (!shell) return std::unexpected(shell.error());
  return Carry{std::move(*variables), std::move(*shell)};
}

void writeCarry(Writer& writer, const Carry& carry) {
  writer.text(carry.variables);
  writer.text(carry.shell);
}

std::expected<void, std::string> expectMagic(Reader& reader, std::uint32_t magic) {
  const auto word = reader.word();
  if (!word) return std::unexpected(word.error());
  if (*word != magic) return std::unexpected("it does not start as one");
  return {};
}

std::expected<Preface, std::string> readPreface(Reader& reader) {
  if (auto magic = expectMagic(reader, kPrefaceMagic); !magic)
    return std::unexpected("not a preface: " + magic.error());
  const auto fail = [](const std::string& why) { return std::unexpected("a broken preface: " + why); };
  const auto notes = reader.word();
  if (!notes) return fail(notes.error());
  if (*notes > kMaxNotes) return fail(std::to_string(*notes) + " notes");
  Preface preface;
  for (std::uint32_t i = 0; i < *notes; ++i) {
    auto note = reader.text();
    if (!note) return fail(note.error());
    preface.notes.push_back(std::move(*note));
  }
  return preface;
}

}  // namespace

std::uint64_t freshToken() {
  std::uint64_t token = 0;
  // Blocks only before the kernel's pool is first ready, long past at any run.
  while (getrandom(&token, sizeof token, 0) != sizeof token) {
  }
  return token;
}

std::vector<std::byte> encode(const Job& job) {
  // Its numbers and the bytes of its four texts.
  Writer writer(8 * sizeof(std::uint32_t) + job.commandLine.size() + job.carry.variables.size() +
                job.carry.shell.size() + job.where.size());
  writer.word(kJobMagic);
  writer.text(job.commandLine);
  writeCarry(writer, job.carry);
  writer.word(job.keysRead);
  writer.wide(job.token);
  writer.text(job.where);
  return writer.take();
}

std::vector<std::byte> encode(const Preface& preface) {
  Writer writer;
  writer.word(kPrefaceMagic);
  writer.word(static_cast<std::uint32_t>(preface.notes.size()));
  for (const auto& note : preface.notes) writer.text(note);
  return writer.take();
}

std::vector<std::byte> encode(const Report& report) {
  Writer writer;
  writer.word(kReportMagic);
  writer.word(static_cast<std::uint32_t>(report.exitCode));
  writer.word(report.commandStatus);
  writeCarry(writer, report.carry);
  writer.word(report.keysRead);
  writer.word(report.endsRun ? 1 : 0);
  writer.wide(report.token);
  writer.word(report.exitStatus ? *report.exitStatus : kNoExitStatus);
  return writer.take();
}

std::expected<Job, std::string> decodeJob(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  if (auto magic = expectMagic(reader, kJobMagic); !magic) return std::unexpected("not a job: " + magic.error());
  Job job;
  auto line = reader.text();
  if (!line) return std::unexpected("a broken job: " + line.error());
  job.commandLine = std::move(*line);
  auto carry = readCarry(reader);
  if (!carry) return std::unexpected("a broken job: " + carry.error());
  job.carry = std::move(*carry);
  const auto keysRead = reader.word();
  if (!keysRead) return std::unexpected("a broken job: " + keysRead.error());
  job.keysRead = *keysRead;
  const auto token = reader.wide();
  if (!token) return std::unexpected("a broken job: " + token.error());
  job.token = *token;
  auto where = reader.text();
  if (!where) return std::unexpected("a broken job: " + where.error());
  job.where = std::move(*where);
  if (!reader.done()) return std::unexpected("a broken job: bytes after its end");
  return job;
}

std::expected<Preface, std::string> decodePreface(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  auto preface = readPreface(reader);
  if (preface && !reader.done()) return std::unexpected("a broken preface: bytes after its end");
  return preface;
}

std::expected<Report, std::string> decodeReport(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  if (auto magic = expectMagic(reader, kReportMagic); !magic) return std::unexpected("not a report: " + magic.error());
  const auto fail = [](const std::string& why) { return std::unexpected("a broken report: " + why); };
  Report report;
  const auto exitCode = reader.word();
  if (!exitCode) return fail(exitCode.error());
  if (*exitCode > 2 && *exitCode != kExitNotFound) {
    return fail("exit code " + std::to_string(*exitCode) + " is none of 0, 1, 2, " + std::to_string(kExitNotFound));
  }
  report.exitCode = static_cast<int>(*exitCode);
  const auto status = reader.word();
  if (!status) return fail(status.error());
  report.commandStatus = *status;
  auto carry = readCarry(reader);
  if (!carry) return fail(carry.error());
  report.carry = std::move(*carry);
  const auto keysRead = reader.word();
  if (!keysRead) return fail(keysRead.error());
  report.keysRead = *keysRead;
  const auto endsRun = reader.word();
  if (!endsRun) return fail(endsRun.error());
  if (*endsRun > 1) return fail("its end of the run is " + std::to_string(*endsRun) + ", neither 0 nor 1");
  report.endsRun = *endsRun == 1;
  const auto token = reader.wide();
  if (!token) return fail(token.error());
  report.token = *token;
  const auto exitStatus = reader.word();
  if (!exitStatus) return fail(exitStatus.error());
  if (*exitStatus != kNoExitStatus) {
    if (*exitStatus > 255 || !report.endsRun) {
      return fail("an exit status of " + std::to_string(*exitStatus) +
                  (report.endsRun ? "" : " that does not end the run"));
    }
    report.exitStatus = static_cast<std::uint8_t>(*exitStatus);
  }
  if (!reader.done()) return fail("bytes after its end");
  return report;
}

WorkerWords readWorkerWords(std::span<const std::byte> bytes, const Job& job) {
  WorkerWords words;
  Reader reader(bytes);
  auto preface = readPreface(reader);
  if (!preface) {
    words.reportWritten = !bytes.empty();
    words.report = std::unexpected("sent " + preface.error());
    return words;
  }
  words.notes = std::move(preface->notes);
  auto rest = reader.rest();
  words.imageCodeRan = !rest.empty() && rest.front() == kImageCodeStarted;
  if (words.imageCodeRan) rest = rest.subspan(1);
  words.reportWritten = !rest.empty();
  if (!words.reportWritten) return words;
  auto report = decodeReport(rest);
  if (!report) {
    words.report = std::unexpected("sent " + report.error());
  } else if (report->token != job.token) {
    words.report = std::unexpected("sent a report without its job's token, one that image code wrote");
  } else if (words.imageCodeRan && report->exitCode == kExitCannotRun) {
    // Image code wrote it: it would end the run.
    words.report = std::unexpected("said its line could not run after image code had run");
  } else {
    words.report = std::move(*report);
  }
  return words;
}

}  // namespace host::supervisor
