// uefi-host --disk as a person runs it: the supervisor opens the file and
// hands the worker its descriptor, refusing what is no disk image; writes
// reach the file and outlive the worker, --read-only refuses them; and image
// code that goes for the descriptor itself, to grow, shrink or write the
// file past the platform's checks, is stopped with the file as it was.
#include "Common/DiskImage.h"
#include "Common/ScratchFolder.h"
#include "Common/UefiHostRun.h"

#include <Uefi.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets two fresh folders: one is the volume, holding copies of the probe images under
// the lower-case names the command lines use, the other is where the host runs. Tests therefore
// share no files through the fixture.
class DiskCommand : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "DiskProbe.efi", volume_.path() / "diskprobe.efi");
    fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / "Hostile.efi", volume_.path() / "hostile.efi");
  }

  // The volume named, and so writable: the filter then admits the calls that change a volume's files.
  UefiHostOutcome Run(const std::string& options, const std::string& line, const std::string& input = "") const {
    // With an empty line no command is passed as an argument, and the commands come from input
    // instead, one to a line. The single quotes keep a line with spaces together as one argument.
    return RunUefiHostIn(
        scratch_, "--volume " + volume_.path().string() + " " + options + (line.empty() ? "" : " '" + line + "'"),
        input);
  }

  ScratchFolder volume_{"disk-volume"};
  ScratchFolder scratch_{"disk-run"};
};

TEST_F(DiskCommand, WhatIsNoDiskImageIsRefusedBeforeAnyImageRuns) {
  ScratchFolder files("disk-files");
  const fs::path odd = files.path() / "odd.img";
  // 1000 bytes is one block of 512 and 488 left over.
  std::ofstream(odd) << std::string(1000, '\0');
  const fs::path empty = files.path() / "empty.img";
  // The braces matter: with parentheses this would declare a stream named empty instead of
  // creating the file. Its size of 0 divides evenly by 512, so an empty file needs refusing in its
  // own right.
  std::ofstream{empty};
  const fs::path fifo = files.path() / "fifo";
  // Opening a FIFO can block while nobody holds its other end, so this case also shows that the
  // refusal comes without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path disk;
    std::string error;
  } cases[] = {
      {files.path(), "--disk " + files.path().string() + " is a folder: a disk image is a regular file"},
      {"/dev/null", "--disk /dev/null is not a regular file, as a disk image is"},
      {fifo, "--disk " + fifo.string() + " is not a regular file, as a disk image is"},
      {odd, "--disk " + odd.string() + " is 1000 bytes, not a whole number of 512-byte blocks"},
      {empty, "--disk " + empty.string() + " is 0 bytes, not a whole number of 512-byte blocks"},
      {files.path() / "missing.img",
       "--disk " + (files.path() / "missing.img").string() + ": cannot open it for writing: No such file or directory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.disk);
    const auto outcome = Run("--disk " + test.disk.string(), "diskprobe.efi list");
    EXPECT_EQ(outcome.exit, 2);
    EXPECT_EQ(outcome.out, "");
    // The whole of standard error is compared, so a second message, or anything from an image that
    // ran after all, fails the test.
    EXPECT_EQ(outcome.err, "uefi-host: " + test.error + "\n");
  }
}

TEST_F(DiskCommand, WritesReachTheFileAndTheNextLinesWorkerReadsThem) {
  TestDisk disk(kSmallDisk, kGptScript);
  const auto outcome =
      Run("--disk " + disk.path().string(), "", "diskprobe.efi write 4 1 persisted\ndiskprobe.efi read 4 1 1\n");
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  // The probe reads back 16 characters, which is the 9-letter word once and 7 letters of its
  // repeat. The file is then read directly at block 577 for 18 bytes, two whole repeats, so the
  // data is known to have left the worker.
  EXPECT_EQ(outcome.out, "WriteBlocks 0\r\nFlushBlocks 0\r\nReadBlocks 0\r\npersistedpersist\r\n");
  EXPECT_EQ(disk.read(577 * 512, 18), "persistedpersisted");
  EXPECT_EQ(disk.size(), kSmallDisk);

  const std::string before = disk.read(0, kSmallDisk);
  const auto refused = Run("--read-only --disk " + disk.path().string(), "diskprobe.efi write 4 1 refused");
  EXPECT_EQ(refused.exit, 0) << refused.err;
  // The refusal is EFI_WRITE_PROTECTED, code 8 with the error bit, handed back to the image as a
  // status. The image carries on to its flush and the run still exits 0; only the comparison with
  // the earlier bytes proves that nothing was written.
  EXPECT_EQ(refused.out, "WriteBlocks 80000008\r\nFlushBlocks 0\r\n");
  EXPECT_EQ(disk.read(0, kSmallDisk), before);
}

TEST_F(DiskCommand, WhatIsWrongWithATableIsSaidOncePerRun) {
  TestDisk disk(kSmallDisk, kGptScript);
  // Block 1 holds the primary GPT header, and byte 60 of it lies in the disk GUID. The signature
  // stays intact, so it is the CRC alone that gives the change away.
  disk.write(512 + 60, "?");
  const auto outcome = Run("--disk " + disk.path().string(), "", "diskprobe.efi read 4 0 1\nver\n");
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "uefi-host: the disk " + disk.path().string() +
                             ": the primary GPT header fails its CRC: the backup at LBA 0x7FF is used\n");
}

TEST_F(DiskCommand, ImageCodeCannotReachTheFileButThroughThePlatform) {
  // Where in the image the stop happens depends on how it was built, so the offset is matched as a
  // pattern.
  const std::string offset = "hostile\\.efi\\+0x[0-9A-F]+";
  // A stopped image leaves two lines: what stopped it, then the Aborted status its command ends
  // with. The writable mapping under --read-only is different: the image is not stopped but ends
  // with Access Denied, so that row has one line.
  const std::string aborted =
      std::string("uefi-host: hostile\\.efi: Aborted \\(") + EFI_BY_WIDTH("0x80000015", "0x8000000000000015") + "\\)\n";
  const struct {
    const char* misbehaviour;
    std::string options;
    std::string err;  // a pattern
  } cases[] = {
      {"truncate-disk", "",
       std::string("uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call ") +
           EFI_BY_WIDTH("ftruncate64", "ftruncate") + "\\) at " + offset + "\n" + aborted},
      {"grow-disk", "",
       "uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call pwrite64\\) at " + offset + "\n" + aborted},
      {"allocate-disk", "",
       "uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call fallocate\\) at " + offset + "\n" + aborted},
      {"write-disk", "",
       "uefi-host: hostile\\.efi stopped: SIGSYS \\(forbidden system call write\\) at " + offset + "\n" + aborted},
      // A mapping reaches no further than the file: past its end is no memory, and nothing grows.
      {"map-past-disk-end", "",
       "uefi-host: hostile\\.efi stopped: SIGBUS \\(bus error at 0x[0-9A-F]+\\) at " + offset + "\n" + aborted},
      {"map-disk-writable", "--read-only ",
       std::string("uefi-host: hostile\\.efi: Access Denied \\(") + EFI_BY_WIDTH("0x8000000F", "0x800000000000000F") +
           "\\)\n"},
  };
  TestDisk disk(kSmallDisk, kGptScript);
  // One disk serves every case, so its bytes are taken once, before the first, and compared after
  // each: a change is reported under the case that made it.
  const std::string before = disk.read(0, kSmallDisk);
  ScratchFolder outside("disk-outside");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.misbehaviour);
    // The probe's line follows in the same run, so its output shows that the host went on after
    // the image was stopped and that the disk can still be read.
    const auto outcome = Run(test.options + "--disk " + disk.path().string(), "",
                             std::string("hostile.efi ") + test.misbehaviour + " " + outside.path().string() +
                                 "\ndiskprobe.efi read 4 0 1\n");
    // regex_match has to cover the whole text, so an unexpected extra line fails too.
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(test.err))) << outcome.err;
    EXPECT_EQ(outcome.out, "ReadBlocks 0\r\n" + std::string(16, '.') + "\r\n") << "the next line runs";
    EXPECT_EQ(outcome.exit, 0);
    EXPECT_EQ(disk.size(), kSmallDisk);
    EXPECT_EQ(disk.read(0, kSmallDisk), before);
  }
}

}  // namespace
