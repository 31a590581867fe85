// What of the shell outlives a command line when the next one runs on a
// platform of its own: each case runs its first lines on one platform and
// the rest on a second made from the first one's shell state.
#include "Common/ScratchVolume.h"

#include <string>
#include <vector>

namespace {

using apps::ScratchVolume;

// The second platform gets the first one's state as text, so a setting survives if it can be
// written out and read back unchanged.
TEST(ShellState, WhatTheUserSetIsWhatTheNextLineFinds) {
  struct Case {
    const char* what;
    std::vector<std::u16string> before;  // on the first platform
    std::vector<std::u16string> after;   // on the second
    std::string conOut;                  // of the second
  };
  // The value of odd keeps two spaces, but echo prints its words with one between them; the lone %
  // in it is not expanded again. After "set -d path" the name is unknown, so %path% is printed as
  // typed. %uefishellversion% still reads 2.2 beside the user's own variable.
  const Case cases[] = {
      {"a variable, with spaces, % and text beyond ASCII",
       {u"set -v odd \"a  b%c\u00e9\""},
       {u"echo %odd%"},
       "a b%c\u00e9\r\n"},
      {"the current directory", {u"cd sub"}, {u"cd", u"recite.efi"}, "FS0:\\sub\r\nFS0:\\sub\\recite.efi\r\n"},
      {"%lasterror% of the last line", {u"nothere"}, {u"echo %lasterror%"}, "0xE\r\n"},
      {"echo turned off", {u"echo -off"}, {u"echo"}, "Echo is off.\r\n"},
      {"a default removed stays removed, the others stay",
       {u"set -d path"},
       {u"echo %path%", u"dir box"},
       "%path%\r\nDirectory of: FS0:\\box\\\r\n01/01/2027  14:42 <DIR>             0  .\r\n"
       "01/01/2027  14:42 <DIR>             0  ..\r\n01/01/2027  14:42                   5  note.txt\r\n"
       "          1 File(s)           5 bytes\r\n          2 Dir(s)\r\n"},
      {"names and values that spell the state's own words",
       {u"set -v mode volatile", u"set nonvolatile nonvolatile", u"set -v volatile variable"},
       {u"echo %mode% %nonvolatile% %volatile%"},
       "volatile nonvolatile variable\r\n"},
      {"the shell's own stay its own", {u"set -v mine 1"}, {u"echo %uefishellversion% %mine%"}, "2.2 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchVolume volume;
    // recite.efi lies in sub alone, so running it by its bare name shows that the current
    // directory came over. The dates are fixed because the listing of box prints them.
    volume.image(apps::kRecite, "sub/recite.efi").file("box/note.txt", "notes").dateAll();
    auto first = volume.platform();
    ASSERT_TRUE(first);
    // The results are not checked, since "nothere" is meant to fail and leave its status in
    // %lasterror%.
    for (const auto& line : c.before) first->runCommandLine(line);
    host::PlatformOptions options = apps::Options();
    options.volume = volume.path();
    options.shellState = first->shellState();
    auto second = apps::MakePlatform(options);
    ASSERT_TRUE(second);
    // Writing the state again right after reading it must give the same text; this is compared
    // before the next lines can change it.
    EXPECT_EQ(second->shellState(), first->shellState()) << "nothing is lost or added on the way";
    for (const auto& line : c.after) second->runCommandLine(line);
    EXPECT_EQ(second->consoleText(host::ConsoleId::ConOut), c.conOut);
  }
}

// Aliases are set by images alone: their state is written as the shell writes it.
TEST(ShellState, AliasesThatSpellTheStatesOwnWordsAreKept) {
  ScratchVolume volume;
  // A new platform supplies the header and the default settings, so the test adds nothing but its
  // two aliases.
  const auto fresh = volume.platform();
  ASSERT_TRUE(fresh);
  // A line holds the word alias, the kind, the name and the command, told apart by position. The
  // new lines stand last and in this order, as the text is later compared with what the platform
  // writes back.
  const std::string state =
      fresh->shellState() + "alias nonvolatile nonvolatile echo\n" + "alias volatile volatile echo\n";
  host::PlatformOptions options = apps::Options();
  options.volume = volume.path();
  options.shellState = state;
  const auto platform = apps::MakePlatform(options);
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->shellState(), state);
  // The first word is the alias and becomes echo; the second is printed as it is, so each line
  // prints the other's name.
  for (const char16_t* line : {u"nonvolatile volatile", u"volatile nonvolatile"}) platform->runCommandLine(line);
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), "volatile\r\nnonvolatile\r\n");
}

TEST(ShellState, TextThatIsNotAStateIsRefusedByLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string header = "# uefi-host shell state: one setting a line, text as %XXXX outside '!'..'~'\n";
  // An escape needs four hex digits, so %00 is refused, and %0000 is refused though it is well
  // formed. A raw tab lies outside '!'..'~' and has to be escaped. A variable needs its kind
  // first, then one name and one value, and lasterror is not accepted as one. The last line too
  // must end in a line feed.
  const Case cases[] = {
      {"directory FS0:\\\n", "the first line is not the shell state's header"},
      {header + "echo on\nvariable volatile a\n", "line 3 is not a setting of the shell state"},
      {header + "variable sometimes a b\n", "line 2 is not a setting of the shell state"},
      {header + "variable a volatile b\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile a volatile b\n", "line 2 is not a setting of the shell state"},
      {header + "alias nonvolatile nonvolatile\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile a  \n", "line 2 is not a setting of the shell state"},
      {header + "echo volatile\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile a b%00\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile a b%0000\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile a b\tc\n", "line 2 is not a setting of the shell state"},
      {header + "variable volatile lasterror 0x1\n", "line 2 is not a setting of the shell state"},
      {header + "directory FS1:\\\n", "line 2 is not a setting of the shell state"},
      {header + "directory FS0:\\..\n", "line 2 is not a setting of the shell state"},
      // The directory is carried whole, from the volume's root: never relative to anything.
      {header + "directory sub\n", "line 2 is not a setting of the shell state"},
      {header + "directory \\sub\n", "line 2 is not a setting of the shell state"},
      {header + "directory FS0:sub\n", "line 2 is not a setting of the shell state"},
      {header + "echo on", "line 2 does not end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchVolume volume;
    host::PlatformOptions options = apps::Options();
    options.volume = volume.path();
    options.shellState = c.text;
    // Made through create, which hands back the error, because here the failure is the result to
    // be compared.
    const auto platform = host::Platform::create(options);
    ASSERT_FALSE(platform);
    EXPECT_EQ(platform.error(), "cannot read the shell's state: " + c.error);
  }
}

}  // namespace
