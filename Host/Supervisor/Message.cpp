/*
 * Encodes and decodes the job a worker is given and the preface and report it sends back, and
 * decides which report to believe. Each message starts with its own magic word, and its fields
 * have no tags, so an encoder and its decoder must keep the same order. Decoders stop at the first
 * field that is wrong and refuse leftover bytes. readWorkerWords ties it together: it splits a
 * worker's output into preface, mark and report, then holds the report against the job's token and
 * the mark.
 */
#include "Supervisor/Message.h"

#include "Supervisor/MessageCoding.h"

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

// The word is consumed even when it does not match, so a caller cannot try another magic on the
// same reader.
std::expected<void, std::string> expectMagic(Reader& reader, std::uint32_t magic) {
  const auto word = reader.word();
  if (!word) return std::unexpected(word.error());
  if (*word != magic) return std::unexpected("it does not start as one");
  return {};
}

// Leaves the reader just behind the last note and does not ask that the input end there:
// decodePreface adds that check, while the readers of a worker's whole output go on with what
// follows.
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

// A flag word: 0 or 1.
std::expected<bool, std::string> readFlag(Reader& reader, std::string_view what) {
  const auto flag = reader.word();
  if (!flag) return std::unexpected(flag.error());
  if (*flag > 1) return std::unexpected(std::string(what) + " is " + std::to_string(*flag) + ", neither 0 nor 1");
  return *flag == 1;
}

// Two kinds of nothing come back: an empty optional is a plain command-line job, whose encoding
// ends with a mark of 0, and an error is a broken message. The fields are read in the order in
// which encode(const Job&) writes them.
std::expected<std::optional<ImageJob>, std::string> readImageJob(Reader& reader) {
  const auto present = readFlag(reader, "its image's mark");
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::nullopt;
  ImageJob image;
  auto file = reader.text();
  if (!file) return std::unexpected(file.error());
  image.file = std::move(*file);
  // Each argument takes at least its length.
  const auto count = reader.count(sizeof(std::uint32_t));
  if (!count) return std::unexpected(count.error());
  if (*count == 0) return std::unexpected("an image without its argument vector");
  // The count was held to what the remaining bytes could carry, so a made-up one cannot ask for a
  // huge reservation: with 40 bytes left, at most 10 arguments pass.
  image.arguments.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto argument = reader.units();
    if (!argument) return std::unexpected(argument.error());
    image.arguments.push_back(std::move(*argument));
  }
  // The mark keeps an absent command line apart from an empty one, which a zero length alone could
  // not do. The same goes for the input below.
  const auto hasLine = readFlag(reader, "its command line's mark");
  if (!hasLine) return std::unexpected(hasLine.error());
  if (*hasLine) {
    auto line = reader.units();
    if (!line) return std::unexpected(line.error());
    image.loadOptions = std::move(*line);
  }
  const auto hasInput = readFlag(reader, "its input's mark");
  if (!hasInput) return std::unexpected(hasInput.error());
  if (*hasInput) {
    auto input = reader.text();
    if (!input) return std::unexpected(input.error());
    image.input = std::move(*input);
  }
  const auto captured = reader.word();
  if (!captured) return std::unexpected(captured.error());
  // Bits outside the four known ones are refused, not dropped: 5 passes as console output and
  // stream output, 16 is an error.
  if (*captured & ~kCapturedAll) return std::unexpected("capture bits " + std::to_string(*captured));
  image.captured = *captured;
  return image;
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
  // The image comes last, behind its mark, so a job without one simply ends here.
  writer.word(job.image ? 1 : 0);
  if (job.image) {
    const ImageJob& image = *job.image;
    writer.text(image.file);
    writer.word(static_cast<std::uint32_t>(image.arguments.size()));
    for (const auto& argument : image.arguments) writer.units(argument);
    writer.word(image.loadOptions ? 1 : 0);
    if (image.loadOptions) writer.units(*image.loadOptions);
    writer.word(image.input ? 1 : 0);
    if (image.input) writer.text(*image.input);
    writer.word(image.captured);
  }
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
  // A negative exit code would go out as a large unsigned number, which decodeReport refuses.
  writer.word(static_cast<std::uint32_t>(report.exitCode));
  writer.word(report.commandStatus);
  writeCarry(writer, report.carry);
  writer.units(report.captured.consoleOut);
  writer.units(report.captured.consoleErr);
  writer.text(report.captured.streamOut);
  writer.text(report.captured.streamErr);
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
  auto image = readImageJob(reader);
  if (!image) return std::unexpected("a broken job: " + image.error());
  job.image = std::move(*image);
  if (!reader.done()) return std::unexpected("a broken job: bytes after its end");
  return job;
}

std::expected<Preface, std::string> decodePreface(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  auto preface = readPreface(reader);
  // An error from readPreface is passed on as it is; the end is checked only after a preface that
  // was read well.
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
  // The exit code is still unsigned here, so this one comparison also turns away what was a
  // negative number before the cast below.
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
  auto consoleOut = reader.units();
  if (!consoleOut) return fail(consoleOut.error());
  auto consoleErr = reader.units();
  if (!consoleErr) return fail(consoleErr.error());
  auto streamOut = reader.text();
  if (!streamOut) return fail(streamOut.error());
  auto streamErr = reader.text();
  if (!streamErr) return fail(streamErr.error());
  report.captured = {std::move(*consoleOut), std::move(*consoleErr), std::move(*streamOut), std::move(*streamErr)};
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
    // An exit status means that the shell ended, so it must come with endsRun: 3 without it is
    // refused, and 256 is refused either way.
    if (*exitStatus > 255 || !report.endsRun) {
      return fail("an exit status of " + std::to_string(*exitStatus) +
                  (report.endsRun ? "" : " that does not end the run"));
    }
    report.exitStatus = static_cast<std::uint8_t>(*exitStatus);
  }
  if (!reader.done()) return fail("bytes after its end");
  return report;
}

// None stands for a preface still arriving and for a broken one alike. A preface with one note of
// 5 bytes takes 4 + 4 + 4 + 5 = 17 bytes, so the answer is 17, or 18 once the mark follows. It can
// thus grow by one between calls, as more bytes come in.
std::optional<std::size_t> wordsAfterPreface(std::span<const std::byte> bytes) {
  Reader reader(bytes);
  if (!readPreface(reader)) return std::nullopt;
  const auto rest = reader.rest();
  return bytes.size() - rest.size() + (!rest.empty() && rest.front() == kImageCodeStarted ? 1 : 0);
}

WorkerWords readWorkerWords(std::span<const std::byte> bytes, const Job& job) {
  WorkerWords words;
  Reader reader(bytes);
  auto preface = readPreface(reader);
  if (!preface) {
    // Without a readable preface nothing behind it can be located, so whatever bytes there are
    // count as written, and the notes and the mark stay unset.
    words.reportWritten = !bytes.empty();
    words.report = std::unexpected("sent " + preface.error());
    return words;
  }
  words.notes = std::move(preface->notes);
  auto rest = reader.rest();
  // The mark is one byte directly behind the preface. A report cannot pass for it: its magic
  // starts with the byte for U on a little-endian host, not I.
  words.imageCodeRan = !rest.empty() && rest.front() == kImageCodeStarted;
  if (words.imageCodeRan) rest = rest.subspan(1);
  words.reportWritten = !rest.empty();
  // The report keeps its initial error, "sent no report".
  if (!words.reportWritten) return words;
  // decodeReport refuses bytes after the end, so the report has to fill the rest exactly: other
  // output before or behind it makes it a broken one.
  auto report = decodeReport(rest);
  if (!report) {
    words.report = std::unexpected("sent " + report.error());
  } else if (report->token != job.token) {
    // A well-formed report is not enough, since image code can write to the same descriptor. On a
    // mismatch the whole report is dropped, its carry-over included, while the notes and the mark
    // already read are kept.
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
