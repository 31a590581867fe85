/*
 * Cuts a command line into pipeline segments and redirections, and swaps the shell's standard
 * streams and console sinks for the length of one command. Both parsers work on whole raw words
 * and hand back views into the line they were given, so that line must outlive the results.
 * RedirectionScope::open turns each parsed redirect into a Target, in the order typed, and makes
 * the shell use it. The scope's destructor gives back consoles and streams before it destroys the
 * targets, which close the files and set the variables.
 */
#include "Shell/Redirection.h"

#include "Firmware/Firmware.h"
#include "Shell/CommandLine.h"
#include "Shell/Shell.h"
#include "Shell/ShellPath.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"
#include "Support/Scan.h"
#include "Support/Utf.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace host::shell {
namespace {

struct Operator {
  std::u16string_view text;
  Redirect::Stream stream;
  bool append;
  Redirect::Target target;
};

constexpr auto kIn = Redirect::Stream::In;
constexpr auto kOut = Redirect::Stream::Out;
constexpr auto kErr = Redirect::Stream::Err;
constexpr auto kUnicode = Redirect::Target::UnicodeFile;
constexpr auto kAscii = Redirect::Target::AsciiFile;
constexpr auto kVariable = Redirect::Target::Variable;

// Entries are compared as whole words, so their order does not matter and a longer form needs no
// place before its prefix. Input has no appending or variable form.
constexpr Operator kOperators[] = {
    {u">", kOut, false, kUnicode},    {u">>", kOut, true, kUnicode},    {u"1>", kOut, false, kUnicode},
    {u"1>>", kOut, true, kUnicode},   {u">a", kOut, false, kAscii},     {u">>a", kOut, true, kAscii},
    {u"1>a", kOut, false, kAscii},    {u"1>>a", kOut, true, kAscii},    {u"2>", kErr, false, kUnicode},
    {u"2>>", kErr, true, kUnicode},   {u"2>a", kErr, false, kAscii},    {u"2>>a", kErr, true, kAscii},
    {u">v", kOut, false, kVariable},  {u">>v", kOut, true, kVariable},  {u"1>v", kOut, false, kVariable},
    {u"1>>v", kOut, true, kVariable}, {u"2>v", kErr, false, kVariable}, {u"2>>v", kErr, true, kVariable},
    {u"<", kIn, false, kUnicode},     {u"<a", kIn, false, kAscii},
};

// Case is ignored, so ">A" is found as ">a". A word such as ">out" or "a>b" equals no entry and
// stays an ordinary word. The pointer is into the static table.
const Operator* findOperator(std::u16string_view word) {
  const auto found =
      std::ranges::find_if(kOperators, [&](const Operator& op) { return equalIgnoringCase(op.text, word); });
  return found == std::end(kOperators) ? nullptr : found;
}

// The words of a line as typed, quotes and escapes still in them.
std::vector<std::u16string_view> rawWords(std::u16string_view line) {
  // The words stay views into the line, not copies, because offsetIn finds their places from their
  // addresses.
  std::vector<std::u16string_view> words;
  bool quoted = false;
  std::size_t start = line.npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    const bool blank = !quoted && (c == u' ' || c == u'\t');
    if (blank) {
      if (start != line.npos) words.push_back(line.substr(start, i - start));
      start = line.npos;
      continue;
    }
    if (start == line.npos) start = i;
    // The unit after a caret is passed over, inside quotes too: an escaped quote does not toggle
    // the state and an escaped blank does not end the word. A caret at the very end takes i past
    // the size, which only ends the loop.
    if (c == u'^') {
      ++i;
    } else if (c == u'"') {
      quoted = !quoted;
    }
  }
  // With an unclosed quote, the rest of the line is this one word, blanks and operators included.
  if (start != line.npos) words.push_back(line.substr(start));
  return words;
}

// Meaningful only for a word that is a view into this same line.
std::size_t offsetIn(std::u16string_view line, std::u16string_view word) { return word.data() - line.data(); }

}  // namespace

std::vector<std::u16string_view> splitPipeline(std::u16string_view line) {
  // Most lines have no pipe: they need no split into words.
  if (firstOfEither(line.data(), line.data() + line.size(), u'|', u'|') == line.data() + line.size()) return {line};
  std::vector<std::u16string_view> segments;
  std::size_t start = 0;
  // Words are compared raw, so a quoted or escaped bar is no separator. For "a | b" the bar is at
  // offset 2: the first segment is "a ", start becomes 3, and the last segment is " b".
  for (const auto word : rawWords(line)) {
    if (word != u"|") continue;
    segments.push_back(line.substr(start, offsetIn(line, word) - start));
    start = offsetIn(line, word) + 1;
  }
  // Pushed even when nothing follows the last bar: "a |" gives "a " and an empty segment, so the
  // result has one segment more than there are bars.
  segments.push_back(line.substr(start));
  return segments;
}

std::expected<ParsedCommand, std::string> parseRedirections(std::u16string_view line) {
  // Every operator has an angle bracket: a line without one redirects nothing.
  if (firstOfEither(line.data(), line.data() + line.size(), u'<', u'>') == line.data() + line.size()) {
    return ParsedCommand{line, {}};
  }
  // For "type x > out y 2> err" the command becomes "type x ", the redirects are out and err, and
  // y is dropped, since it is neither an operator nor a target.
  const auto words = rawWords(line);
  ParsedCommand parsed{line, {}};
  bool first = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Operator* op = findOperator(words[i]);
    if (!op) continue;
    if (first) parsed.command = line.substr(0, offsetIn(line, words[i]));
    first = false;
    if (i + 1 == words.size()) return std::unexpected("'" + toUtf8(words[i]) + "' has no target");
    // The target is taken here, so the loop never tests it as an operator. Splitting it again
    // removes the quotes and escapes that rawWords left in; it must come out as exactly one word
    // that is not empty.
    const auto target = splitCommandLine(words[++i]);
    if (!target || target->size() != 1 || target->front().empty()) {
      return std::unexpected("'" + toUtf8(words[i]) + "' is no target for '" + toUtf8(op->text) + "'");
    }
    parsed.redirects.push_back(Redirect{op->stream, op->append, op->target, target->front()});
  }
  return parsed;
}

// One redirected stream: what the command's parameters get, where its
// console's text goes (a volume file, UCS-2 or ASCII, or a variable's memory
// stream), and what is done when the command ends.
class RedirectionScope::Target {
 public:
  // The command's handle is the file itself for input and UCS-2, and a
  // stream that narrows what is written to it for ASCII.
  Target(Shell& shell, fw::VolumeDevice& device, EFI_FILE_PROTOCOL* file, bool output, bool ascii)
      : shell_(shell), device_(&device), file_(file), ascii_(ascii), handle_(file) {
    if (!output) return;
    // The sink keeps this object's address, so a Target must stay where it was built: it is held
    // by unique_ptr and cannot be copied.
    sink_ = fw::ConsoleSink{writeFile, this};
    if (ascii) {
      // What the command writes to its StdOut or StdErr handle takes the same way through
      // writeFile as the console's text, so both are narrowed alike.
      narrowing_ = &shell.streams().makeSink(*sink_);
      handle_ = &narrowing_->protocol;
    }
  }
  // The variable is set from what was written when the command ends.
  Target(Shell& shell, std::u16string name, bool append)
      : shell_(shell),
        memory_(&shell.streams().makeMemory()),
        name_(std::move(name)),
        append_(append),
        handle_(&memory_->protocol),
        sink_(fw::ConsoleSink{writeMemory, this}) {}
  ~Target() {
    if (memory_) {
      // The old value is looked up now, not when the redirection was opened, so text is appended
      // to whatever the variable holds once the command is done. It is copied before set()
      // replaces it.
      const Variable* old = shell_.environment().find(name_);
      const std::u16string before = append_ && old ? old->value : u"";
      shell_.environment().set(name_, before + streamText(*memory_), true);
      shell_.streams().release(*memory_);
    }
    // This stream's sink leads to the file, so it goes before the file does.
    if (narrowing_) shell_.streams().release(*narrowing_);
    if (file_) device_->release(file_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  EFI_FILE_PROTOCOL* handle() const { return handle_; }
  fw::ConsoleSink* sink() { return sink_ ? &*sink_ : nullptr; }  // none for StdIn

 private:
  static EFI_STATUS writeFile(void* target, std::u16string_view text) {
    const auto& self = *static_cast<Target*>(target);
    volume::File* file = self.device_->fileOf(self.file_);
    if (!file) return EFI_DEVICE_ERROR;  // the command closed its own StdOut
    std::vector<std::byte> bytes;
    for (const char16_t unit : text) {
      if (self.ascii_) {
        // U+00E9 becomes '?' in an ASCII file, and the bytes E9 00 in a UCS-2 one. A surrogate
        // pair narrows to two question marks.
        bytes.push_back(static_cast<std::byte>(unit < 0x80 ? unit : u'?'));
      } else {
        bytes.push_back(static_cast<std::byte>(unit & 0xFF));
        bytes.push_back(static_cast<std::byte>(unit >> 8));
      }
    }
    return file->write(bytes).status;
  }
  static EFI_STATUS writeMemory(void* target, std::u16string_view text) {
    auto& data = static_cast<Target*>(target)->memory_->data;
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    data.insert(data.end(), bytes, bytes + text.size() * 2);
    return EFI_SUCCESS;
  }

  Shell& shell_;
  fw::VolumeDevice* device_ = nullptr;  // a file's
  EFI_FILE_PROTOCOL* file_ = nullptr;
  bool ascii_ = false;
  Streams::Stream* narrowing_ = nullptr;
  Streams::Stream* memory_ = nullptr;  // a variable's
  std::u16string name_;
  bool append_ = false;
  // Declared after memory_ because the variable's constructor initialises it from there.
  EFI_FILE_PROTOCOL* handle_;
  std::optional<fw::ConsoleSink> sink_;
};

namespace {

std::expected<std::unique_ptr<RedirectionScope::Target>, std::string> openFile(Shell& shell, const Redirect& redirect) {
  fw::VolumeDevice& device = *shell.firmware().volume();
  const auto components = volumeComponents(shell.environment().currentDirectory(), redirect.name);
  const std::string quoted = "'" + toUtf8(redirect.name) + "'";
  // An empty component list is the volume's root, which is no file to redirect to.
  if (!components || components->empty()) {
    return std::unexpected("cannot redirect to " + quoted + ": not a file on FS0:");
  }
  const bool input = redirect.stream == Redirect::Stream::In;
  // Input must exist already; output is created when it does not.
  auto file =
      device.files().open(volume::pathText(*components), volume::OpenRequest{.write = !input, .create = !input});
  if (file && file->isDirectory()) file = std::unexpected(EFI_ACCESS_DENIED);
  if (file && !input) {
    // Replaced from the start, or appended to; UCS-2 text begins with its byte-order mark.
    const auto placed = redirect.append
                            ? file->setPosition(~0ULL)
                            : file->change(volume::FileChange{
                                  .name = {}, .size = 0, .accessed = {}, .modified = {}, .readOnly = {}, .kept = {}});
    if (!placed) file = std::unexpected(placed.error());
  }
  // Position 0 means a new, emptied or still empty file, so appending to existing text adds no
  // second mark. If the position cannot be read, 1 stands in and no mark is written. FF FE matches
  // the low byte first order of writeFile.
  if (file && !input && redirect.target == Redirect::Target::UnicodeFile && file->position().value_or(1) == 0) {
    constexpr std::array kByteOrderMark = {std::byte{0xFF}, std::byte{0xFE}};
    if (const auto written = file->write(kByteOrderMark); written.status != EFI_SUCCESS) {
      file = std::unexpected(written.status);
    }
  }
  if (!file) {
    return std::unexpected("cannot redirect " + std::string(input ? "from " : "to ") + quoted + ": " +
                           statusText(file.error()));
  }
  return std::make_unique<RedirectionScope::Target>(shell, device, device.adopt(std::move(*file)), !input,
                                                    redirect.target == Redirect::Target::AsciiFile);
}

}  // namespace

RedirectionScope::RedirectionScope(Shell& shell) : shell_(shell), previous_(shell.standardStreams()) {}

std::expected<std::unique_ptr<RedirectionScope>, std::string> RedirectionScope::open(
    Shell& shell, const std::vector<Redirect>& redirects, EFI_FILE_PROTOCOL* pipeIn, EFI_FILE_PROTOCOL* pipeOut) {
  // Made before anything is opened, so that an early return destroys it and undoes the redirects
  // already in place.
  std::unique_ptr<RedirectionScope> scope(new RedirectionScope(shell));
  StandardStreams streams = scope->previous_;
  // The pipes go in first, so an explicit redirection of the same stream takes precedence over the
  // pipe.
  if (pipeIn) streams.in = pipeIn;
  if (pipeOut) streams.out = pipeOut;
  auto& consoles = shell.firmware().consoles();
  // Each redirect takes effect in turn and the last for a stream wins, but the earlier ones are
  // opened all the same: "> a > b" creates or empties both files, and the command writes to b.
  for (const Redirect& redirect : redirects) {
    std::expected<std::unique_ptr<Target>, std::string> target;
    if (redirect.target == Redirect::Target::Variable) {
      target = std::make_unique<Target>(shell, redirect.name, redirect.append);
    } else {
      target = openFile(shell, redirect);
    }
    if (!target) return std::unexpected(target.error());
    Target& opened = **target;
    scope->targets_.push_back(std::move(*target));
    switch (redirect.stream) {
      case Redirect::Stream::In: streams.in = opened.handle(); break;
      case Redirect::Stream::Out:
        streams.out = opened.handle();
        scope->previousSinks_.emplace_back(fw::ConsoleId::ConOut,
                                           consoles.redirect(fw::ConsoleId::ConOut, opened.sink()));
        break;
      case Redirect::Stream::Err:
        streams.err = opened.handle();
        scope->previousSinks_.emplace_back(fw::ConsoleId::StdErr,
                                           consoles.redirect(fw::ConsoleId::StdErr, opened.sink()));
        break;
    }
  }
  // The shell sees the new streams only once every redirect has opened.
  shell.standardStreams() = streams;
  return scope;
}

RedirectionScope::~RedirectionScope() {
  auto& consoles = shell_.firmware().consoles();
  // Newest first. After "> a > b" the list holds the original sink, then a's; undone in this order
  // the console ends with the original, while the other order would leave it on a's sink, which is
  // about to be destroyed.
  for (auto sink = previousSinks_.rbegin(); sink != previousSinks_.rend(); ++sink) {
    consoles.redirect(sink->first, sink->second);
  }
  shell_.standardStreams() = previous_;
  // Last, since until here the consoles and standard streams may still point into the targets.
  targets_.clear();
}

}  // namespace host::shell
