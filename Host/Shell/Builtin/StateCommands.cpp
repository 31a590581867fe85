// The commands on the shell's own state and the passing of time: alias,
// shift, pause, stall and getmtc. pause reads its key through ConIn and
// stall waits through Stall, as an image would.
#include "Shell/Builtin/Commands.h"
#include "Shell/Shell.h"
#include "Shell/TypedNumber.h"

#include <Protocol/SimpleTextIn.h>

#include <cstdio>
#include <limits>

namespace host::shell {
namespace {

// "  dir:ls", a '*' in front when the alias goes with the shell.
std::u16string aliasLine(const Variable& alias) {
  return std::u16string(alias.isVolatile ? u"*" : u" ") + u" " + padLeft(alias.name, 10) + u":" + alias.value + u"\r\n";
}

// The next key from ConIn, waiting for it; none when no key can come.
std::optional<EFI_INPUT_KEY> readKey(Shell& shell) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* conIn = shell.firmware().systemTable()->ConIn;
  if (!conIn) return std::nullopt;
  EFI_BOOT_SERVICES* boot = shell.firmware().systemTable()->BootServices;
  for (;;) {
    EFI_INPUT_KEY key{};
    const EFI_STATUS status = conIn->ReadKeyStroke(conIn, &key);
    if (status == EFI_SUCCESS) return key;
    if (status != EFI_NOT_READY || !shell.firmware().events().couldBeSignaled(conIn->WaitForKey)) return std::nullopt;
    UINTN index = 0;
    if (EFI_ERROR(boot->WaitForEvent(1, &conIn->WaitForKey, &index))) return std::nullopt;
  }
}

}  // namespace

BuiltinResult aliasCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-d", u"-v"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  auto& environment = shell.environment();
  const auto& operands = parsed->operands;
  const bool remove = parsed->has(u"-d");
  if (operands.empty()) {
    if (remove) return fail(shell, u"alias: Too few arguments.", kShellInvalidParameter);
    for (const Variable* alias : environment.allAliases()) shell.print(aliasLine(*alias));
    return shellResult(kShellSuccess);
  }
  if (operands.size() > 2 || (remove && operands.size() > 1)) {
    return fail(shell, u"alias: Too many arguments.", kShellInvalidParameter);
  }
  const std::u16string& name = operands[0];
  if (operands.size() == 1 && !remove) {
    const Variable* alias = environment.findAlias(name);
    if (!alias) return fail(shell, u"alias: Alias not found - '" + name + u"'", kShellNotFound);
    shell.print(aliasLine(*alias));
    return shellResult(kShellSuccess);
  }
  const auto result = environment.setAlias(name, remove ? u"" : operands[1], parsed->has(u"-v"));
  if (result == SetResult::Missing) return fail(shell, u"alias: Alias not found - '" + name + u"'", kShellNotFound);
  return shellResult(kShellSuccess);
}

BuiltinResult shiftCommand(Shell& shell, Words words) {
  if (words.size() > 1) return fail(shell, u"shift: Too many arguments.", kShellInvalidParameter);
  ScriptFrame* script = shell.runningScript();
  if (!script) return fail(shell, u"shift: Only supported in a script.", kShellUnsupported);
  // %0 stays the script; %1 goes and the rest move down.
  if (script->arguments.size() > 1) script->arguments.erase(script->arguments.begin() + 1);
  return shellResult(kShellSuccess);
}

BuiltinResult pauseCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-q"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (!parsed->operands.empty()) return fail(shell, u"pause: Too many arguments.", kShellInvalidParameter);
  if (!shell.batchActive()) return fail(shell, u"pause: Only supported in a script.", kShellUnsupported);
  if (!parsed->has(u"-q")) shell.print(u"Enter 'q' to quit, any other key to continue: ");
  const auto key = readKey(shell);
  if (!key) return fail(shell, u"\r\npause: No key is left to read.", kShellNotReady);
  if (!parsed->has(u"-q")) shell.print(std::u16string(1, key->UnicodeChar ? key->UnicodeChar : u' ') + u"\r\n");
  if (key->UnicodeChar == u'q' || key->UnicodeChar == u'Q') {
    shell.requestExit(ShellExit{ShellExit::Ends::Script, EFI_ABORTED});
    return shellResult(kShellAborted);
  }
  return shellResult(kShellSuccess);
}

BuiltinResult stallCommand(Shell& shell, Words words) {
  if (words.size() != 2) {
    return fail(shell, words.size() < 2 ? u"stall: Too few arguments." : u"stall: Too many arguments.",
                kShellInvalidParameter);
  }
  const auto microseconds = typedNumber(words[1]);
  if (!microseconds || *microseconds > std::numeric_limits<UINTN>::max()) {
    return invalidArgument(shell, u"stall", words[1]);
  }
  EFI_BOOT_SERVICES* boot = shell.firmware().systemTable()->BootServices;
  return shellResult(EFI_ERROR(boot->Stall(static_cast<UINTN>(*microseconds))) ? kShellDeviceError : kShellSuccess);
}

BuiltinResult getmtcCommand(Shell& shell, Words words) {
  if (words.size() > 1) return fail(shell, u"getmtc: Too many arguments.", kShellInvalidParameter);
  UINT64 count = 0;
  if (EFI_ERROR(shell.firmware().systemTable()->BootServices->GetNextMonotonicCount(&count))) {
    return fail(shell, u"getmtc: UEFI monotonic count not available.", kShellDeviceError);
  }
  char text[24];
  std::snprintf(text, sizeof text, "%llX\r\n", static_cast<unsigned long long>(count));
  shell.print(fromAscii(text));
  return shellResult(kShellSuccess);
}

}  // namespace host::shell
