/*
 * Turns the bytes of a PE file into a PeHeaders value, or into one line of text naming the first
 * rule the file breaks. parseHeaders goes from the DOS header through the file and optional
 * headers to the section table, then passes what it has gathered to checkSections and
 * checkEntryPoint, and takes the relocation directory last. The order matters: an earlier check
 * proves the range that a later read dereferences without a test. The functions share no state
 * beyond the PeHeaders being filled.
 */
#include "Pe/PeHeaders.h"

#include "Pe/Bounds.h"
#include "Support/Describe.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>
#include <vector>

namespace host::pe {
namespace {

using Error = std::unexpected<std::string>;

// The name comes from the file: bytes other than printable ASCII are shown as
// \xNN, so that an error stays one line of text.
std::string sectionName(const SectionHeader& section) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name;
  // A name that uses all eight bytes has no terminating zero, so the length search stops at the
  // field's end.
  for (const char c : std::string_view(section.Name, strnlen(section.Name, sizeof section.Name))) {
    // Unsigned before the shift: where char is signed, a byte such as 0xE9 would be negative and
    // index outside kDigits. As it is, 0xE9 gives digits 14 and 9, shown as \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      name += c;
    } else {
      name += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
  }
  return name;
}

// A gnu-efi build links an ELF shared object and makes the PE image of it
// with objcopy; the .so is a common thing to give by mistake. By its ELF
// machine (e_machine), the objcopy output target that converts it.
constexpr std::uint32_t kElfMagic = 0x464C457F;  // "\x7FELF"
// Past the 16 identification bytes and the two-byte file type that open an ELF header of either
// width.
constexpr std::size_t kElfMachineOffset = 18;
struct ElfTarget {
  std::uint16_t machine;
  std::string_view target;
};
constexpr ElfTarget kElfTargets[] = {{3, "efi-app-ia32"}, {62, "efi-app-x86_64"}};

// Chooses the message once the DOS header check has failed. A file shorter than four bytes reads
// as nothing, which differs from the magic, and so gets the plain message.
std::string notPe(std::span<const std::byte> file) {
  if (readAt<std::uint32_t>(file, 0) != kElfMagic) return "no DOS header (not a PE image)";
  const auto machine = readAt<std::uint16_t>(file, kElfMachineOffset);
  // An ELF file cut off before its machine field counts as machine 0, which no row has, so it gets
  // the message without advice.
  const auto found = std::ranges::find(kElfTargets, machine.value_or(0), &ElfTarget::machine);
  if (found == std::end(kElfTargets)) return "an ELF file, not a PE image";
  return "an ELF file, not a PE image: a gnu-efi .so becomes one with objcopy -O " + std::string(found->target) +
         " (see uefi-host(1))";
}

// The bytes a section takes up in memory: with VirtualSize 0 and SizeOfRawData 0x200 it is 0x200.
// The bounds, overlap and entry point checks all use this one measure and must go on agreeing.
std::uint32_t extentOf(const SectionHeader& section) {
  return section.VirtualSize != 0 ? section.VirtualSize : section.SizeOfRawData;
}

std::expected<void, std::string> checkSections(const PeHeaders& headers, std::uint64_t fileSize) {
  const auto& optional = headers.optional;
  for (const auto& section : headers.sections) {
    const std::string name = "section '" + sectionName(section) + "'";
    // A section without raw data may have any PointerToRawData, since nothing is read there.
    if (section.SizeOfRawData != 0 && !fits(section.PointerToRawData, section.SizeOfRawData, fileSize)) {
      return Error(name + " raw data " + hex(section.PointerToRawData) + "+" + hex(section.SizeOfRawData) +
                   " lies outside the file");
    }
    // A VirtualAddress off SectionAlignment is mapped where it says, as firmware maps it.
    if (!fits(section.VirtualAddress, extentOf(section), optional.SizeOfImage)) {
      return Error(name + " " + hex(section.VirtualAddress) + "+" + hex(extentOf(section)) +
                   " lies outside SizeOfImage " + hex(optional.SizeOfImage));
    }
  }
  // In address order, whatever the order of the table: no section may overlap
  // the headers or another, so that each byte of the image has one source.
  std::vector<const SectionHeader*> byAddress;
  for (const auto& section : headers.sections) byAddress.push_back(&section);
  // Stable, so of two sections at one address the later in the table is the one the error names.
  std::ranges::stable_sort(byAddress, {}, &SectionHeader::VirtualAddress);
  // Starting from the end of the headers makes them count as the first occupied range. After a
  // section at 0x1000 with extent 0x234, one at 0x1200 is refused and one at 0x1234 accepted.
  std::uint64_t previousEnd = optional.SizeOfHeaders;
  for (const SectionHeader* section : byAddress) {
    if (section->VirtualAddress < previousEnd) {
      return Error("section '" + sectionName(*section) + "' at " + hex(section->VirtualAddress) +
                   " overlaps the headers or another section");
    }
    previousEnd = std::uint64_t{section->VirtualAddress} + extentOf(*section);
  }
  return {};
}

// The fields both optional header formats share, widened to the larger.
template <class Raw>
OptionalHeader commonFields(const Raw& raw) {
  // The values go by position, so this order must stay that of OptionalHeader's members.
  // BaseOfData is left out because PE32+ has none.
  return {raw.Magic,       raw.AddressOfEntryPoint, raw.ImageBase, raw.SectionAlignment,   raw.FileAlignment,
          raw.SizeOfImage, raw.SizeOfHeaders,       raw.Subsystem, raw.DllCharacteristics, raw.NumberOfRvaAndSizes};
}

std::string machineText(const MachineFormat& format) { return concat({format.name, " (", hex(format.machine), ")"}); }

std::expected<void, std::string> checkEntryPoint(const PeHeaders& headers) {
  const std::uint32_t entry = headers.optional.AddressOfEntryPoint;
  const bool inCode = std::ranges::any_of(headers.sections, [entry](const SectionHeader& section) {
    // Either flag is enough: some sections are marked as code, some as executable.
    const bool executable = (section.Characteristics & (kSectionExecute | kSectionCode)) != 0;
    // The first comparison keeps the subtraction from wrapping. A section at 0x1000 with extent
    // 0x200 takes entries 0x1000 to 0x11FF.
    return executable && entry >= section.VirtualAddress && entry - section.VirtualAddress < extentOf(section);
  });
  if (!inCode) return Error("entry point " + hex(entry) + " is not inside an executable section");
  return {};
}

}  // namespace

std::expected<PeHeaders, std::string> parseHeaders(std::span<const std::byte> file) {
  const auto dosMagic = readAt<std::uint16_t>(file, 0);
  // The size test is what lets the next line dereference: e_lfanew ends at 0x3C + 4 = 0x40,
  // exactly kDosHeaderSize.
  if (file.size() < kDosHeaderSize || dosMagic != kDosMagic) return Error(notPe(file));
  const std::uint32_t lfanew = *readAt<std::uint32_t>(file, kDosLfanewOffset);
  const auto signature = readAt<std::uint32_t>(file, lfanew);
  if (!signature) return Error("e_lfanew " + hex(lfanew) + " lies outside the file");
  if (*signature != kPeSignature) return Error("no PE signature at " + hex(lfanew));

  PeHeaders headers{};
  // Widened before the signature's four bytes are added, as e_lfanew may be close to the 32-bit
  // limit.
  const std::uint64_t fileHeaderAt = std::uint64_t{lfanew} + 4;
  const auto coff = readAt<FileHeader>(file, fileHeaderAt);
  if (!coff) return Error("COFF file header lies outside the file");
  headers.file = *coff;
  const auto format = std::ranges::find(kMachineFormats, headers.file.Machine, &MachineFormat::machine);
  if (format == std::ranges::end(kMachineFormats)) {
    return Error("machine " + hex(headers.file.Machine) + " is neither " + machineText(kMachineFormats[0]) + " nor " +
                 machineText(kMachineFormats[1]));
  }
  headers.format = format;
  if (!(headers.file.Characteristics & kFileExecutableImage)) return Error("the image is not marked executable");

  const std::uint64_t optionalAt = fileHeaderAt + sizeof(FileHeader);
  const auto magic = readAt<std::uint16_t>(file, optionalAt);
  if (!magic || !fits(optionalAt, headers.file.SizeOfOptionalHeader, file.size())) {
    return Error("optional header lies outside the file");
  }
  // The machine decides the format: a PE32 header on an x64 image is as wrong as a PE32+ one on an i386 image.
  if (*magic != format->magic) {
    return Error("optional header magic " + hex(*magic) + " is not " + std::string(format->format) + " (" +
                 hex(format->magic) + "), which machine " + machineText(*format) + " needs");
  }
  // Together with the range check above, this puts the whole fixed part inside the file, so the
  // reads below cannot come back empty as long as optionalSize covers the raw struct.
  if (headers.file.SizeOfOptionalHeader < format->optionalSize) {
    return Error("SizeOfOptionalHeader " + hex(headers.file.SizeOfOptionalHeader) + " is too small for " +
                 std::string(format->format));
  }
  headers.optional = format->magic == kOptionalMagicPe32Plus
                         ? commonFields(*readAt<OptionalHeader64>(file, optionalAt))
                         : commonFields(*readAt<OptionalHeader32>(file, optionalAt));
  const auto& optional = headers.optional;

  if (optional.Subsystem != kSubsystemEfiApplication && optional.Subsystem != kSubsystemEfiBootServiceDriver) {
    return Error("subsystem " + std::to_string(optional.Subsystem) +
                 " is not an EFI application (10) or boot-service driver (11)");
  }
  // The sizes must match exactly: with a fixed part of 112 bytes, 16 directories need 112 + 16 * 8
  // = 240 (0xF0). This also keeps the directory read at the end within the header.
  if (optional.NumberOfRvaAndSizes > kMaxDataDirectories ||
      format->optionalSize + std::uint64_t{optional.NumberOfRvaAndSizes} * sizeof(DataDirectory) !=
          headers.file.SizeOfOptionalHeader) {
    return Error("NumberOfRvaAndSizes " + std::to_string(optional.NumberOfRvaAndSizes) +
                 " does not agree with SizeOfOptionalHeader " + hex(headers.file.SizeOfOptionalHeader));
  }
  if (optional.SizeOfImage == 0 || optional.SizeOfImage > kMaxImageSize) {
    return Error("SizeOfImage " + hex(optional.SizeOfImage) + " is not between 1 byte and 64 MiB");
  }
  for (const auto& [field, value] :
       {std::pair{"SectionAlignment", optional.SectionAlignment}, std::pair{"FileAlignment", optional.FileAlignment}}) {
    // Zero has no bit set, so it is refused here too.
    if (!std::has_single_bit(value)) return Error(std::string(field) + " " + hex(value) + " is not a power of two");
  }
  if (optional.FileAlignment > optional.SectionAlignment) {
    return Error("FileAlignment " + hex(optional.FileAlignment) + " exceeds SectionAlignment " +
                 hex(optional.SectionAlignment));
  }
  // With SizeOfHeaders no larger than the file, the section table need only be checked against
  // SizeOfHeaders for its reads to succeed.
  if (optional.SizeOfHeaders > file.size() || optional.SizeOfHeaders > optional.SizeOfImage) {
    return Error("SizeOfHeaders " + hex(optional.SizeOfHeaders) + " exceeds the file or SizeOfImage");
  }

  if (headers.file.NumberOfSections == 0 || headers.file.NumberOfSections > kMaxSections) {
    return Error("NumberOfSections " + std::to_string(headers.file.NumberOfSections) + " is not between 1 and 96");
  }
  // The table starts after the optional header's declared size, directories included.
  const std::uint64_t sectionsAt = optionalAt + headers.file.SizeOfOptionalHeader;
  const std::uint64_t sectionsSize = std::uint64_t{headers.file.NumberOfSections} * sizeof(SectionHeader);
  if (!fits(sectionsAt, sectionsSize, optional.SizeOfHeaders)) {
    return Error("section table lies outside SizeOfHeaders " + hex(optional.SizeOfHeaders));
  }
  for (std::uint64_t i = 0; i < headers.file.NumberOfSections; ++i) {
    headers.sections.push_back(*readAt<SectionHeader>(file, sectionsAt + i * sizeof(SectionHeader)));
  }
  if (auto checked = checkSections(headers, file.size()); !checked) return Error(checked.error());
  if (auto checked = checkEntryPoint(headers); !checked) return Error(checked.error());

  // Directory 5 exists only when at least six are declared; with fewer, relocations keeps its
  // initial value.
  if (optional.NumberOfRvaAndSizes > kBaseRelocationDirectory) {
    headers.relocations = *readAt<DataDirectory>(
        file, optionalAt + format->optionalSize + kBaseRelocationDirectory * sizeof(DataDirectory));
    // The directory's address is one in the loaded image, hence the limit SizeOfImage and not the
    // file's size. An empty directory may give any address.
    if (headers.relocations.Size != 0 &&
        !fits(headers.relocations.VirtualAddress, headers.relocations.Size, optional.SizeOfImage)) {
      return Error("base relocation directory " + hex(headers.relocations.VirtualAddress) + "+" +
                   hex(headers.relocations.Size) + " lies outside the image");
    }
  }
  return headers;
}

}  // namespace host::pe
