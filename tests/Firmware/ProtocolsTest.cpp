// The protocol handler services as a test image sees them on the hosted
// platform: reinstalling, installing and uninstalling several interfaces all
// or none, device paths that may be installed once, LocateDevicePath, and
// controllers with no drivers to connect.
#include "Common/AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;
using apps::Writes;

TEST(Protocols, HandlerServicesBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Counted before the image runs, as the platform has handles of its own. Only the difference
  // matters: the same count afterwards means that each handle the image made went away again.
  const std::size_t handlesBefore = platform->handles().size();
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
  // The all-or-none rule shows in pairs of lines. After the install that fails, looking for the
  // protocol that was new gives 0x80000003, so it was taken back. After the uninstall that fails,
  // the lookup gives 0x0, so the interface that was there stayed. Once the last interface is
  // removed the handle itself is no longer valid, hence 0x80000002 and not 0x80000003.
  EXPECT_EQ(ProbeLines(*platform, u"protocols.efi"), expected);
  ExpectCleanRun(*platform);
  EXPECT_EQ(platform->handles().size(), handlesBefore) << "the image removed what it installed";
}

// 0x80000002 EFI_INVALID_PARAMETER, 0x80000005 EFI_BUFFER_TOO_SMALL, 0x8000000E EFI_NOT_FOUND.
TEST(Protocols, ARegistrationIsToldOfEachNewInterfaceAndHandsEachOutOnce) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const std::size_t handlesBefore = platform->handles().size();
  // The notified counts run on through the test: 1 after the first install, 2 after the one among
  // several, 3 after the reinstall. Finding is separate from being notified: LocateHandle takes
  // the first handle, LocateProtocol the second, and the next call has none left and gives
  // 0x8000000E. The call with no room must not use up its handle, or the LocateHandle after it
  // would not get the first. A reinstall makes an interface new again, so it is handed out once
  // more.
  const std::vector<std::u16string> expected = {
      u"RegisterProtocolNotify 0x0\r\n",
      u"RegisterProtocolNotify(Event NULL) 0x80000002\r\n",
      u"RegisterProtocolNotify(Registration NULL) 0x80000002\r\n",
      u"LocateHandle(ByRegisterNotify, nothing new) 0x8000000E\r\n",
      u"  an install notifies 1\r\n",
      u"  and one of several, another protocol's not 2\r\n",
      u"LocateHandle(ByRegisterNotify, no room) 0x80000005 one handle's size yes\r\n",
      u"LocateHandle(ByRegisterNotify) 0x0 the first alone yes\r\n",
      u"LocateProtocol(Registration) 0x0 the second's interface yes\r\n",
      u"LocateProtocol(Registration, none left) 0x8000000E\r\n",
      u"LocateHandleBuffer(ByRegisterNotify, reinstalled) 0x0 it yes notified 3\r\n",
      u"LocateHandle(ByRegisterNotify, taken off before found) 0x8000000E\r\n",
      u"LocateHandle(ByRegisterNotify, not a key) 0x8000000E\r\n",
      u"LocateHandle(ByRegisterNotify, SearchKey NULL) 0x80000002\r\n",
      u"CloseEvent ends the registration: notified again no 0x8000000E\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"protocols.efi notify"), expected);
  ExpectCleanRun(*platform);
  EXPECT_EQ(platform->handles().size(), handlesBefore) << "the image removed what it installed";
}

// What gnu-efi programs find at InitializeLib and call for StriCmp and MetaMatch.
TEST(Protocols, UnicodeCollationComparesMatchesAndConvertsInBothForms) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Statuses are printed bare here, so 0 after each LocateProtocol is EFI_SUCCESS. FatToStr keeps
  // the blanks that pad the name to eight characters, which the brackets make visible. StrToFat
  // puts an underscore for each character a short name cannot hold.
  const std::vector<std::u16string> expected = {
      u"LocateProtocol(UnicodeCollation) 0\r\n",
      u"LocateProtocol(UnicodeCollation2) 0\r\n",
      u"languages eng en\r\n",
      // The signs, plus one: the same without regard to case, before, after, a prefix before, empty.
      u"StriColl 1 0 2 0 1\r\n",
      u"MetaiMatch yes yes yes yes no no no yes yes no\r\n",
      u"StrUpr BOOT0001.EFI StrLwr boot0001.efi\r\n",
      u"FatToStr [KERNEL  ]\r\n",
      // '+' and '=' have no place in a short name; the string ends before FatSize does.
      u"StrToFat A_B_C#README yes no\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"collation.efi"), expected);
  ExpectCleanRun(*platform);
}

// 0x80000014 EFI_ALREADY_STARTED, 0x8000000F EFI_ACCESS_DENIED.
TEST(Protocols, OpenProtocolTellsAnAgentItHoldsTheProtocolBeforeItIsTaken) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"protocols.efi opens");
  // Ends the test when the command line could not be run at all, as there is then no status to
  // read below.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // The order matters, since each open is judged against those still held. While an agent holds
  // BY_DRIVER, asking for exactly the same again gives 0x80000014, but another agent, or the same
  // one with EXCLUSIVE added, gets 0x8000000F. CloseProtocol clears the way for
  // BY_DRIVER|EXCLUSIVE, and the same two answers follow with the attributes swapped. GET_PROTOCOL
  // claims nothing, so it succeeds even beside an exclusive open.
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{
                                   u"OpenProtocol(BY_DRIVER) 0x0\r\n",
                                   u"OpenProtocol(BY_DRIVER, same agent) 0x80000014\r\n",
                                   u"  still gives the interface yes\r\n",
                                   u"OpenProtocol(BY_DRIVER, other agent) 0x8000000F\r\n",
                                   u"OpenProtocol(BY_DRIVER|EXCLUSIVE, same agent) 0x8000000F\r\n",
                                   u"CloseProtocol 0x0\r\n",
                                   u"OpenProtocol(BY_DRIVER|EXCLUSIVE) 0x0\r\n",
                                   u"OpenProtocol(BY_DRIVER|EXCLUSIVE, same agent) 0x80000014\r\n",
                                   u"OpenProtocol(BY_DRIVER, same agent) 0x8000000F\r\n",
                                   u"OpenProtocol(GET_PROTOCOL, other agent) 0x0\r\n",
                               }));
  ExpectCleanRun(*platform);
}

// The opens an image made go with it, also when it never closed them.
TEST(Protocols, AnEndedImagesOpensLeaveTheHandleDatabase) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Both lines run on one platform, in this order: the first image ends with its open of ConOut
  // not closed, and the second lists the opens the database still has. On a fresh platform the
  // second would find nothing to prove.
  for (const char16_t* line : {u"protocols.efi leave", u"protocols.efi information"}) {
    const auto status = platform->runCommandLine(line);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, EFI_SUCCESS);
  }
  // Writes holds the output of both runs, one line from each; a leftover open would raise the
  // closing 0.
  EXPECT_EQ(Writes(*platform), (std::vector<std::u16string>{u"OpenProtocol(ConOut, left open) 0x0\r\n",
                                                            u"opens of ConOut by no handle 0\r\n"}));
}

}  // namespace
