// The bytes of an image as the build wrote it to EFI_IMAGES_DIR: empty when
// it is missing, which the caller asserts against. Each width's images lie in
// a folder of their own, IA32's where they always have.
#ifndef TESTS_COMMON_BUILT_IMAGE_H_
#define TESTS_COMMON_BUILT_IMAGE_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ImageWidth {
  const char *arch;     // as the test names show it
  const char *folder;   // below EFI_IMAGES_DIR, "" or ending in '/'
  std::uint16_t machine;
  std::uint16_t magic;  // of the optional header
};

inline constexpr ImageWidth kImageWidths[] = {
    {"IA32", "", 0x014C, 0x010B},
    {"X64", "X64/", 0x8664, 0x020B},
};

inline std::vector<std::byte> ReadImage(const std::string &name) {
  std::ifstream file(std::string(EFI_IMAGES_DIR) + "/" + name, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

inline std::vector<std::byte> ReadImage(const ImageWidth &width, const char *name) {
  return ReadImage(std::string(width.folder) + name);
}

#endif
