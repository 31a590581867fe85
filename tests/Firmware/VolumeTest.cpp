// The volume as images see it: what the shell hands a started image about
// itself and its volume, and EFI_FILE_PROTOCOL over the volume folder, run by
// test images that report every status and value on ConOut.
#include "Common/AppFixture.h"
#include "Common/ScratchFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::Options;
using apps::Writes;

namespace fs = std::filesystem;

// A folder holding secret.txt and the volume: the probes, Data\Hello.txt,
// Data\b.bin, and links inside and out.
class ProbeVolume {
 public:
  // Folders come first because Write does not create them; create_directories makes vol on the way
  // to Data. The filesystem calls here throw on failure, so a missing folder, link or probe ends
  // the test instead of showing up later as a puzzling status.
  ProbeVolume() {
    fs::create_directories(volume() / "Data");
    Write(base() / "secret.txt", "secret");
    Write(volume() / "Data" / "Hello.txt", "hello, volume");
    Write(volume() / "Data" / "b.bin", "");
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory: inside reaches vol/Data/Hello.txt, and outside climbs to secret.txt beside vol,
    // the same file that absolute names by its full path.
    fs::create_symlink("Data/Hello.txt", volume() / "inside");
    fs::create_symlink("../secret.txt", volume() / "outside");
    fs::create_symlink(base() / "secret.txt", volume() / "absolute");
    // The probes lie in the root of the volume because the command lines name them without a
    // folder. The tests type them in lower case, and fileprobe without its ending, so the lookup
    // is exercised too.
    for (const char* image : {"VolumeProbe.efi", "FileProbe.efi"}) {
      fs::copy_file(fs::path(EFI_TEST_IMAGES_DIR) / image, volume() / image);
    }
  }
  const fs::path& base() const { return base_.path(); }
  // One level below base(), so that secret.txt is a single ".." away from the root and anything
  // that slips out of the volume lands where the tests can look for it.
  fs::path volume() const { return base() / "vol"; }

  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next step runs. An existing file is truncated.
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
  // proves that the file is there.
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  ScratchFolder base_{"probe-volume"};
};

// Console writes of the lines, each with its CR LF, one part after another.
std::vector<std::u16string> Lines(std::initializer_list<std::span<const char* const>> parts) {
  std::vector<std::u16string> texts;
  for (const auto part : parts) {
    for (const char* line : part) {
      // Each char is widened on its own, with no UTF-8 decoding, so expected lines have to stay
      // ASCII.
      texts.emplace_back(std::u16string(line, line + std::char_traits<char>::length(line)) + u"\r\n");
    }
  }
  return texts;
}
std::vector<std::u16string> Lines(std::initializer_list<const char*> lines) {
  // The span points into the caller's list, which lives until the call returns; the other overload
  // copies every line into a string of its own, so nothing refers to the list afterwards.
  return Lines({std::span(lines.begin(), lines.size())});
}

// The platform gets only the folder's path, so the ProbeVolume has to outlive it: tests declare
// the volume first, which destroys it last. The result can be null and is checked before use.
std::unique_ptr<host::Platform> PlatformOn(const ProbeVolume& volume, bool readOnly = false) {
  host::PlatformOptions options = Options();
  options.volume = volume.volume();
  options.readOnlyVolume = readOnly;
  return MakePlatform(options);
}

TEST(Volume, AStartedImageKnowsItsFileItsVolumeAndItsCommandLine) {
  const ProbeVolume volume;
  auto platform = PlatformOn(volume);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"volumeprobe.efi a \"b c\"");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // Fatal on a mismatch, because the loop below indexes the first run.
  ASSERT_EQ(platform->imageRuns().size(), 1u);
  std::string imageSize = "ImageSize ";
  // Builds the size in hexadecimal without leading zeros, from the top four bits down. The shift
  // is signed so that the loop can end at -4.
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (platform->imageRuns()[0].imageSize >> shift) & 0xF;
    // The prefix is 10 characters long, so a longer string means a digit is already there and
    // zeros now count. 0x6000 skips four zeros, then appends 6, 0, 0 and 0; a size of 0 still
    // gives one digit, through shift == 0.
    if (digit != 0 || imageSize.size() > 10 || shift == 0) imageSize += "0123456789ABCDEF"[digit];
  }
  // The device path of the first partition of a SATA disk; the file path as typed.
  const char* device = "2/1/C 1/1/6 3/12/A 4/1/2A HD(1,1,1,800)";
  // Numbers are hexadecimal. The typed line is 23 characters, with its NUL 24 units or 48 bytes,
  // hence LoadOptions 30. The file path node is a 4-byte header and 17 units for \volumeprobe.efi
  // with its NUL, 38 bytes, hence 26. The c_str() temporaries live until the whole expression
  // ends, after Lines has copied them.
  EXPECT_EQ(Writes(*platform),
            Lines({"LoadedImage 0", "Revision 1000", "ImageBase holds the entry 1", imageSize.c_str(),
                   "ImageCodeType 1 ImageDataType 2", "Unload 0", "SystemTable is ours 1",
                   // 24 code units and the NUL: the whole line as typed, quotes and all.
                   "LoadOptions 30 volumeprobe.efi a \"b c\"", "FilePath 4/4/26 \\volumeprobe.efi 7F/FF/4",
                   "DeviceHandle DevicePath 0", (std::string("Device ") + device + " 7F/FF/4").c_str(),
                   "DeviceHandle SimpleFileSystem 0 Revision 10000", "LoadedImageDevicePath 0",
                   (std::string("Loaded ") + device + " 4/4/26 \\volumeprobe.efi 7F/FF/4").c_str()}));
  ExpectCleanRun(*platform);
}

// Lines both runs of FileProbe share: reading, listing and the ways out of the volume.
constexpr const char* kReadLines[] = {
    "OpenVolume 0",
    "Open \\DATA\\hello.TXT 0",
    "Read 0 D hello, volume",
    "Read at end 0 0 ",
    // EFI_FILE_INFO: 80 bytes and the name "Hello.txt" as stored, with its NUL.
    "Info 80000005 64 0 size D attr 0 name Hello.txt zone 0",
    "SetPosition end 0 GetPosition 0 D",
    "SetPosition past end 0 GetPosition 0 100",
    "Read past end 80000007 40 ",
};

// And after the listing: directory positions, names from a directory, and the ways out of the volume.
constexpr const char* kEscapeLines[] = {
    "SetPosition 1 80000003",
    "SetPosition 0 0",
    "Read again 0 .",
    "GetPosition 80000003",
    "Open Hello.txt 0",
    "Read relative 0 D hello, volume",
    "Open ..\\inside 0",
    "Read via .. 0 D hello, volume",
    "Open \\..\\secret.txt 8000000E",
    "Open \\Data\\..\\..\\secret.txt 8000000E",
    "Open \\outside 8000000F",
    "Open \\absolute 8000000F",
    "Open \\inside 0",
    "Read inside 0 D hello, volume",
};

TEST(Volume, FilesAreReadWrittenListedAndKeptInsideTheVolume) {
  const ProbeVolume volume;
  auto platform = PlatformOn(volume);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"fileprobe");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // The steps build on each other: 3 bytes and then 2 at the end give abcde, and SetInfo cuts that
  // to 2 bytes and renames the file. Info sizes are 80 bytes plus the name and its NUL:
  // Renamed.txt takes 80 + 24 = 104, or 68 in hexadecimal. The listing is in code unit order, so
  // b.bin follows Renamed.txt.
  const char* const changes[] = {
      "Write read handle 8000000F 0",  // EFI_ACCESS_DENIED: opened for reading
      "SetInfo read handle 8000000F",
      "Delete read handle 2",             // EFI_WARN_DELETE_FAILURE, and the handle is closed
      "Open \\Data\\Hello.txt 80000002",  // write without read is no open mode
      "Open \\Data\\New.txt 0",
      "Write 0 3",
      "SetPosition end 0 GetPosition 0 3",
      "Write at end 0 2",
      "SetPosition start 0 GetPosition 0 0",
      "Flush 0",
      "Open \\data\\new.TXT 0",
      "Read 0 5 abcde",
      "Info 80000005 60 0 size 5 attr 0 name New.txt zone 0",
      "SetInfo 0",
      "Info 80000005 68 0 size 2 attr 0 name Renamed.txt zone 0",
      "Time 7E8 2 1D C 22 38",
      "Open \\Data 0",
      "List no room 80000005 54",
      "Entry . attr 10 size 54",
      "Entry .. attr 10 size 56",
      "Entry Hello.txt attr 0 size 64",
      "Entry Renamed.txt attr 0 size 68",
      "Entry b.bin attr 0 size 5C",
      "List end 0 0",
  };
  // The label buffer needs C, 12 bytes: the five letters of PROBE and a NUL, two bytes each.
  const char* const tail[] = {
      "Open \\Made 0",
      "Info 80000005 5A 0 size 0 attr 10 name Made zone 0",
      "Open x.txt 0",
      "Delete x.txt 0",
      "Delete Made 0",
      "Open \\Bad?Name 80000002",
      "Open \\Made\\y.txt 8000000E",
      "Open bad attributes 80000002",
      "Delete root 2",
      "FileSystemInfo 0 ReadOnly 0 blocks 1 label ",
      "SetInfo VolumeLabel 0",
      "VolumeLabel no room 80000005 C",
      "VolumeLabel 0 PROBE",
      "GetInfo unknown 80000003",
  };
  // The parts form one sequence, so a write that is missing, extra or out of order fails the test.
  // kEscapeLines has to follow changes, since it goes on with the directory that changes opened
  // and listed.
  EXPECT_EQ(Writes(*platform), Lines({kReadLines, changes, kEscapeLines, tail}));

  // What the image did is in the folder, and nothing outside it changed.
  EXPECT_EQ(ProbeVolume::Read(volume.volume() / "Data" / "Renamed.txt"), "ab");
  // Gone because it was renamed, not copied.
  EXPECT_FALSE(fs::exists(volume.volume() / "Data" / "New.txt"));
  EXPECT_FALSE(fs::exists(volume.volume() / "Made"));
  EXPECT_TRUE(fs::exists(volume.volume() / "Data" / "Hello.txt")) << "a read handle deletes nothing";
  struct stat status_ {};
  // Fatal on failure, since the modification time is read from the result next. The value is the
  // same moment as the Time line above: 7E8 2 1D C 22 38 is 2024, 2, 29, 12, 34, 56.
  ASSERT_EQ(stat((volume.volume() / "Data" / "Renamed.txt").c_str(), &status_), 0);
  EXPECT_EQ(status_.st_mtime, 1709210096) << "2024-02-29 12:34:56 UTC";
  EXPECT_EQ(ProbeVolume::Read(volume.base() / "secret.txt"), "secret");
  // Exactly secret.txt and vol: a file created through a path out of the volume would be a third
  // entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(volume.base()), fs::directory_iterator()), 2);
  ExpectCleanRun(*platform);
}

TEST(Volume, AReadOnlyVolumeRefusesEveryChange) {
  const ProbeVolume volume;
  auto platform = PlatformOn(volume, true);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"fileprobe");
  ASSERT_TRUE(status) << status.error();
  // A dash stands where an earlier open was refused and the step has no handle to work on. Opening
  // Hello.txt for write without read stays 80000002 as on a writable volume, so the mode is judged
  // before the write protection.
  const char* const changes[] = {
      "Write read handle 80000008 0",  // EFI_WRITE_PROTECTED
      "SetInfo read handle 80000008",
      "Delete read handle 2",
      "Open \\Data\\Hello.txt 80000002",
      "Open \\Data\\New.txt 80000008",
      "Write -",
      "SetPosition end -",
      "Write at end -",
      "SetPosition start -",
      "Open \\data\\new.TXT 80000008",
      "Read -",
      "Info -",
      "Open \\Data 0",
      "List no room 80000005 54",
      "Entry . attr 10 size 54",
      "Entry .. attr 10 size 56",
      "Entry Hello.txt attr 0 size 64",
      "Entry b.bin attr 0 size 5C",
      "List end 0 0",
  };
  // Here the write protection wins over the name and the path: Bad?Name and \Made\y.txt give
  // 80000008 instead of 80000002 and 8000000E, while bad attributes are still reported first. The
  // label was never set, so it needs 2 bytes, its NUL alone.
  const char* const tail[] = {
      "Open \\Made 80000008",
      "Info -",
      "Open x.txt 80000008",
      "Delete x.txt -",
      "Delete Made -",
      "Open \\Bad?Name 80000008",
      "Open \\Made\\y.txt 80000008",
      "Open bad attributes 80000002",
      "Delete root 2",
      "FileSystemInfo 0 ReadOnly 1 blocks 1 label ",
      "SetInfo VolumeLabel 80000008",
      "VolumeLabel no room 80000005 2",
      "VolumeLabel 0 ",
      "GetInfo unknown 80000003",
  };
  EXPECT_EQ(Writes(*platform), Lines({kReadLines, changes, kEscapeLines, tail}));
  // Hello.txt and b.bin, as the constructor left them: no New.txt or Renamed.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(volume.volume() / "Data"), fs::directory_iterator()), 2);
  ExpectCleanRun(*platform);
}

// The corners of the file protocol on a volume with files no image may open
// as it asks, link chains at the limit and two files a rename could clobber.
TEST(Volume, TheFileProtocolsCornersKeepTheVolumeAsItIs) {
  const ProbeVolume volume;
  const fs::path root = volume.volume();
  // The two contents differ, so a refused rename that still replaced B.txt would show in the
  // comparisons at the end.
  ProbeVolume::Write(root / "A.txt", "aaa");
  ProbeVolume::Write(root / "B.txt", "bbb");
  ProbeVolume::Write(root / "RO.txt", "ro");
  // Replaces the whole mode, leaving no write bit for anyone. One open of the file is expected to
  // be refused and the next to read it.
  fs::permissions(root / "RO.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // file has to be refused without the run hanging.
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0666), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (root / "sock").string();
  // Strictly shorter, to leave room for a NUL: copy() adds none, and the terminator is the zero
  // left by the initialization of address.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // It is bind that creates the socket file at the path; nothing ever listens or connects.
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // c1 leads to Data/Hello.txt and each further one to the one before it.
  fs::create_symlink("Data/Hello.txt", root / "c1");
  // Opening cN follows N links: c8 passes through eight and still opens, c9 needs a ninth and is
  // refused with 8000000F.
  for (int link = 2; link <= 9; ++link) {
    fs::create_symlink("c" + std::to_string(link - 1), root / ("c" + std::to_string(link)));
  }

  auto platform = PlatformOn(volume);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"fileprobe edges");
  // Closed before the assertions, which may leave the test early.
  close(listener);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  // Only the backslash separates names, so Data/Hello.txt is not found, even though the host would
  // resolve it. Renaming onto b.TXT is refused like B.txt, because names match without regard to
  // case.
  EXPECT_EQ(Writes(*platform), Lines({
                                   "OpenVolume 0",
                                   "Open \\Data\\Hello.txt 0",
                                   "Open Hello.txt 0",
                                   "Read sibling 0 D hello, volume",
                                   "Open Hello.txt\\b.bin 8000000E",
                                   "Open \\Gone.txt 0",
                                   "Delete 0",
                                   "Close after Delete 80000002",  // Delete closed it
                                   "Open \\Gone.txt 8000000E",
                                   "Open \\A.txt 0",
                                   "Info 80000005 5C 0 size 3 attr 0 name A.txt zone 0",
                                   "SetInfo file to directory 8000000F",
                                   "SetInfo rename onto B.txt 8000000F",
                                   "SetInfo rename onto b.TXT 8000000F",
                                   "Open \\Data 0",
                                   "Info 80000005 5A 0 size 0 attr 10 name Data zone 0",
                                   "SetInfo directory to file 8000000F",
                                   "Open \\c8 0",
                                   "Read through 8 links 0 D hello, volume",
                                   "Open \\c9 8000000F",
                                   "Open Data/Hello.txt 8000000E",
                                   "Open ../secret.txt 8000000E",
                                   "Open Data/../../secret.txt 8000000E",
                                   "Open \\Data\\..\\../secret.txt 8000000E",
                                   "Open \\RO.txt 8000000F",  // also for a root user the host would let write
                                   "Open \\RO.txt 0",
                                   "Read read-only 0 2 ro",
                                   "Open \\fifo 8000000F",
                                   "Open \\fifo 8000000F",
                                   "Open \\sock 8000000F",
                               }));
  EXPECT_EQ(ProbeVolume::Read(root / "A.txt"), "aaa");
  EXPECT_EQ(ProbeVolume::Read(root / "B.txt"), "bbb");
  EXPECT_EQ(ProbeVolume::Read(root / "RO.txt"), "ro");
  // The setup never makes this file: the probe's first open creates it, and its Delete has to
  // remove it from the folder.
  EXPECT_FALSE(fs::exists(root / "Gone.txt"));
  EXPECT_TRUE(fs::is_directory(root / "Data"));
  EXPECT_EQ(ProbeVolume::Read(volume.base() / "secret.txt"), "secret");
  ExpectCleanRun(*platform);
}

}  // namespace
