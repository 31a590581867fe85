/*
 * Turns an environment, the current directory and the echo flag into lines of text and back, and
 * copies one environment onto another. Serializing escapes each name and value, so that splitting
 * at line feeds and then at single spaces gives the same fields back. Parsing starts from a
 * default state emptied of its variables that are not read-only and of its aliases, then applies
 * the lines in order; the first line it cannot take ends it, and the partly filled state is
 * dropped.
 */
#include "Shell/ShellState.h"

#include "Shell/ShellPath.h"
#include "Support/Describe.h"
#include "Support/TextEscape.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace host::shell {
namespace {

// Parsing compares this whole line, line feed included, so a text written under another header is
// refused.
constexpr std::string_view kHeader = "# uefi-host shell state: one setting a line, text as %XXXX outside '!'..'~'\n";
constexpr std::u16string_view kRoot = u"FS0:\\";

std::string_view volatility(bool isVolatile) { return isVolatile ? "volatile" : "nonvolatile"; }

// Splits at each single space and keeps empty fields: "echo  on" with two spaces gives three
// fields and is refused for its count. An empty line gives one empty field, so front() is valid on
// the result.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::optional<bool> volatilityOf(std::string_view field) {
  if (field == volatility(true)) return true;
  if (field == volatility(false)) return false;
  return std::nullopt;
}

// The texts of the fields, each one escaped word that is not empty; none when one is not.
std::optional<std::vector<std::u16string>> textsOf(std::span<const std::string_view> fields) {
  std::vector<std::u16string> texts;
  for (const std::string_view field : fields) {
    auto text = unescapeText(field);
    if (!text || text->empty()) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

// Applies one line to `state`; false when it is not a setting of the form.
// Each field is read by its place alone: a keyword where the kind has one,
// an escaped text where it has a text, so that no text is ever taken for a
// keyword, whatever it spells.
bool apply(std::string_view line, ShellState& state) {
  const auto fields = fieldsOf(line);
  const std::string_view kind = fields.front();
  if (kind == "echo") {
    if (fields.size() != 2 || (fields[1] != "on" && fields[1] != "off")) return false;
    state.echo = fields[1] == "on";
    return true;
  }
  if (kind == "directory" || kind == "lasterror") {
    const auto texts = fields.size() == 2 ? textsOf(std::span(fields).subspan(1)) : std::nullopt;
    if (!texts) return false;
    const std::u16string& text = texts->front();
    if (kind == "lasterror") {
      state.environment.setByShell(u"lasterror", text);
      return true;
    }
    // The prefix is matched in this exact case, so "fs0:\sub" is refused. What is stored is the
    // path joined again from its components, not the text as read.
    const auto components = text.starts_with(kRoot) ? volumeComponents({}, text) : std::nullopt;
    if (!components) return false;
    state.environment.setCurrentDirectory(joinComponents(*components));
    return true;
  }
  if (kind == "variable" || kind == "alias") {
    // The four fields are kind, volatility, name and value. The test of isVolatile below asks
    // whether a keyword was recognized, not which one: "nonvolatile" gives an optional holding
    // false, which still passes.
    const auto isVolatile = fields.size() == 4 ? volatilityOf(fields[1]) : std::nullopt;
    const auto texts = isVolatile ? textsOf(std::span(fields).subspan(2)) : std::nullopt;
    if (!texts) return false;
    const std::u16string& name = (*texts)[0];
    const std::u16string& value = (*texts)[1];
    return (kind == "variable" ? state.environment.set(name, value, *isVolatile)
                               : state.environment.setAlias(name, value, *isVolatile)) == SetResult::Set;
  }
  return false;
}

}  // namespace

std::string serializeShellState(const Environment& environment, bool echo) {
  std::string text(kHeader);
  text += "directory " + escapeText(environment.currentDirectoryPath()) + "\n";
  const Variable* lastError = environment.find(u"lasterror");
  if (lastError) text += "lasterror " + escapeText(lastError->value) + "\n";
  text += echo ? "echo on\n" : "echo off\n";
  for (const Variable* variable : environment.all()) {
    if (variable->readOnly) continue;  // the shell's own, lasterror aside, are what every shell starts with
    text += concat({"variable ", volatility(variable->isVolatile), " ", escapeText(variable->name), " ",
                    escapeText(variable->value), "\n"});
  }
  for (const Variable* alias : environment.allAliases()) {
    text += concat(
        {"alias ", volatility(alias->isVolatile), " ", escapeText(alias->name), " ", escapeText(alias->value), "\n"});
  }
  return text;
}

void adoptEnvironment(Environment& into, const Environment& from) {
  // An empty value is how a variable or alias is removed. The names are copied and the removals
  // wait until the walk over the entries is done, so that nothing is removed from under the loop.
  std::vector<std::u16string> gone;
  for (const Variable* variable : into.all()) {
    if (!variable->readOnly && !from.find(variable->name)) gone.push_back(variable->name);
  }
  for (const auto& name : gone) into.set(name, u"", true);
  for (const Variable* variable : from.all()) {
    const Variable* mine = into.find(variable->name);
    // The volatile flag counts as a difference too: the same value with another flag is set again.
    if (variable->readOnly || (mine && mine->value == variable->value && mine->isVolatile == variable->isVolatile)) {
      continue;
    }
    into.set(variable->name, variable->value, variable->isVolatile);
  }
  gone.clear();
  for (const Variable* alias : into.allAliases()) {
    if (!from.findAlias(alias->name)) gone.push_back(alias->name);
  }
  for (const auto& name : gone) into.setAlias(name, u"", true);
  for (const Variable* alias : from.allAliases()) {
    const Variable* mine = into.findAlias(alias->name);
    if (mine && mine->value == alias->value && mine->isVolatile == alias->isVolatile) continue;
    into.setAlias(alias->name, alias->value, alias->isVolatile);
  }
  if (into.currentDirectory() != from.currentDirectory()) into.setCurrentDirectory(from.currentDirectory());
}

// No setting is required and a repeated one is not refused: the header alone gives a state with
// echo on, and of two echo lines the later one holds.
std::expected<ShellState, std::string> parseShellState(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::unexpected("the first line is not the shell state's header");
  ShellState state;
  // Only what the text sets: a default the user removed stays removed.
  std::vector<std::u16string> variables;
  std::vector<std::u16string> aliases;
  for (const Variable* variable : state.environment.all()) {
    if (!variable->readOnly) variables.push_back(variable->name);
  }
  for (const Variable* alias : state.environment.allAliases()) aliases.push_back(alias->name);
  for (const auto& name : variables) state.environment.set(name, u"", true);
  for (const auto& name : aliases) state.environment.setAlias(name, u"", true);
  std::size_t number = 1;
  for (std::size_t start = kHeader.size(); start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    if (end == text.npos) return std::unexpected("line " + std::to_string(number + 1) + " does not end");
    if (!apply(text.substr(start, end - start), state)) {
      return std::unexpected("line " + std::to_string(number + 1) + " is not a setting of the shell state");
    }
    start = end + 1;
  }
  return state;
}

}  // namespace host::shell
