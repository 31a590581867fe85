// Pages and the memory map, as a test image sees them on the hosted platform:
// the statuses UEFI prescribes for each way of allocating and freeing, and a
// map that is coherent, shows what was handed out, and changes its key with
// every allocation.
#include "Common/AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;

TEST(Memory, PagesAndTheMemoryMapBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::vector<std::u16string> expected = {
      u"GetMemoryMap(size 0) 0x80000005\r\n",
      u"  needed is whole descriptors yes\r\n",
      u"  DescriptorSize 0x30 DescriptorVersion 0x1\r\n",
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
      u"AllocatePages(MaxAddress 0x1FFF) 0x8000000E\r\n",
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

}  // namespace
