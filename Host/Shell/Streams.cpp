// The EFI_FILE_PROTOCOL members of the shell's own streams. Writing to a
// console stream writes its UCS-2 text through the system table's console,
// so that a redirection of the console applies; the console input has no
// keys, so reading it reads nothing. A stream has no position or details.
#include "Shell/Streams.h"

#include "Active.h"
#include "Firmware/Firmware.h"
#include "Firmware/TracedCall.h"
#include "Shell/Shell.h"
#include "Support/Describe.h"

#include <algorithm>
#include <cstring>

namespace host::shell {
namespace {

using fw::traced;

// Finds the stream by comparing addresses, without reading through the handle, so a pointer that
// belongs to no stream of the active shell gives null. The members that call this answer such a
// handle with EFI_INVALID_PARAMETER.
Streams::Stream* streamOf(EFI_FILE_PROTOCOL* self) { return activeShell().streams().find(self); }

using fw::TraceService;
namespace show = fw::show;

constexpr fw::TraceField kThis{"This", show::pointer};
constexpr fw::TraceFields kBuffer{kThis, {"BufferSize", show::pointer}, {"Buffer", show::pointer}};
constexpr TraceService kOpen{"ShellStream.Open", {kThis}};
constexpr TraceService kClose{"ShellStream.Close", {kThis}};
constexpr TraceService kDelete{"ShellStream.Delete", {kThis}};
// Read also traces the size it leaves behind, which streamRead passes along only when it succeeds.
constexpr TraceService kRead{"ShellStream.Read", kBuffer, {{"*BufferSize", show::decimal}}};
constexpr TraceService kWrite{"ShellStream.Write", kBuffer};
constexpr TraceService kGetPosition{"ShellStream.GetPosition", {kThis}};
constexpr TraceService kSetPosition{"ShellStream.SetPosition", {kThis}};
constexpr TraceService kGetInfo{"ShellStream.GetInfo", {kThis}};
constexpr TraceService kSetInfo{"ShellStream.SetInfo", {kThis}};
constexpr TraceService kFlush{"ShellStream.Flush", {kThis}};
constexpr TraceService kOpenEx{"ShellStream.OpenEx", {kThis}};
constexpr TraceService kTokenCall{"ShellStream.ReadEx/WriteEx/FlushEx", {kThis}};

EFI_STATUS EFIAPI streamOpen(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL**, CHAR16*, UINT64, UINT64) {
  return traced(kOpen, {self}, streamOf(self) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER);
}

// The shell closes its streams when the command ends: closing one early is allowed and changes nothing.
EFI_STATUS EFIAPI streamClose(EFI_FILE_PROTOCOL* self) {
  return traced(kClose, {self}, streamOf(self) ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// Nothing is deleted or released. The status is a warning, which EFI_ERROR() does not count as an
// error.
EFI_STATUS EFIAPI streamDelete(EFI_FILE_PROTOCOL* self) {
  return traced(kDelete, {self}, streamOf(self) ? EFI_WARN_DELETE_FAILURE : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI streamRead(EFI_FILE_PROTOCOL* self, UINTN* size, VOID* buffer) {
  Streams::Stream* stream = streamOf(self);
  const fw::TraceValues arguments{self, size, buffer};
  // A null buffer is accepted when the size is zero; size itself is tested first because the last
  // condition reads through it.
  if (!stream || !size || (*size && !buffer)) return traced(kRead, arguments, EFI_INVALID_PARAMETER);
  switch (stream->kind) {
    // Success with a size of zero is how EFI_FILE_PROTOCOL reports the end of a file, so a caller
    // that reads until the end stops at once.
    case Streams::Kind::ConsoleIn: *size = 0; return traced(kRead, arguments, EFI_SUCCESS, {*size});
    case Streams::Kind::Memory: {
      // With 10 bytes held and readAt at 6, a request for 8 copies 4 and moves readAt to 10; the
      // next read then gets 0 bytes, the end of the file. Writes append and leave readAt alone, so
      // reading can go on after more has been written.
      const std::size_t take = std::min<std::size_t>(*size, stream->data.size() - stream->readAt);
      std::memcpy(buffer, stream->data.data() + stream->readAt, take);
      stream->readAt += take;
      *size = take;
      return traced(kRead, arguments, EFI_SUCCESS, {*size});
    }
    default: return traced(kRead, arguments, EFI_ACCESS_DENIED);
  }
}

EFI_STATUS EFIAPI streamWrite(EFI_FILE_PROTOCOL* self, UINTN* size, VOID* buffer) {
  Streams::Stream* stream = streamOf(self);
  const fw::TraceValues arguments{self, size, buffer};
  if (!stream || !size || (*size && !buffer)) return traced(kWrite, arguments, EFI_INVALID_PARAMETER);
  const auto* bytes = static_cast<const std::byte*>(buffer);
  switch (stream->kind) {
    case Streams::Kind::Memory:
      // The bytes are kept as they come, a byte-order mark or an odd count included, so one code
      // unit may be split between two writes. streamText() decodes them later as a whole.
      stream->data.insert(stream->data.end(), bytes, bytes + *size);
      return traced(kWrite, arguments, EFI_SUCCESS);
    case Streams::Kind::ConsoleOut:
    case Streams::Kind::ConsoleErr:
    case Streams::Kind::Sink: {
      // UCS-2 text, whole code units only; a byte-order mark is no text.
      std::u16string text(*size / 2, u'\0');
      // Copying the bytes avoids reading them through a char16_t pointer, for which the caller's
      // buffer need not be aligned. A size of 7 gives 3 code units, and 6 is reported back as
      // written.
      std::memcpy(text.data(), bytes, text.size() * 2);
      // Each write is looked at by itself, so a mark at the start of a later write is dropped too.
      // The size reported back still counts the mark.
      if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
      *size = *size / 2 * 2;
      auto& shell = activeShell();
      EFI_STATUS status = EFI_SUCCESS;
      if (stream->kind == Streams::Kind::Sink) {
        // A sink's own status goes back to the caller; for the two consoles it stays EFI_SUCCESS.
        status = (*stream->sink)(text);
      } else if (stream->kind == Streams::Kind::ConsoleOut) {
        shell.print(text);
      } else {
        shell.printError(text);
      }
      return traced(kWrite, arguments, status);
    }
    // Only the console input is left here, as it takes no text.
    default: return traced(kWrite, arguments, EFI_ACCESS_DENIED);
  }
}

EFI_STATUS EFIAPI streamGetPosition(EFI_FILE_PROTOCOL* self, UINT64*) {
  return traced(kGetPosition, {self}, streamOf(self) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI streamSetPosition(EFI_FILE_PROTOCOL* self, UINT64) {
  return traced(kSetPosition, {self}, streamOf(self) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI streamGetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID*, UINTN*, VOID*) {
  return traced(kGetInfo, {self}, streamOf(self) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI streamSetInfo(EFI_FILE_PROTOCOL* self, EFI_GUID*, UINTN, VOID*) {
  return traced(kSetInfo, {self}, streamOf(self) ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER);
}

// A write has appended its bytes or passed its text on before it returns, so no data waits here to
// be flushed.
EFI_STATUS EFIAPI streamFlush(EFI_FILE_PROTOCOL* self) {
  return traced(kFlush, {self}, streamOf(self) ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

// The answer is the same for any handle, so unlike streamOpen this does not look the stream up.
EFI_STATUS EFIAPI streamOpenEx(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL**, CHAR16*, UINT64, UINT64,
                               EFI_FILE_IO_TOKEN*) {
  return traced(kOpenEx, {self}, EFI_UNSUPPORTED);
}

// Serves three members of the protocol. The token is left untouched and no event of it is
// signalled, so the caller has to go by the returned status.
EFI_STATUS EFIAPI streamTokenUnsupported(EFI_FILE_PROTOCOL* self, EFI_FILE_IO_TOKEN*) {
  return traced(kTokenCall, {self}, EFI_UNSUPPORTED);
}

// The initializer goes by position, so the functions must stand in the member order of
// EFI_FILE_PROTOCOL. Every kind gets the same functions; streamRead and streamWrite tell the kinds
// apart by stream.kind.
void bindStream(Streams::Stream& stream, Streams::Kind kind) {
  stream.kind = kind;
  stream.protocol = EFI_FILE_PROTOCOL{EFI_FILE_PROTOCOL_REVISION,
                                      streamOpen,
                                      streamClose,
                                      streamDelete,
                                      streamRead,
                                      streamWrite,
                                      streamGetPosition,
                                      streamSetPosition,
                                      streamGetInfo,
                                      streamSetInfo,
                                      streamFlush,
                                      streamOpenEx,
                                      streamTokenUnsupported,
                                      streamTokenUnsupported,
                                      streamTokenUnsupported};
}

}  // namespace

Streams::Streams() {
  bindStream(consoleIn_, Kind::ConsoleIn);
  bindStream(consoleOut_, Kind::ConsoleOut);
  bindStream(consoleErr_, Kind::ConsoleErr);
}

// The stream is bound once it is in the list, where its address, and so its handle, stays the same
// until release().
Streams::Stream& Streams::makeMemory() {
  Stream& stream = memory_.emplace_back();
  bindStream(stream, Kind::Memory);
  return stream;
}

// The sink is kept as a pointer, so it must live for as long as the stream may be written to.
Streams::Stream& Streams::makeSink(fw::ConsoleSink& sink) {
  Stream& stream = memory_.emplace_back();
  bindStream(stream, Kind::Sink);
  stream.sink = &sink;
  return stream;
}

// Compares addresses, so only this one stream goes, and its handle must not be used afterwards.
// The console streams are not in the list, so passing one of them changes nothing.
void Streams::release(Stream& stream) {
  memory_.remove_if([&](const Stream& candidate) { return &candidate == &stream; });
}

Streams::Stream* Streams::find(const EFI_FILE_PROTOCOL* protocol) {
  for (Stream* console : {&consoleIn_, &consoleOut_, &consoleErr_}) {
    if (protocol == &console->protocol) return console;
  }
  const auto found = std::ranges::find_if(memory_, [&](const Stream& stream) { return protocol == &stream.protocol; });
  return found == memory_.end() ? nullptr : &*found;
}

// Takes all the bytes whatever readAt says, even those already read. An odd last byte is left out:
// 7 bytes give 3 code units. Only a mark at the very start goes; one that a later write added
// stays in the text.
std::u16string streamText(const Streams::Stream& stream) {
  std::u16string text(stream.data.size() / 2, u'\0');
  std::memcpy(text.data(), stream.data.data(), text.size() * 2);
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return text;
}

}  // namespace host::shell
