#include "Shell/CommandSearch.h"

#include "Shell/Builtins.h"
#include "Shell/CommandLine.h"
#include "Shell/LineMarks.h"
#include "Shell/Redirection.h"
#include "Shell/ShellPath.h"
#include "Support/CaseFold.h"
#include "Support/Scan.h"

#include <algorithm>

namespace host::shell {

std::u16string expandVariables(std::u16string_view line, const Environment& environment, const ScriptFrame* frame) {
  if (firstOfEither(line.data(), line.data() + line.size(), u'%', u'%') == line.data() + line.size()) {
    return std::u16string(line);
  }
  std::u16string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'^' && i + 1 < line.size()) {
      // Escaped: the splitter takes the ^ off later.
      out += c;
      out += line[++i];
      continue;
    }
    if (c != u'%' || i + 1 == line.size()) {
      out += c;
      continue;
    }
    const char16_t next = line[i + 1];
    if (frame && next >= u'0' && next <= u'9') {
      const std::size_t index = next - u'0';
      if (index < frame->arguments.size()) out += frame->arguments[index];
      ++i;
      continue;
    }
    if (frame) {
      const auto loop = std::ranges::find_if(
          frame->loopVariables, [&](const auto& variable) { return foldAscii(variable.first) == foldAscii(next); });
      if (loop != frame->loopVariables.end()) {
        out += loop->second;
        ++i;
        continue;
      }
    }
    const std::size_t close = line.find(u'%', i + 1);
    const Variable* variable = close == line.npos ? nullptr : environment.find(line.substr(i + 1, close - i - 1));
    if (!variable) {
      out += c;  // not a variable: the text stays as typed
      continue;
    }
    out += variable->value;
    i = close;
  }
  return out;
}

std::u16string_view aliasedName(const Environment& environment, std::u16string_view word) {
  const Variable* alias = environment.findAlias(word);
  return alias ? std::u16string_view(alias->value) : word;
}

std::expected<ResolvedCommand, EFI_STATUS> findCommand(const Volume& volume, const Environment& environment,
                                                       std::u16string_view typed) {
  // The first place that has the name decides: a file there that does not
  // open fails with the open's status rather than passing for unknown.
  const auto decides = [](const std::expected<ResolvedCommand, EFI_STATUS>& found) {
    return found || found.error() != EFI_NOT_FOUND;
  };
  // "..\\x.efi" and "d1\\x.efi" as any shell path, from the current directory; never out of the volume.
  const auto resolvePath = [&](std::u16string_view path) -> std::expected<ResolvedCommand, EFI_STATUS> {
    const auto components = volumeComponents(environment.currentDirectory(), path);
    if (!components || components->empty()) return std::unexpected(EFI_NOT_FOUND);
    return volume.resolve(u"\\" + joinComponents(*components));
  };
  const auto find = [&](std::u16string_view name) -> std::expected<ResolvedCommand, EFI_STATUS> {
    // The current directory first, then each entry of the path that is on this volume.
    auto found = resolvePath(name);
    if (isAbsolutePath(name) || decides(found)) return found;
    const Variable* path = environment.find(u"path");
    std::u16string_view entries = path ? std::u16string_view(path->value) : std::u16string_view();
    for (std::size_t start = 0; start < entries.size();) {
      const std::size_t end = std::min(entries.find(u';', start), entries.size());
      std::u16string entry(entries.substr(start, end - start));
      start = end + 1;
      if (entry.empty() || !isAbsolutePath(entry)) continue;
      if (!entry.ends_with(u'\\')) entry += u'\\';
      found = resolvePath(entry + std::u16string(name));
      if (decides(found)) return found;
    }
    return std::unexpected(EFI_NOT_FOUND);
  };
  auto found = find(typed);
  if (decides(found)) return found;
  // A name without extension may also be a script.
  const std::size_t lastSeparator = typed.find_last_of(u"\\/");
  const std::u16string_view last = typed.substr(lastSeparator == typed.npos ? 0 : lastSeparator + 1);
  if (last.find(u'.') == last.npos) return find(std::u16string(typed) + std::u16string(kScriptExtension));
  return found;
}

std::optional<ResolvedCommand> firstImageOfLine(const Volume& volume, const Environment& environment,
                                                std::u16string_view line) {
  // The steps Shell::runLine takes before it starts the line's first command.
  const LineMarks marks = marksOf(line);
  if (marks.nul) return std::nullopt;
  std::u16string expanded;
  std::u16string_view text = line;
  if (marks.percent) {
    expanded = expandVariables(line, environment, nullptr);
    text = expanded;
  }
  const LineMarks after = marks.percent ? marksOf(text) : marks;
  if (after.pipe) text = splitPipeline(text).front();
  if (after.redirect) {
    const auto parsed = parseRedirections(text);
    if (!parsed) return std::nullopt;
    text = parsed->command;
  }
  // Only the first word names the command: the rest of the line, however long, is not split.
  const auto words = splitLine(text.substr(0, wordsEnd(text, 1)), 1);
  if (!words || words->size() == 0) return std::nullopt;
  const std::u16string_view name = aliasedName(environment, words->word(0));
  if (findBuiltin(name) || isDriveChange(name)) return std::nullopt;
  auto found = findCommand(volume, environment, name);
  if (!found || endsWithIgnoringCase(found->argv0, kScriptExtension)) return std::nullopt;
  return std::move(*found);
}

}  // namespace host::shell
