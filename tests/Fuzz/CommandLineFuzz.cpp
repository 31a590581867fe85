// A command line as uefi-host takes it: UTF-8 text, decoded, then split into
// words. Decoding must round-trip, and the words, quoted back into a line,
// must split into themselves.
#include "Shell/CommandLine.h"
#include "Support/Utf.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "%s, for the line: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

// Each word in quotes with its quotes and carets escaped: what a user types
// to hand the shell exactly these words.
std::u16string quoted(const std::vector<std::u16string>& words) {
  std::u16string line;
  for (const std::u16string& word : words) {
    if (!line.empty()) line += u' ';
    line += u'"';
    for (const char16_t unit : word) {
      if (unit == u'"' || unit == u'^') line += u'^';
      line += unit;
    }
    line += u'"';
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto line = host::fromUtf8(text);
  if (!line) return 0;
  if (host::toUtf8(*line) != text) fail("UTF-8 does not round-trip", text);

  const auto words = host::shell::splitCommandLine(*line);
  if (!words) {
    if (words.error().empty() || words.error().find('\n') != std::string::npos) fail("error is not one line", text);
    return 0;
  }
  // Every word but the last needs a code unit of its own and a blank after it.
  if (words->size() > (line->size() + 1) / 2) fail("more words than the line can hold", text);
  std::size_t units = 0;
  for (const std::u16string& word : *words) units += word.size();
  if (units > line->size()) fail("words hold more code units than the line", text);

  const auto again = host::shell::splitCommandLine(quoted(*words));
  if (!again || *again != *words) fail("quoted words do not split back into themselves", text);
  return 0;
}
