// The bytes of an image as the build wrote it to EFI_IMAGES_DIR: empty when
// it is missing, which the caller asserts against.
#ifndef TESTS_COMMON_BUILT_IMAGE_H_
#define TESTS_COMMON_BUILT_IMAGE_H_

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::byte> ReadImage(const char *name) {
  std::ifstream file(std::string(EFI_IMAGES_DIR) + "/" + name, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

#endif
