// Keys beyond characters as a test image reads them: scan codes and shift
// keys from --keys text, through ReadKeyStroke and the console-in handle's
// extended protocol, with its toggle state and notify functions; and a
// pause in the typing, which a program emptying the keyboard stops at.
#include "Common/AppFixture.h"

#include "Firmware/Keys.h"

namespace {

using apps::MakePlatform;
using apps::TestImageOptions;
using apps::Writes;

std::vector<std::u16string> RunKeyInput(const char16_t* keys, const char16_t* line) {
  host::PlatformOptions options = TestImageOptions();
  const auto parsed = host::fw::parseKeys(keys);
  EXPECT_TRUE(parsed) << parsed.error();
  if (parsed) options.keys = *parsed;
  auto platform = MakePlatform(options);
  EXPECT_TRUE(platform);
  if (!platform) return {};
  const auto status = platform->runCommandLine(line);
  EXPECT_TRUE(status) << status.error();
  if (status) EXPECT_EQ(*status, EFI_SUCCESS);
  return Writes(*platform);
}

const char16_t kKeys[] = u"a{Up}q{Ctrl+c}{F12}q{Esc}{Shift+Up}{Shift+Tab}";

// Before the keys: the protocol found both ways, its refusals, and the registrations.
// Statuses: 0x80000003 EFI_UNSUPPORTED, 0x80000002 EFI_INVALID_PARAMETER, 0x80000006 EFI_NOT_READY.
const std::vector<std::u16string> kBefore = {
    u"HandleProtocol 0\r\n",
    u"LocateProtocol 0 yes\r\n",
    u"SetState without valid 80000003\r\n",
    u"SetState null 80000002\r\n",
    u"ReadKeyStrokeEx null 80000002\r\n",
    u"RegisterKeyNotify null 80000002\r\n",
    u"UnregisterKeyNotify unknown 80000002\r\n",
    u"SetState 0\r\n",
    u"RegisterKeyNotify q 0\r\n",
    u"RegisterKeyNotify up 0\r\n",
    u"RegisterKeyNotify q again 0 yes\r\n",
};

std::vector<std::u16string> Joined(std::vector<std::u16string> lines, const std::vector<std::u16string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(ConsoleKeys, ReadKeyStrokeExGivesScanCodesShiftKeysAndTheToggleState) {
  // Shift state 0x80000000 EFI_SHIFT_STATE_VALID, with 0x2 left shift, 0x8 left control;
  // toggle state 0x82: EFI_TOGGLE_STATE_VALID and the num lock the image set.
  const std::vector<std::u16string> keys = {
      u"key 0 0x0 0x61 0x80000000 0x82\r\n",        u"notify 0x1 0x0 0x80000000\r\n",
      u"key 0 0x1 0x0 0x80000000 0x82\r\n",         u"notify 0x0 0x71 0x80000000\r\n",
      u"key 0 0x0 0x71 0x80000000 0x82\r\n",        u"UnregisterKeyNotify q 0\r\n",
      u"key 0 0x0 0x3 0x80000008 0x82\r\n",         u"key 0 0x16 0x0 0x80000000 0x82\r\n",
      u"key 0 0x0 0x71 0x80000000 0x82\r\n",        u"key 0 0x17 0x0 0x80000000 0x82\r\n",
      u"key 0 0x1 0x0 0x80000002 0x82\r\n",         u"key 0 0x0 0x9 0x80000002 0x82\r\n",
      u"key 80000006 0x0 0x0 0x0 0x0\r\n",          u"UnregisterKeyNotify up 0\r\n",
      u"UnregisterKeyNotify up again 80000002\r\n",
  };
  EXPECT_EQ(RunKeyInput(kKeys, u"keyinput.efi"), Joined(kBefore, keys));
}

TEST(ConsoleKeys, ReadKeyStrokeGivesTheSameKeysWithoutTheirState) {
  const std::vector<std::u16string> keys = {
      u"key 0 0x0 0x61\r\n",
      u"notify 0x1 0x0 0x80000000\r\n",
      u"key 0 0x1 0x0\r\n",
      u"notify 0x0 0x71 0x80000000\r\n",
      u"key 0 0x0 0x71\r\n",
      u"UnregisterKeyNotify q 0\r\n",
      u"key 0 0x0 0x3\r\n",
      u"key 0 0x16 0x0\r\n",
      u"key 0 0x0 0x71\r\n",
      u"key 0 0x17 0x0\r\n",
      u"key 0 0x1 0x0\r\n",
      u"key 0 0x0 0x9\r\n",
      u"key 80000006 0x0 0x0\r\n",
      u"UnregisterKeyNotify up 0\r\n",
      u"UnregisterKeyNotify up again 80000002\r\n",
  };
  EXPECT_EQ(RunKeyInput(kKeys, u"keyinput.efi plain"), Joined(kBefore, keys));
}

// Each run reads keys until none is left, as a program emptying the
// keyboard does: the first stops at the pause, the next reads what follows it.
TEST(ConsoleKeys, APauseEndsWhatAProgramEmptyingTheKeyboardFindsAndTheRestComesAfter) {
  host::PlatformOptions options = TestImageOptions();
  options.keys = host::fw::parseKeys(u"a{Wait}b{Wait}{Wait}").value();
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const std::vector<std::vector<std::u16string>> reads = {
      {u"key 0 0x0 0x61\r\n", u"key 80000006 0x0 0x0\r\n"},
      {u"key 0 0x0 0x62\r\n", u"key 80000006 0x0 0x0\r\n"},
      {u"key 80000006 0x0 0x0\r\n"},  // a second pause straight after the first: none found again
      {u"key 80000006 0x0 0x0\r\n"},  // and past the last, none left
  };
  std::size_t seen = 0;
  for (const auto& read : reads) {
    const auto status = platform->runCommandLine(u"keyinput.efi plain");
    ASSERT_TRUE(status) << status.error();
    const auto writes = Writes(*platform);
    std::vector<std::u16string> keys;
    for (std::size_t i = seen; i < writes.size(); ++i) {
      if (writes[i].starts_with(u"key ")) keys.push_back(writes[i]);
    }
    seen = writes.size();
    EXPECT_EQ(keys, read);
  }
}

}  // namespace
