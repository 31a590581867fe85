// The standard streams the shell hands each command in its parameters
// (StdIn, StdOut, StdErr), as EFI_FILE_PROTOCOL handles the shell serves
// itself: the consoles, and in-memory pipes between the commands of a line.
// A redirection to a file hands over a volume file instead.
#ifndef HOST_SHELL_STREAMS_H_
#define HOST_SHELL_STREAMS_H_

#include "Firmware/Console.h"

#include <Protocol/SimpleFileSystem.h>

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace host::shell {

struct StandardStreams {
  EFI_FILE_PROTOCOL* in;
  EFI_FILE_PROTOCOL* out;
  EFI_FILE_PROTOCOL* err;
};

class Streams {
 public:
  // Sink: UCS-2 text written goes to a console sink, as to an ASCII file.
  enum class Kind { ConsoleIn, ConsoleOut, ConsoleErr, Memory, Sink };
  struct Stream {
    EFI_FILE_PROTOCOL protocol;  // first: the handle is the stream's address
    Kind kind;
    std::vector<std::byte> data;  // a memory stream's bytes
    std::size_t readAt = 0;
    fw::ConsoleSink* sink = nullptr;
  };

  Streams();
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  StandardStreams consoles() { return {&consoleIn_.protocol, &consoleOut_.protocol, &consoleErr_.protocol}; }
  Stream& makeMemory();
  Stream& makeSink(fw::ConsoleSink& sink);
  void release(Stream& stream);
  // The stream behind a handle, or null when it is none of the shell's.
  Stream* find(const EFI_FILE_PROTOCOL* protocol);

 private:
  Stream consoleIn_;
  Stream consoleOut_;
  Stream consoleErr_;
  std::list<Stream> memory_;  // memory and sink streams; a list, so that handed-out handles never move
};

// A memory stream's bytes as UCS-2 text, a leading byte-order mark dropped.
std::u16string streamText(const Streams::Stream& stream);

}  // namespace host::shell

#endif
