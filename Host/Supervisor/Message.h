// What the supervisor and a worker hand each other, as plain bytes over a
// pipe: the job (a command line and the carry-over state from the worker
// before), and on the way back the preface (the worker's notes, written
// before its first image instruction), then the mark that image code ran,
// then the report (how the command ended and the carry-over for the next
// worker). Each side checks every length it reads, so a worker that wrote
// garbage is a broken report, not a crash.
#ifndef HOST_SUPERVISOR_MESSAGE_H_
#define HOST_SUPERVISOR_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::supervisor {

// What outlives a command, in the plain text forms the platform gives and
// takes back; each empty until a worker has handed it on.
struct Carry {
  std::string variables;  // the firmware's variables, all of them
  std::string shell;      // what the shell keeps between typed lines

  bool operator==(const Carry&) const = default;
};

// An image of another width that a line worker met inside its line (a script's
// line, a pipe's stage, an image's Execute), for a line worker of that width
// to start as the calling shell would have started it.
struct ImageJob {
  std::string file;                           // on FS0:, as the shell found it: "\sub\recite.efi"
  std::vector<std::u16string> arguments;      // its argument vector, element 0 the resolved path
  std::optional<std::u16string> loadOptions;  // the command line as typed; none for a hand-made vector
  std::optional<std::string> input;           // its StdIn's bytes, when the calling shell's is no console
  std::uint32_t captured = 0;                 // the kCaptured bits: what is handed back rather than written out

  bool operator==(const ImageJob&) const = default;
};

// What of an image job's output comes back in its report, for the calling
// shell to write where its line sends it: its consoles' text, when the
// caller's are redirected, and what it writes to its StdOut and StdErr, when
// they are the caller's pipes or files.
inline constexpr std::uint32_t kCapturedConsoleOut = 1;
inline constexpr std::uint32_t kCapturedConsoleErr = 2;
inline constexpr std::uint32_t kCapturedStreamOut = 4;
inline constexpr std::uint32_t kCapturedStreamErr = 8;
inline constexpr std::uint32_t kCapturedAll = 15;

struct Captured {
  std::u16string consoleOut, consoleErr;  // the text of each console write, one after another
  std::string streamOut, streamErr;       // the bytes written to each stream

  bool operator==(const Captured&) const = default;
};

struct Job {
  // For an image job, the image's name as messages give it ("sub\recite.efi").
  std::string commandLine;
  Carry carry;                 // what the last worker handed on
  std::uint32_t keysRead = 0;  // of the run's keys, those the workers before read
  // Drawn afresh for each job (freshToken): the report must give it back.
  // Image code that writes a report of its own on the worker's descriptor
  // does not know it; only image code that reads it out of the worker's
  // memory, or calls the worker's own code to report, could give it.
  std::uint64_t token = 0;
  std::string where;  // where the line comes from for messages, "line 3 of standard input"; empty for the command line
  std::optional<ImageJob> image;  // set: the job is this image alone, not a command line
};

std::uint64_t freshToken();

// The exit status of a line that could not run (it does not split, its image
// does not load): it ends uefi-host's run. That is decided before any image
// code runs, so no later report may say it.
inline constexpr int kExitCannotRun = 2;
// The exit status of a line whose command was found nowhere, as Unix shells give it.
inline constexpr int kExitNotFound = 127;

// What a worker says first, before any image instruction runs in it: image
// code can add nothing to it.
struct Preface {
  std::vector<std::string> notes;  // on its confinement; said once per run, however many workers say them
};

// Written by a worker after its preface, just before its first image
// instruction: whatever follows is only as true as the image lets it be.
inline constexpr std::byte kImageCodeStarted{'I'};

struct Report {
  int exitCode = 0;                 // what this command alone would make uefi-host exit with
  std::uint32_t commandStatus = 0;  // the command's status as a 32-bit code, from a worker of either width
  Carry carry;                      // handed to the next worker
  std::uint32_t keysRead = 0;       // of the run's keys, those read so far, this command's included
  // exit, reset or an image's ResetSystem ended the shell or the machine: no further command line runs.
  bool endsRun = false;
  std::uint64_t token = 0;  // the job's
  // The status `exit N` ended the shell with, as the run's exit status: 0 to 255.
  std::optional<std::uint8_t> exitStatus;
  Captured captured;  // an image job's, as it asked
};

std::vector<std::byte> encode(const Job& job);
std::vector<std::byte> encode(const Preface& preface);
std::vector<std::byte> encode(const Report& report);
// The error names what is wrong with the bytes.
std::expected<Job, std::string> decodeJob(std::span<const std::byte> bytes);
std::expected<Preface, std::string> decodePreface(std::span<const std::byte> bytes);
std::expected<Report, std::string> decodeReport(std::span<const std::byte> bytes);

// All a worker wrote on its report descriptor, as far as the supervisor believes it.
struct WorkerWords {
  std::vector<std::string> notes;  // of its preface
  bool imageCodeRan = false;
  bool reportWritten = false;  // anything after the preface and the mark
  // The error, "sent ..." or "said ...", says why there is none to believe.
  std::expected<Report, std::string> report = std::unexpected("sent no report");
};

// Where what a worker wrote after its preface (and the mark, once written) starts; none until the preface is whole.
std::optional<std::size_t> wordsAfterPreface(std::span<const std::byte> bytes);

// The preface, the mark and the report of a worker that had `job`: a report
// is believed only with the job's token, and one that the line could not run
// only from before image code ran.
WorkerWords readWorkerWords(std::span<const std::byte> bytes, const Job& job);

}  // namespace host::supervisor

#endif
