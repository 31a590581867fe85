// load of a boot-service driver of the project's own (tests/Images/
// GreetingDriver): its entry runs and it stays; ConnectController starts it on
// the volume, whose greeting protocol a second image (GreetingUser) then
// finds; disconnect, reconnect and unload take it back step by step.
#include "Shell/CommandCases.h"

#include <regex>
#include <string>

namespace {

using apps::Printed;
using apps::ScratchVolume;

// EFI_TEST_IMAGES_DIR must be defined as a string literal, because it is joined to the file name
// by the compiler.
inline const std::string kGreetingDriver = EFI_TEST_IMAGES_DIR "/GreetingDriver.efi";
inline const std::string kGreetingUser = EFI_TEST_IMAGES_DIR "/GreetingUser.efi";

// The number dh gives the one handle whose protocols include `protocol`.
std::string HandleWith(host::Platform& platform, const std::string& protocol) {
  const std::string dump = Printed(platform, u"dh");
  std::smatch match;
  // Matches a line that starts with a right-aligned hexadecimal number. [^\r]* keeps the search
  // for the protocol on that same line, and the \b on both sides keeps it from matching inside a
  // longer name.
  const std::regex line("\\n *([0-9A-F]+): [^\\r]*\\b" + protocol + "\\b");
  // ASSERT_TRUE returns without a value and so cannot stand in a function that returns a string.
  // After a failed search the match is empty and so is the result.
  EXPECT_TRUE(std::regex_search(dump, match, line)) << dump;
  return match[1];
}

// Widens char by char, which is right for ASCII only; the handle numbers passed here are
// hexadecimal digits.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// greetinguser.efi prints one of these two texts, so running it after a step tells whether the
// driver is at work on the volume.
constexpr const char* kNoGreeting = "no greeting: 0x8000000E\r\n";
constexpr const char* kGreeting = "hello from the greeting driver\r\n";

// One platform carries the whole sequence, and each step starts from the state the last one left,
// so the order cannot be changed. The two handle numbers are read once after the load and must
// stay the same to the end.
TEST(ShellDriverCommands, ALoadedDriverBindsTheVolumeAndAnotherImageFindsItsProtocol) {
  ScratchVolume volume;
  volume.image(kGreetingDriver, "greetingdriver.efi").image(kGreetingUser, "greetinguser.efi");
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kNoGreeting) << "nothing installs it before the driver";

  // The address differs from run to run and is matched as a pattern; regex_match holds the rest of
  // the text to the exact words.
  const std::string loaded = Printed(*platform, u"load greetingdriver.efi");
  EXPECT_TRUE(
      std::regex_match(loaded, std::regex("Image FS0:\\\\greetingdriver\\.efi loaded at [0-9A-F]+ - Success\r\n")))
      << loaded;
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kGreeting) << "load connected it to the volume";

  const std::string driver = HandleWith(*platform, "DriverBinding");
  const std::string disk = HandleWith(*platform, "SimpleFileSystem");
  // The number is right-aligned in three columns: a two-digit 4A gets one blank before it. More
  // than three digits would make the unsigned subtraction wrap around. The 1 under #D is the
  // volume, the one device the driver manages.
  EXPECT_EQ(Printed(*platform, u"drivers"), "DRV VERSION  #D IMAGE NAME\r\n=== ======== == ==========\r\n" +
                                                std::string(3 - driver.size(), ' ') + driver +
                                                " 00000010  1 \\greetingdriver.efi\r\n");
  // A refused unload leaves the driver in place, which the disconnect that follows relies on.
  EXPECT_EQ(Printed(*platform, u"unload " + Wide(driver)), "Unload - Handle [" + driver + "] Result Access Denied.\r\n")
      << "the driver refuses while it manages the volume";

  // Disconnecting takes the greeting away but keeps the driver loaded, so the connect after it can
  // start it again without another load.
  EXPECT_EQ(Printed(*platform, u"disconnect " + Wide(disk)), "Disconnect - Handle [" + disk + "] Result Success.\r\n");
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kNoGreeting);
  EXPECT_EQ(Printed(*platform, u"connect " + Wide(disk)), "Connect - Handle [" + disk + "] Result Success.\r\n");
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kGreeting);
  EXPECT_EQ(Printed(*platform, u"reconnect " + Wide(disk)), "Reconnect - Handle [" + disk + "] Result Success.\r\n");
  // Not Found says here that connect started no driver; the handle itself exists, as the steps
  // around it show.
  EXPECT_EQ(Printed(*platform, u"connect " + Wide(disk)), "Connect - Handle [" + disk + "] Result Not Found.\r\n")
      << "started on it already";
  EXPECT_EQ(Printed(*platform, u"disconnect -r"), "Disconnect - Handle [" + disk + "] Result Success.\r\n")
      << "every controller a driver manages";
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kNoGreeting);
  // Without a handle connect goes over the controllers itself; the one line printed is for the
  // volume.
  EXPECT_EQ(Printed(*platform, u"connect"), "Connect - Handle [" + disk + "] Result Success.\r\n");
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kGreeting);

  EXPECT_EQ(Printed(*platform, u"disconnect " + Wide(disk)), "Disconnect - Handle [" + disk + "] Result Success.\r\n");
  // The same command that was refused above succeeds now, because the disconnect before it has
  // released the volume.
  EXPECT_EQ(Printed(*platform, u"unload " + Wide(driver)), "Unload - Handle [" + driver + "] Result Success.\r\n");
  EXPECT_EQ(Printed(*platform, u"greetinguser.efi"), kNoGreeting);
  EXPECT_EQ(Printed(*platform, u"connect " + Wide(disk)), "Connect - Handle [" + disk + "] Result Not Found.\r\n")
      << "no driver is left";
}

// Compares two commands' views of one image: the address load reports and the type memmap gives
// the pages there.
TEST(ShellDriverCommands, ALoadedDriversPagesAreBootServicesCodeAsItsLoadedImageSays) {
  ScratchVolume volume;
  volume.image(kGreetingDriver, "greetingdriver.efi");
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  // -nc loads the driver without connecting it, as the pages' type does not depend on its managing
  // a device.
  const std::string loaded = Printed(*platform, u"load -nc greetingdriver.efi");
  std::smatch base;
  // The match holds iterators into loaded, which must therefore be a named string that outlives
  // base.
  ASSERT_TRUE(std::regex_search(loaded, base, std::regex("loaded at ([0-9A-F]+) ")));
  // load prints the address without leading zeros and memmap prints 16 digits, so an address of 8
  // digits gets 8 zeros in front.
  const std::string start = std::string(16 - base[1].length(), '0') + base[1].str();
  const std::string map = Printed(*platform, u"memmap");
  // The line break in front and the dash behind pin the address to the start of a region's line.
  EXPECT_NE(map.find("\nBS_Code    " + start + "-"), map.npos) << map;
  EXPECT_EQ(map.find("LoaderCode"), map.npos) << "no application is loaded" << map;
}

TEST(ShellDriverCommands, Refusals) {
  // For unload 1 text and status differ: the message carries Invalid Parameter, while the command
  // returns EFI_ACCESS_DENIED. disconnect and reconnect insist on -r when no handle is given,
  // unlike connect, which takes the bare form.
  const apps::CommandCase cases[] = {
      {"load of a missing file", u"load gone.efi", "load: Cannot open file - 'gone.efi'\r\n", EFI_NOT_FOUND},
      {"load out of the volume", u"load ..\\x.efi", "load: Cannot open file - '..\\x.efi'\r\n", EFI_NOT_FOUND},
      {"load of an application", u"load greetinguser.efi", "load: Image FS0:\\greetinguser.efi is not a driver.\r\n",
       EFI_INVALID_PARAMETER},
      {"load with a bad option", u"load -x greetingdriver.efi", "load: Unknown flag - '-x'\r\n", EFI_INVALID_PARAMETER},
      {"unload of no such handle", u"unload FFFF", "unload: Invalid argument - 'FFFF'\r\n", EFI_INVALID_PARAMETER},
      {"unload of what is not a handle number", u"unload zz", "unload: Invalid argument - 'zz'\r\n",
       EFI_INVALID_PARAMETER},
      {"unload of a handle that is no image", u"unload 1", "Unload - Handle [1] Result Invalid Parameter.\r\n",
       EFI_ACCESS_DENIED},
      {"connect of no such handle", u"connect 0", "connect: Invalid argument - '0'\r\n", EFI_INVALID_PARAMETER},
      {"disconnect of every controller without -r", u"disconnect", "disconnect: Too few arguments.\r\n",
       EFI_INVALID_PARAMETER},
      {"reconnect of every controller without -r", u"reconnect", "reconnect: Too few arguments.\r\n",
       EFI_INVALID_PARAMETER},
      {"dh of no such handle", u"dh 999", "dh: Invalid argument - '999'\r\n", EFI_INVALID_PARAMETER},
  };
  apps::RunCases(cases, {.fill = [](ScratchVolume& volume) {
                   // Both images are there so that a refusal has one cause: greetinguser.efi is
                   // turned down for its kind and not for being missing, and -x for the flag
                   // alone.
                   volume.image(kGreetingDriver, "greetingdriver.efi").image(kGreetingUser, "greetinguser.efi");
                 }});
}

}  // namespace
