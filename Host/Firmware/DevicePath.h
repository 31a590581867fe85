// Device paths as the firmware hands them to images, and as images hand them
// back: built node by node in memory the platform owns, read node by node
// from image memory with every length checked.
#ifndef HOST_FIRMWARE_DEVICE_PATH_H_
#define HOST_FIRMWARE_DEVICE_PATH_H_

#include <Protocol/DevicePath.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::fw {

// Where the volume's partition starts on its disk, in sectors (the 1 MiB
// partitioning tools leave), and the signature of that disk's MBR.
inline constexpr std::uint64_t kVolumePartitionStart = 0x800;
inline constexpr std::uint32_t kVolumeDiskSignature = 0x55F1C0DE;

class DevicePath {
 public:
  // The volume's disk as a real IA32 machine shows its first SATA disk:
  // PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0).
  static DevicePath volumeDisk() { return sataDisk(0); }
  // The disk on that controller's `port`: a --disk's, from port 1 on.
  static DevicePath sataDisk(UINT16 port);
  // Its first MBR partition, of `sectors`, which is the volume: the disk's path, then HD(1,MBR,...).
  static DevicePath volume(std::uint64_t sectors);
  // One file-path media node, e.g. "\recite.efi".
  static DevicePath file(std::u16string_view path);

  // A partition of this disk: its path, then HD(number,MBR|GPT,signature,start,size); the signature is
  // the disk's MBR signature (its first 4 bytes) or the GPT entry's unique GUID.
  DevicePath partition(UINT32 number, std::uint64_t start, std::uint64_t size, std::span<const std::byte, 16> signature,
                       bool gpt) const;

  // This path's nodes, then those of `more`.
  DevicePath then(const DevicePath& more) const;

  // The first node; the path ends with an end node and stays where it is
  // for this object's life.
  EFI_DEVICE_PATH_PROTOCOL* protocol() { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes_.data()); }
  std::span<const std::byte> bytes() const { return bytes_; }  // the end node included

 private:
  DevicePath();
  void append(UINT8 type, UINT8 subType, std::span<const std::byte> data);
  std::vector<std::byte> bytes_;
};

struct DevicePathNode {
  UINT8 type;
  UINT8 subType;
  std::span<const std::byte> data;  // after the 4-byte header
};

// The longest device path read from image memory.
inline constexpr std::size_t kMaxDevicePathSize = 64 * 1024;

// The nodes of the first instance, the end node left out. Refused: a null
// path, a node shorter than its header, a path longer than kMaxDevicePathSize.
std::expected<std::vector<DevicePathNode>, std::string> readDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path);

// A device path that ends in file-path nodes: the bytes before them, and the
// file path they spell together ("\efi" then "\x.efi" is "\efi\x.efi").
struct FileDevicePath {
  std::size_t deviceBytes;
  std::u16string file;
};
std::expected<FileDevicePath, std::string> splitFilePath(const EFI_DEVICE_PATH_PROTOCOL* path);

// The text form UEFI gives: "PciRoot(0x0)/Pci(0x1F,0x2)/.../\recite.efi"; a
// node of another kind is shown as Path(type,subtype,data in hex).
std::string devicePathText(std::span<const DevicePathNode> nodes);

}  // namespace host::fw

#endif
