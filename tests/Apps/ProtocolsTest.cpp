// The protocol handler services as a test image sees them on the hosted
// platform: reinstalling, installing and uninstalling several interfaces all
// or none, device paths that may be installed once, LocateDevicePath, and
// controllers with no drivers to connect.
#include "AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

TEST(Protocols, HandlerServicesBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::size_t handlesBefore = platform->handles().size();
  const auto status = platform->runCommandLine(u"protocols.efi");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // 0x80000002 EFI_INVALID_PARAMETER, 0x80000003 EFI_UNSUPPORTED (no such
  // protocol on the handle), 0x8000000E EFI_NOT_FOUND, 0x80000014 EFI_ALREADY_STARTED.
  const std::vector<std::u16string> expected = {
      u"InstallProtocolInterface(new handle) 0x0\r\n",
      u"InstallProtocolInterface(again) 0x80000002\r\n",
      u"ReinstallProtocolInterface 0x0\r\n",
      u"  gives the new interface yes\r\n",
      u"ReinstallProtocolInterface(not the interface) 0x8000000E\r\n",
      u"ReinstallProtocolInterface(not installed) 0x8000000E\r\n",
      u"InstallMultipleProtocolInterfaces 0x0\r\n",
      u"  both there yes\r\n",
      u"InstallMultipleProtocolInterfaces(one already there) 0x80000002\r\n",
      u"  leaves none of its own 0x80000003\r\n",
      u"UninstallMultipleProtocolInterfaces(one not there) 0x80000002\r\n",
      u"  removes none 0x0\r\n",
      u"UninstallMultipleProtocolInterfaces 0x0\r\n",
      u"  the empty handle is gone 0x80000002\r\n",
      u"InstallMultipleProtocolInterfaces(device path) 0x0\r\n",
      u"InstallMultipleProtocolInterfaces(that device path again) 0x80000014\r\n",
      u"  no handle made yes\r\n",
      u"LocateDevicePath(First) 0x0\r\n",
      u"  the device, and the rest of the path yes\r\n",
      u"LocateDevicePath(Second) 0x8000000E\r\n",
      u"LocateDevicePath(DevicePath NULL) 0x80000002\r\n",
      u"LocateDevicePath(SimpleFileSystem, own path) 0x0\r\n",
      u"  the volume, then the file node yes\r\n",
      u"ConnectController 0x8000000E\r\n",
      u"ConnectController(NULL) 0x80000002\r\n",
      u"DisconnectController 0x0\r\n",
  };
  EXPECT_EQ(Writes(*platform), expected);
  ExpectCleanRun(*platform);
  EXPECT_EQ(platform->handles().size(), handlesBefore) << "the image removed what it installed";
}

}  // namespace
