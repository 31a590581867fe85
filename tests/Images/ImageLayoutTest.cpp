// The images as built, for each width: the machine and format it needs,
// sections that firmware can protect page by page, and movable to wherever the
// firmware loads them. (Their size is bench/run's.)
#include "Pe/PeHeaders.h"
#include "Common/BuiltImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kPageSize = 4096;

class ImageLayout : public testing::TestWithParam<ImageWidth> {};

TEST_P(ImageLayout, ProtectableAndRelocatable) {
  using namespace host::pe;
  const ImageWidth& width = GetParam();
  for (const char* name : {"Kickoff.efi", "Recite.efi"}) {
    SCOPED_TRACE(name);
    const std::vector<std::byte> file = ReadImage(width, name);
    ASSERT_FALSE(file.empty());
    auto headers = parseHeaders(file);
    ASSERT_TRUE(headers) << headers.error();
    EXPECT_EQ(headers->file.Machine, width.machine);
    EXPECT_EQ(headers->optional.Magic, width.magic);
    EXPECT_EQ(headers->optional.Subsystem, kSubsystemEfiApplication);
    EXPECT_EQ(headers->optional.SectionAlignment % kPageSize, 0u) << headers->optional.SectionAlignment;
    EXPECT_NE(headers->relocations.Size, 0u);
    for (const SectionHeader& section : headers->sections) {
      const bool writable = section.Characteristics & kSectionWrite;
      const bool executable = section.Characteristics & (kSectionExecute | kSectionCode);
      EXPECT_FALSE(writable && executable) << std::string(section.Name, strnlen(section.Name, sizeof section.Name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, ImageLayout, testing::ValuesIn(kImageWidths),
                         [](const testing::TestParamInfo<ImageWidth>& info) { return info.param.arch; });

}  // namespace
