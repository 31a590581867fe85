#include "Tool/Options.h"

#include "Support/Utf.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

namespace host::tool {
namespace {

using Applied = std::expected<void, std::string>;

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

Applied addKeys(Request& request, std::string_view text, std::string_view option) {
  const auto units = fromUtf8(text);
  if (!units) return std::unexpected(std::string(option) + " needs UTF-8 text: " + units.error());
  const auto keys = fw::parseKeys(*units);
  if (!keys) return std::unexpected(std::string(option) + ": " + keys.error());
  request.platform.keys.insert(request.platform.keys.end(), keys->begin(), keys->end());
  return {};
}

constexpr Option kOptions[] = {
    {"--volume", "", "DIR", ValueKind::Directory,
     "the folder shown as FS0: (default: the current directory);\n"
     "images open, create, write and delete files in it, never\n"
     "outside it, and names match without regard to case",
     [](Request& request, std::string_view value) -> Applied {
       request.platform.volume = std::string(value);
       return {};
     }},
    {"--read-only", "", "", ValueKind::None,
     "refuse every change to FS0: with EFI_WRITE_PROTECTED; by\n"
     "default FS0: is writable, as the FAT partition it stands\n"
     "for is, so that what images write can be checked",
     [](Request& request, std::string_view) -> Applied {
       request.platform.readOnlyVolume = true;
       return {};
     }},
    {"--variables", "", "FILE", ValueKind::File,
     "keep the non-volatile variables in FILE across runs, as\n"
     "NVRAM does: read at the start when it exists, written\n"
     "after each command line; without, each run starts from a\n"
     "machine never configured (PlatformLang \"en\", BootOrder)",
     [](Request& request, std::string_view value) -> Applied {
       request.variablesFile = std::string(value);
       return {};
     }},
    {"--shell", "", "MODE", ValueKind::ShellMode, "the shell world (default: 2.0), one of:",
     [](Request& request, std::string_view value) -> Applied {
       const auto mode = parseShellMode(value);
       if (!mode) return std::unexpected("unknown shell mode '" + std::string(value) + "' (see --help)");
       request.platform.shell = *mode;
       return {};
     }},
    {"--startup", "", "", ValueKind::None, "run FS0:\\startup.nsh first, as a shell does when it\nstarts",
     [](Request& request, std::string_view) -> Applied {
       request.startup = true;
       return {};
     }},
    {"--trace", "", "", ValueKind::None,
     "print every call across the image boundary on stderr as it\n"
     "happens: \"trace: \", two spaces per nesting level, then\n"
     "Service(arguments) = result; a call that runs image code\n"
     "prints \"Service(arguments) {\" and later \"} = result\"",
     [](Request& request, std::string_view) -> Applied {
       request.platform.printTrace = true;
       return {};
     }},
    {"--fail-output", "", "N", ValueKind::Text,
     "the Nth ConOut OutputString call (from 1) fails with\n"
     "EFI_DEVICE_ERROR and writes nothing; N:STATUS returns\n"
     "STATUS instead (decimal or 0x hex): a warning writes\n"
     "the text, as 1, EFI_WARN_UNKNOWN_GLYPH, does on a\n"
     "console that lacks a glyph",
     [](Request& request, std::string_view value) -> Applied {
       const std::size_t colon = value.find(':');
       const auto call = parseNumber<unsigned>(value.substr(0, colon));
       const auto status = colon == value.npos ? std::optional<EFI_STATUS>(EFI_DEVICE_ERROR)
                                               : parseNumber<EFI_STATUS>(value.substr(colon + 1));
       if (!call || *call == 0 || !status || *status == EFI_SUCCESS) {
         return std::unexpected("--fail-output needs a call number from 1 on and optionally :STATUS, not '" +
                                std::string(value) + "'");
       }
       request.platform.failOutputCall = *call;
       request.platform.failOutputStatus = *status;
       return {};
     }},
    {"--no-console", "", "", ValueKind::None, "leave the system table's ConOut null",
     [](Request& request, std::string_view) -> Applied {
       request.platform.conOut = false;
       return {};
     }},
    {"--no-conin", "", "", ValueKind::None, "leave the system table's ConIn null",
     [](Request& request, std::string_view) -> Applied {
       request.platform.conIn = false;
       return {};
     }},
    {"--pool-limit", "", "BYTES", ValueKind::Text,
     "AllocatePool fails with EFI_OUT_OF_RESOURCES once the\n"
     "outstanding pool would exceed BYTES (decimal or 0x hex;\n"
     "default: 256 MiB)",
     [](Request& request, std::string_view value) -> Applied {
       const auto limit = parseNumber<std::size_t>(value);
       if (!limit) return std::unexpected("--pool-limit needs a byte count, not '" + std::string(value) + "'");
       request.platform.poolLimit = *limit;
       return {};
     }},
    {"--timeout", "", "SECONDS", ValueKind::Text,
     "stop an image still running after SECONDS (default: 300,\n"
     "the watchdog time UEFI gives a boot application)",
     [](Request& request, std::string_view value) -> Applied {
       const auto timeout = parseSeconds(value);
       if (!timeout) {
         return std::unexpected("--timeout needs a number of seconds above 0, not '" + std::string(value) + "'");
       }
       request.platform.timeout = *timeout;
       return {};
     }},
    {"--keys", "", "TEXT", ValueKind::Text,
     "the keys ConIn gives, in order, as if typed: one per\n"
     "character, a line feed being Enter, {Name} a key by its\n"
     "name (Esc, Up, Down, Right, Left, Home, End, Insert,\n"
     "Delete, PgUp, PgDn, F1-F12, Enter, Tab, Backspace,\n"
     "Space), {Ctrl+c}, {Alt+x} or {Shift+Tab} one with shift\n"
     "keys held, {{ a brace; with no keys left, an image\n"
     "that waits only for a key ends with one line",
     [](Request& request, std::string_view value) -> Applied { return addKeys(request, value, "--keys"); }},
    {"--keys-file", "", "FILE", ValueKind::File,
     "the keys ConIn gives, read from FILE (UTF-8); keys of\n"
     "several --keys and --keys-file follow in their order",
     [](Request& request, std::string_view value) -> Applied {
       std::ifstream file{std::string(value), std::ios::binary};
       if (!file) return std::unexpected("--keys-file cannot read '" + std::string(value) + "'");
       const std::string text{std::istreambuf_iterator<char>(file), {}};
       return addKeys(request, text, "--keys-file");
     }},
    {"--console-mode", "", "N", ValueKind::Text,
     "the text mode ConOut and StdErr start in: 0 (80x25) or\n"
     "2 (100x31, the default, where the shell leaves them)",
     [](Request& request, std::string_view value) -> Applied {
       const auto mode = parseNumber<std::size_t>(value);
       if (!mode || *mode >= std::size(fw::kTextModes) || fw::kTextModes[*mode].columns == 0) {
         return std::unexpected("--console-mode needs 0 (80x25) or 2 (100x31), not '" + std::string(value) + "'");
       }
       request.platform.consoleMode = *mode;
       return {};
     }},
    {"--console", "", "STYLE", ValueKind::Text,
     "how the consoles draw: ansi sends the control sequences\n"
     "a firmware terminal console sends for colours, clearing\n"
     "and cursor moves; plain writes text only; auto (the\n"
     "default) is ansi on a terminal unless NO_COLOR is set",
     [](Request& request, std::string_view value) -> Applied {
       constexpr std::pair<std::string_view, fw::ConsoleStyle> kStyles[] = {
           {"auto", fw::ConsoleStyle::Auto}, {"ansi", fw::ConsoleStyle::Ansi}, {"plain", fw::ConsoleStyle::Plain}};
       const auto found = std::ranges::find(kStyles, value, &std::pair<std::string_view, fw::ConsoleStyle>::first);
       if (found == std::end(kStyles)) {
         return std::unexpected("--console needs auto, ansi or plain, not '" + std::string(value) + "'");
       }
       request.platform.consoleStyle = found->second;
       return {};
     }},
    {"--lf", "", "", ValueKind::None, "write the consoles' CR LF line ends as LF, for Unix tools",
     [](Request& request, std::string_view) -> Applied {
       request.platform.lineFeeds = true;
       return {};
     }},
    {"--no-sandbox", "", "", ValueKind::None, "run each command's worker unconfined, for debugging",
     [](Request& request, std::string_view) -> Applied {
       request.sandbox = false;
       return {};
     }},
    {"--version", "", "", ValueKind::None, "show the version and the build's commit, and exit",
     [](Request& request, std::string_view) -> Applied {
       request.version = true;
       return {};
     }},
    {"--help", "-h", "", ValueKind::None, "show this help and exit",
     [](Request& request, std::string_view) -> Applied {
       request.help = true;
       return {};
     }},
};

}  // namespace

std::span<const Option> options() { return kOptions; }

const Option* findOption(std::string_view argument) {
  const auto found = std::ranges::find_if(
      kOptions, [&](const Option& option) { return argument == option.name || (!option.alias.empty() && argument == option.alias); });
  return found == std::end(kOptions) ? nullptr : &*found;
}

}  // namespace host::tool
