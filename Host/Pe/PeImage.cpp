#include "Pe/PeImage.h"

#include "Pe/PeHeaders.h"
#include "Pe/Relocate.h"
#include "Support/Describe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host::pe {
namespace {

// A file larger than any image could be is refused before it is read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{kMaxImageSize} * 2;

int protectionOf(std::uint32_t characteristics) {
  int protection = PROT_READ;
  if (characteristics & kSectionWrite) protection |= PROT_WRITE;
  if (characteristics & (kSectionExecute | kSectionCode)) protection |= PROT_EXEC;
  return protection;
}

// An image that sets NX_COMPAT gets its sections' rights, each page the
// union of the protections of the sections that touch it, so images with
// sections smaller than a page still run. One that does not gets what
// firmware gives it: every page writable and executable. The sandbox, not
// page rights, keeps it from the machine.
std::expected<void, std::string> protectSections(const Mapping& mapping, const PeHeaders& headers) {
  const std::size_t page = pageSize();
  if (!(headers.optional.DllCharacteristics & kDllNxCompat)) {
    return mapping.protect(0, mapping.bytes().size(), PROT_READ | PROT_WRITE | PROT_EXEC);
  }
  std::vector<int> pages(mapping.bytes().size() / page, PROT_READ);
  for (const auto& section : headers.sections) {
    const std::uint32_t extent = section.VirtualSize != 0 ? section.VirtualSize : section.SizeOfRawData;
    if (extent == 0) continue;
    const std::size_t first = section.VirtualAddress / page;
    const std::size_t last = (std::size_t{section.VirtualAddress} + extent - 1) / page;
    for (std::size_t p = first; p <= last; ++p) pages[p] |= protectionOf(section.Characteristics);
  }
  for (std::size_t p = 0; p < pages.size();) {
    std::size_t run = p + 1;
    while (run < pages.size() && pages[run] == pages[p]) ++run;
    if (auto done = mapping.protect(p * page, (run - p) * page, pages[p]); !done) return done;
    p = run;
  }
  return {};
}

std::unexpected<LoadError> refusal(std::string_view name, std::string_view reason, EFI_STATUS status = EFI_LOAD_ERROR) {
  return std::unexpected(LoadError{std::string(name) + ": " + std::string(reason), status});
}

}  // namespace

std::expected<PeImage, LoadError> PeImage::load(std::span<const std::byte> file, std::string_view name) {
  const auto fail = [name](std::string_view reason) { return refusal(name, reason); };
  auto headers = parseHeaders(file);
  if (!headers) return fail(headers.error());
  const auto& optional = headers->optional;
  auto mapping = Mapping::create(optional.SizeOfImage, optional.SectionAlignment);
  if (!mapping) return fail(mapping.error());
  const std::span<std::byte> image = mapping->bytes().first(optional.SizeOfImage);
  std::memcpy(image.data(), file.data(), optional.SizeOfHeaders);
  for (const auto& section : headers->sections) {
    const std::uint32_t extent = section.VirtualSize != 0 ? section.VirtualSize : section.SizeOfRawData;
    // Only the raw data is copied: the mapping starts zeroed, so the rest of
    // the section (its uninitialised data) reads as zero.
    const std::uint32_t copied = std::min(section.SizeOfRawData, extent);
    // With no raw data, PointerToRawData is unchecked and may point anywhere.
    if (copied == 0) continue;
    std::memcpy(image.data() + section.VirtualAddress, file.data() + section.PointerToRawData, copied);
  }
  // Modulo the width of the image's addresses, as its fix-ups add it.
  const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(image.data()) - optional.ImageBase;
  // An image without fix-ups that does not say they were stripped has no absolute addresses to fix.
  if (delta != 0) {
    if (headers->file.Characteristics & kFileRelocsStripped) {
      return fail("has its relocations stripped, so cannot run away from its ImageBase " + hex(optional.ImageBase));
    }
    if (auto relocated = applyRelocations(image, headers->relocations, *headers->format, delta); !relocated) {
      return fail(relocated.error());
    }
  }
  // Refused only now, so that an image of either machine is checked as far
  // as this host can check it, and never made executable here.
  if (headers->format->machine != kHostMachine) {
    const auto& host = *std::ranges::find(kMachineFormats, kHostMachine, &MachineFormat::machine);
    auto refused = refusal(name,
                           concat({"an ", headers->format->name, " image (machine ", hex(headers->format->machine),
                                   ") does not run on this ", host.name, " host (machine ", hex(host.machine), ")"}),
                           EFI_UNSUPPORTED);
    refused.error().otherMachine = headers->format->machine;
    return refused;
  }
  if (auto done = protectSections(*mapping, *headers); !done) return fail(done.error());
  return PeImage(std::move(*mapping), optional.SizeOfImage, optional.ImageBase, optional.AddressOfEntryPoint,
                 optional.Subsystem == kSubsystemEfiBootServiceDriver);
}

std::expected<PeImage, LoadError> PeImage::loadFile(const std::filesystem::path& path, std::string_view name) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refusal(name, std::string("cannot open: ") + std::strerror(errno));
  auto image = loadOpened(fd, name);
  close(fd);
  return image;
}

std::expected<std::vector<std::byte>, std::string> readImageFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::unexpected(std::string("cannot stat: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected("is not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
    return std::unexpected("is larger than any image can be (" + std::to_string(info.st_size) + " bytes)");
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) return std::unexpected("changed size while being read");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::expected<PeImage, LoadError> PeImage::loadOpened(int fd, std::string_view name) {
  const auto bytes = readImageFile(fd);
  if (!bytes) return refusal(name, bytes.error());
  return load(*bytes, name);
}

}  // namespace host::pe
