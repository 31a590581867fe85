// How the shell runs a line once it is known to be sound: variables are
// expanded, an alias or a built-in is run by the shell itself, a script line
// by line, anything else as an image found as Shell/CommandSearch.h finds it.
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

// What %lasterror% shows after a command that is not found, as SHELL_NOT_FOUND.
constexpr UINT64 kUnknownCommandLastError = kShellNotFound;

}  // namespace

std::expected<EFI_STATUS, CommandError> Shell::interpret(std::u16string_view line, const LineMarks& marks,
                                                         EFI_HANDLE parent) {
  if (!marks.percent) return runExpanded(line, marks, parent);
  // What the variables hold may have marks of its own.
  const std::u16string expanded = expandVariables(line, environment_, runningScript());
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
  const std::u16string name(aliasedName(environment_, words.word(0)));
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
  auto command = findCommand(volume_, environment_, name);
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
