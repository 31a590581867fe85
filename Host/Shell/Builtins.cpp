// The built-in commands: each takes its words and writes through the
// shell's ConOut, so that redirection applies to it as to an image.
#include "Shell/Builtins.h"

#include "Shell/Builtin/Commands.h"

#include "Firmware/DevicePath.h"
#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Shell/ShellPath.h"
#include "Shell/TypedNumber.h"
#include "Support/Utf.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

namespace host::shell {
namespace {

// The first word is the command's own name, here and in the commands below, so the span must never
// be empty. The switches count only when they are the sole argument: "echo -on" turns echo on,
// while "echo -on now" displays "-on now".
BuiltinResult echoCommand(Shell& shell, std::span<const std::u16string> words) {
  if (words.size() == 2 && (equalIgnoringCase(words[1], u"-on") || equalIgnoringCase(words[1], u"-off"))) {
    shell.echo() = equalIgnoringCase(words[1], u"-on");
    return shellResult(kShellSuccess);
  }
  if (words.size() == 1) {
    shell.print(shell.echo() ? u"Echo is on.\r\n" : u"Echo is off.\r\n");
    return shellResult(kShellSuccess);
  }
  shell.print(joinWords(words.subspan(1)) + u"\r\n");
  return shellResult(kShellSuccess);
}

void printVariable(Shell& shell, const Variable& variable) {
  shell.print(variable.name + u" = " + variable.value + u"\r\n");
}

// The number of words left after the options picks the action: none lists all variables, one shows
// that variable or with -d deletes it, and more set it to the rest joined by spaces.
BuiltinResult setCommand(Shell& shell, std::span<const std::u16string> words) {
  auto& environment = shell.environment();
  std::span<const std::u16string> rest = words.subspan(1);
  bool isVolatile = false;
  bool remove = false;
  // Options are taken in either order and may repeat, but only ahead of the name: "set x -v" gives
  // x the value "-v". The conditional below yields a reference to one of the two flags, which is
  // then set.
  while (!rest.empty() && (equalIgnoringCase(rest.front(), u"-v") || equalIgnoringCase(rest.front(), u"-d"))) {
    (equalIgnoringCase(rest.front(), u"-v") ? isVolatile : remove) = true;
    rest = rest.subspan(1);
  }
  if (rest.empty()) {
    // An option without a name is an error, so that "set -d" does not fall through to listing the
    // variables.
    if (remove || isVolatile) return fail(shell, u"set: Too few arguments.", kShellInvalidParameter);
    for (const Variable* variable : environment.all()) printVariable(shell, *variable);
    return shellResult(kShellSuccess);
  }
  const std::u16string& name = rest.front();
  // A name alone is a lookup, with or without -v.
  if (rest.size() == 1 && !remove) {
    const Variable* variable = environment.find(name);
    if (!variable) return fail(shell, u"set: The environment variable '" + name + u"' was not found.", kShellNotFound);
    printVariable(shell, *variable);
    return shellResult(kShellSuccess);
  }
  if (remove && rest.size() > 1) return fail(shell, u"set: Too many arguments.", kShellInvalidParameter);
  // Deleting is asked for as setting an empty value, and the environment answers which of the two
  // happened. It also decides about read-only and missing variables, so neither is tested here
  // beforehand.
  switch (environment.set(name, remove ? u"" : joinWords(rest.subspan(1)), isVolatile)) {
    case SetResult::Set:
    case SetResult::Deleted: return shellResult(kShellSuccess);
    case SetResult::ReadOnly:
      return fail(shell, u"set: The environment variable '" + name + u"' is read-only.", kShellAccessDenied);
    case SetResult::Missing:
      return fail(shell, u"set: The environment variable '" + name + u"' was not found.", kShellNotFound);
  }
  // Reached only for a value none of the cases names. Without a default case, the compiler can
  // warn when SetResult gains an enumerator.
  return shellResult(kShellInvalidParameter);
}

BuiltinResult cdCommand(Shell& shell, std::span<const std::u16string> words) {
  auto& environment = shell.environment();
  if (words.size() == 1) {
    shell.print(environment.currentDirectoryPath() + u"\r\n");
    return shellResult(kShellSuccess);
  }
  if (words.size() > 2) return fail(shell, u"cd: Too many arguments.", kShellInvalidParameter);
  const auto components = volumeComponents(environment.currentDirectory(), words[1]);
  // A path that does not resolve and one that names no folder get the same message. The current
  // directory changes only after both tests pass, so a failed cd leaves it alone.
  if (!components || !shell.volume().exists(*components, Volume::Kind::Folder)) {
    return fail(shell, u"cd: The directory '" + words[1] + u"' does not exist.", kShellNotFound);
  }
  // The resolved path is stored, not the typed word, since later relative paths are resolved
  // against it.
  environment.setCurrentDirectory(joinComponents(*components));
  return shellResult(kShellSuccess);
}

BuiltinResult clsCommand(Shell& shell, std::span<const std::u16string> words) {
  if (words.size() > 1) return fail(shell, u"cls: Too many arguments.", kShellInvalidParameter);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = shell.firmware().systemTable()->ConOut;
  // The system table may carry no ConOut, as when PlatformOptions::conOut is false.
  if (!conOut) return shellResult(kShellDeviceError);
  // EFI_ERROR is false for warnings, so a warning from ClearScreen still counts as success.
  return shellResult(EFI_ERROR(conOut->ClearScreen(conOut)) ? kShellDeviceError : kShellSuccess);
}

BuiltinResult exitCommand(Shell& shell, std::span<const std::u16string> words) {
  std::span<const std::u16string> rest = words.subspan(1);
  const bool scriptOnly = !rest.empty() && equalIgnoringCase(rest.front(), u"/b");
  if (scriptOnly) rest = rest.subspan(1);
  if (rest.size() > 1) return fail(shell, u"exit: Too many arguments.", kShellInvalidParameter);
  const auto code = rest.empty() ? std::optional<std::uint64_t>(0) : typedNumber(rest.front());
  if (!code || *code > std::numeric_limits<EFI_STATUS>::max()) {
    return fail(shell, u"exit: '" + rest.front() + u"' is not a status.", kShellInvalidParameter);
  }
  const auto status = static_cast<EFI_STATUS>(*code);
  shell.requestExit(
      ShellExit{scriptOnly && shell.batchActive() ? ShellExit::Ends::Script : ShellExit::Ends::Shell, status});
  return BuiltinResult{status, status};
}

BuiltinResult resetCommand(Shell& shell, std::span<const std::u16string> words) {
  struct Kind {
    std::u16string_view option;
    EFI_RESET_TYPE type;
    const char* name;
  };
  constexpr Kind kKinds[] = {
      {u"-c", EfiResetCold, "cold reset"}, {u"-w", EfiResetWarm, "warm reset"}, {u"-s", EfiResetShutdown, "shutdown"}};
  const Kind* kind = &kKinds[0];
  if (words.size() > 1) {
    kind = std::ranges::find_if(kKinds, [&](const Kind& k) { return equalIgnoringCase(k.option, words[1]); });
    if (kind == std::end(kKinds)) {
      return fail(shell, u"reset: '" + words[1] + u"' is not -c, -w or -s.", kShellInvalidParameter);
    }
  }
  shell.report(std::string("reset: the run ends with a ") + kind->name);
  // As ResetSystem: the machine goes, and with it every image that had this line run.
  shell.firmware().requestReset(
      fw::SystemReset{static_cast<UINT32>(kind->type), EFI_SUCCESS, std::nullopt, "the reset command"});
  shell.requestExit(ShellExit{ShellExit::Ends::Machine, EFI_SUCCESS});
  return shellResult(kShellSuccess);
}

BuiltinResult verCommand(Shell& shell, std::span<const std::u16string> words) {
  if (words.size() > 1) return fail(shell, u"ver: Too many arguments.", kShellInvalidParameter);
  const EFI_SYSTEM_TABLE* table = shell.firmware().systemTable();
  const UINT32 revision = table->Hdr.Revision;
  char uefi[64];
  // The upper half of the revision is the major version and the lower half the minor one in tens
  // and units: 0x00020046 holds 2 and 70 and prints as "UEFI v2.70". The bracket stays open
  // because the vendor, a wide string that does not go through this narrow format, is put between
  // the two buffers.
  std::snprintf(uefi, sizeof uefi, "UEFI v%u.%02u (", revision >> 16, revision & 0xFFFF);
  char firmware[32];
  std::snprintf(firmware, sizeof firmware, ", 0x%08X)\r\n", table->FirmwareRevision);
  shell.print(u"UEFI Interactive Shell v2.2\r\n" + std::u16string(table->FirmwareVendor) + u"\r\n" + fromAscii(uefi) +
              std::u16string(table->FirmwareVendor) + fromAscii(firmware));
  return shellResult(kShellSuccess);
}

BuiltinResult mapCommand(Shell& shell, std::span<const std::u16string> words) {
  if (words.size() > 1) return fail(shell, u"map: Changing mappings is not supported.", kShellUnsupported);
  const auto text = [](const EFI_DEVICE_PATH_PROTOCOL* path) {
    const auto nodes = fw::readDevicePath(path);
    return nodes ? fw::devicePathText(*nodes) : "";
  };
  const auto entry = [](std::u16string_view name, const std::string& path) {
    std::u16string line(std::max<std::size_t>(name.size(), 10) - name.size(), u' ');
    return line.append(name).append(u" Alias(s):\r\n          ").append(fromAscii(path)).append(u"\r\n");
  };
  std::u16string table =
      u"Mapping table\r\n" + entry(u"FS0:", text(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
                                                shell.firmware().volume()->devicePath().bytes().data())));
  // The block devices after the file systems, BLK0: on, in the order of their device paths, as the shell
  // sorts them: each disk before its partitions.
  const fw::HandleDatabase& handles = shell.firmware().handles();
  std::vector<std::string> paths;
  for (const EFI_HANDLE handle : handles.handlesWith(&gEfiBlockIoProtocolGuid)) {
    paths.push_back(
        text(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(handles.interfaceOf(handle, gEfiDevicePathProtocolGuid))));
  }
  std::ranges::sort(paths);
  for (std::size_t index = 0; index < paths.size(); ++index) {
    table += entry(u"BLK" + fromAscii(std::to_string(index)) + u":", paths[index]);
  }
  shell.print(table);
  return shellResult(kShellSuccess);
}

BuiltinResult helpCommand(Shell& shell, std::span<const std::u16string> words) {
  if (words.size() == 1) {
    for (const Builtin& builtin : builtins()) {
      std::u16string name(builtin.name);
      // Pads to 12 columns, so "ls" gets ten spaces. Taking the larger size keeps resize from
      // cutting a longer name short.
      name.resize(std::max<std::size_t>(name.size(), 12), u' ');
      shell.print(name + u" - " + std::u16string(builtin.summary) + u"\r\n");
    }
    return shellResult(kShellSuccess);
  }
  if (words.size() > 2) return fail(shell, u"help: Too many arguments.", kShellInvalidParameter);
  // No section list means every section.
  const auto text = helpText(words[1], std::nullopt);
  if (!text) return fail(shell, u"help: No help is available for '" + words[1] + u"'.", kShellNotFound);
  shell.print(*text);
  return shellResult(kShellSuccess);
}

constexpr Builtin kBuiltins[] = {
    {u"alias", u"alias [-d|-v] [alias-name] [command-name]", u"Displays, creates, or deletes UEFI Shell aliases.",
     aliasCommand},
    {u"attrib", u"attrib [+a|-a] [+s|-s] [+h|-h] [+r|-r] [file...]",
     u"Displays or changes the attributes of files or directories.", attribCommand},
    {u"bcfg", u"bcfg boot dump|add # file desc|rm #|mv # #", u"Manages the boot options in NVRAM.", bcfgCommand},
    {u"cd", u"cd [path]", u"Displays or changes the current directory.", cdCommand},
    {u"cls", u"cls", u"Clears the console output.", clsCommand},
    {u"connect", u"connect [-r] [handle]", u"Connects one or more drivers to devices.", connectCommand},
    {u"cp", u"cp [-r] [-q] src [src...] [dst]", u"Copies one or more files or directories to another location.",
     cpCommand},
    {u"date", u"date [mm/dd/[yy]yy]", u"Displays and sets the current date for the system.", dateCommand},
    {u"devices", u"devices", u"Displays the list of devices managed by UEFI drivers.", devicesCommand},
    {u"dh", u"dh [handle]", u"Displays the device handles in the UEFI environment.", dhCommand},
    {u"disconnect", u"disconnect handle|-r", u"Disconnects one or more drivers from devices.", disconnectCommand},
    {u"dmpstore", u"dmpstore [-d] [var-name] [-guid guid] [-s file | -l file]", u"Manages all UEFI variables.",
     dmpstoreCommand},
    {u"drivers", u"drivers", u"Displays the UEFI driver list.", driversCommand},
    {u"echo", u"echo [-on|-off] [message]", u"Controls script file command echoing or displays a message.",
     echoCommand},
    {u"exit", u"exit [/b] [exit-code]", u"Exits the UEFI Shell or the current script.", exitCommand},
    {u"getmtc", u"getmtc", u"Gets the MTC from BootServices and displays it.", getmtcCommand},
    {u"help", u"help [cmd]", u"Displays the UEFI Shell command list or verbose command help.", helpCommand},
    {u"load", u"load [-nc] file [file...]", u"Loads a UEFI driver into memory.", loadCommand},
    {u"ls", u"ls [-r] [-a] [-sfo] [path]", u"Lists the contents of a directory or file information.", lsCommand},
    {u"map", u"map", u"Displays the mappings between device names and device paths.", mapCommand},
    {u"memmap", u"memmap", u"Displays the memory map maintained by the UEFI environment.", memmapCommand},
    {u"mkdir", u"mkdir dir [dir...]", u"Creates one or more new directories.", mkdirCommand},
    {u"mode", u"mode [col row]", u"Displays or changes the console output device mode.", modeCommand},
    {u"mv", u"mv src [src...] [dst]", u"Moves one or more files to a destination within or between file systems.",
     mvCommand},
    {u"parse", u"parse filename tablename column [-i instance] [-s instance]",
     u"Retrieves a value from a file that was generated with -sfo.", parseCommand},
    {u"pause", u"pause [-q]", u"Pauses a script and waits for an operator to press a key.", pauseCommand},
    {u"reconnect", u"reconnect handle|-r", u"Reconnects drivers to a specific device.", reconnectCommand},
    {u"reset", u"reset [-w|-s|-c]", u"Resets the system.", resetCommand},
    {u"rm", u"rm [-q] file|dir [file|dir...]", u"Deletes one or more files or directories.", rmCommand},
    {u"set", u"set [-v] [-d] [name [value]]", u"Displays or modifies UEFI Shell environment variables.", setCommand},
    {u"setvar", u"setvar variable-name [-guid guid] [-bs] [-rt] [-nv] [=data]",
     u"Displays or modifies a UEFI variable.", setvarCommand},
    {u"shift", u"shift", u"Shifts in-script parameter positions.", shiftCommand},
    {u"stall", u"stall time", u"Stalls the operation for a specified number of microseconds.", stallCommand},
    {u"time", u"time [hh:mm[:ss]]", u"Displays or sets the current time for the system.", timeCommand},
    {u"timezone", u"timezone [-s hh:mm]", u"Displays or sets time zone information.", timezoneCommand},
    {u"touch", u"touch [-r] file|dir [file|dir...]",
     u"Updates the time and date of a file to the current time and date.", touchCommand},
    {u"type", u"type [-a|-u] file [file...]", u"Sends the contents of a file to the standard output device.",
     typeCommand},
    {u"unload", u"unload [-n] [-v] handle", u"Unloads a driver image that was already loaded.", unloadCommand},
    {u"ver", u"ver", u"Displays the version information for this UEFI Shell.", verCommand},
};

// The order is for readers of the help list, which prints the table as it stands; findBuiltin
// scans from the start and does not depend on it.
static_assert(std::ranges::is_sorted(kBuiltins, {}, &Builtin::name), "built-ins are listed in name order");

}  // namespace

// Gives a pointer into the constant table, valid for the life of the program, or null when no
// built-in has the name in any ASCII case.
const Builtin* findBuiltin(std::u16string_view name) {
  const auto found =
      std::ranges::find_if(kBuiltins, [&](const Builtin& builtin) { return equalIgnoringCase(builtin.name, name); });
  return found == std::end(kBuiltins) ? nullptr : found;
}

std::span<const Builtin> builtins() { return kBuiltins; }

// Gives nullopt only for an unknown command. A known one whose sections match no title gives an
// empty string, so callers can tell the two apart. Sections come out in the order of the table
// below, whatever order they were asked in.
std::optional<std::u16string> helpText(std::u16string_view command, std::optional<std::u16string_view> sections) {
  const Builtin* builtin = findBuiltin(command);
  if (!builtin) return std::nullopt;
  const std::pair<std::u16string_view, std::u16string> kSections[] = {
      {u"NAME", std::u16string(builtin->name) + u" - " + std::u16string(builtin->summary)},
      {u"SYNOPSIS", std::u16string(builtin->synopsis)},
  };
  std::u16string text;
  for (const auto& [title, body] : kSections) {
    bool wanted = !sections;
    // Cuts the list at its commas and compares each piece with the title. For "NAME,SYNOPSIS" the
    // pieces are 0 to 4 and 5 to 13, then start is 14, past the size of 13, and the loop ends.
    // Spaces are not trimmed, so in "NAME, SYNOPSIS" the second piece does not match.
    for (std::size_t start = 0; sections && start <= sections->size();) {
      const std::size_t end = std::min(sections->find(u',', start), sections->size());
      wanted |= equalIgnoringCase(sections->substr(start, end - start), title);
      start = end + 1;
    }
    if (wanted) text += std::u16string(title) + u"\r\n  " + body + u"\r\n";
  }
  return text;
}

bool isDriveChange(std::u16string_view word) {
  // The first separator or colon must be the last character: "FS0:" passes, while ":" alone,
  // "FS0:\" and "a:b:" do not.
  return word.size() >= 2 && word.back() == u':' && word.find_first_of(u"\\/:") == word.size() - 1;
}

// Takes the word with its colon. The current directory is left as it is, so typing the volume's
// name inside a folder stays in that folder.
BuiltinResult changeDrive(Shell& shell, std::u16string_view word) {
  if (!namesVolume(word)) {
    return fail(shell, u"'" + std::u16string(word) + u"' is not a valid mapping.", kShellInvalidParameter);
  }
  return shellResult(kShellSuccess);  // the one volume is the current one already
}

}  // namespace host::shell
