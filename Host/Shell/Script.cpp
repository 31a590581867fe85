// Scripts (.nsh): run line by line as the shell runs them, with echo of each
// line unless it starts with @ or echo is off, # comments, :labels, goto,
// if/else/endif, for/endfor and exit /b.
#include "Shell/Builtins.h"
#include "Shell/CommandLine.h"
#include "Shell/Shell.h"
#include "Shell/ShellPath.h"
#include "Shell/TypedNumber.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"
#include "Support/Ucs2Text.h"
#include "Support/Utf.h"

#include <algorithm>

namespace host::shell {
namespace {

// A script file's lines: UCS-2 after a byte-order mark, else UTF-8.
std::expected<std::vector<std::u16string>, std::string> readLines(volume::File& file) {
  const auto bytes = file.readAll();
  if (!bytes) return std::unexpected("cannot read the script: " + statusText(bytes.error()));
  std::u16string text;
  if (startsWithByteOrderMark(*bytes)) {
    text = fromUcs2(*bytes);
  } else {
    auto decoded = fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded) {
      return std::unexpected("the script is neither UCS-2 with a byte-order mark nor UTF-8: " + decoded.error());
    }
    text = std::move(*decoded);
  }
  std::vector<std::u16string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // Without a final newline the line ends at the text's end, and a trailing newline adds no
    // extra empty line. Blank lines are kept, so index plus one is the line number that messages
    // give.
    const std::size_t end = std::min(text.find(u'\n', start), text.size());
    std::u16string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The line without leading blanks and without a comment: # outside quotes and not escaped.
std::u16string_view meaningful(std::u16string_view line) {
  // The result is a view into the argument, whose string must outlive it.
  const std::size_t first = line.find_first_not_of(u" \t");
  if (first == line.npos) return {};
  line.remove_prefix(first);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The caret and the unit after it stay in the line: "echo ^# x # note" becomes "echo ^# x".
    if (line[i] == u'^') {
      ++i;
    } else if (line[i] == u'"') {
      quoted = !quoted;
    } else if (line[i] == u'#' && !quoted) {
      line = line.substr(0, i);
      break;
    }
  }
  while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.remove_suffix(1);
  return line;
}

// Expects a line without leading blanks; one that starts with a blank gives an empty word.
std::u16string firstWord(std::u16string_view line) {
  const std::size_t end = line.find_first_of(u" \t");
  return std::u16string(line.substr(0, end));
}

// Signed, as a script's comparisons take it.
std::optional<std::int64_t> number(std::u16string_view word) {
  const bool negative = word.starts_with(u'-');
  const auto value = typedNumber(negative ? word.substr(1) : word);
  if (!value) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
}

// if [not] exist FILE | [/i] [not] A == B | [/i] [/s] [not] A op B, with an optional "then".
std::expected<bool, std::u16string> condition(Shell& shell, std::vector<std::u16string> words) {
  words.erase(words.begin());  // "if"
  // Only a last word counts as the optional "then".
  if (!words.empty() && equalIgnoringCase(words.back(), u"then")) words.pop_back();
  bool ignoreCase = false;
  bool negate = false;
  bool asStrings = false;
  // Flags may come in any order and repeat, and each "not" flips the one before, so two cancel
  // out. The check for emptiness is made on each pass, so "if not" alone is an error, not a read
  // past the end.
  for (;;) {
    if (words.empty()) return std::unexpected(u"if: the condition is missing");
    if (equalIgnoringCase(words.front(), u"/i")) {
      ignoreCase = true;
    } else if (equalIgnoringCase(words.front(), u"/s")) {
      asStrings = true;
    } else if (equalIgnoringCase(words.front(), u"not")) {
      negate = !negate;
    } else {
      break;
    }
    words.erase(words.begin());
  }
  if (words.size() == 2 && equalIgnoringCase(words[0], u"exist")) {
    const auto components = volumeComponents(shell.environment().currentDirectory(), words[1]);
    // A path that does not resolve on the volume counts as absent, so "not exist" holds for it.
    const bool exists = components && shell.volume().exists(*components, Volume::Kind::Either);
    return exists != negate;
  }
  if (words.size() != 3) return std::unexpected(u"if: the condition is not 'a == b' or 'a op b'");
  const auto& left = words[0];
  const auto& right = words[2];
  std::u16string op = words[1];
  for (char16_t& c : op) c = foldAscii(c);
  // "==" compares the text even where both sides read as numbers; eq and the others compare values
  // when they can.
  const bool same = ignoreCase ? equalIgnoringCase(left, right) : left == right;
  if (op == u"==") return same != negate;
  const auto a = number(left);
  const auto b = number(right);
  // One side that is no number turns the whole comparison into one of strings. "10 lt 9" is false
  // as numbers, but true with /s, because '1' sorts before '9'.
  const bool numeric = !asStrings && a && b;
  const auto compare = [&]() -> int {
    if (numeric) return *a < *b ? -1 : *a > *b ? 1 : 0;
    if (same) return 0;
    return ignoreCase ? (lessIgnoringCase(left, right) ? -1 : 1) : (left < right ? -1 : 1);
  };
  // Negative numbers wrap: -1 becomes 18446744073709551615, so "-1 ult 1" is false where "-1 lt 1"
  // is true. The fallback zeros are not used, since the unsigned operators are refused below
  // unless both sides are numbers.
  const auto unsignedCompare = [&]() -> int {
    const UINT64 x = static_cast<UINT64>(a.value_or(0));
    const UINT64 y = static_cast<UINT64>(b.value_or(0));
    return x < y ? -1 : x > y ? 1 : 0;
  };
  struct Operator {
    std::u16string_view name;
    bool isUnsigned;
    // Given the three-way result: negative, zero or positive for left against right.
    bool (*holds)(int);
  };
  constexpr Operator kOperators[] = {
      {u"eq", false, [](int c) { return c == 0; }}, {u"ne", false, [](int c) { return c != 0; }},
      {u"lt", false, [](int c) { return c < 0; }},  {u"gt", false, [](int c) { return c > 0; }},
      {u"le", false, [](int c) { return c <= 0; }}, {u"ge", false, [](int c) { return c >= 0; }},
      {u"ult", true, [](int c) { return c < 0; }},  {u"ugt", true, [](int c) { return c > 0; }},
      {u"ule", true, [](int c) { return c <= 0; }}, {u"uge", true, [](int c) { return c >= 0; }},
  };
  const auto found = std::ranges::find(kOperators, std::u16string_view(op), &Operator::name);
  if (found == std::end(kOperators)) return std::unexpected(u"if: '" + words[1] + u"' is not a comparison");
  if (found->isUnsigned && !(a && b)) return std::unexpected(u"if: '" + words[1] + u"' compares numbers");
  return found->holds(found->isUnsigned ? unsignedCompare() : compare()) != negate;
}

// Index of the line that closes the block opened before `from`: the matching
// `close` (or `middle`, when given) at the same depth; none when absent.
std::optional<std::size_t> matching(const std::vector<std::u16string>& lines, std::size_t from,
                                    std::u16string_view open, std::u16string_view middle, std::u16string_view close) {
  // Counts the blocks opened since `from`. For the lines if, if, else, endif, else, endif,
  // searched from the second, the inner if raises it to 1, the inner else is passed over, the
  // inner endif brings it back to 0, and the second else matches.
  unsigned depth = 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    // The lines are read before variables are expanded, so a keyword that comes out of a variable
    // is not seen here.
    std::u16string_view line = meaningful(lines[i]);
    if (line.starts_with(u'@')) line.remove_prefix(1);
    const std::u16string word = firstWord(line);
    if (equalIgnoringCase(word, open)) {
      ++depth;
    } else if (depth == 0 && (equalIgnoringCase(word, close) || (!middle.empty() && equalIgnoringCase(word, middle)))) {
      return i;
    } else if (equalIgnoringCase(word, close)) {
      // Cannot go below zero: a `close` at depth 0 has returned above.
      --depth;
    }
  }
  return std::nullopt;
}

struct Loop {
  std::size_t body;     // the first line after `for`
  std::u16string echo;  // the prompt and the for line, echoed again on each pass; empty when not echoed
  char16_t variable;
  std::vector<std::u16string> values;
  // The index of the current pass's value; below values.size() for as long as the loop is on the
  // stack.
  std::size_t next;
};

}  // namespace

std::expected<EFI_STATUS, CommandError> Shell::runScript(ResolvedCommand script, std::vector<std::u16string> words,
                                                         EFI_HANDLE parent) {
  const auto lines = readLines(script.file);
  if (!lines) {
    return std::unexpected(
        CommandError{CommandError::Kind::LoadFailed, EFI_LOAD_ERROR, script.name + ": " + lines.error()});
  }
  // A line that cannot run is told as FILE:N, the way compilers name a place.
  const std::string place = toUtf8(script.argv0) + ":";
  // Pushed only once the lines are read, so the return above leaves no frame behind. From here on
  // the function leaves through the pop at its end.
  scripts_.push_back(ScriptFrame{std::move(words), {}});
  std::vector<Loop> loops;
  EFI_STATUS last = EFI_SUCCESS;
  // Does not end the script by itself: each caller breaks out of the line loop after it.
  const auto stop = [&](std::u16string_view message, UINTN status) {
    print(std::u16string(message) + u"\r\n");
    environment_.setLastError(status);
    last = shellResult(status).status;
  };
  std::size_t pc = 0;
  // A jump sets pc to the line jumped to, and the increment then passes over it.
  for (; pc < lines->size(); ++pc) {
    std::u16string_view line = meaningful((*lines)[pc]);
    if (line.empty() || line.starts_with(u':')) continue;
    const bool quiet = line.starts_with(u'@');
    if (quiet) line.remove_prefix(1);
    // The prompt names the folder with its closing backslash: "FS0:\\> ", "FS0:\\d1\\> ".
    const std::u16string& here = environment_.currentDirectoryPath();
    // The echo shows the line before its variables are expanded, without its @ and its comment.
    const std::u16string echoed =
        echo_ && !quiet ? here + (here.ends_with(u'\\') ? u"> " : u"\\> ") + std::u16string(line) + u"\r\n" : u"";
    if (!echoed.empty()) print(echoed);
    // Rebuilt for each line from the open loops, outermost first, because an endfor may have moved
    // one on or closed it.
    scripts_.back().loopVariables.clear();
    for (const Loop& loop : loops) scripts_.back().loopVariables.emplace_back(loop.variable, loop.values[loop.next]);
    const std::u16string expanded = expandVariables(line, environment_, runningScript());
    const std::u16string keyword = firstWord(expanded);
    const auto split = [&]() { return splitCommandLine(expanded); };

    if (equalIgnoringCase(keyword, u"if")) {
      auto ifWords = split();
      const auto holds =
          ifWords ? condition(*this, std::move(*ifWords)) : std::unexpected(u"if: the line does not split");
      if (!holds) {
        stop(holds.error(), kShellInvalidParameter);
        break;
      }
      if (!*holds) {
        // Searched from the next line, so that this if does not count as a nested one.
        const auto target = matching(*lines, pc + 1, u"if", u"else", u"endif");
        if (!target) {
          stop(u"if: no matching endif", kShellInvalidParameter);
          break;
        }
        pc = *target;  // the else line is passed over, so its branch runs
      }
    } else if (equalIgnoringCase(keyword, u"else")) {
      // Met in sequence, an else means the branch before it has run, so everything up to the endif
      // is skipped.
      const auto target = matching(*lines, pc + 1, u"if", u"", u"endif");
      if (!target) {
        stop(u"else: no matching endif", kShellInvalidParameter);
        break;
      }
      pc = *target;
    } else if (equalIgnoringCase(keyword, u"endif")) {
    } else if (equalIgnoringCase(keyword, u"for")) {
      auto forWords = split();
      // The variable is one character after a percent sign, as in "%a". The values may be missing,
      // which makes a loop of no passes.
      if (!forWords || forWords->size() < 3 || (*forWords)[1].size() != 2 || (*forWords)[1][0] != u'%' ||
          !equalIgnoringCase((*forWords)[2], u"in")) {
        stop(u"for: expected 'for %a in value...'", kShellInvalidParameter);
        break;
      }
      Loop loop{pc + 1, echoed, (*forWords)[1][1], std::vector<std::u16string>(forWords->begin() + 3, forWords->end()),
                0};
      if (loop.values.empty()) {
        const auto target = matching(*lines, pc + 1, u"for", u"", u"endfor");
        if (!target) {
          stop(u"for: no matching endfor", kShellInvalidParameter);
          break;
        }
        // The endfor itself is passed over too; run, it would advance or end an enclosing loop.
        pc = *target;
      } else {
        loops.push_back(std::move(loop));
      }
    } else if (equalIgnoringCase(keyword, u"endfor")) {
      if (loops.empty()) {
        stop(u"endfor: no for to end", kShellInvalidParameter);
        break;
      }
      // The real shell echoes the for line again at each pass, after the endfor that ended the last.
      if (++loops.back().next < loops.back().values.size()) {
        if (!loops.back().echo.empty()) print(loops.back().echo);
        // One before the body, for the increment to make up: a for at index 2 has its body at 3,
        // so pc becomes 2 and the next line run is 3.
        pc = loops.back().body - 1;
      } else {
        loops.pop_back();
      }
    } else if (equalIgnoringCase(keyword, u"goto")) {
      auto gotoWords = split();
      if (!gotoWords || gotoWords->size() != 2) {
        stop(u"goto: expected one label", kShellInvalidParameter);
        break;
      }
      // Compared with the first word of a line, ignoring case, so words after a label on its line
      // do no harm.
      const std::u16string label = u":" + (*gotoWords)[1];
      // Forward first, then from the top, as labels are searched.
      std::optional<std::size_t> target;
      // Goes round the whole script once and ends on the goto line itself: with five lines and the
      // goto at index 3, the order is 4, 0, 1, 2, 3.
      for (std::size_t step = 1; step <= lines->size() && !target; ++step) {
        const std::size_t at = (pc + step) % lines->size();
        if (equalIgnoringCase(firstWord(meaningful((*lines)[at])), label)) target = at;
      }
      if (!target) {
        stop(u"goto: the label '" + (*gotoWords)[1] + u"' was not found", kShellNotFound);
        break;
      }
      // A jump gives up every open loop, even when the label is inside one; an endfor reached
      // afterwards without a new for stops the script.
      loops.clear();
      pc = *target;
    } else {
      const auto outcome = runExpanded(expanded, parent);
      if (outcome) {
        last = *outcome;
      } else {
        // The script goes on, as after any failed command; %lasterror% tells.
        // An unknown command has said so on the console already.
        if (outcome.error().kind != CommandError::Kind::UnknownCommand) {
          report(place + std::to_string(pc + 1) + ": " + outcome.error().message);
        }
        last = outcome.error().status;
      }
      // Only a command's own outcome is tested here, not the keyword lines.
      if (stopScriptsAtFailure_ && last != EFI_SUCCESS) break;
    }
    // Looked at after each line that did not break out, since running it may have asked for an
    // exit.
    if (exit_) {
      last = exit_->status;
      // An exit from just this script is used up here, so a calling script goes on. Any other
      // stays set, and the calling script's loop finds it and ends as well.
      if (exit_->ends == ShellExit::Ends::Script) exit_.reset();
      break;
    }
  }
  scripts_.pop_back();
  // The status of the last command, or of what stopped the script; keyword lines that succeed
  // leave it alone, and a script that runs nothing returns EFI_SUCCESS.
  return last;
}

}  // namespace host::shell
