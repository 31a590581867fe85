// How the shell runs a line once it is known to be sound: variables are
// expanded, an alias or a built-in is run by the shell itself, a script line
// by line, anything else as an image found in the current directory or on the path.
#include "Shell/Builtins.h"
#include "Shell/CommandLine.h"
#include "Shell/Redirection.h"
#include "Shell/Shell.h"
#include "Shell/ShellPath.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"
#include "Support/Scan.h"
#include "Support/Utf.h"

#include <algorithm>

namespace host::shell {
namespace {

// A line as messages quote it: whole when short, else its start, so that the message stays one readable line.
std::string excerpt(std::u16string_view line) {
  constexpr std::size_t kQuoted = 80;
  if (line.size() <= kQuoted) return stringLiteral(line);
  return stringLiteral(line.substr(0, kQuoted)) + "... (" + std::to_string(line.size()) + " code units)";
}

constexpr std::u16string_view kScriptExtension = u".nsh";
// What %lasterror% shows after a command that is not found, as SHELL_NOT_FOUND.
constexpr UINT64 kUnknownCommandLastError = kShellNotFound;

}  // namespace

std::u16string Shell::expandVariables(std::u16string_view line) const {
  if (firstOfEither(line.data(), line.data() + line.size(), u'%', u'%') == line.data() + line.size()) {
    return std::u16string(line);
  }
  const ScriptFrame* frame = scripts_.empty() ? nullptr : &scripts_.back();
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
    const Variable* variable = close == line.npos ? nullptr : environment_.find(line.substr(i + 1, close - i - 1));
    if (!variable) {
      out += c;  // not a variable: the text stays as typed
      continue;
    }
    out += variable->value;
    i = close;
  }
  return out;
}

std::expected<ResolvedCommand, EFI_STATUS> Shell::resolveCommand(std::u16string_view typed) const {
  // The first place that has the name decides: a file there that does not
  // open fails with the open's status rather than passing for unknown.
  const auto decides = [](const std::expected<ResolvedCommand, EFI_STATUS>& found) {
    return found || found.error() != EFI_NOT_FOUND;
  };
  // "..\\x.efi" and "d1\\x.efi" as any shell path, from the current directory; never out of the volume.
  const auto resolvePath = [&](std::u16string_view path) -> std::expected<ResolvedCommand, EFI_STATUS> {
    const auto components = volumeComponents(environment_.currentDirectory(), path);
    if (!components || components->empty()) return std::unexpected(EFI_NOT_FOUND);
    return volume_.resolve(u"\\" + joinComponents(*components));
  };
  const auto find = [&](std::u16string_view name) -> std::expected<ResolvedCommand, EFI_STATUS> {
    // The current directory first, then each entry of the path that is on this volume.
    auto found = resolvePath(name);
    if (isAbsolutePath(name) || decides(found)) return found;
    const Variable* path = environment_.find(u"path");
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

std::expected<EFI_STATUS, CommandError> Shell::interpret(std::u16string_view line, const LineMarks& marks,
                                                         EFI_HANDLE parent) {
  if (!marks.percent) return runExpanded(line, marks, parent);
  // What the variables hold may have marks of its own.
  const std::u16string expanded = expandVariables(line);
  return runExpanded(expanded, marksOf(expanded), parent);
}

std::expected<EFI_STATUS, CommandError> Shell::runExpanded(std::u16string_view line, EFI_HANDLE parent) {
  return runExpanded(line, marksOf(line), parent);
}

std::expected<EFI_STATUS, CommandError> Shell::runExpanded(std::u16string_view line, const LineMarks& marks,
                                                           EFI_HANDLE parent) {
  if (!marks.pipe) return runRedirected(line, marks.redirect, parent, nullptr, nullptr);
  const auto segments = splitPipeline(line);
  if (segments.size() == 1) return runRedirected(line, marks.redirect, parent, nullptr, nullptr);
  // Each command runs to its end before the next reads what it wrote.
  std::expected<EFI_STATUS, CommandError> outcome = EFI_SUCCESS;
  Streams::Stream* pipeIn = nullptr;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    Streams::Stream* pipeOut = i + 1 < segments.size() ? &streams_.makeMemory() : nullptr;
    pipingOn_ = pipeOut != nullptr;
    outcome = runRedirected(segments[i], marks.redirect, parent, pipeIn ? &pipeIn->protocol : nullptr,
                            pipeOut ? &pipeOut->protocol : nullptr);
    pipingOn_ = false;
    if (pipeIn) streams_.release(*pipeIn);
    pipeIn = pipeOut;
    if ((!outcome && outcome.error().kind == CommandError::Kind::BadLine) || exit_) break;
  }
  if (pipeIn) streams_.release(*pipeIn);
  return outcome;
}

std::expected<EFI_STATUS, CommandError> Shell::runRedirected(std::u16string_view segment, bool mayRedirect,
                                                             EFI_HANDLE parent, EFI_FILE_PROTOCOL* pipeIn,
                                                             EFI_FILE_PROTOCOL* pipeOut) {
  const auto badLine = [](std::string why) {
    return std::unexpected(CommandError{CommandError::Kind::BadLine, EFI_INVALID_PARAMETER, std::move(why)});
  };
  const auto parsed =
      mayRedirect ? parseRedirections(segment) : std::expected<ParsedCommand, std::string>(ParsedCommand{segment, {}});
  if (!parsed) return badLine(parsed.error());
  const auto scope = RedirectionScope::open(*this, parsed->redirects, pipeIn, pipeOut);
  if (!scope) return badLine(scope.error());
  const std::u16string_view line = parsed->command;
  const auto words = splitLine(line);
  if (!words) {
    return std::unexpected(CommandError{CommandError::Kind::BadLine, EFI_INVALID_PARAMETER,
                                        "cannot split " + excerpt(line) + ": " + words.error()});
  }
  if (words->size() == 0) return EFI_SUCCESS;
  return runWords(*words, parent, line);
}

std::expected<EFI_STATUS, CommandError> Shell::runWords(const SplitLine& words, EFI_HANDLE parent,
                                                        std::u16string_view line) {
  std::u16string name(words.word(0));
  if (const Variable* alias = environment_.findAlias(name)) name = alias->value;
  // Built-ins and scripts take their words as strings; an image's vector is made from the line's buffer.
  const auto strings = [&] {
    std::vector<std::u16string> all{name};
    for (std::size_t i = 1; i < words.size(); ++i) all.emplace_back(words.word(i));
    return all;
  };
  if (const Builtin* builtin = findBuiltin(name)) {
    const BuiltinResult result = builtin->run(*this, strings());
    environment_.setLastError(result.lastError);
    return result.status;
  }
  if (words.size() == 1 && isDriveChange(name)) {
    const BuiltinResult result = changeDrive(*this, name);
    environment_.setLastError(result.lastError);
    return result.status;
  }
  auto command = resolveCommand(name);
  if (!command) {
    const CommandError error = unresolved(name, command.error());
    // Typed at the prompt, and its failure the line's outcome (not a pipe's left side).
    const bool lineOutcome = running_ == 0 && scripts_.empty() && !pipingOn_;
    if (error.kind == CommandError::Kind::UnknownCommand && !(quietUnknownAtPrompt_ && lineOutcome)) printUnknown(name);
    environment_.setLastError(error.kind == CommandError::Kind::UnknownCommand ? kUnknownCommandLastError
                                                                               : error.status);
    return std::unexpected(error);
  }
  std::expected<EFI_STATUS, CommandError> outcome;
  if (endsWithIgnoringCase(command->argv0, kScriptExtension)) {
    outcome = runScript(std::move(*command), strings(), parent);
  } else {
    ArgvStorage argv(command->argv0, words);
    outcome = launch(std::move(*command), std::move(argv), parent, line);
  }
  environment_.setLastError(outcome ? *outcome : outcome.error().status);
  return outcome;
}

void Shell::print(std::u16string_view text) {
  // Through the table, as any console write, so that it is recorded, counted and redirected.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = firmware_.systemTable()->ConOut;
  if (!conOut) return;
  std::u16string copy(text);
  conOut->OutputString(conOut, copy.data());
}

void Shell::printError(std::u16string_view text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* stdErr = firmware_.systemTable()->StdErr;
  if (!stdErr) return;
  std::u16string copy(text);
  stdErr->OutputString(stdErr, copy.data());
}

}  // namespace host::shell
