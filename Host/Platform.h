// The hosted platform as the tests and the uefi-host command use it: an
// emulated firmware and shell over a host folder, running the EFI images of
// that folder natively in this process.
#ifndef HOST_PLATFORM_H_
#define HOST_PLATFORM_H_

#include "Active.h"
#include "Firmware/Console.h"
#include "Firmware/GivenTables.h"
#include "Firmware/Graphics.h"
#include "Firmware/MachineMemory.h"
#include "Firmware/Pool.h"
#include "Firmware/SystemReset.h"
#include "Firmware/Trace.h"
#include "Isolation/Containment.h"
#include "Shell/Arguments.h"
#include "Shell/Records.h"
#include "Shell/ShellWorld.h"

#include <Uefi.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

using fw::ConsoleId;
using fw::ConsoleWrite;
using fw::PoolAllocation;
using fw::SystemReset;
using fw::TraceEntry;

// A disk image given to the platform: the file it names, for messages, and a
// descriptor open on it that the platform uses and never opens itself.
struct DiskImage {
  std::filesystem::path file;
  int fd = -1;
};

struct PlatformOptions {
  std::filesystem::path volume = ".";  // shown as FS0:
  bool readOnlyVolume = false;         // every change to FS0: fails with EFI_WRITE_PROTECTED
  std::vector<DiskImage> disks;        // block devices after the volume's disk, in order
  bool readOnlyDisks = false;          // every write to a disk fails with EFI_WRITE_PROTECTED
  // The variables to start from, as variables() gave them; none: those of a
  // machine never configured (PlatformLang "en", BootOrder, ...).
  std::optional<std::string> variables;
  // The shell's variables, aliases, current directory, echo and %lasterror%
  // to start from, as shellState() gave them; none: a shell just started.
  std::optional<std::string> shellState;
  ShellMode shell = ShellMode::Shell20;
  std::optional<unsigned> failOutputCall;  // the Nth ConOut OutputString call (1-based) returns failOutputStatus
  EFI_STATUS failOutputStatus = EFI_DEVICE_ERROR;  // an error writes nothing; a warning writes the text
  bool conOut = true;                              // false: the system table's ConOut is null
  bool conIn = true;                               // false: the system table's ConIn is null
  fw::ConsoleKeys keys;                            // what ConIn.ReadKeyStroke gives, in order
  std::size_t consoleMode = fw::kStartTextMode;    // the text mode ConOut and StdErr start in
  fw::GraphicsOptions screen;                      // the screen's first mode, and where its pixels live
  std::optional<std::size_t> poolLimit;            // outstanding pool bytes past which AllocatePool fails
  UINT64 memory = fw::kDefaultMachineMemory;       // the machine's RAM, as far as the address space has room
  fw::GivenTables tables;                          // a real machine's ACPI and SMBIOS tables, to describe instead
  bool printTrace = false;                         // print each trace line on stderr as it happens
  bool echoConsole = true;                         // write console text, why nested commands failed, and services
                                                   // called that the platform does not provide, to stdout/stderr
  OutputRing* outputRing = nullptr;                // with echoConsole, the console's text goes there instead
  fw::ConsoleStyle consoleStyle = fw::ConsoleStyle::Auto;          // whether attributes and cursor moves are drawn
  bool lineFeeds = false;                                          // console text's CR LF written as LF
  KeyRing* typedKeys = nullptr;                                    // with no keys given, those typed on the terminal
  std::chrono::milliseconds timeout = isolation::kDefaultTimeout;  // an image still running then is stopped
  // A command typed at the prompt that is found nowhere prints nothing on the
  // console: commandNotFound() says so, for the caller to tell. Without, the
  // shell prints its "is not recognized" line, as a real one does.
  bool unknownCommandToCaller = false;
  // The time the firmware's clock shows and stays at (SetTime moves it); none: the host's time, running.
  std::optional<EFI_TIME> clock;
  // Keep every console write and trace entry for reading back. Without, they
  // are only echoed and printed, and a long run's memory stays flat.
  bool stopScriptsAtFailure = false;  // a script ends at its first command line that does not succeed
  bool keepRecords = true;
};

class Platform {
 public:
  // Fails when the volume folder cannot be read, or a disk is none.
  static std::expected<std::unique_ptr<Platform>, std::string> create(PlatformOptions options);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

 private:
  struct State;
  struct Key {
    explicit Key() = default;
  };

 public:
  Platform(Key, std::unique_ptr<State> state);

  // Takes up a run where the line before left it, on a platform just
  // created with neither variables nor shell state nor keys read: those, as
  // variables() and shellState() gave them (none: as created, which needs no
  // reading), and the keys past those already read. A ready worker creates
  // its platform once and each line worker it forks resumes its own copy.
  std::expected<void, std::string> resume(const std::optional<std::string>& variables,
                                          const std::optional<std::string>& shellState, std::size_t keysRead);

  // A command line as typed at the prompt: the status the command's image
  // returned. An unknown command prints its one line on ConOut and gives
  // EFI_NOT_FOUND. The error is one line for a command that cannot be run:
  // a line that does not split, an image that cannot be loaded, or any line
  // once an image has reset the system. A line whose image reset the system
  // gives the reset's status.
  std::expected<EFI_STATUS, std::string> runCommandLine(std::u16string_view line);

  // FS0:\startup.nsh, as a shell runs it when it starts. The error is one
  // line when the volume has none.
  std::expected<EFI_STATUS, std::string> runStartupScript();

  // Puts a terminal the consoles drew on back to its own colours and cursor, as the platform ends.
  void settleConsoles();

  // When the last line's command was found nowhere: one line naming it and
  // the volume's folder searched ("nothere: not found on FS0: (/home/me/dir)").
  const std::optional<std::string>& commandNotFound() const;

  // What the disks' partition tables had wrong, each one line naming its disk's file.
  const std::vector<std::string>& diskNotes() const;

  // True once exit or reset ended the shell: no further line runs.
  bool ended() const;
  // The status `exit` ended the shell with, when it did.
  std::optional<EFI_STATUS> exitStatus() const;

  // An image of the volume (found as a typed command name is) started from
  // the prompt with exactly these arguments. The error is one line when the
  // file is not found or cannot be loaded.
  std::expected<EFI_STATUS, std::string> runImage(std::u16string_view file, const ArgumentList& arguments);

  // Makes this the platform that the functions in its tables act on, as
  // during a run, so that a test can call them directly. Until it is destroyed.
  [[nodiscard]] ActiveScope activate();

  // Everything recorded since the platform was created.
  std::span<const ConsoleWrite> consoleWrites() const;
  std::string consoleText(ConsoleId console) const;  // UTF-8 of the writes that were not errors
  std::span<const TraceEntry> trace() const;
  std::span<const ExecuteCall> executeCalls() const;
  std::span<const ImageRun> imageRuns() const;
  std::vector<PoolAllocation> outstandingPool() const;
  // The screen as image code left it.
  const fw::Graphics& screen() const;
  // What the machine's memory reserved of the address space.
  std::uint64_t reservedAddressSpace() const;
  // Each service the platform does not provide that image code called, once, in first-call order.
  std::span<const std::string> unprovidedServices() const;
  // What ResetSystem was asked, once an image called it: the run is over.
  const std::optional<SystemReset>& reset() const;
  // How many of the keys ConIn was given images have read.
  std::size_t keysRead() const;
  // The variables as they stand, in a plain text form PlatformOptions takes
  // back: the non-volatile ones, as NVRAM keeps them from one boot to the
  // next, or all, for the next command line of the same boot.
  enum class Variables { NonVolatile, All };
  std::string variables(Variables which) const;
  // What of the shell a user expects the next command line to find, in a
  // plain text form PlatformOptions takes back.
  std::string shellState() const;

  // The firmware as images see it.
  EFI_SYSTEM_TABLE* systemTable();
  EFI_HANDLE shellHandle() const;
  std::vector<EFI_HANDLE> handles() const;  // in creation order

 private:
  std::unique_ptr<State> state_;
};

}  // namespace host

#endif
