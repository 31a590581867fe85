// A PE32 or PE32+ EFI application loaded into this process: validated,
// mapped, relocated to where it was mapped and protected section by section.
// Only an image of this host's own machine loads; one of the other is
// validated all the same, then refused as the firmware of that host would.
#ifndef HOST_PE_PE_IMAGE_H_
#define HOST_PE_PE_IMAGE_H_

#include "Pe/Mapping.h"
#include "Pe/PeFormat.h"

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::pe {

// Why an image did not load: one line naming the image, e.g. "recite.efi:
// subsystem 3 is not an EFI application (10)", and the status that LoadImage
// answers with.
struct LoadError {
  std::string message;
  EFI_STATUS status;               // EFI_UNSUPPORTED for a sound image of the other machine, else EFI_LOAD_ERROR
  std::uint16_t otherMachine = 0;  // that machine, for such an image
};

// The machine whose images run natively in this process.
inline constexpr std::uint16_t kHostMachine = sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386;

// The whole of an image file open for reading, from its start whatever its
// position; the error says why not, without the file name.
std::expected<std::vector<std::byte>, std::string> readImageFile(int fd);

class PeImage {
 public:
  static std::expected<PeImage, LoadError> load(std::span<const std::byte> file, std::string_view name);
  static std::expected<PeImage, LoadError> loadFile(const std::filesystem::path& path, std::string_view name);
  // From a file already open for reading; the descriptor stays open.
  static std::expected<PeImage, LoadError> loadOpened(int fd, std::string_view name);

  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(mapping_.bytes().data()); }
  std::uint32_t size() const { return sizeOfImage_; }  // SizeOfImage
  std::uint64_t preferredBase() const { return preferredBase_; }
  EFI_IMAGE_ENTRY_POINT entry() const { return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(base() + entryRva_); }
  // A boot-service driver (subsystem 11) stays loaded when its entry succeeds; an application never does.
  bool isDriver() const { return driver_; }

 private:
  PeImage(Mapping mapping, std::uint32_t sizeOfImage, std::uint64_t preferredBase, std::uint32_t entryRva, bool driver)
      : mapping_(std::move(mapping)),
        sizeOfImage_(sizeOfImage),
        preferredBase_(preferredBase),
        entryRva_(entryRva),
        driver_(driver) {}

  Mapping mapping_;
  std::uint32_t sizeOfImage_;
  std::uint64_t preferredBase_;
  std::uint32_t entryRva_;
  bool driver_;
};

}  // namespace host::pe

#endif
