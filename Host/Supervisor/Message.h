// What the supervisor and a worker hand each other, as plain bytes over a
// pipe: the job (a command line and the carry-over state from the worker
// before) and the report (how the command ended and the carry-over for the
// next worker). Each side checks every length it reads, so a worker that
// wrote garbage is a broken report, not a crash.
#ifndef HOST_SUPERVISOR_MESSAGE_H_
#define HOST_SUPERVISOR_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <expected>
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

struct Job {
  std::string commandLine;
  Carry carry;  // what the last worker handed on
  std::uint32_t keysRead = 0;  // of the run's keys, those the workers before read
  std::string where;  // where the line comes from for messages, "line 3 of standard input"; empty for the command line
};

// The exit status of a line that could not run (it does not split, its image
// does not load): it ends uefi-host's run. That is decided before any image
// code runs, so no later report may say it.
inline constexpr int kExitCannotRun = 2;
// The exit status of a line whose command was found nowhere, as Unix shells give it.
inline constexpr int kExitNotFound = 127;

// Written by a worker ahead of its report, just before its first image
// instruction: whatever follows is only as true as the image lets it be.
inline constexpr std::byte kImageCodeStarted{'I'};

struct Report {
  int exitCode = 0;                 // what this command alone would make uefi-host exit with
  std::uint32_t commandStatus = 0;  // the command's status as a 32-bit code, from a worker of either width
  Carry carry;                      // handed to the next worker
  std::vector<std::string> notes;   // said once per run, however many workers say them
  std::uint32_t keysRead = 0;       // of the run's keys, those read so far, this command's included
  // exit, reset or an image's ResetSystem ended the shell or the machine: no further command line runs.
  bool endsRun = false;
};

std::vector<std::byte> encode(const Job& job);
std::vector<std::byte> encode(const Report& report);
// The error names what is wrong with the bytes.
std::expected<Job, std::string> decodeJob(std::span<const std::byte> bytes);
std::expected<Report, std::string> decodeReport(std::span<const std::byte> bytes);

}  // namespace host::supervisor

#endif
