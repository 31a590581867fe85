// The loader on any file: refused with one named line, or loaded with the
// entry point inside the mapped image. The image is never run.
#include "Pe/PeImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view kName = "fuzz.efi";

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = std::as_bytes(std::span(data, size));
  const auto image = host::pe::PeImage::load(file, kName);
  if (!image) {
    const std::string_view error = image.error().message;
    if (!error.starts_with("fuzz.efi: ") || error.find('\n') != std::string_view::npos) {
      fail("refusal is not one line naming the image", error);
    }
    return 0;
  }
  const auto entry = reinterpret_cast<std::uintptr_t>(image->entry());
  if (entry < image->base() || entry - image->base() >= image->size()) fail("entry point outside the image", "");
  return 0;
}
