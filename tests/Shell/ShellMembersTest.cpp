// The shell protocols' members other than Execute, called by a test image of
// our own (tests/Images/ShellProbe.cpp) that prints what each gave back.
#include "Common/ScratchVolume.h"

#include <string>

namespace {

using apps::ExpectCleanRun;
using apps::ScratchVolume;

// The lines depend on one another, since the probe changes the state it then reads. Setting probe
// to an empty value deletes it, so the next GetEnv gives NULL and a second delete Not Found.
// Attributes 0x3 are non-volatile plus boot service access, and 0x2 is the latter alone, which
// marks the volatile variable. SetCurDir ..\.. is tried from FS0:\Sub, one level deep, so its
// second step would leave the root and is refused.
constexpr const char* kProbeText =
    "Version 0x2.0x2\r\n"
    "GetEnv path: FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\\r\n"
    "GetEnv lasterror: 0x0\r\n"
    "GetEnv missing: NULL\r\n"
    "SetEnv probe: Success\r\n"
    "GetEnvEx PROBE: one two attributes 0x3\r\n"
    "SetEnv probe volatile: Success attributes 0x2 and back 0x3\r\n"
    "GetEnv list has probe: TRUE\r\n"
    "SetEnv lasterror: Access Denied\r\n"
    "SetEnv probe empty: Success\r\n"
    "GetEnv probe: NULL\r\n"
    "SetEnv probe empty again: Not Found\r\n"
    "GetAlias dir: ls\r\n"
    "SetAlias ll: Success\r\n"
    "SetAlias ll again: Access Denied\r\n"
    "GetAlias ll: ls volatile TRUE\r\n"
    "SetAlias delete ll: Success\r\n"
    "GetAlias ll: NULL\r\n"
    // At the root the mapping alone, as the real shell gives it.
    "GetCurDir: FS0:\r\n"
    "GetCurDir fs0: FS0:\r\n"
    "GetCurDir FS1: NULL\r\n"
    "SetCurDir Sub: Success\r\n"
    "GetCurDir: FS0:\\Sub\r\n"
    "SetCurDir ..\\..: Not Found\r\n"
    "SetCurDir FS1:\\: Not Found\r\n"
    "SetCurDir FS0: \\: Success\r\n"
    "GetCurDir: FS0:\r\n"
    "IsRootShell: TRUE\r\n"
    "BatchIsActive: FALSE\r\n"
    "GetPageBreak: FALSE TRUE FALSE\r\n"
    "GetHelpText echo: Success\r\n"
    "SYNOPSIS\r\n"
    "  echo [-on|-off] [message]\r\n"
    "GetHelpText nothere: Not Found\r\n"
    "GetGuidName ShellParameters: Success ShellParameters\r\n"
    "RegisterGuidName: Success\r\n"
    "RegisterGuidName again: Access Denied\r\n"
    "GetGuidFromName probething: Success TRUE\r\n"
    "GetDeviceName: Not Found\r\n"
    "GetDeviceName of the volume: Success TRUE\r\n";

// The folder sub is what the probe's SetCurDir and the 1.x test's cd go into, and Kickoff.efi is
// there for the case that starts the probe through Execute.
void AddProbe(ScratchVolume& volume) {
  volume.image(apps::kShellProbe, "ShellProbe.efi").image(apps::kKickoff, "Kickoff.efi").folder("sub");
}

TEST(ShellMembers, EachGivesWhatAUefiShellGives) {
  ScratchVolume volume;
  AddProbe(volume);
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"shellprobe");
  // Two results are checked: status itself tells whether the command line could be run, and the
  // value inside it is what the run gave back. The name is typed without its extension and in
  // lower case, so this also relies on the shell finding ShellProbe.efi from it.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut), kProbeText);
  ExpectCleanRun(*platform);  // the help text went back to the pool, and no member was a stub
}

// The two answers are independent. A script makes a batch active but leaves the root shell in
// charge, while Execute gives the image a shell that is not the root and has no batch. Typed at
// the prompt, as in the test above, the probe sees the third combination, TRUE and FALSE.
TEST(ShellMembers, RootShellAndBatchTellWhoStartedTheImage) {
  struct Case {
    const char* how;
    std::u16string line;
    std::string expected;
  };
  const Case cases[] = {
      // Kickoff runs "recite.efi a1 b2 c3": here that name is the probe, started through Execute.
      {"through Execute", u"kickoff.efi", "IsRootShell: FALSE\r\nBatchIsActive: FALSE\r\n"},
      {"from a script", u"probe.nsh", "IsRootShell: TRUE\r\nBatchIsActive: TRUE\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case gets a volume and a platform of its own, so nothing the probe set in one run can
    // show in the next.
    ScratchVolume volume;
    AddProbe(volume);
    // The probe is stored a second time under the name Kickoff starts; without this copy the first
    // case would have no recite.efi to run.
    volume.image(apps::kShellProbe, "recite.efi").file("probe.nsh", "@echo -off\r\nshellprobe.efi\r\n");
    auto platform = volume.platform();
    ASSERT_TRUE(platform);
    ASSERT_TRUE(platform->runCommandLine(c.line));
    const std::string text = platform->consoleText(host::ConsoleId::ConOut);
    // The probe prints its other lines too, so only this pair is looked for. Both must stand next
    // to each other in this order, which keeps one right answer from passing alone.
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    ExpectCleanRun(*platform);
  }
}

// The three command lines share one platform, and the folder set by cd lasts from one to the next:
// both runs of the probe report FS0:\sub.
TEST(ShellMembers, TheEfiShell1xEnvironmentHasItsOwn) {
  ScratchVolume volume;
  AddProbe(volume);
  // The script lies in sub because it is started by its bare name after cd sub. ShellProbe.efi
  // stays in the root, so it must be found from outside the current folder.
  volume.file("sub/probe.nsh", "@echo -off\r\nshellprobe.efi\r\n");
  auto platform = volume.platform(host::ShellMode::Shell1x);
  ASSERT_TRUE(platform);
  ASSERT_TRUE(platform->runCommandLine(u"cd sub"));
  ASSERT_TRUE(platform->runCommandLine(u"shellprobe"));
  ASSERT_TRUE(platform->runCommandLine(u"probe.nsh"));
  // These lines must come out the same in both runs; only the batch and echo answers that follow
  // differ. The console is compared whole, so cd has to print nothing.
  const std::string probed =
      "1.x GetEnv path: FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\\r\n"
      "1.x GetEnv missing: NULL\r\n"
      "1.x CurDir: FS0:\\sub\r\n"
      "1.x CurDir fs1: NULL\r\n";
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
            probed + "1.x BatchIsActive: FALSE\r\n1.x EchoOn: TRUE\r\n" +      // typed at the prompt
                probed + "1.x BatchIsActive: TRUE\r\n1.x EchoOn: FALSE\r\n");  // in a script after echo -off
  ExpectCleanRun(*platform);  // CurDir's pool copy was freed by the probe
}

}  // namespace

namespace {

TEST(ShellMembers, FilesByNameAndByHandleStayInsideTheVolume) {
  ScratchVolume volume;
  volume.image(apps::kShellProbe, "ShellProbe.efi").file("sub/a.txt", "a").file("sub/b.txt", "bb");
  auto platform = volume.platform();
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"shellprobe files");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // The write of 0xA bytes leaves the position at 0xA, which is also the size read later. The
  // pattern sub\?.TXT ignores case and lets ? stand for one character, so new.txt is not among the
  // matches. OpenFileList adds to the list it is given: the 2 files already found and the 2 it
  // matches make 4 entries, and removing duplicates brings them back to 2.
  EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
            "OpenFileByName create: Success\r\n"
            "WriteFile: Success GetFilePosition: Success 0xA\r\n"
            "SetFilePosition: Success ReadFile: Success [ell]\r\n"
            "GetFileSize: Success 0xA\r\n"
            "GetFileInfo: new.txt\r\n"
            "FlushFile: Success CloseFile: Success\r\n"
            "ReadFile closed: Invalid Parameter\r\n"
            "OpenFileByName out of the volume: Not Found\r\n"
            "OpenFileByName other device: Not Found\r\n"
            "CreateFile out of the volume: Not Found\r\n"
            "FindFiles sub\\?.TXT: Success found: FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt)\r\n"
            "OpenFileList FS0:\\sub\\[ab]*: Success with: FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt) "
            "FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt)\r\n"
            "RemoveDupInFileList: Success left: FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt)\r\n"
            "FreeFileList: Success\r\n"
            "FindFiles *.none: Not Found\r\n"
            "GetDevicePathFromMap fs0: TRUE fs1: FALSE\r\n"
            "OpenRoot: Success FindFilesInDir: Success in root: "
            "FS0:\\ShellProbe.efi (ShellProbe.efi) FS0:\\sub (sub)\r\n"
            "GetMapFromDevicePath: FS0:, then a file node: TRUE\r\n"
            "GetFilePathFromDevicePath: FS0:\\sub\\a.txt\r\n"
            "DeleteFileByName: Success again: Not Found\r\n");
  // Looks at the host's folder itself, so a delete that only reported Success would be caught. The
  // next line looks beside the volume, where a create that climbed out through the parent folder
  // would have left its file.
  EXPECT_FALSE(std::filesystem::exists(volume.path() / "sub" / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(volume.path().parent_path() / "x.txt"));
  ExpectCleanRun(*platform);  // every list, detail and path went back to the pool
}

}  // namespace

namespace {

// A plain name that is absent still yields an entry, with Not Found as its own status and no size,
// so that a caller can create the file. A pattern that matches nothing yields no entry and fails
// as a whole.
TEST(ShellMembers, TheEfiShell1xFileMetaArgListsWhatItMatchesAndNamesWhatIsAbsent) {
  struct Case {
    bool readOnly;
    // 0x3 is read and write, 0x1 read alone: on a read-only volume the files are still opened,
    // just without write access.
    const char* openMode;  // what the found files were opened with
    const char* created;   // the create through the absent file's parent folder
  };
  const Case cases[] = {{false, "0x3", "Success"}, {true, "0x1", "Write Protected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readOnly ? "read-only" : "writable");
    ScratchVolume volume;
    volume.image(apps::kShellProbe, "ShellProbe.efi").file("sub/a.txt", "a").file("sub/B.TXT", "bb");
    // The options are filled in by hand because the read-only switch has to be set before the
    // platform is made; the volume's folder must then be passed on as well.
    host::PlatformOptions options = apps::Options(host::ShellMode::Shell1x);
    options.volume = volume.path();
    options.readOnlyVolume = c.readOnly;
    auto platform = apps::MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(u"shellprobe files");
    ASSERT_TRUE(status) << status.error();
    const std::string mode = c.openMode;
    // The pattern matches both a.txt and B.TXT, whatever the case, and each entry keeps the name's
    // spelling on the volume. The sizes 0x1 and 0x2 are the lengths of "a" and "bb".
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
              "FileMetaArg sub\\*.TXT: Success\r\n"
              "FileMetaArg sub\\new.txt: Success\r\n"
              "FileMetaArg *.none: Not Found\r\n"
              "FileMetaArg out of the volume: Not Found\r\n"
              "FS0:\\sub\\a.txt (a.txt in FS0:\\sub\\): Success mode " +
                  mode +
                  " size 0x1 signed TRUE\r\n"
                  "FS0:\\sub\\B.TXT (B.TXT in FS0:\\sub\\): Success mode " +
                  mode +
                  " size 0x2 signed TRUE\r\n"
                  "FS0:\\sub\\new.txt (new.txt in FS0:\\sub\\): Not Found mode 0x0 size none signed TRUE\r\n"
                  "Create through the parent: " +
                  std::string(c.created) +
                  "\r\n"
                  "FreeFileList: Success empty TRUE\r\n");
    // The file created through the parent folder must really be there on the writable volume and
    // must be absent on the read-only one.
    EXPECT_EQ(std::filesystem::exists(volume.path() / "sub" / "new.txt"), !c.readOnly);
    EXPECT_FALSE(std::filesystem::exists(volume.path().parent_path() / "x.txt"));
    ExpectCleanRun(*platform);  // every entry, name, handle and detail went back
  }
}

}  // namespace

namespace {

// A mode UEFI does not define opens nothing; the root is opened only through
// the volume's own handle; FindFiles makes a list of its own, and OpenFileList
// frees the one it made when a file of it cannot be opened, leaving the
// caller's list as it was.
TEST(ShellMembers, FileMembersRefuseWhatTheyMustAndLeaveTheCallersListsAlone) {
  struct Case {
    bool readOnly;
    std::string forWriting;  // what OpenFileList gives for the files opened for writing
    std::string onto;        // the caller's list after the second of them
  };
  // On the writable volume the second call appends b.txt to the caller's list, which already holds
  // a.txt. On the read-only one the first call hands back no files at all, and the second leaves
  // just the a.txt that was there before.
  const Case cases[] = {
      {false, "Success with: FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt)",
       "Success same TRUE with: FS0:\\sub\\a.txt (a.txt) FS0:\\sub\\b.txt (b.txt)"},
      {true, "Write Protected with:", "Write Protected same TRUE with: FS0:\\sub\\a.txt (a.txt)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readOnly ? "read-only" : "writable");
    ScratchVolume volume;
    volume.image(apps::kShellProbe, "ShellProbe.efi").file("sub/a.txt", "a").file("sub/b.txt", "bb");
    host::PlatformOptions options = apps::Options();
    options.volume = volume.path();
    options.readOnlyVolume = c.readOnly;
    auto platform = apps::MakePlatform(options);
    ASSERT_TRUE(platform);
    const auto status = platform->runCommandLine(u"shellprobe refusals");
    ASSERT_TRUE(status) << status.error();
    // The six refused modes include write without read, and create without both of the others; the
    // last adds the undefined bit 0x4 to an otherwise valid combination. In each the handle must
    // come back empty. The second FindFiles is handed a pointer that already holds a list: it must
    // put a new list there, and the first must still read a.txt afterwards.
    EXPECT_EQ(platform->consoleText(host::ConsoleId::ConOut),
              "OpenFileByName mode none: Invalid Parameter handle FALSE\r\n"
              "OpenFileByName mode write: Invalid Parameter handle FALSE\r\n"
              "OpenFileByName mode create: Invalid Parameter handle FALSE\r\n"
              "OpenFileByName mode read create: Invalid Parameter handle FALSE\r\n"
              "OpenFileByName mode write create: Invalid Parameter handle FALSE\r\n"
              "OpenFileByName mode read write create and 0x4: Invalid Parameter handle FALSE\r\n"
              "OpenRootByHandle image handle: Not Found handle FALSE\r\n"
              "OpenRootByHandle device handle: Success\r\n"
              "FindFiles sub\\a.txt: Success\r\n"
              "FindFiles sub\\b.txt into it: Success new TRUE found: FS0:\\sub\\b.txt (b.txt)\r\n"
              "the first: FS0:\\sub\\a.txt (a.txt)\r\n"
              "FindFiles *.none into it: Not Found NULL TRUE\r\n"
              "OpenFileList sub\\* for writing: " +
                  c.forWriting +
                  "\r\n"
                  "OpenFileList sub\\b.txt for writing onto the first: " +
                  c.onto + "\r\n");
    // Some of the refused modes ask for create, so the host's folder is checked too: a refusal
    // that came after the file was made would leave bad.txt behind.
    EXPECT_FALSE(std::filesystem::exists(volume.path() / "sub" / "bad.txt"));
    ExpectCleanRun(*platform);  // the list OpenFileList made and gave up on went back to the pool
  }
}

}  // namespace
