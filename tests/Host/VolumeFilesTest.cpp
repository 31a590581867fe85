// The volume's pieces under the file protocol: UEFI paths, the confined
// lookup, the C++ file layer the shell uses, and device paths.
#include "Common/ScratchFolder.h"
#include "Firmware/DevicePath.h"
#include "Support/Utf.h"
#include "Volume/Lookup.h"
#include "Volume/VolumeFiles.h"
#include "Volume/VolumePath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::volume::VolumePath;

// Each row resolves a UEFI path against a directory already walked to. A leading backslash drops
// that directory, "." and doubled separators add nothing, and ".." takes off one component.
TEST(VolumePath, JoinsLikeAFatDirectoryTree) {
  struct Case {
    VolumePath from;
    std::u16string path;
    std::optional<VolumePath> joined;  // none: EFI_NOT_FOUND
  };
  // From {a, b}, "..\c" loses b and gains c, which gives {a, c}. From {a}, "..\..\x" takes off a
  // and then finds nothing left to remove, so it fails instead of staying at the root as a POSIX
  // path would.
  const Case cases[] = {
      {{}, u"\\a\\b.txt", VolumePath{u"a", u"b.txt"}},
      {{u"a"}, u"b.txt", VolumePath{u"a", u"b.txt"}},
      {{u"a"}, u"\\b.txt", VolumePath{u"b.txt"}},
      {{u"a", u"b"}, u"..\\c", VolumePath{u"a", u"c"}},
      {{u"a"}, u".\\\\x\\.", VolumePath{u"a", u"x"}},
      {{u"a"}, u"", VolumePath{u"a"}},
      {{}, u"\\", VolumePath{}},
      {{}, u"..", std::nullopt},
      {{u"a"}, u"..\\..\\x", std::nullopt},
      {{}, u"\\a\\..\\..", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::toUtf8(c.path));
    const auto joined = host::volume::joinPath(c.from, c.path);
    // The result is tested before it is dereferenced or its error is read, as each of the two
    // exists only in its own case.
    if (c.joined) {
      ASSERT_TRUE(joined);
      EXPECT_EQ(*joined, *c.joined);
    } else {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), EFI_NOT_FOUND);
    }
  }
  // The empty list of components is the root and still prints as one backslash; otherwise a
  // backslash stands before each component and none after the last.
  EXPECT_EQ(host::volume::pathText({}), u"\\");
  EXPECT_EQ(host::volume::pathText({u"a", u"b"}), u"\\a\\b");
}

// A fresh tree for each test. The file "secret" lies beside the mounted root, not below it, so a
// lookup that climbed out would find a real file, and a refusal can't be mistaken for a missing
// target.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes root and Sub on the way to Deeper. The streams below create files but no folders, so
    // this has to come first; each stream is a temporary, closed and flushed at the end of its
    // statement.
    fs::create_directories(root() / "Sub" / "Deeper");
    std::ofstream(root() / "Sub" / "File.TXT") << "inside";
    std::ofstream(base_.path() / "secret") << "outside";
  }
  fs::path root() const { return base_.path() / "root"; }

  ScratchFolder base_{"volume-files"};
};

// The links are made on the host and then looked up through the volume. Where a link ends decides
// the answer, not whether ".." occurs in its target.
TEST_F(Folder, LinksAreFollowedOnlyWhileTheyStayInside) {
  struct Case {
    const char* link;
    const char* target;
    EFI_STATUS status;  // of looking up \<link>\..., or of the link itself
  };
  // Relative targets start at the link's own folder, here the root. "Sub/Deeper/../File.TXT" goes
  // up but ends on Sub/File.TXT, while "Sub/../../secret" goes down one and up two, and so leaves
  // the root. A loop is denied, but a target that doesn't exist is simply not found.
  const Case cases[] = {
      {"up-in", "Sub/Deeper/../File.TXT", EFI_SUCCESS},
      {"to-dir", "Sub", EFI_SUCCESS},
      {"chain", "up-in", EFI_SUCCESS},
      {"to-root", ".", EFI_SUCCESS},
      {"out", "../secret", EFI_ACCESS_DENIED},
      {"out-deep", "Sub/../../secret", EFI_ACCESS_DENIED},
      {"absolute", "/etc/passwd", EFI_ACCESS_DENIED},
      {"loop", "loop", EFI_ACCESS_DENIED},
      {"dangling", "nothing", EFI_NOT_FOUND},
  };
  // A symbolic link can be made without its target existing, which is what allows "loop" and
  // "dangling" here.
  for (const Case& c : cases) fs::create_symlink(c.target, root() / c.link);
  auto files = host::volume::VolumeFiles::mount(root(), false);
  ASSERT_TRUE(files) << files.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const auto name = *host::fromUtf8(c.link);
    const auto entry = host::volume::lookUp(files->root(), {name}, false);
    EXPECT_EQ(entry ? EFI_SUCCESS : entry.error(), c.status);
  }
  // Through a link to a directory, and upper case for lower.
  const auto file = files->open(u"\\TO-DIR\\file.txt", {});
  // The path of the open file names the place reached, not the way there: the link's name is
  // replaced by Sub, and the spelling is the one on disk.
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), (VolumePath{u"Sub", u"File.TXT"}));
  const auto root = host::volume::lookUp(files->root(), {u"to-root"}, false);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->path.empty()) << "a link to the root is the root";
}

// Files are reached by absolute and by relative path, without regard to case, and each handle is
// held to the rights it was opened with.
TEST_F(Folder, TheShellReadsAndWritesFilesByTheirUefiPath) {
  auto files = host::volume::VolumeFiles::mount(root(), false);
  ASSERT_TRUE(files) << files.error();
  // Sub and Deeper are matched though given in lower case, while the new file takes its spelling
  // from the request, as the path checked below shows.
  auto out = files->open(u"\\sub\\deeper\\Out.txt", {.write = true, .create = true});
  ASSERT_TRUE(out);
  const char text[] = "redirected";
  // The length comes from strlen, so the array's NUL isn't written: 10 bytes, not 11.
  const auto written = out->write(std::as_bytes(std::span(text, std::strlen(text))));
  EXPECT_EQ(written.status, EFI_SUCCESS);
  EXPECT_EQ(written.bytes, std::strlen(text));
  EXPECT_EQ(out->path(), (VolumePath{u"Sub", u"Deeper", u"Out.txt"}));

  // The third argument is the directory a relative path starts from. The writing handle is still
  // open, so its data must be visible before it closes.
  auto in = files->open(u"Out.txt", {}, {u"Sub", u"Deeper"});
  ASSERT_TRUE(in);
  std::vector<std::byte> buffer(64);
  const auto read = in->read(buffer);
  ASSERT_TRUE(read);
  // The buffer is larger than the file and holds no NUL after the text, so the string is built
  // from the count that was read.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), *read), "redirected");
  EXPECT_EQ(in->write(std::as_bytes(std::span(text, 1))).status, EFI_ACCESS_DENIED) << "opened for reading";

  // A second mount of the same folder. Its refusals come from the mount itself, as the first one
  // has just written there.
  auto readOnly = host::volume::VolumeFiles::mount(root(), true);
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(readOnly->open(u"\\new.txt", {.create = true}).error(), EFI_WRITE_PROTECTED);
  EXPECT_EQ(readOnly->open(u"\\Sub\\File.TXT", {.write = true}).error(), EFI_WRITE_PROTECTED);
  // Climbing above the root by ".." is not found, as in joinPath; access denied is kept for links
  // that lead out.
  EXPECT_EQ(files->open(u"\\..\\secret", {}).error(), EFI_NOT_FOUND);
  EXPECT_EQ(files->open(u"\\Sub\\File.TXT\\x", {}).error(), EFI_NOT_FOUND) << "a file is no directory";
  EXPECT_EQ(files->open(u"\\a/b", {.create = true}).error(), EFI_INVALID_PARAMETER) << "'/' is no FAT name";
}

// Hidden, system and archive have no place in a host folder: the volume keeps
// them itself, by the file's identity, so that they follow a rename and go with a removal.
TEST_F(Folder, TheAttributesAHostFolderCannotHoldAreKeptByTheVolume) {
  auto files = host::volume::VolumeFiles::mount(root(), false);
  ASSERT_TRUE(files) << files.error();
  // Opens the path anew at each call, so the answer comes from what the volume keeps, not from an
  // older handle. A failed open gives all bits set, which equals none of the expected values.
  const auto attributesOf = [&](std::u16string_view path) {
    auto file = files->open(path, {});
    return file ? file->details().value().attributes : ~0ull;
  };
  // Builds a change that sets the kept attributes and, if a name is given, renames in the same
  // call.
  const auto keeping = [](std::uint64_t attributes, std::optional<std::u16string> name = std::nullopt) {
    host::volume::FileChange change;
    change.name = std::move(name);
    change.kept = attributes;
    return change;
  };
  auto made = files->open(u"\\Sub\\New.txt", {.create = true, .kept = EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE});
  ASSERT_TRUE(made);
  EXPECT_EQ(attributesOf(u"\\sub\\new.txt"), EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE) << "as it was created";
  // The kept attributes are replaced, not added to: hidden and archive give way to system alone.
  ASSERT_TRUE(made->change(keeping(EFI_FILE_SYSTEM, u"Renamed.txt")));
  EXPECT_EQ(attributesOf(u"\\Sub\\Renamed.txt"), EFI_FILE_SYSTEM) << "changed, and kept across the rename";

  auto folder = files->open(u"\\Sub", {});
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->change(keeping(EFI_FILE_HIDDEN))) << "a handle opened for reading may change them";
  EXPECT_EQ(attributesOf(u"\\Sub"), EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN);
  // Compared as a whole below, so the order of the entries and any repeated one count too.
  std::vector<std::pair<std::u16string, std::uint64_t>> listed;
  // peekEntry doesn't move on by itself; without nextEntry the loop would see the same entry for
  // ever. An empty value marks the end of the folder.
  while (const auto entry = folder->peekEntry().value()) {
    listed.emplace_back(entry->name, entry->attributes);
    folder->nextEntry();
  }
  // The folder's own . and .. entries are its records, which hold neither folder's attributes.
  EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, std::uint64_t>>{{u".", EFI_FILE_DIRECTORY},
                                                                           {u"..", EFI_FILE_DIRECTORY},
                                                                           {u"Deeper", EFI_FILE_DIRECTORY},
                                                                           {u"File.TXT", 0},
                                                                           {u"Renamed.txt", EFI_FILE_SYSTEM}}));
  EXPECT_EQ(files->openRoot()->change(keeping(EFI_FILE_HIDDEN)).error(), EFI_ACCESS_DENIED)
      << "a FAT root has no entry to hold them";

  // Taken while the file still exists, because the check after the removal needs the identity that
  // the attributes were kept under.
  const auto identity = host::volume::identityOf(made->descriptor());
  ASSERT_TRUE(identity);
  EXPECT_EQ(made->remove(), EFI_SUCCESS);
  EXPECT_EQ(files->keptAttributes(*identity), 0u) << "a removed file leaves none on its inode for the next";
}

// The 0x1000 given to volume() comes back as the last number of the HD node, and the file's node
// follows as plain text.
TEST(DevicePath, TheVolumeAndAFileReadBackAsTheyWereBuilt) {
  auto path = host::fw::DevicePath::volume(0x1000).then(host::fw::DevicePath::file(u"\\efi\\x.efi"));
  const auto nodes = host::fw::readDevicePath(path.protocol());
  ASSERT_TRUE(nodes) << nodes.error();
  EXPECT_EQ(host::fw::devicePathText(*nodes),
            "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x55F1C0DE,0x800,0x1000)/\\efi\\x.efi");
  const auto split = host::fw::splitFilePath(path.protocol());
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(split->file, u"\\efi\\x.efi");
  // volume() alone closes with an end node of 4 bytes. In the joined path the file node stands in
  // its place, so the device part is that much shorter.
  EXPECT_EQ(split->deviceBytes, host::fw::DevicePath::volume(0x1000).bytes().size() - 4) << "the end node aside";

  // Two file nodes join into one path.
  auto two = host::fw::DevicePath::file(u"\\efi").then(host::fw::DevicePath::file(u"x.efi"));
  // The second name has no leading backslash, so the split has to put one between the two nodes.
  EXPECT_EQ(host::fw::splitFilePath(two.protocol())->file, u"\\efi\\x.efi");
}

// Each array breaks one rule, and the text of the error is checked so that a refusal for some
// other reason doesn't pass.
TEST(DevicePath, RefusesWhatCannotBeWalked) {
  // The length is two bytes, low one first. A node's header alone takes 4, so a length of 2 would
  // set the next step inside the same node.
  const std::vector<std::uint8_t> shortNode = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 2, 0};
  // Can be walked without trouble, but holds only the end node; the failure belongs to
  // splitFilePath.
  const std::vector<std::uint8_t> noFile = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  // Length 6 is the header and one UTF-16 unit, 'a'. The end node follows where it should, so only
  // the missing NUL is wrong.
  const std::vector<std::uint8_t> unterminated = {
      MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 6, 0, 'a', 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  // The node header is made of bytes alone, so the vector's data needs no further alignment. The
  // pointer borrows from the vector, which must outlive it.
  const auto at = [](const std::vector<std::uint8_t>& bytes) {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
  };
  EXPECT_NE(host::fw::readDevicePath(at(shortNode)).error().find("has length 2"), std::string::npos);
  EXPECT_FALSE(host::fw::readDevicePath(nullptr));
  EXPECT_NE(host::fw::splitFilePath(at(noFile)).error().find("does not end in a file path"), std::string::npos);
  EXPECT_NE(host::fw::splitFilePath(at(unterminated)).error().find("without its NUL"), std::string::npos);
}

}  // namespace
