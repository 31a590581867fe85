// The bytes of an image as the build wrote it: empty when it is missing, which
// the caller asserts against. EFI_IMAGES_DIR holds the images of the host's
// own width; EFI_ALL_IMAGES_DIR those of every width, each in a folder of its
// own, IA32's at the top where they always have been.
#ifndef TESTS_COMMON_BUILT_IMAGE_H_
#define TESTS_COMMON_BUILT_IMAGE_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

struct ImageWidth {
  const char* arch;    // as the test names show it
  const char* folder;  // below EFI_IMAGES_DIR, "" or ending in '/'
  std::uint16_t machine;
  std::uint16_t magic;  // of the optional header
};

inline constexpr ImageWidth kImageWidths[] = {
    {"IA32", "", 0x014C, 0x010B},
    {"X64", "X64/", 0x8664, 0x020B},
};

inline void PrintTo(const ImageWidth& width, std::ostream* out) { *out << width.arch; }

inline std::vector<std::byte> ReadImageFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

inline std::vector<std::byte> ReadImage(const std::string& name) {
  return ReadImageFile(std::string(EFI_IMAGES_DIR) + "/" + name);
}

inline std::vector<std::byte> ReadImage(const ImageWidth& width, const char* name) {
  return ReadImageFile(std::string(EFI_ALL_IMAGES_DIR) + "/" + width.folder + name);
}

#endif
