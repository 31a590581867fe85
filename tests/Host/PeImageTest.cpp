// The loader on images made from a real one of each width: each damaged copy
// is refused with one line naming the file and what is wrong with it, and a
// sound image of the other width with the status firmware answers it with.
#include "Pe/PeImage.h"
#include "Common/BuiltImage.h"
#include "Support/Describe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::byte>;

// Copying the bytes out allows any alignment, as headers in a file may start anywhere. `offset` is
// not checked, so the image must still be whole there.
template <typename T>
T Get(const Bytes& image, std::size_t offset) {
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

// The width of T decides how many bytes are overwritten, so callers name it: a bare literal would
// be an int and spill over the field after a 16-bit one.
template <typename T>
void Put(Bytes& image, std::size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

// Offsets of the PE32 or PE32+ headers within an image file.
struct Layout {
  // Members are initialised in this order, and each one is worked out from those before it;
  // reordering them would read values not yet set.
  std::size_t pe, file, optional, sections, directories;
  // Follows the headers from the offset at 0x3C: a 4-byte signature, a 20-byte file header, then
  // the optional header, whose size the file header gives at 16. The directories start at 112 in
  // PE32+ (magic 0x20B) and at 96 in PE32. The image has to be sound, so the cases work this out
  // before they do damage.
  explicit Layout(const Bytes& image)
      : pe(Get<std::uint32_t>(image, 0x3C)),
        file(pe + 4),
        optional(file + 20),
        sections(optional + Get<std::uint16_t>(image, file + 16)),
        directories(optional + (Get<std::uint16_t>(image, optional) == 0x20B ? 112 : 96)) {}
  // Section headers are 40 bytes each, and `index` counts from 0.
  std::size_t section(unsigned index) const { return sections + index * 40; }
  // The count of directories is the 4-byte field directly before the first of them.
  std::size_t numberOfRvaAndSizes() const { return directories - 4; }
  // Base relocations are directory 5. Each directory is 8 bytes, an RVA and then a size, so + 4
  // from here is the size.
  std::size_t relocationDirectory() const { return directories + 5 * 8; }

  // Where the byte at `rva` lies in the file, through the section holding it.
  std::size_t fileOffset(const Bytes& image, std::uint32_t rva) const {
    for (unsigned i = 0; i < Get<std::uint16_t>(image, file + 2); ++i) {
      const auto address = Get<std::uint32_t>(image, section(i) + 12);
      // Testing the lower bound first keeps the unsigned subtraction from wrapping. The upper
      // bound is the raw size, not the virtual one, since only bytes stored in the file have an
      // offset there.
      if (rva >= address && rva - address < Get<std::uint32_t>(image, section(i) + 16)) {
        // For a section at 0x3000 with raw data at 0x800, RVA 0x3010 is byte 0x810 of the file.
        return Get<std::uint32_t>(image, section(i) + 20) + (rva - address);
      }
    }
    // The failure is recorded but the caller carries on with offset 0, so later failures in the
    // same test may only be its echo.
    ADD_FAILURE() << "no section holds " << rva;
    return 0;
  }
  // The file offset of the first relocation block.
  std::size_t firstBlock(const Bytes& image) const {
    return fileOffset(image, Get<std::uint32_t>(image, relocationDirectory()));
  }
};

// One way to damage a sound image, and a part of the message that must answer it. The Layout
// handed to `damage` is the undamaged image's.
struct RefusalCase {
  const char* name;
  std::function<void(Bytes&, const Layout&)> damage;
  std::string reason;
};

// Section fields by offset in the section header.
constexpr std::size_t kVirtualSize = 8, kVirtualAddress = 12, kSizeOfRawData = 16, kPointerToRawData = 20;

// What the loader's messages and fix-ups are for each width.
struct WidthFacts {
  std::uint16_t relocation;  // the fix-up type of its addresses
  // How many bytes one fix-up rewrites: 8 for a 64-bit address, 4 for a 32-bit one.
  std::uint32_t relocationSize;
  std::string format, name, machine;  // "PE32+", "x64", "0x8664"
};

// Any machine other than 0x8664 is taken to be i386, so a third width would need a branch of its
// own here.
WidthFacts FactsOf(const ImageWidth& width) {
  if (width.machine == 0x8664) return {10, 8, "PE32+", "x64", "0x8664"};
  return {3, 4, "PE32", "i386", "0x14C"};
}

// Only the first two entries of kImageWidths are considered. The result refers into that table, so
// it stays valid after the call.
const ImageWidth& OtherWidth(const ImageWidth& width) {
  return width.machine == kImageWidths[0].machine ? kImageWidths[1] : kImageWidths[0];
}

const ImageWidth& HostWidth() {
  return kImageWidths[0].machine == host::pe::kHostMachine ? kImageWidths[0] : kImageWidths[1];
}

class PeImageOfWidth : public testing::TestWithParam<ImageWidth> {};

TEST_P(PeImageOfWidth, LoadsWhereverMappedOrIsRefusedAsTheOtherMachine) {
  const ImageWidth& width = GetParam();
  const WidthFacts facts = FactsOf(width), host = FactsOf(HostWidth());
  for (const char* name : {"Recite.efi", "Kickoff.efi"}) {
    const Bytes file = ReadImage(width, name);
    ASSERT_FALSE(file.empty()) << name;
    auto image = host::pe::PeImage::load(file, name);
    // An image of the other width has nothing wrong with it, so its status is EFI_UNSUPPORTED and
    // not the EFI_LOAD_ERROR that damaged images get.
    if (width.machine != host::pe::kHostMachine) {
      ASSERT_FALSE(image) << name;
      EXPECT_EQ(image.error().status, EFI_UNSUPPORTED);
      EXPECT_EQ(image.error().message, std::string(name) + ": an " + facts.name + " image (machine " + facts.machine +
                                           ") does not run on this " + host.name + " host (machine " + host.machine +
                                           ")");
      continue;
    }
    ASSERT_TRUE(image) << image.error().message;
    // SizeOfImage is at 56 in both formats, as PE32+ makes up for its wider ImageBase by having no
    // BaseOfData.
    EXPECT_EQ(image->size(), Get<std::uint32_t>(file, Layout(file).optional + 56));
    // At the preferred base the difference added by the fix-ups would be 0, and a loader that
    // skipped them would pass.
    EXPECT_NE(image->base(), image->preferredBase()) << "relocation is exercised";
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(image->entry()), image->base());
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(image->entry()), image->base() + image->size());
  }
}

// Shapes other linkers produce, which firmware loads: each loads here too.
// The .reloc section's bytes, which no fix-up touches, lie where its VirtualAddress says.
void ExpectRelocationSectionInPlace(const Bytes& file, const host::pe::PeImage& image) {
  const Layout at(file);
  bool found = false;
  for (unsigned index = 0; index < Get<std::uint16_t>(file, at.file + 2); ++index) {
    const std::size_t header = at.section(index);
    if (std::memcmp(file.data() + header, ".reloc", 6) != 0) continue;
    found = true;
    const auto address = Get<std::uint32_t>(file, header + 12);
    // Bytes past the virtual size are not loaded, and bytes past the raw size are not in the file,
    // so only the smaller of the two can be compared.
    const auto size = std::min(Get<std::uint32_t>(file, header + 8), Get<std::uint32_t>(file, header + 16));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(image.base() + address),
                          file.data() + Get<std::uint32_t>(file, header + 20), size),
              0);
  }
  // Without this an image with no .reloc section would pass with nothing compared.
  EXPECT_TRUE(found);
}

TEST(PeImage, LoadsShapesFirmwareLoads) {
  struct LoadCase {
    const char* name;
    // `reshape` gets the offsets of the image as it was, while `check` gets the reshaped file and
    // has to work out its own.
    std::function<void(Bytes&, const Layout&)> reshape;
    std::function<void(const Bytes&, const host::pe::PeImage&)> check;
  };
  const auto lastSection = [](const Bytes& image, const Layout& at) {
    return at.section(Get<std::uint16_t>(image, at.file + 2) - 1);
  };
  const LoadCase cases[] = {
      {"the last section off a SectionAlignment of 0x200",
       [&](Bytes& image, const Layout& at) {
         // As a common boot manager has it: .sdmagic at 0x23020 with SectionAlignment 0x200.
         Put<std::uint32_t>(image, at.optional + 32, 0x200);
         const std::size_t last = lastSection(image, at);
         const auto address = Get<std::uint32_t>(image, last + 12);
         // 0x20 is no multiple of the 0x200 alignment just set, so a loader that insists on
         // aligned sections would refuse this image.
         Put<std::uint32_t>(image, last + 12, address + 0x20);
         // When the directory starts where the section does, it has to move along; otherwise the
         // loader would look for blocks 0x20 bytes before them.
         if (Get<std::uint32_t>(image, at.relocationDirectory()) == address) {
           Put<std::uint32_t>(image, at.relocationDirectory(), address + 0x20);
         }
       },
       ExpectRelocationSectionInPlace},
      {"the section table out of address order",
       [&](Bytes& image, const Layout& at) {
         const std::size_t first = at.section(1);
         const std::size_t last = lastSection(image, at);
         // Only the 40-byte headers trade places. Addresses and raw data pointers travel with
         // them, so the same bytes load at the same places, listed in another order.
         for (std::size_t i = 0; i < 40; ++i) std::swap(image[first + i], image[last + i]);
       },
       ExpectRelocationSectionInPlace},
      {"a relocation block padded with a type-0 entry",
       [](Bytes& image, const Layout& at) {
         // The entry past the block's end is zero: the .reloc section's tail.
         for (const std::size_t size : {at.firstBlock(image) + 4, at.relocationDirectory() + 4}) {
           // One entry is 2 bytes. The block and the directory grow together, since a block
           // reaching past its directory's end is refused.
           Put<std::uint32_t>(image, size, Get<std::uint32_t>(image, size) + 2);
         }
       },
       [](const Bytes& file, const host::pe::PeImage& image) {
         // The padding names offset 0 of the block's page, which no fix-up touches.
         const Layout at(file);
         const auto page = Get<std::uint32_t>(file, at.firstBlock(file));
         std::uint32_t loaded;
         // The image is not at its preferred base, so a type-0 entry applied as a fix-up would
         // have changed these four bytes.
         std::memcpy(&loaded, reinterpret_cast<const void*>(image.base() + page), 4);
         EXPECT_EQ(loaded, Get<std::uint32_t>(file, at.fileOffset(file, page)));
       }},
      {"FileAlignment as large as SectionAlignment",
       [](Bytes& image, const Layout& at) {
         // The two alignments may be equal; only a FileAlignment above SectionAlignment is
         // refused. With no check of its own, the case asks just that the image loads.
         Put<std::uint32_t>(image, at.optional + 36, Get<std::uint32_t>(image, at.optional + 32));
       },
       nullptr},
      {"raw data longer than its section",
       [](Bytes& image, const Layout& at) {
         // .text ends just before a byte of code that is not zero; that byte and the rest of
         // the raw data lie past the section, where the loaded image must read zero. No fix-up
         // may then write there: the image is left without any.
         Put<std::uint64_t>(image, at.relocationDirectory(), 0);
         const std::size_t text = at.section(0);
         const auto raw = Get<std::uint32_t>(image, text + kPointerToRawData);
         // Starts with the smallest size that still holds the entry point's first byte, so the
         // entry stays inside .text: an entry at 0x1010 in a section at 0x1000 gives 0x11. The
         // loop below then moves the end on until the byte just past it is not zero.
         std::uint32_t size =
             Get<std::uint32_t>(image, at.optional + 16) - Get<std::uint32_t>(image, text + kVirtualAddress) + 1;
         while (image[raw + size] == std::byte{0}) ++size;
         // SizeOfRawData keeps its old value, which is what makes the raw data the longer of the
         // two.
         Put<std::uint32_t>(image, text + kVirtualSize, size);
       },
       [](const Bytes& file, const host::pe::PeImage& image) {
         const Layout at(file);
         const std::size_t text = at.section(0);
         const auto size = Get<std::uint32_t>(file, text + kVirtualSize);
         const auto raw = Get<std::uint32_t>(file, text + kPointerToRawData);
         const auto* loaded =
             reinterpret_cast<const std::byte*>(image.base() + Get<std::uint32_t>(file, text + kVirtualAddress));
         EXPECT_EQ(loaded[size - 1], file[raw + size - 1]) << "the section's own last byte";
         // Were this byte zero in the file, the loop below could not tell a copied byte from a
         // cleared one.
         ASSERT_NE(file[raw + size], std::byte{0});
         // Runs from the section's new end to the end of its raw data, the stretch that a copy of
         // the full raw size would have filled.
         for (std::uint32_t past = size; past < Get<std::uint32_t>(file, text + kSizeOfRawData); ++past) {
           ASSERT_EQ(loaded[past], std::byte{0}) << "raw data copied past the section, at " << past;
         }
       }},
      {"five data directories, the optional header sized to match",
       [](Bytes& image, const Layout& at) {
         // Five directories are 0 to 4, which leaves out the relocations at 5. The header comes to
         // 112 + 40 = 152 bytes in PE32+ and 96 + 40 = 136 in PE32.
         const auto fiveDirectories = static_cast<std::uint16_t>(at.directories - at.optional + 5 * 8);
         const std::size_t sections = Get<std::uint16_t>(image, at.file + 2) * 40;
         // The section table is found right behind the optional header, so it moves down with the
         // header's new end. Dropping 11 of 16 directories shifts it by 88 bytes, less than three
         // section headers take, so source and target overlap and memmove is needed.
         std::memmove(image.data() + at.optional + fiveDirectories, image.data() + at.sections, sections);
         Put<std::uint32_t>(image, at.numberOfRvaAndSizes(), 5);
         Put<std::uint16_t>(image, at.file + 16, fiveDirectories);
       },
       nullptr},
  };
  const Bytes original = ReadImage("Recite.efi");
  ASSERT_FALSE(original.empty());
  for (const LoadCase& shape : cases) {
    SCOPED_TRACE(shape.name);
    Bytes reshaped = original;
    shape.reshape(reshaped, Layout(original));
    auto image = host::pe::PeImage::load(reshaped, "recite.efi");
    ASSERT_TRUE(image) << image.error().message;
    // An empty std::function throws when called, so cases without a check are skipped here.
    if (shape.check) shape.check(reshaped, *image);
  }
}

// The protection of the page at `address` as /proc/self/maps shows it: "r-x", "rw-", ...
std::string ProtectionAt(std::uintptr_t address) {
  // Read afresh on each call, so the answer is the mapping as it stands now.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    // The end of a range is exclusive. The width in %4s leaves room in `permissions` for the
    // terminating zero.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) == 3 && address >= start && address < end) {
      // Drops the fourth letter, which tells private from shared and not the access allowed.
      return std::string(permissions, 3);
    }
  }
  return "unmapped";
}

// An image that sets NX_COMPAT, as ours do, gets its sections' rights; one
// that does not, as firmware maps it, every page writable and executable.
TEST(PeImage, MapsCodeReadExecuteAndDataWithoutExecuteOnlyWithNxCompat) {
  const Bytes marked = ReadImage("Recite.efi");
  ASSERT_FALSE(marked.empty());
  const Layout at(marked);
  constexpr std::size_t kDllCharacteristics = 70;  // in the optional header, PE32 and PE32+ alike
  // If the image were linked without the flag, both copies would be the same and the comparison
  // below would mean nothing.
  ASSERT_NE(Get<std::uint16_t>(marked, at.optional + kDllCharacteristics) & 0x0100, 0) << "linked with NX_COMPAT";
  Bytes unmarked = marked;
  // Clears that one bit and keeps the other characteristics, so the two copies differ in nothing
  // else.
  Put<std::uint16_t>(unmarked, at.optional + kDllCharacteristics,
                     Get<std::uint16_t>(marked, at.optional + kDllCharacteristics) & ~0x0100);
  // Row 0 stands for the headers at the image's base; row n after it stands for section n - 1, so
  // the rows must keep the section table's order.
  const struct {
    const char* section;
    const char* marked;
    const char* unmarked;
  } expected[] = {
      {"headers", "r--", "rwx"}, {".text", "r-x", "rwx"}, {".data", "rw-", "rwx"}, {".reloc", "r--", "rwx"}};
  for (const bool nxCompat : {true, false}) {
    SCOPED_TRACE(nxCompat ? "NX_COMPAT" : "no NX_COMPAT");
    auto image = host::pe::PeImage::load(nxCompat ? marked : unmarked, "recite.efi");
    ASSERT_TRUE(image) << image.error().message;
    for (unsigned index = 0; index < std::size(expected); ++index) {
      std::uint32_t address = 0;
      if (index > 0) {
        // Names shorter than 8 bytes are padded with zeros, which lets them be read as C strings.
        // The comparison stops the test if the linker's section order no longer fits the rows.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(marked.data() + at.section(index - 1))),
                  expected[index].section);
        address = Get<std::uint32_t>(marked, at.section(index - 1) + kVirtualAddress);
      }
      // One address is looked up for each region, its first, so this speaks for the first page of
      // a section and not for its whole length.
      EXPECT_EQ(ProtectionAt(image->base() + address), nxCompat ? expected[index].marked : expected[index].unmarked)
          << expected[index].section;
    }
  }
}

// A section that fills its last page exactly gives the next page none of its rights.
TEST(PeImage, ASectionEndingOnAPageBoundaryLeavesTheNextPageItsOwnRights) {
  Bytes file = ReadImage("Recite.efi");
  ASSERT_FALSE(file.empty());
  const Layout at(file);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto text = Get<std::uint32_t>(file, at.section(0) + kVirtualAddress);
  const auto data = Get<std::uint32_t>(file, at.section(1) + kVirtualAddress);
  // The two sections must be exactly one page apart, or the boundary tested below would not lie
  // between them.
  ASSERT_EQ(data, text + page) << "the image's .data follows its .text's only page";
  // .text now ends exactly where .data starts. Rounding its end up by one page too many would hand
  // .data's page the rights of code.
  Put<std::uint32_t>(file, at.section(0) + kVirtualSize, static_cast<std::uint32_t>(page));
  auto image = host::pe::PeImage::load(file, "recite.efi");
  ASSERT_TRUE(image) << image.error().message;
  // The last byte of .text and the first of .data are neighbours, so these two lookups pin down
  // the boundary itself.
  EXPECT_EQ(ProtectionAt(image->base() + text + page - 1), "r-x");
  EXPECT_EQ(ProtectionAt(image->base() + data), "rw-");
}

TEST(PeImageDeathTest, AWriteIntoTheCodeFaults) {
  const Bytes file = ReadImage("Recite.efi");
  ASSERT_FALSE(file.empty());
  auto image = host::pe::PeImage::load(file, "recite.efi");
  ASSERT_TRUE(image) << image.error().message;
  // volatile keeps the compiler from dropping a store whose result nobody reads.
  auto* entry = reinterpret_cast<volatile std::byte*>(image->entry());
  // The write happens in a child process, so the fault does not end the test run. The empty
  // pattern accepts whatever the child prints as it dies.
  EXPECT_DEATH(*entry = std::byte{0xCC}, "");
}

TEST(PeImageDeathTest, AWritePastTheImageFaults) {
  const Bytes file = ReadImage(HostWidth(), "Recite.efi");
  ASSERT_FALSE(file.empty());
  auto image = host::pe::PeImage::load(file, "recite.efi");
  ASSERT_TRUE(image) << image.error().message;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rights go by whole pages, so the first address that can fault is the image's size rounded up
  // to a page: with pages of 0x1000, 0x4001 becomes 0x5000. A size that is already a multiple
  // stays as it is.
  auto* end = reinterpret_cast<volatile std::byte*>(image->base() + (image->size() + page - 1) / page * page);
  EXPECT_DEATH(*end = std::byte{1}, "");
}

TEST_P(PeImageOfWidth, RefusesDamagedImagesByName) {
  const ImageWidth& width = GetParam();
  const WidthFacts facts = FactsOf(width), other = FactsOf(OtherWidth(width));
  const std::uint16_t otherMachine = OtherWidth(width).machine, otherMagic = OtherWidth(width).magic;
  const Bytes original = ReadImage(width, "Recite.efi");
  ASSERT_FALSE(original.empty());
  // Worked out once from the sound image. It holds for each case because each starts from a fresh
  // copy, even where the damage hits a field the offsets came from.
  const Layout at(original);
  const auto sizeOfImage = Get<std::uint32_t>(original, at.optional + 56);
  // Reads from the original, so an expected message can be put together from the real values
  // before any damage is done.
  const auto sectionField = [&](unsigned index, std::size_t field) {
    return Get<std::uint32_t>(original, at.section(index) + field);
  };
  using host::hex;
  const RefusalCase cases[] = {
      {"empty file", [](Bytes& image, const Layout&) { image.clear(); }, "no DOS header"},
      {"cut inside the DOS header", [](Bytes& image, const Layout&) { image.resize(0x20); }, "no DOS header"},
      {"e_lfanew outside the file", [](Bytes& image, const Layout&) { Put<std::uint32_t>(image, 0x3C, 0x7FFFFFF0); },
       "e_lfanew"},
      {"cut before the section data", [](Bytes& image, const Layout&) { image.resize(1024); }, "outside the file"},
      {"no PE signature", [](Bytes& image, const Layout& at) { image[at.pe] = std::byte{'X'}; }, "signature"},
      {"a machine neither i386 nor x64",
       [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file, 0x01C0); },
       "machine 0x1C0 is neither i386 (0x14C) nor x64 (0x8664)"},
      {"this format's header on the other width's machine",
       [=](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file, otherMachine); },
       "is not " + other.format + " (" + hex(otherMagic) + "), which machine " + other.name + " (" + other.machine +
           ") needs"},
      {"the other width's magic on this machine",
       [=](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.optional, otherMagic); },
       "optional header magic " + hex(otherMagic) + " is not " + facts.format + " (" + hex(width.magic) +
           "), which machine " + facts.name + " (" + facts.machine + ") needs"},
      {"a magic of neither format",
       [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.optional, 0x107); },
       "optional header magic 0x107 is not " + facts.format + " "},
      {"console subsystem", [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.optional + 68, 3); },
       "subsystem 3 is not an EFI application"},
      {"section raw data outside the file",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.section(0) + 20, 0x00100000); },
       "lies outside the file"},
      {"section named with a line feed",
       [](Bytes& image, const Layout& at) {
         // Seven bytes replace the start of the name, without the literal's terminator. The
         // message must show the line feed and the byte above ASCII as \x0A and \x80, so that a
         // name from the file cannot break the line in two.
         std::memcpy(image.data() + at.section(0), ".te\nxt\x80", 7);
         // The name alone is no reason to refuse the image; the bad raw data pointer brings about
         // a message that quotes it.
         Put<std::uint32_t>(image, at.section(0) + 20, 0x00100000);
       },
       "section '.te\\x0Axt\\x80' raw data"},
      {"section beyond SizeOfImage",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.section(0) + 12, 0x00F00000); },
       "outside SizeOfImage"},
      {"entry point outside the code",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.optional + 16, 0x00FFFFF0); }, "entry point"},
      {"not marked executable", [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file + 18, 0); },
       "not marked executable"},
      {"more data directories than the optional header holds",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.numberOfRvaAndSizes(), 17); },
       "NumberOfRvaAndSizes 17 does not agree with SizeOfOptionalHeader"},
      {"fewer data directories than the optional header holds",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.numberOfRvaAndSizes(), 6); },
       "NumberOfRvaAndSizes 6 does not agree with SizeOfOptionalHeader"},
      {"SizeOfOptionalHeader below its format's",
       [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file + 16, 0x40); },
       "SizeOfOptionalHeader 0x40 is too small for " + facts.format},
      // PE32+ has no BaseOfData and 64-bit ImageBase and stack and heap sizes:
      // its header is 16 bytes longer, and a size of the other format's is wrong.
      {"SizeOfOptionalHeader of the other format",
       [=](Bytes& image, const Layout& at) {
         const auto size = Get<std::uint16_t>(image, at.file + 16);
         // With 16 directories the header is 240 bytes in PE32+ and 224 in PE32, and the case
         // swaps these sizes. Read in its own format, 224 leaves room for 14 directories in PE32+
         // and 240 for 18 in PE32, so neither agrees with the count of 16.
         Put<std::uint16_t>(image, at.file + 16, width.magic == 0x20B ? size - 16 : size + 16);
       },
       "NumberOfRvaAndSizes 16 does not agree with SizeOfOptionalHeader"},
      {"section table past SizeOfHeaders",
       [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file + 2, 90); },
       "section table lies outside SizeOfHeaders"},
      {"no sections", [](Bytes& image, const Layout& at) { Put<std::uint16_t>(image, at.file + 2, 0); },
       "NumberOfSections 0"},
      {"SizeOfImage smaller than the headers",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.optional + 56, 0x100); },
       "exceeds the file or SizeOfImage"},
      {"SizeOfImage absurdly large",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.optional + 56, 0xFFFFF000); },
       "SizeOfImage 0xFFFFF000 is not between"},
      {"SectionAlignment not a power of two",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.optional + 32, 0x1800); },
       "SectionAlignment 0x1800 is not a power of two"},
      {"FileAlignment zero", [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.optional + 36, 0); },
       "FileAlignment 0x0 is not a power of two"},
      {"FileAlignment above SectionAlignment",
       [](Bytes& image, const Layout& at) {
         // Twice a power of two is still one, so the value passes that check and is caught by the
         // comparison with SectionAlignment.
         Put<std::uint32_t>(image, at.optional + 36, 2 * Get<std::uint32_t>(image, at.optional + 32));
       },
       "exceeds SectionAlignment"},
      {"sections overlapping",
       [](Bytes& image, const Layout& at) {
         // Both sections now start at the same address, so they overlap whatever their sizes.
         Put<std::uint32_t>(image, at.section(1) + 12, Get<std::uint32_t>(image, at.section(0) + 12));
       },
       "overlaps the headers or another section"},
      {"relocation directory outside the image",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.relocationDirectory(), 0x7FFFF000); },
       "base relocation directory 0x7FFFF000+"},
      {"relocation block of size 0",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.firstBlock(image) + 4, 0); },
       "has size 0x0, less than its own header"},
      {"relocation block of odd size",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.firstBlock(image) + 4, 11); },
       "has size 0xB, which is odd"},
      {"relocation block past the directory's end",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.firstBlock(image) + 4, 0x10000); },
       "past the directory's end"},
      {"fix-up outside the image",
       [](Bytes& image, const Layout& at) { Put<std::uint32_t>(image, at.firstBlock(image), 0x00FFF000); },
       "relocation target 0xFFF"},
      {"fix-up of the other width's type",
       [=](Bytes& image, const Layout& at) {
         // A block's entries start after its 8-byte header. The type is the top 4 bits of an entry
         // and the offset in the page the low 12, so type 3 gives 0x3000 and type 10 gives 0xA000,
         // both at offset 0.
         Put<std::uint16_t>(image, at.firstBlock(image) + 8, static_cast<std::uint16_t>(other.relocation << 12));
       },
       "relocation type " + std::to_string(other.relocation) + " at"},
      // Its first half inside the image: a DIR64 fix-up is checked for all of its eight bytes.
      {"fix-up of the last bytes of the image, half of what it rewrites",
       [&](Bytes& image, const Layout& at) {
         // Half of the rewritten bytes lie before the image's end and half after it. With a
         // SizeOfImage of 0x5000, an 8-byte fix-up goes to 0x4FFC and a 4-byte one to 0x4FFE;
         // checking the first byte alone would let either through.
         const std::uint32_t target = sizeOfImage - facts.relocationSize / 2;
         // The target is split as the format stores it: 0x4FFC becomes page 0x4000 in the block's
         // header and offset 0xFFC in the entry below.
         Put<std::uint32_t>(image, at.firstBlock(image), target & ~0xFFFu);
         Put<std::uint16_t>(image, at.firstBlock(image) + 8,
                            static_cast<std::uint16_t>(facts.relocation << 12 | (target & 0xFFF)));
       },
       "relocation target " + hex(sizeOfImage - facts.relocationSize / 2) + " lies outside the image"},
      {"entry point just past the end of its section",
       [&](Bytes& image, const Layout& at) {
         // Address plus size is the first byte after the section, so this catches a bound tested
         // with <= where < is meant.
         Put<std::uint32_t>(image, at.optional + 16, sectionField(0, kVirtualAddress) + sectionField(0, kVirtualSize));
       },
       "entry point " + hex(sectionField(0, kVirtualAddress) + sectionField(0, kVirtualSize)) +
           " is not inside an executable section"},
      {"SizeOfHeaders past the file's end",
       [&](Bytes& image, const Layout& at) {
         Put<std::uint32_t>(image, at.optional + 60, static_cast<std::uint32_t>(original.size()) + 0x20);
       },
       "SizeOfHeaders " + hex(static_cast<std::uint32_t>(original.size()) + 0x20) + " exceeds the file"},
      {"raw data that starts in the file and ends past it",
       [&](Bytes& image, const Layout& at) {
         // The size stays the same, so moving the start by 0x20 moves the end by as much. The case
         // relies on .reloc's raw data ending less than 0x20 bytes before the end of the file.
         Put<std::uint32_t>(image, at.section(2) + kPointerToRawData, sectionField(2, kPointerToRawData) + 0x20);
       },
       "section '.reloc' raw data " + hex(sectionField(2, kPointerToRawData) + 0x20) + "+" +
           hex(sectionField(2, kSizeOfRawData)) + " lies outside the file"},
      {"VirtualSize past SizeOfImage while the raw data fits",
       [&](Bytes& image, const Layout& at) {
         // The distance from the section's start to the image's end, plus one: the smallest size
         // that no longer fits. The raw size is untouched, so a loader that checked only that
         // would miss it.
         Put<std::uint32_t>(image, at.section(2) + kVirtualSize, sizeOfImage - sectionField(2, kVirtualAddress) + 1);
       },
       "section '.reloc' " + hex(sectionField(2, kVirtualAddress)) + "+" +
           hex(sizeOfImage - sectionField(2, kVirtualAddress) + 1) + " lies outside SizeOfImage"},
      {"relocations stripped",
       [](Bytes& image, const Layout& at) {
         // The flag is added to those already set. Writing it alone would clear the executable
         // mark, and the image would be refused for that instead.
         Put<std::uint16_t>(image, at.file + 18, Get<std::uint16_t>(image, at.file + 18) | 0x0001);
       },
       "has its relocations stripped"},
  };
  for (const RefusalCase& refusal : cases) {
    Bytes damaged = original;
    refusal.damage(damaged, at);
    auto image = host::pe::PeImage::load(damaged, "recite.efi");
    ASSERT_FALSE(image) << refusal.name;
    const std::string& message = image.error().message;
    // Damage is reported as EFI_LOAD_ERROR for both widths, so an image of the other width must
    // have its faults found before it is turned away as EFI_UNSUPPORTED.
    EXPECT_EQ(image.error().status, EFI_LOAD_ERROR) << refusal.name << ": " << message;
    // rfind with position 0 looks at the start only, so this holds just when the message begins
    // with the name given to load.
    EXPECT_EQ(message.rfind("recite.efi: ", 0), 0u) << refusal.name << ": " << message;
    EXPECT_NE(message.find(refusal.reason), std::string::npos) << refusal.name << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << refusal.name << ": one line";
  }
}

// Both fixtures' tests run once for each width in the table. The width's `arch` becomes part of
// the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Widths, PeImageOfWidth, testing::ValuesIn(kImageWidths),
                         [](const testing::TestParamInfo<ImageWidth>& info) { return info.param.arch; });

}  // namespace
