// parse: one column of a table that a command's standard-format output
// (-sfo) wrote to a file, as scripts read it. Each line is a table name and
// its values, comma-separated, each value in double quotes; column 1 is the
// first value after the name, instances count from 1, and -s picks the Nth
// ShellCommand line's output to look in.
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"
#include "Shell/TypedNumber.h"

namespace host::shell {
namespace {

std::u16string textOf(std::span<const std::byte> bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::u16string text;
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(byte(i) | byte(i + 1) << 8);
    return text;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) text += static_cast<char16_t>(byte(i));
  return text;
}

// The fields of one line: the table's name, then each value without its quotes.
std::vector<std::u16string> fieldsOf(std::u16string_view line) {
  std::vector<std::u16string> fields(1);
  bool quoted = false;
  for (const char16_t c : line) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<std::size_t> count(std::u16string_view typed) {
  const auto value = typedNumber(typed);
  if (!value || *value == 0 || *value > 0xFFFFFF) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

}  // namespace

BuiltinResult parseCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-i:", u"-s:"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  const auto& operands = parsed->operands;
  if (operands.size() != 3) {
    return fail(shell, operands.size() < 3 ? u"parse: Too few arguments." : u"parse: Too many arguments.",
                kShellInvalidParameter);
  }
  const auto column = count(operands[2]);
  if (!column) return invalidArgument(shell, u"parse", operands[2]);
  std::optional<std::size_t> instance;
  std::size_t section = 1;
  if (const std::u16string* typed = parsed->value(u"-i")) {
    instance = count(*typed);
    if (!instance) return invalidArgument(shell, u"parse", *typed);
  }
  if (const std::u16string* typed = parsed->value(u"-s")) {
    const auto wanted = count(*typed);
    if (!wanted) return invalidArgument(shell, u"parse", *typed);
    section = *wanted;
  }
  const auto path = shellComponents(shell, operands[0]);
  const auto file = path ? openOnVolume(shell, *path, OpenMode::Read) : std::unexpected(EFI_NOT_FOUND);
  const auto bytes = file ? file->readAll() : std::unexpected(file.error());
  if (!bytes) return cannotOpen(shell, u"parse", operands[0]);
  const std::u16string text = textOf(*bytes);
  std::size_t sections = 0;
  std::size_t seen = 0;
  std::u16string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(u'\n', start);
    if (end == text.npos) end = text.size();
    std::u16string_view line(text.data() + start, end - start);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    start = end + 1;
    const auto fields = fieldsOf(line);
    if (equalIgnoringCase(fields[0], u"ShellCommand")) ++sections;
    // Before the first ShellCommand line, the file is one section of its own.
    if (std::max<std::size_t>(sections, 1) != section || !equalIgnoringCase(fields[0], operands[1])) continue;
    ++seen;
    if ((!instance || seen == *instance) && *column < fields.size()) out += fields[*column] + u"\r\n";
  }
  shell.print(out);
  return shellResult(kShellSuccess);
}

}  // namespace host::shell
