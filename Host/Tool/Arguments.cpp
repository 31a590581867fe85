#include "Tool/Arguments.h"

#include "Tool/Options.h"

#include <algorithm>
#include <string_view>

namespace host::tool {

std::expected<Request, std::string> parseArguments(std::span<const char* const> arguments) {
  Request request;
  // The command only prints: nothing it records would ever be read back.
  request.platform.keepRecords = false;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (!argument.starts_with("-")) break;  // the command line begins
    const Option* option = findOption(argument);
    if (!option) return std::unexpected("unknown option '" + std::string(argument) + "' (see --help)");
    std::string_view value;
    if (option->kind != ValueKind::None) {
      if (i + 1 >= arguments.size()) return std::unexpected(std::string(argument) + " needs a value");
      value = arguments[++i];
    }
    if (auto applied = option->apply(request, value); !applied) return std::unexpected(std::move(applied.error()));
  }
  if (i < arguments.size()) {
    std::string line = arguments[i];
    for (++i; i < arguments.size(); ++i) line += std::string(" ") + arguments[i];
    request.commandLine = std::move(line);
  }
  return request;
}

std::string usage() {
  std::string text =
      "Usage: uefi-host [OPTION]... [--] [COMMAND LINE...]\n"
      "Run IA32 UEFI shell applications (PE32 EFI images) natively, against an emulated\n"
      "firmware and an emulated UEFI shell.\n"
      "\n"
      "The words after the options, joined by single spaces, are one command line as\n"
      "typed at the shell prompt: the first word names an image on FS0: (found without\n"
      "regard to case, \".efi\" appended when it has no extension), the shell splits the\n"
      "line again by its own rules (blanks separate, \"...\" groups, ^ escapes), so quote\n"
      "the whole line to pass quotes through. With no words, command lines are read\n"
      "from standard input, one per line; empty lines are skipped. A line may use the\n"
      "shell's built-ins (help lists them), %variables%, redirection and pipes, and\n"
      "a script (.nsh) on FS0: runs line by line. exit and reset end the run.\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kNameWidth = 19;
  // Text of several lines, each after the first indented by `indent`.
  const auto addIndented = [&](std::string_view help, std::size_t indent) {
    const std::string continuation = "\n" + std::string(indent, ' ');
    for (const char c : help) text += c == '\n' ? continuation : std::string(1, c);
    text += "\n";
  };
  for (const Option& option : options()) {
    std::string heading(option.alias.empty() ? "" : std::string(option.alias) + ", ");
    heading += option.name;
    if (!option.valueName.empty()) heading += " " + std::string(option.valueName);
    heading.resize(std::max(heading.size() + 1, kNameWidth), ' ');
    text += "  " + heading;
    addIndented(option.help, 2 + kNameWidth);
    if (option.kind != ValueKind::ShellMode) continue;
    for (const auto& world : shellWorlds()) {
      std::string name(world.name);
      name.resize(kNameWidth, ' ');
      text += "    " + name;
      addIndented(world.description, 4 + kNameWidth);
    }
  }
  text +=
      "\n"
      "Console text goes to stdout (StdErr's to stderr) as UTF-8, exactly as written,\n"
      "CR LF included.\n"
      "\n"
      "An image that faults (a bad pointer, an invalid instruction, a stack overrun) or\n"
      "runs past its time is stopped, with one line on stderr naming the signal and\n"
      "where it stood as an offset into the image; its command ends with EFI_ABORTED\n"
      "and what started it, the shell or another image, goes on.\n"
      "\n"
      "Exit status: 0 when the last command returned EFI_SUCCESS; 1 when it returned\n"
      "another status, which is named on stderr; 2 for a usage error, an unreadable\n"
      "volume, a line that does not split or an image that cannot be loaded.\n";
  return text;
}

}  // namespace host::tool
