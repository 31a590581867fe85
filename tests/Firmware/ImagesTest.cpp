// LoadImage, StartImage and UnloadImage as a test image sees them on the
// hosted platform: images from the volume and from a buffer, run under the
// guard the shell uses, their exit data handed back, and each refusal UEFI
// prescribes.
#include "Common/AppFixture.h"

#include <algorithm>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;

TEST(Images, LoadStartAndUnloadBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::size_t handlesBefore = platform->handles().size();
  // 0x80000006 EFI_NOT_READY (the child's Exit), 0x80000002 EFI_INVALID_PARAMETER,
  // 0x80000003 EFI_UNSUPPORTED, 0x80000015 EFI_ABORTED (stopped by the guard),
  // 0x8000000E EFI_NOT_FOUND, 0x80000001 EFI_LOAD_ERROR.
  const std::vector<std::u16string> expected = {
      u"LoadImage(FS0:\\loadstart.efi) 0x0\r\n",
      u"  parent, device, file node, code type yes\r\n",
      u"  the child's StartImage of itself 0x80000002\r\n",  // started already
      u"StartImage 0x80000006\r\n",
      u"  exit data 8 bye\r\n",
      u"  is pool memory 0x0\r\n",
      u"StartImage(ended) 0x80000002\r\n",
      u"LoadImage(SourceBuffer) 0x0\r\n",
      u"  no device, no file path yes\r\n",
      u"  the child's StartImage of itself 0x80000002\r\n",
      u"StartImage(no exit data wanted) 0x80000006\r\n",
      u"UnloadImage(loaded) 0x0\r\n",
      u"UnloadImage(again) 0x80000002\r\n",
      u"UnloadImage(this running image) 0x80000003\r\n",
      u"StartImage(this running image) 0x80000002\r\n",
      u"Exit(loaded, not started) 0x0\r\n",
      u"  unloaded it 0x80000002\r\n",
      u"StartImage(an image that faults) 0x80000015\r\n",
      u"LoadImage(no buffer, no path) 0x8000000E\r\n",
      u"LoadImage(a missing file) 0x8000000E\r\n",
      u"LoadImage(not an image) 0x80000001\r\n",
      u"LoadImage(ImageHandle NULL) 0x80000002\r\n",
      u"LoadImage(parent not an image) 0x80000002\r\n",
      u"StartImage(not an image) 0x80000002\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"loadstart.efi"), expected);
  ExpectCleanRun(*platform);
  EXPECT_EQ(platform->handles().size(), handlesBefore) << "every image loaded was unloaded";

  // StartImage is a nested call in the trace, with the child's calls inside it.
  const auto trace = platform->trace();
  const auto start = std::ranges::find_if(
      trace, [](const host::TraceEntry& entry) { return entry.service == "BootServices.StartImage" && entry.nested; });
  ASSERT_NE(start, trace.end());
  EXPECT_EQ(start->status, EFI_NOT_READY);
  EXPECT_NE(start->result.find("*ExitData=u\"bye\""), std::string::npos) << start->result;
  ASSERT_NE(start + 1, trace.end());
  EXPECT_EQ((start + 1)->depth, start->depth + 1);
}

}  // namespace
