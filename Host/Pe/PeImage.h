// A PE32 EFI application loaded into this process: validated, mapped,
// relocated to where it was mapped and protected section by section.
#ifndef HOST_PE_PE_IMAGE_H_
#define HOST_PE_PE_IMAGE_H_

#include "Pe/Mapping.h"

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace host::pe {

class PeImage {
 public:
  // Errors are one line naming the image, e.g. "recite.efi: machine 0x8664 is not i386".
  static std::expected<PeImage, std::string> load(std::span<const std::byte> file, std::string_view name);
  static std::expected<PeImage, std::string> loadFile(const std::filesystem::path& path, std::string_view name);
  // From a file already open for reading; the descriptor stays open.
  static std::expected<PeImage, std::string> loadOpened(int fd, std::string_view name);

  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(mapping_.bytes().data()); }
  std::uint32_t size() const { return sizeOfImage_; }  // SizeOfImage
  std::uint32_t preferredBase() const { return preferredBase_; }
  EFI_IMAGE_ENTRY_POINT entry() const { return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(base() + entryRva_); }

 private:
  PeImage(Mapping mapping, std::uint32_t sizeOfImage, std::uint32_t preferredBase, std::uint32_t entryRva)
      : mapping_(std::move(mapping)), sizeOfImage_(sizeOfImage), preferredBase_(preferredBase), entryRva_(entryRva) {}

  Mapping mapping_;
  std::uint32_t sizeOfImage_;
  std::uint32_t preferredBase_;
  std::uint32_t entryRva_;
};

}  // namespace host::pe

#endif
