// The shell's side of an image of another width: what the caller's line gives
// it is gathered here for the runner, and what it wrote is put where the line
// leads; and, in the process of the image's width, the image started as the
// caller's shell would have started it.
#include "Shell/OtherWidth.h"

#include "Firmware/Firmware.h"
#include "Shell/Shell.h"
#include "Support/Describe.h"
#include "Support/Utf.h"

namespace host::shell {
namespace {

// Far past what a pipe between two commands holds; a bound on what one request carries.
constexpr std::size_t kMaxHandedInput = 8u << 20;

using fw::TraceService;
namespace show = fw::show;

constexpr TraceService kOtherWidthImage{
    "Image.Entry(other width)", {{"File", show::text}, {"Machine", show::hex}}, {{"", show::text}}};

// The bytes left in a stream the shell handed the command as StdIn, read as the image would read them.
std::expected<std::string, std::string> readToEnd(EFI_FILE_PROTOCOL* in) {
  std::string bytes;
  char chunk[16 * 1024];
  for (;;) {
    UINTN size = sizeof chunk;
    const EFI_STATUS status = in->Read(in, &size, chunk);
    if (EFI_ERROR(status)) return std::unexpected("its StdIn cannot be read: " + statusText(status));
    if (size == 0) return bytes;
    bytes.append(chunk, size);
    if (bytes.size() > kMaxHandedInput) {
      return std::unexpected("its StdIn holds more than " + std::to_string(kMaxHandedInput >> 20) +
                             " MiB, more than is handed to a worker of the other width");
    }
  }
}

EFI_STATUS appendText(void* target, std::u16string_view text) {
  static_cast<std::u16string*>(target)->append(text);
  return EFI_SUCCESS;
}

}  // namespace

std::expected<EFI_STATUS, CommandError> Shell::runOtherWidth(const ResolvedCommand& command, const ArgvStorage& argv,
                                                             std::optional<std::u16string_view> line,
                                                             std::uint16_t machine, const std::string& refusal) {
  OtherWidthImage image{machine, command.filePath, command.name, {}, std::nullopt, std::nullopt, {}, refusal};
  for (std::size_t i = 0; i < argv.count(); ++i) image.arguments.emplace_back(argv.element(i).value_or(u""));
  if (line) image.loadOptions = std::u16string(*line);
  const auto isKind = [this](EFI_FILE_PROTOCOL* handle, Streams::Kind kind) {
    const Streams::Stream* stream = streams_.find(handle);
    return stream && stream->kind == kind;
  };
  auto& consoles = firmware_.consoles();
  if (!isKind(standardStreams_.in, Streams::Kind::ConsoleIn) && standardStreams_.in) {
    auto input = readToEnd(standardStreams_.in);
    if (!input) {
      return std::unexpected(
          CommandError{CommandError::Kind::LoadFailed, EFI_OUT_OF_RESOURCES, command.name + ": " + input.error()});
    }
    image.input = std::move(*input);
  }
  image.capture =
      Capture{consoles.sinkOf(fw::ConsoleId::ConOut) != nullptr, consoles.sinkOf(fw::ConsoleId::StdErr) != nullptr,
              !isKind(standardStreams_.out, Streams::Kind::ConsoleOut),
              !isKind(standardStreams_.err, Streams::Kind::ConsoleErr)};
  auto& trace = firmware_.trace();
  const auto traced = trace.begin(kOtherWidthImage, {command.name.c_str(), machine});
  ++running_;
  auto outcome = otherWidth_(image);
  --running_;
  if (!outcome) {
    trace.end(traced, EFI_UNSUPPORTED, {outcome.error().c_str()});
    return std::unexpected(CommandError{CommandError::Kind::LoadFailed, EFI_UNSUPPORTED, outcome.error()});
  }
  trace.end(traced, outcome->status, {"ran in a worker of its width"});
  // Where the caller's line leads what the image wrote: the files and pipes it would have written itself.
  const Captured& captured = outcome->captured;
  const auto toConsole = [&](fw::ConsoleId console, const std::u16string& text) {
    if (fw::ConsoleSink* sink = consoles.sinkOf(console); sink && !text.empty()) sink->write(sink->target, text);
  };
  toConsole(fw::ConsoleId::ConOut, captured.consoleOut);
  toConsole(fw::ConsoleId::StdErr, captured.consoleErr);
  const auto toStream = [](EFI_FILE_PROTOCOL* stream, const std::string& bytes) {
    if (!stream || bytes.empty()) return;
    UINTN size = bytes.size();
    std::string copy = bytes;
    stream->Write(stream, &size, copy.data());
  };
  if (image.capture.streamOut) toStream(standardStreams_.out, captured.streamOut);
  if (image.capture.streamErr) toStream(standardStreams_.err, captured.streamErr);
  return outcome->status;
}

std::expected<EFI_STATUS, CommandError> Shell::runHandedImage(const HandedImage& image, Captured& captured) {
  auto command = volume_.resolve(image.file);
  if (!command) return std::unexpected(unresolved(image.file, command.error()));
  std::vector<std::u16string> arguments = image.arguments;
  ArgvStorage argv(ArgumentList::of(std::move(arguments)));
  // The streams and consoles as the caller's line gave them, for the length of the image.
  const StandardStreams before = standardStreams_;
  Streams::Stream* in = image.input ? &streams_.makeMemory() : nullptr;
  if (in) {
    const auto* bytes = reinterpret_cast<const std::byte*>(image.input->data());
    in->data.assign(bytes, bytes + image.input->size());
    standardStreams_.in = &in->protocol;
  }
  Streams::Stream* out = image.capture.streamOut ? &streams_.makeMemory() : nullptr;
  Streams::Stream* err = image.capture.streamErr ? &streams_.makeMemory() : nullptr;
  if (out) standardStreams_.out = &out->protocol;
  if (err) standardStreams_.err = &err->protocol;
  auto& consoles = firmware_.consoles();
  fw::ConsoleSink outSink{appendText, &captured.consoleOut};
  fw::ConsoleSink errSink{appendText, &captured.consoleErr};
  fw::ConsoleSink* outBefore = image.capture.consoleOut ? consoles.redirect(fw::ConsoleId::ConOut, &outSink) : nullptr;
  fw::ConsoleSink* errBefore = image.capture.consoleErr ? consoles.redirect(fw::ConsoleId::StdErr, &errSink) : nullptr;
  std::optional<std::u16string_view> line;
  if (image.loadOptions) line = *image.loadOptions;
  auto outcome = launch(std::move(*command), std::move(argv), handle_, line);
  if (image.capture.consoleOut) consoles.redirect(fw::ConsoleId::ConOut, outBefore);
  if (image.capture.consoleErr) consoles.redirect(fw::ConsoleId::StdErr, errBefore);
  const auto take = [this](Streams::Stream* stream, std::string& into) {
    if (!stream) return;
    into.assign(reinterpret_cast<const char*>(stream->data.data()), stream->data.size());
    streams_.release(*stream);
  };
  take(out, captured.streamOut);
  take(err, captured.streamErr);
  if (in) streams_.release(*in);
  standardStreams_ = before;
  environment_.setLastError(outcome ? *outcome : outcome.error().status);
  return outcome;
}

}  // namespace host::shell
