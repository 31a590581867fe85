// Pages and the memory map, as a test image sees them on the hosted platform:
// the statuses UEFI prescribes for each way of allocating and freeing, a
// map that is coherent, shows what was handed out, and changes its key with
// every allocation; and the machine's RAM in it, as much as it was given,
// claimed where the map lists it free.
#include "Common/AppFixture.h"

#include <string>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;
using apps::Writes;

TEST(Memory, PagesAndTheMemoryMapBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::vector<std::u16string> expected = {
      u"GetMemoryMap(size 0) 0x80000005\r\n",
      u"  needed is whole descriptors yes\r\n",
      u"  DescriptorSize 0x30 DescriptorVersion 0x1\r\n",
      u"GetMemoryMap(the size it asked for) 0x0\r\n",
      u"  filled it exactly yes\r\n",
      u"GetMemoryMap(MemoryMapSize NULL) 0x80000002\r\n",
      u"GetMemoryMap(MemoryMap NULL) 0x80000002\r\n",
      u"AllocatePages(AnyPages, LoaderData, 3) 0x0\r\n",
      u"  page-aligned and writable yes\r\n",
      u"GetMemoryMap 0x0\r\n",
      u"  coherent yes\r\n",
      u"  has the pages as LoaderData yes\r\n",
      u"  has this image as LoaderCode yes\r\n",
      u"MapKey changes on AllocatePages, FreePages, AllocatePool yes\r\n",
      u"MapKey stays while nothing changes yes\r\n",
      u"FreePages(middle page) 0x0\r\n",
      u"  leaves the pages around it yes\r\n",
      u"FreePages(the freed page) 0x8000000E\r\n",
      u"FreePages(unaligned) 0x80000002\r\n",
      u"FreePages(this image) 0x8000000E\r\n",
      u"AllocatePages(Address, freed pages) 0x0\r\n",
      u"  there yes\r\n",
      u"AllocatePages(Address, taken) 0x8000000E\r\n",
      u"AllocatePages(Address, unaligned) 0x8000000E\r\n",
      u"AllocatePages(MaxAddress 0x0FFFFFFF) 0x0\r\n",
      u"  ends below it yes\r\n",
      u"AllocatePages(MaxAddress 0xFFF) 0x8000000E\r\n",
      u"AllocatePages(MaxAllocateType) 0x80000002\r\n",
      u"AllocatePages(type 0x100) 0x80000002\r\n",
      u"AllocatePages(PersistentMemory) 0x80000002\r\n",
      u"AllocatePages(Memory NULL) 0x80000002\r\n",
      u"AllocatePages(OEM type 0x70000000) 0x0\r\n",
      u"every page given back yes\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"pagesmap.efi"), expected);
  ExpectCleanRun(*platform);
}

// The free pages the image counted, from its "free pages 0x..." line, which the expectations leave out.
std::uint64_t TakeFreePages(std::vector<std::u16string>& writes) {
  const std::u16string prefix = u"free pages 0x";
  for (auto line = writes.begin(); line != writes.end(); ++line) {
    if (!line->starts_with(prefix)) continue;
    const std::string digits(line->begin() + prefix.size(), line->end() - 2);
    writes.erase(line);
    return std::stoull(digits, nullptr, 16);
  }
  return 0;
}

TEST(Memory, TheMachinesRamIsListedFreeAndClaimedWhereTheMapSays) {
  const std::vector<std::u16string> expected = {
      u"GetMemoryMap 0x0\r\n",
      u"RAM below 640 KiB yes\r\n",
      u"RAM from 1 MiB yes\r\n",
      u"legacy hole reserved yes\r\n",
      u"page 0 listed no\r\n",
      u"AllocateAddress(the largest free region) 0x0\r\n",
      u"  usable, and listed as LoaderData yes\r\n",
      u"AllocateAddress(inside it again) 0x8000000E\r\n",
      u"FreePages(it) 0x0\r\n",
      u"AllocateAddress(page 0) 0x8000000E\r\n",
      u"AllocateAddress(legacy hole) 0x8000000E\r\n",
      u"AllocateAddress(across the end of a free region) 0x8000000E\r\n",
      u"AllocatePages(AnyPages, more than is free) 0x80000009\r\n",
      u"AllocatePages(MaxAddress, more than is free) 0x8000000E\r\n",
      u"AllocatePages of every type listed as itself yes\r\n",
      u"  the key changing each time yes\r\n",
      u"LoaderCode pages run\r\n",
      u"all freed yes\r\n",
  };
  // The RAM asked for is all there, less the pool's few chunks, whatever the width.
  for (const std::uint64_t megabytes : {64u, 512u}) {
    SCOPED_TRACE(megabytes);
    auto options = TestImageOptions();
    options.memory = megabytes << 20;
    auto platform = MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(u"machinemap.efi");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
    auto writes = Writes(*platform);
    const std::uint64_t freePages = TakeFreePages(writes);
    EXPECT_LE(freePages, options.memory / EFI_PAGE_SIZE);
    EXPECT_GE(freePages, (options.memory - (2u << 20)) / EFI_PAGE_SIZE);
    EXPECT_EQ(writes, expected);
    ExpectCleanRun(*platform);
  }
}

}  // namespace
