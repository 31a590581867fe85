// recite-vector: starts recite.efi of a volume with a hand-made argument
// vector, so that the benchmark can measure Recite without the shell's
// splitter in the way. Console text goes to stdout as with uefi-host; the
// address range of each image that ran goes to stderr, one line each, so
// that instructions executed inside the images can be told from the host's.
#include "Platform.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailedStatus = 1;
constexpr int kCannotRun = 2;

std::optional<std::size_t> count(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Element 0 as the shell gives it, then `elements` strings of `length` code
// units; element i repeats one letter, a to z in turn, as the benchmark's
// typed command lines do.
host::ArgumentList vector(std::size_t elements, std::size_t length) {
  std::vector<std::u16string> strings{u"FS0:\\recite.efi"};
  strings.reserve(elements + 1);
  for (std::size_t i = 0; i < elements; ++i) strings.emplace_back(length, static_cast<char16_t>(u'a' + i % 26));
  return host::ArgumentList::of(std::move(strings));
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  const auto elements = arguments.size() == 3 ? count(arguments[1]) : std::nullopt;
  const auto length = arguments.size() == 3 ? count(arguments[2]) : std::nullopt;
  if (!elements || !length) {
    std::fputs("usage: recite-vector VOLUME ELEMENTS LENGTH\n", stderr);
    return kCannotRun;
  }
  host::PlatformOptions options;
  options.volume = arguments[0];
  options.keepRecords = false;  // as uefi-host runs, so that both paths cost the same per line
  auto platform = host::Platform::create(options);
  if (!platform) {
    std::fprintf(stderr, "recite-vector: %s\n", platform.error().c_str());
    return kCannotRun;
  }
  const auto status = (*platform)->runImage(u"recite.efi", vector(*elements, *length));
  for (const host::ImageRun& run : (*platform)->imageRuns()) {
    std::fprintf(stderr, "image %s 0x%zX 0x%X\n", run.file.c_str(), static_cast<std::size_t>(run.imageBase),
                 static_cast<unsigned>(run.imageSize));
  }
  if (!status) {
    std::fprintf(stderr, "recite-vector: %s\n", status.error().c_str());
    return kCannotRun;
  }
  return *status == EFI_SUCCESS ? kSucceeded : kFailedStatus;
}
