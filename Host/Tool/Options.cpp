/*
 * Holds the table of command-line options and the lookups into it. Each entry joins the texts
 * shown to the user with a function that checks a value and stores it in the Request, or returns
 * an error line. Looking up and applying are separate steps: findLongOption and findShortOption
 * hand out a pointer into the table, and the entry's function does the rest. Those functions
 * capture nothing, so all they share is the Request; keys and disks accumulate there in the order
 * given, while other values replace the earlier one.
 */
#include "Tool/Options.h"

#include "Support/Utf.h"
#include "Supervisor/WorkerChannels.h"
#include "Tool/OptionValues.h"
#include "Tool/TableFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace host::tool {
namespace {

using Applied = std::expected<void, std::string>;

// Shared by --keys and --keys-file; `option` serves the error messages alone.
Applied addKeys(Request& request, std::string_view text, std::string_view option) {
  const auto units = fromUtf8(text);
  if (!units) return std::unexpected(std::string(option) + " needs UTF-8 text: " + units.error());
  const auto keys = fw::parseKeys(*units);
  if (!keys) return std::unexpected(std::string(option) + ": " + keys.error());
  // Appends, so that --keys a --keys-file f --keys b gives a, the keys of f, then b. Both
  // conversions have succeeded by now, and a text that fails leaves the request's keys as they
  // were.
  request.platform.keys.insert(request.platform.keys.end(), keys->begin(), keys->end());
  return {};
}

// The fields are the long name, the short letter or 0, the value's name, its kind, the help text
// and the function that applies it. The order here is the order in --help and in the manual, and
// it settles ties when a misspelling is matched. Flags leave the value's name empty and ignore the
// value they are passed. Help texts are broken by hand, since --help prints their lines as they
// stand.
constexpr Option kOptions[] = {
    {"--volume", 'C', "DIR", ValueKind::Directory,
     "the folder shown as FS0:, writable unless --read-only;\n"
     "images open, create, write and delete files in it, never\n"
     "outside it, and names match without regard to case\n"
     "(default, read-only: the folder of a command given as a\n"
     "host path, ./x.efi, else the current directory)",
     [](Request& request, std::string_view value) -> Applied {
       // The value is only a view, so the request takes a string of its own.
       request.platform.volume = std::string(value);
       // Kept beside the path because naming the folder carries a meaning of its own: it is what
       // makes FS0: writable when --writable is not given.
       request.volumeNamed = true;
       return {};
     }},
    {"--writable", 'w', "", ValueKind::None,
     "let images change FS0: when it is not named with --volume\n"
     "(the current directory, or a host path's folder)",
     [](Request& request, std::string_view) -> Applied {
       request.writable = true;
       return {};
     }},
    {"--disk", 'd', "FILE", ValueKind::File,
     "a raw disk image (a regular file of whole 512-byte\n"
     "blocks) as one more disk, its MBR or GPT partitions as\n"
     "child handles with BlockIo and DiskIo, written to FILE\n"
     "unless --read-only; up to 8 of them, in order",
     [](Request& request, std::string_view value) -> Applied {
       // Tested before adding, so the disk that fills the last place is accepted and the next one
       // refused. The help text spells the limit out as 8 and has to change together with the
       // constant.
       if (request.platform.disks.size() == supervisor::kMaxDisks) {
         return std::unexpected("--disk is given more than " + std::to_string(supervisor::kMaxDisks) + " times");
       }
       // Records the path without opening or checking the file; the second member starts at -1.
       request.platform.disks.push_back({std::string(value), -1});
       return {};
     }},
    {"--read-only", 'r', "", ValueKind::None,
     "refuse every change to FS0: with EFI_WRITE_PROTECTED, as\n"
     "a write-protected disk does, also for a --volume folder,\n"
     "and every write to a --disk",
     [](Request& request, std::string_view) -> Applied {
       // Neither this nor --writable looks at the other's flag, so their order on the command line
       // makes no difference; which one wins is decided where the request is read.
       request.readOnly = true;
       return {};
     }},
    {"--variables", 0, "FILE", ValueKind::File,
     "keep the non-volatile variables in FILE across runs, as\n"
     "NVRAM does: read at the start when it exists, written\n"
     "after each command line; without, each run starts from a\n"
     "machine never configured (PlatformLang \"en\", BootOrder)",
     [](Request& request, std::string_view value) -> Applied {
       // Stores the name alone; whether the file exists or can be read is not looked at here.
       request.variablesFile = std::string(value);
       return {};
     }},
    {"--shell", 's', "MODE", ValueKind::ShellMode, "the shell world (default: 2.0), one of:",
     [](Request& request, std::string_view value) -> Applied {
       const auto mode = parseShellMode(value);
       if (!mode) return std::unexpected("unknown shell mode '" + std::string(value) + "' (see --help)");
       // Reached only with a known mode; an unknown one leaves the earlier setting in place and
       // names the word that was typed.
       request.platform.shell = *mode;
       return {};
     }},
    {"--startup", 0, "", ValueKind::None, "run FS0:\\startup.nsh first, as a shell does when it\nstarts",
     [](Request& request, std::string_view) -> Applied {
       request.startup = true;
       return {};
     }},
    {"--errexit", 'e', "", ValueKind::None,
     "stop at the first command line that does not end with\n"
     "EFI_SUCCESS, of standard input or of a script, and exit\n"
     "with its status",
     [](Request& request, std::string_view) -> Applied {
       // Two flags for the two places a failure can occur: this one is for the run's own command
       // lines, the platform's for the lines of a script.
       request.stopAtFailure = true;
       request.platform.stopScriptsAtFailure = true;
       return {};
     }},
    {"--trace", 'x', "", ValueKind::None,
     "print every call across the image boundary on stderr as it\n"
     "happens: \"trace: \", two spaces per nesting level, then\n"
     "Service(arguments) = result; a call that runs image code\n"
     "prints \"Service(arguments) {\" and later \"} = result\"",
     [](Request& request, std::string_view) -> Applied {
       request.platform.printTrace = true;
       return {};
     }},
    {"--fail-output", 0, "N[:STATUS]", ValueKind::Text,
     "the Nth ConOut OutputString call (from 1) fails with\n"
     "EFI_DEVICE_ERROR and writes nothing; N:STATUS returns\n"
     "STATUS instead (decimal or 0x hex, as either width\n"
     "prints it): a warning writes the text, as 1,\n"
     "EFI_WARN_UNKNOWN_GLYPH, does on a console that lacks a\n"
     "glyph",
     [](Request& request, std::string_view value) -> Applied {
       // Splits "2:0x80000007" into call 2 and the status 0x80000007. Without a colon this is
       // npos, and substr takes the whole value as the call number.
       const std::size_t colon = value.find(':');
       const auto call = parseCount(value.substr(0, colon));
       // The upper bound protects the cast to unsigned below: with a 32-bit unsigned, 4294967297
       // would become call 1. Calls count from 1, so 0 could never match one.
       if (!call || *call == 0 || *call > std::numeric_limits<unsigned>::max()) {
         return std::unexpected("--fail-output needs a call number from 1 to " +
                                std::to_string(std::numeric_limits<unsigned>::max()) + ", not '" +
                                std::string(value.substr(0, colon)) + "'");
       }
       // With no colon the status is EFI_DEVICE_ERROR. "2:" is not the same: its empty status does
       // not parse and is refused.
       const auto status =
           colon == value.npos ? std::optional<EFI_STATUS>(EFI_DEVICE_ERROR) : parseStatus(value.substr(colon + 1));
       // Success would not be a failure to inject. The message may use colon + 1, since the
       // default status passes this test and a colon must therefore have been present.
       if (!status || *status == EFI_SUCCESS) {
         return std::unexpected(
             "--fail-output needs a STATUS other than 0: a warning from 0x1 to 0x7FFFFFFF, or an "
             "error from 0x80000000 to 0xFFFFFFFF (as IA32 prints it) or from "
             "0x8000000000000000 to 0x800000007FFFFFFF (as X64 does), not '" +
             std::string(value.substr(colon + 1)) + "'");
       }
       // Call and status are stored together once both are valid, so an error never leaves half of
       // the pair behind.
       request.platform.failOutputCall = static_cast<unsigned>(*call);
       request.platform.failOutputStatus = *status;
       return {};
     }},
    {"--no-console", 0, "", ValueKind::None, "leave the system table's ConOut null",
     [](Request& request, std::string_view) -> Applied {
       request.platform.conOut = false;
       return {};
     }},
    {"--no-conin", 0, "", ValueKind::None, "leave the system table's ConIn null",
     [](Request& request, std::string_view) -> Applied {
       request.platform.conIn = false;
       return {};
     }},
    {"--pool-limit", 0, "BYTES", ValueKind::Text,
     "AllocatePool fails with EFI_OUT_OF_RESOURCES once the\n"
     "outstanding pool would exceed BYTES (decimal or 0x hex,\n"
     "K, M or G after for KiB, MiB or GiB; default: 256M); a\n"
     "limit past the worker's address space is no limit",
     [](Request& request, std::string_view value) -> Applied {
       const auto limit = parseSize(value);
       if (!limit) {
         return std::unexpected(
             "--pool-limit needs a byte count from 0 to 2^64-1 (K, M or G after for KiB, MiB or "
             "GiB), not '" +
             std::string(value) + "'");
       }
       // Clamps instead of truncating: with a 32-bit size_t, 8G would otherwise become 0, the
       // tightest limit of all, where it should mean practically none. A limit of 0 typed by the
       // user is kept.
       request.platform.poolLimit =
           static_cast<std::size_t>(std::min<std::uint64_t>(*limit, std::numeric_limits<std::size_t>::max()));
       return {};
     }},
    {"--memory", 0, "SIZE", ValueKind::Text,
     "the machine's RAM, as the memory map lists it and\n"
     "AllocatePages hands it out: 16M to 1024G in whole pages\n"
     "(K, M or G after for KiB, MiB or GiB; default: 256M; an\n"
     "IA32 worker gets at most 2G, as far as its address space\n"
     "has room)",
     [](Request& request, std::string_view value) -> Applied {
       const auto bytes = parseSize(value);
       // Both ends are included: 16 << 20 is 16M and 1 << 40 is 1024G. A size within them must
       // also be a multiple of the 4096-byte page, so 16385K is refused although it is above the
       // minimum.
       if (!bytes || *bytes < (std::uint64_t{16} << 20) || *bytes > (std::uint64_t{1} << 40) || *bytes % 4096 != 0) {
         return std::unexpected("--memory needs a size from 16M to 1024G in whole pages, such as 512M, not '" +
                                std::string(value) + "'");
       }
       request.platform.memory = *bytes;
       return {};
     }},
    {"--gop", 0, "WxH", ValueKind::Text,
     "the screen's first mode, from 1x1 to 4096x4096, offered\n"
     "by EFI_GRAPHICS_OUTPUT_PROTOCOL beside 640x480, 800x600,\n"
     "1024x768, 1280x720, 1280x1024 and 1920x1080 (default:\n"
     "800x600)",
     [](Request& request, std::string_view value) -> Applied {
       const auto mode = parseDimensions(value);
       // parseDimensions lets zeros through, so 0x600 is caught here. The bound comes from the
       // firmware's constant, but the help and the message write 4096x4096 out and must be kept in
       // step with it.
       if (!mode || mode->first == 0 || mode->second == 0 || mode->first > fw::kMaxGraphicsSide ||
           mode->second > fw::kMaxGraphicsSide) {
         return std::unexpected("--gop needs a mode WIDTHxHEIGHT from 1x1 to 4096x4096, such as 1024x768, not '" +
                                std::string(value) + "'");
       }
       request.platform.screen.start = {mode->first, mode->second};
       // Set by --screenshot too, so either option alone has the console drawn on the screen.
       request.platform.screen.drawConsole = true;
       return {};
     }},
    {"--acpi", 0, "DIR", ValueKind::Directory,
     "the ACPI tables of a real machine to describe instead of\n"
     "the hosted one's, a file each, as acpidump writes them\n"
     "or /sys/firmware/acpi/tables holds them: an FADT, the\n"
     "DSDT, any others; the RSDP, XSDT and RSDT are made anew",
     [](Request& request, std::string_view value) -> Applied {
       // The folder is read while the options are applied, so a bad one is reported as a usage
       // problem before any image runs. The tables are moved into the request, and a second --acpi
       // replaces the first one's.
       auto tables = readAcpiFolder(std::string(value));
       if (!tables) return std::unexpected(std::move(tables.error()));
       request.platform.tables.acpi = std::move(*tables);
       return {};
     }},
    {"--smbios", 0, "FILE", ValueKind::File,
     "the SMBIOS structures of a real machine to describe\n"
     "instead of the hosted one's: a binary dump dmidecode\n"
     "wrote, or /sys/firmware/dmi/tables/DMI, under an SMBIOS\n"
     "3.0 entry point",
     [](Request& request, std::string_view value) -> Applied {
       // Read at once, like the ACPI folder, and the error is passed on in the reader's own words.
       auto structures = readSmbiosFile(std::string(value));
       if (!structures) return std::unexpected(std::move(structures.error()));
       request.platform.tables.smbios = std::move(*structures);
       return {};
     }},
    {"--screenshot", 0, "FILE", ValueKind::File,
     "write the screen as the last command line left it to FILE\n"
     "as a PNG image when the run ends",
     [](Request& request, std::string_view value) -> Applied {
       request.screenshot = std::string(value);
       // Needed here because --gop may be absent, and the picture is to show the console's text as
       // well.
       request.platform.screen.drawConsole = true;
       return {};
     }},
    {"--timeout", 't', "SECONDS", ValueKind::Text,
     "stop an image still running after SECONDS, fractions\n"
     "allowed, up to 1000000000 (default: 300, the watchdog\n"
     "time UEFI gives a boot application)",
     [](Request& request, std::string_view value) -> Applied {
       // parseSeconds enforces the limit through kMaxTimeoutSeconds; the help and the message
       // below state it in digits, so a new limit has to be changed in all three places.
       const auto timeout = parseSeconds(value);
       if (!timeout) {
         return std::unexpected("--timeout needs a number of seconds above 0 and up to 1000000000, not '" +
                                std::string(value) + "'");
       }
       request.platform.timeout = *timeout;
       return {};
     }},
    {"--keys", 'k', "TEXT", ValueKind::Text,
     "the keys ConIn gives, in order, as if typed: one per\n"
     "character, a line feed being Enter, {Name} a key by its\n"
     "name (Esc, Up, Down, Right, Left, Home, End, Insert,\n"
     "Delete, PgUp, PgDn, F1-F12, Enter, Tab, Backspace,\n"
     "Space), {Ctrl+c}, {Alt+x} or {Shift+Tab} one with shift\n"
     "keys held, {{ a brace, {Wait} a pause: the first look\n"
     "for a key there finds none, as when a program empties\n"
     "the keyboard before it asks; with no keys left, an\n"
     "image that waits only for a key ends with one line",
     [](Request& request, std::string_view value) -> Applied { return addKeys(request, value, "--keys"); }},
    {"--keys-file", 0, "FILE", ValueKind::File,
     "the keys ConIn gives, read from FILE (UTF-8); keys of\n"
     "several --keys and --keys-file follow in their order",
     [](Request& request, std::string_view value) -> Applied {
       // Binary mode and the stream buffer iterators hand over the bytes untouched. Formatted
       // reading would skip blanks and line feeds, which are keys here: a line feed is Enter, so
       // one at the end of the file presses it too.
       std::ifstream file{std::string(value), std::ios::binary};
       if (!file) return std::unexpected("--keys-file cannot read '" + std::string(value) + "'");
       const std::string text{std::istreambuf_iterator<char>(file), {}};
       return addKeys(request, text, "--keys-file");
     }},
    {"--console-mode", 0, "N", ValueKind::Text,
     "the text mode ConOut and StdErr start in: 0 (80x25) or\n"
     "2 (100x31, the default, where the shell leaves them)",
     [](Request& request, std::string_view value) -> Applied {
       const auto mode = parseCount(value);
       // The bound must be tested before the table is indexed. An entry with 0 columns is a mode
       // number the consoles do not offer, and it is refused like one past the end.
       if (!mode || *mode >= std::size(fw::kTextModes) || fw::kTextModes[*mode].columns == 0) {
         return std::unexpected("--console-mode needs 0 (80x25) or 2 (100x31), not '" + std::string(value) + "'");
       }
       request.platform.consoleMode = *mode;
       return {};
     }},
    {"--console", 0, "STYLE", ValueKind::Text,
     "how the consoles draw: ansi sends the control sequences\n"
     "a firmware terminal console sends for colours, clearing\n"
     "and cursor moves; plain writes text only; auto (the\n"
     "default) is ansi on a terminal unless NO_COLOR is set",
     [](Request& request, std::string_view value) -> Applied {
       constexpr std::pair<std::string_view, fw::ConsoleStyle> kStyles[] = {
           {"auto", fw::ConsoleStyle::Auto}, {"ansi", fw::ConsoleStyle::Ansi}, {"plain", fw::ConsoleStyle::Plain}};
       // Compares the whole word and its case with the first half of each pair, so "Ansi" and "an"
       // are both unknown. A new style needs its pair here and a mention in the help and in the
       // message.
       const auto found = std::ranges::find(kStyles, value, &std::pair<std::string_view, fw::ConsoleStyle>::first);
       if (found == std::end(kStyles)) {
         return std::unexpected("--console needs auto, ansi or plain, not '" + std::string(value) + "'");
       }
       request.platform.consoleStyle = found->second;
       return {};
     }},
    {"--lf", 0, "", ValueKind::None, "write the consoles' CR LF line ends as LF, for Unix tools",
     [](Request& request, std::string_view) -> Applied {
       request.platform.lineFeeds = true;
       return {};
     }},
    {"--no-sandbox", 0, "", ValueKind::None, "run each command's worker unconfined, for debugging",
     [](Request& request, std::string_view) -> Applied {
       request.sandbox = false;
       return {};
     }},
    {"--version", 'V', "", ValueKind::None, "show the version and the build's commit, and exit",
     [](Request& request, std::string_view) -> Applied {
       // Just a flag, as for --help: nothing is printed and no exit happens while options are
       // applied.
       request.version = true;
       return {};
     }},
    {"--help", 'h', "", ValueKind::None, "show this help and exit",
     [](Request& request, std::string_view) -> Applied {
       request.help = true;
       return {};
     }},
};

// How many single-character edits (insert, delete, replace, swap two
// neighbours) make `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turn the first i characters of `a` into the first j of
  // `b`. The extra row and column stand for the empty prefix, which keeps the recurrence free of
  // special cases.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Reaching an empty text takes i deletions; the next line is the mirror case, j insertions.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      // The candidates are deleting a's last character, inserting b's, or replacing one by the
      // other, which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // Two neighbours in the opposite order count as one edit: --voluem is 1 away from --volume,
      // where replacing both letters would make it 2. The i and j tests keep the indices within
      // the texts and the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The table is a constant with static storage, so the span and the pointers the lookups return
// stay valid for the whole run.
std::span<const Option> options() { return kOptions; }

// Tries an exact name first, then a unique prefix, then a guess for the error message. The guess
// is offered as text and never applied, so a typo cannot set an option. `name` must include its
// two leading dashes, because the length arithmetic below subtracts them.
std::expected<const Option*, std::string> findLongOption(std::string_view name) {
  std::vector<const Option*> begun;
  for (const Option& option : kOptions) {
    // An exact name wins at once, even when others begin with it: --keys is also a prefix of
    // --keys-file, and --console of --console-mode, and neither could be used if prefixes were
    // counted first.
    if (option.name == name) return &option;
    // More than the two dashes are required, as "--" alone begins each name. --vo finds --volume
    // only, while --v also begins --variables and --version and is reported as ambiguous.
    if (name.size() > 2 && option.name.starts_with(name)) begun.push_back(&option);
  }
  if (begun.size() == 1) return begun.front();
  if (!begun.empty()) {
    std::string names;
    for (const Option* option : begun) names += " " + std::string(option->name);
    return std::unexpected("option '" + std::string(name) + "' is ambiguous; it begins" + names);
  }
  // A misspelling is a few edits from the name meant, and fewer than a third of its letters.
  const Option* nearest = nullptr;
  std::size_t distance = std::numeric_limits<std::size_t>::max();
  for (const Option& option : kOptions) {
    const std::size_t edits = editDistance(name, option.name);
    // Strictly less, so among equally near names the one earlier in the table is suggested.
    if (edits < distance) {
      distance = edits;
      nearest = &option;
    }
  }
  // Allows one edit per three letters after the dashes, at least 1 and at most 3. --tiemout has
  // seven letters and may be 2 edits away; it is 1 from --timeout, so that is suggested. A name
  // shorter than two characters would make the unsigned subtraction wrap.
  if (nearest && distance <= std::max<std::size_t>(1, std::min<std::size_t>(3, (name.size() - 2) / 3))) {
    return std::unexpected("unknown option '" + std::string(name) + "'; did you mean '" + std::string(nearest->name) +
                           "'?");
  }
  return std::unexpected("unknown option '" + std::string(name) + "' (see --help)");
}

const Option* findShortOption(char letter) {
  const auto found = std::ranges::find(kOptions, letter, &Option::shortName);
  // Options without a short form store 0, so a search for 0 would stop at the first of them; the
  // letter is tested to prevent that. The case of the letter counts: V finds --version, v finds
  // nothing.
  return letter == 0 || found == std::end(kOptions) ? nullptr : &*found;
}

}  // namespace host::tool
