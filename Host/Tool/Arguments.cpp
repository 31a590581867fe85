#include "Tool/Arguments.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

namespace host::tool {
namespace {

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A positive number of seconds, fractions allowed, up to a bound far past any
// run's patience that keeps the deadline's arithmetic exact.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  constexpr double kMaxSeconds = 1e7;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > kMaxSeconds) {
    return std::nullopt;
  }
  return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(std::llround(seconds * 1000)));
}

}  // namespace

std::expected<Request, std::string> parseArguments(std::span<const char* const> arguments) {
  Request request;
  // The command only prints: nothing it records would ever be read back.
  request.platform.keepRecords = false;
  std::size_t i = 0;
  const auto valueOf = [&](std::string_view option) -> std::expected<std::string_view, std::string> {
    if (i + 1 >= arguments.size()) return std::unexpected(std::string(option) + " needs a value");
    return std::string_view(arguments[++i]);
  };
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (!argument.starts_with("-")) break;  // the command line begins
    if (argument == "--help" || argument == "-h") {
      request.help = true;
    } else if (argument == "--trace") {
      request.platform.printTrace = true;
    } else if (argument == "--startup") {
      request.startup = true;
    } else if (argument == "--no-console") {
      request.platform.conOut = false;
    } else if (argument == "--no-conin") {
      request.platform.conIn = false;
    } else if (argument == "--volume") {
      const auto value = valueOf(argument);
      if (!value) return std::unexpected(value.error());
      request.platform.volume = std::string(*value);
    } else if (argument == "--shell") {
      const auto value = valueOf(argument);
      if (!value) return std::unexpected(value.error());
      const auto mode = parseShellMode(*value);
      if (!mode) return std::unexpected("unknown shell mode '" + std::string(*value) + "' (see --help)");
      request.platform.shell = *mode;
    } else if (argument == "--fail-output") {
      const auto value = valueOf(argument);
      if (!value) return std::unexpected(value.error());
      const auto call = parseNumber<unsigned>(*value);
      if (!call || *call == 0) return std::unexpected("--fail-output needs a call number from 1 on, not '" + std::string(*value) + "'");
      request.platform.failOutputCall = *call;
    } else if (argument == "--pool-limit") {
      const auto value = valueOf(argument);
      if (!value) return std::unexpected(value.error());
      const auto limit = parseNumber<std::size_t>(*value);
      if (!limit) return std::unexpected("--pool-limit needs a byte count, not '" + std::string(*value) + "'");
      request.platform.poolLimit = *limit;
    } else if (argument == "--timeout") {
      const auto value = valueOf(argument);
      if (!value) return std::unexpected(value.error());
      const auto timeout = parseSeconds(*value);
      if (!timeout) {
        return std::unexpected("--timeout needs a number of seconds above 0, not '" + std::string(*value) + "'");
      }
      request.platform.timeout = *timeout;
    } else {
      return std::unexpected("unknown option '" + std::string(argument) + "' (see --help)");
    }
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
      "Options:\n"
      "  --volume DIR       the folder shown as FS0: (default: the current directory)\n"
      "  --shell MODE       the shell world (default: 2.0), one of:\n";
  constexpr std::size_t kNameWidth = 19;
  const std::string continuation = "\n" + std::string(4 + kNameWidth, ' ');
  for (const auto& world : shellWorlds()) {
    std::string name(world.name);
    name.resize(kNameWidth, ' ');
    text += "    " + name;
    for (const char c : world.description) text += c == '\n' ? continuation : std::string(1, c);
    text += "\n";
  }
  text +=
      "  --startup          run FS0:\\startup.nsh first, as a shell does when it starts\n"
      "  --trace            print every call across the image boundary on stderr as it\n"
      "                     happens: \"trace: \", two spaces per nesting level, then\n"
      "                     Service(arguments) = result; a call that runs image code\n"
      "                     prints \"Service(arguments) {\" and later \"} = result\"\n"
      "  --fail-output N    the Nth ConOut OutputString call (from 1) fails with\n"
      "                     EFI_DEVICE_ERROR and writes nothing\n"
      "  --no-console       leave the system table's ConOut null\n"
      "  --no-conin         leave the system table's ConIn null\n"
      "  --pool-limit BYTES AllocatePool fails with EFI_OUT_OF_RESOURCES once the\n"
      "                     outstanding pool would exceed BYTES (decimal or 0x hex)\n"
      "  --timeout SECONDS  stop an image still running after SECONDS (default: 300,\n"
      "                     the watchdog time UEFI gives a boot application)\n"
      "  -h, --help         show this help and exit\n"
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
