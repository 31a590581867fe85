// How the shell finds what a command line runs: its variables expanded, its
// first command's word taken past pipes and redirections, an alias replaced,
// and the name looked for in the current directory, then on `path`, with
// ".efi" appended and as a script. The shell runs lines by these steps, and
// the supervisor asks them which width of worker a line's image needs, so
// that both find the same file.
#ifndef HOST_SHELL_COMMAND_SEARCH_H_
#define HOST_SHELL_COMMAND_SEARCH_H_

#include "Shell/Environment.h"
#include "Shell/Volume.h"

#include <Uefi.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::shell {

// What a running script gives its lines: %0..%9 and the for-loop variables.
struct ScriptFrame {
  std::vector<std::u16string> arguments;  // %0 is the script as typed
  std::vector<std::pair<char16_t, std::u16string>> loopVariables;
};

inline constexpr std::u16string_view kScriptExtension = u".nsh";

// %name% of the environment, and with a frame its %0..%9 and loop variables;
// what names none stays as typed, and an escaped % is left to the splitter.
std::u16string expandVariables(std::u16string_view line, const Environment& environment, const ScriptFrame* frame);

// The command a typed word runs: the alias's command when it is an alias.
std::u16string_view aliasedName(const Environment& environment, std::u16string_view word);

// Where a typed name is found: the current directory, then each entry of the
// path on this volume; the first place that has it decides. A name without
// extension may also be a script (".nsh").
std::expected<ResolvedCommand, EFI_STATUS> findCommand(const Volume& volume, const Environment& environment,
                                                       std::u16string_view typed);

// The image file the line starts first, found as the shell will find it when
// it runs the line at the prompt: none for a line that does not split, a
// built-in, a drive change, a script or a name found nowhere.
std::optional<ResolvedCommand> firstImageOfLine(const Volume& volume, const Environment& environment,
                                                std::u16string_view line);

}  // namespace host::shell

#endif
