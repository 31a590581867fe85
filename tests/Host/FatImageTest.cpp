// The volume folder as FatImage lays it out, read by the tools people check
// FAT file systems with: fsck.fat finds nothing wrong, mtools lists the same
// tree and gives the same bytes, and what lies outside the folder never shows.
#include "Common/ScratchFolder.h"
#include "Firmware/FatImage.h"
#include "Volume/VolumeFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Its standard output and error together, and whether it exited 0.
std::pair<std::string, bool> RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"cannot run " + command, false};
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  return {out, pclose(pipe) == 0};
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// The image's first `bytes` in a sparse file of its whole size: the boot
// sectors, both FATs and the clusters a small tree uses.
void Dump(host::fw::FatImage& image, const std::filesystem::path& to, std::uint64_t bytes) {
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::byte> chunk(64 * 1024);
  for (std::uint64_t at = 0; at < std::min(bytes, image.size()); at += chunk.size()) {
    ASSERT_EQ(image.read(at, chunk), EFI_SUCCESS) << "at " << at;
    if (std::ranges::all_of(chunk, [](std::byte b) { return b == std::byte{0}; })) continue;
    ASSERT_EQ(pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)), static_cast<ssize_t>(chunk.size()));
  }
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(image.size())), 0);
  close(fd);
}

class FatImageTools : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"fsck.fat", "mdir", "mtype"}) {
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian packages dosfstools, mtools)";
    }
    const auto& root = volume_.path();
    Write(root / "Hello.txt", "Hello from the folder");
    Write(root / "EXACT.TXT", "an 8.3 name as it is");
    // Three names whose short forms meet: LONGNA~1 is taken by the first.
    Write(root / "LONGNA~1.TXT", "one");
    Write(root / "longname one.txt", "two");
    Write(root / "longname two.txt", "three");
    Write(root / "sub" / "deeper" / "big.bin", Pattern(300'000));
    Write(root / "sub" / "\xC3\xBCnicode name.text", "unicode");
    Write(root / "sub" / "empty", "");
    std::filesystem::create_directories(root / "empty folder");
    Write(outside_.path() / "secret.txt", "outside the volume");
    std::filesystem::create_symlink(outside_.path() / "secret.txt", root / "out.txt");
    std::filesystem::create_symlink(outside_.path(), root / "outdir");
    std::filesystem::create_symlink("../Hello.txt", root / "sub" / "in.txt");
    // A link to a folder that holds it: shown once, empty, not without end.
    std::filesystem::create_symlink("..", root / "sub" / "loop");
  }

  ScratchFolder volume_{"fat-volume"};
  ScratchFolder outside_{"fat-outside"};
  ScratchFolder work_{"fat-image"};
};

TEST_F(FatImageTools, FsckFindsNothingWrongAndMtoolsReadsTheFolder) {
  const auto files = host::volume::VolumeFiles::mount(volume_.path(), true);
  ASSERT_TRUE(files) << files.error();
  // The smallest volume, one sector a cluster, and one of 20 GiB, 32 sectors a cluster.
  for (const std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{20} << 30}) {
    SCOPED_TRACE(bytes);
    host::fw::FatImage image(*files, host::fw::FatImage::sectorsFor(bytes), 0x800, 0x1234ABCD);
    const auto path = work_.path() / "fat.img";
    Dump(image, path, 32 << 20);
    const auto [fsck, clean] = RunTool("fsck.fat -n -V " + path.string());
    EXPECT_TRUE(clean) << fsck;
    EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 ";
    const auto [listing, listed] = RunTool(mtools + "mdir -/ -b -i " + path.string() + " ::");
    ASSERT_TRUE(listed) << listing;
    for (const char* shown : {"::/Hello.txt", "::/EXACT.TXT", "::/LONGNA~1.TXT", "::/longname one.txt",
                              "::/longname two.txt", "::/sub/deeper/big.bin", "::/sub/\xC3\xBCnicode name.text",
                              "::/sub/empty", "::/sub/in.txt", "::/empty folder/"}) {
      EXPECT_NE(listing.find(std::string(shown) + "\n"), std::string::npos) << shown << " in\n" << listing;
    }
    for (const char* hidden : {"out.txt", "outdir", "secret"}) {
      EXPECT_EQ(listing.find(hidden), std::string::npos) << hidden << " in\n" << listing;
    }
    const struct {
      const char* name;
      std::string bytes;
    } reads[] = {
        {"::/Hello.txt", "Hello from the folder"},  {"::/LONGNA~1.TXT", "one"},
        {"::/longname two.txt", "three"},           {"::/sub/deeper/big.bin", Pattern(300'000)},
        {"::/sub/in.txt", "Hello from the folder"}, {"::/sub/empty", ""},
    };
    for (const auto& read : reads) {
      const auto [bytesRead, ok] = RunTool(mtools + "mtype -i " + path.string() + " '" + read.name + "'");
      EXPECT_TRUE(ok) << read.name << ": " << bytesRead.substr(0, 200);
      EXPECT_TRUE(bytesRead == read.bytes) << read.name << " reads " << bytesRead.size() << " bytes";
    }
  }
}

}  // namespace
