/*
 * Builds device paths as packed bytes and turns packed bytes back into nodes, text and file names.
 * When building, a path starts as a lone end node and append slips each new node in just before
 * it, so the bytes stay terminated after every step. When reading, readDevicePath checks lengths
 * and yields views into the caller's memory; splitFilePath runs it itself, while devicePathText
 * takes nodes already read, so that memory must outlive them.
 */
#include "Firmware/DevicePath.h"

#include "Support/Describe.h"
#include "Support/Utf.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace host::fw {
namespace {

constexpr std::size_t kHeader = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The bytes of a node struct after its header, ready for append, which writes a header of its own.
// The result views `node`, so the node must outlive it.
template <class Node>
std::span<const std::byte> dataOf(const Node& node) {
  return std::as_bytes(std::span(&node, 1)).subspan(kHeader);
}

// Copies the data in behind a zeroed header, since nodes in a packed path may be unaligned for T.
// Short data leaves the remaining fields zero and long data is cut at the end of T.
template <class T>
T readNode(std::span<const std::byte> data) {
  T value{};
  std::memcpy(reinterpret_cast<std::byte*>(&value) + kHeader, data.data(), std::min(data.size(), sizeof(T) - kHeader));
  return value;
}

// A node gets its named form only if type, subtype and exact size all match; anything else falls
// through to the hex form, so no field is read from a node of the wrong length.
std::string nodeText(const DevicePathNode& node) {
  const auto is = [&](UINT8 type, UINT8 subType, std::size_t size) {
    return node.type == type && node.subType == subType && node.data.size() + kHeader == size;
  };
  if (is(ACPI_DEVICE_PATH, ACPI_DP, sizeof(ACPI_HID_DEVICE_PATH))) {
    const auto acpi = readNode<ACPI_HID_DEVICE_PATH>(node.data);
    if (acpi.HID == EFI_PCI_ROOT_BRIDGE_HID) return "PciRoot(" + hex(acpi.UID) + ")";
    return "Acpi(" + hex(acpi.HID) + "," + hex(acpi.UID) + ")";
  }
  if (is(HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH))) {
    const auto pci = readNode<PCI_DEVICE_PATH>(node.data);
    return "Pci(" + hex(pci.Device) + "," + hex(pci.Function) + ")";
  }
  if (is(MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof(SATA_DEVICE_PATH))) {
    const auto sata = readNode<SATA_DEVICE_PATH>(node.data);
    return "Sata(" + hex(sata.HBAPortNumber) + "," + hex(sata.PortMultiplierPortNumber) + "," + hex(sata.Lun) + ")";
  }
  // A signature type other than MBR or GUID leaves this block without returning and is shown as
  // Path(...).
  if (is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, sizeof(HARDDRIVE_DEVICE_PATH))) {
    const auto disk = readNode<HARDDRIVE_DEVICE_PATH>(node.data);
    const auto hd = [&](std::string_view kind, const std::string& signature) {
      return "HD(" + std::to_string(disk.PartitionNumber) + "," + std::string(kind) + "," + signature + "," +
             hex(disk.PartitionStart) + "," + hex(disk.PartitionSize) + ")";
    };
    if (disk.SignatureType == SIGNATURE_TYPE_MBR) {
      std::uint32_t signature;
      std::memcpy(&signature, disk.Signature, sizeof signature);
      return hd("MBR", hex(signature));
    }
    if (disk.SignatureType == SIGNATURE_TYPE_GUID) {
      EFI_GUID guid;
      std::memcpy(&guid, disk.Signature, sizeof guid);
      std::string text = guidText(guid);  // without the braces, as the text form writes a GUID
      if (text.starts_with('{') && text.ends_with('}')) text = text.substr(1, text.size() - 2);
      return hd("GPT", text);
    }
  }
  // File-path nodes vary in length, so no size is checked. An odd last byte is dropped, and the
  // name stops at its first NUL or, lacking one, at the end of the data.
  if (node.type == MEDIA_DEVICE_PATH && node.subType == MEDIA_FILEPATH_DP) {
    std::u16string name(node.data.size() / 2, u'\0');
    std::memcpy(name.data(), node.data.data(), name.size() * 2);
    if (const auto nul = name.find(u'\0'); nul != name.npos) name.resize(nul);
    return toUtf8(name);
  }
  std::string text = "Path(" + std::to_string(node.type) + "," + std::to_string(node.subType) + ",";
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const std::byte byte : node.data) {
    text += kDigits[std::to_integer<unsigned>(byte) >> 4];
    text += kDigits[std::to_integer<unsigned>(byte) & 0xF];
  }
  return text + ")";
}

// A zeroed node with its length split low byte first: 42 bytes gives 0x2A, 0x00.
template <class Node>
Node header(UINT8 type, UINT8 subType) {
  Node node{};
  node.Header = {type, subType, {static_cast<UINT8>(sizeof(Node)), static_cast<UINT8>(sizeof(Node) >> 8)}};
  return node;
}

}  // namespace

DevicePath::DevicePath() {
  const EFI_DEVICE_PATH_PROTOCOL end{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {kHeader, 0}};
  const auto bytes = std::as_bytes(std::span(&end, 1));
  bytes_.assign(bytes.begin(), bytes.end());
}

void DevicePath::append(UINT8 type, UINT8 subType, std::span<const std::byte> data) {
  const std::size_t length = kHeader + data.size();
  const std::byte head[kHeader] = {std::byte{type}, std::byte{subType}, std::byte(length & 0xFF),
                                   std::byte(length >> 8)};
  // The end node is the last kHeader bytes, so this is where the new node belongs. The inner
  // insert may reallocate, so the data is placed from the iterator it returns, just past the new
  // header.
  const auto at = bytes_.end() - kHeader;  // before the end node
  bytes_.insert(bytes_.insert(at, std::begin(head), std::end(head)) + kHeader, data.begin(), data.end());
}

DevicePath DevicePath::sataDisk(UINT16 port) {
  DevicePath path;
  auto root = header<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP);
  root.HID = EFI_PCI_ROOT_BRIDGE_HID;
  path.append(ACPI_DEVICE_PATH, ACPI_DP, dataOf(root));
  auto pci = header<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP);
  pci.Device = 0x1F;
  pci.Function = 0x2;
  path.append(HARDWARE_DEVICE_PATH, HW_PCI_DP, dataOf(pci));
  auto sata = header<SATA_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  sata.HBAPortNumber = port;
  sata.PortMultiplierPortNumber = 0xFFFF;  // attached directly, no port multiplier
  path.append(MESSAGING_DEVICE_PATH, MSG_SATA_DP, dataOf(sata));
  return path;
}

// The 4-byte disk signature fills the front of the 16-byte field and the rest stays zero; nodeText
// reads back the same four bytes for an MBR partition.
DevicePath DevicePath::volume(std::uint64_t sectors) {
  std::array<std::byte, 16> signature{};
  std::memcpy(signature.data(), &kVolumeDiskSignature, sizeof kVolumeDiskSignature);
  return volumeDisk().partition(1, kVolumePartitionStart, sectors, signature, false);
}

DevicePath DevicePath::partition(UINT32 number, std::uint64_t start, std::uint64_t size,
                                 std::span<const std::byte, 16> signature, bool gpt) const {
  // Works on a copy, so the disk's own path is unchanged and can be the base for further
  // partitions.
  DevicePath path = *this;
  auto disk = header<HARDDRIVE_DEVICE_PATH>(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  disk.PartitionNumber = number;
  disk.PartitionStart = start;
  disk.PartitionSize = size;
  std::memcpy(disk.Signature, signature.data(), signature.size());
  disk.MBRType = gpt ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT;
  disk.SignatureType = gpt ? SIGNATURE_TYPE_GUID : SIGNATURE_TYPE_MBR;
  path.append(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, dataOf(disk));
  return path;
}

DevicePath DevicePath::file(std::u16string_view name) {
  DevicePath path;
  // One unit more than the name, zeroed, supplies the NUL that splitFilePath insists on: "\a.efi"
  // is 6 units, so 14 data bytes and a node of 18.
  std::vector<std::byte> data((name.size() + 1) * 2);
  std::memcpy(data.data(), name.data(), name.size() * 2);
  path.append(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, data);
  return path;
}

DevicePath DevicePath::then(const DevicePath& more) const {
  DevicePath joined = *this;
  // Drops this path's end node, which would otherwise stop a reader before `more`; the end node of
  // `more` closes the joined path.
  joined.bytes_.resize(joined.bytes_.size() - kHeader);
  joined.bytes_.insert(joined.bytes_.end(), more.bytes_.begin(), more.bytes_.end());
  return joined;
}

std::expected<std::vector<DevicePathNode>, std::string> readDevicePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (!path) return std::unexpected("no device path");
  const auto* at = reinterpret_cast<const std::byte*>(path);
  std::vector<DevicePathNode> nodes;
  for (std::size_t offset = 0;;) {
    // offset never exceeds the limit, because each length is checked against what remains before
    // it is added, so this subtraction cannot wrap.
    if (kMaxDevicePathSize - offset < kHeader) {
      return std::unexpected("device path runs past " + std::to_string(kMaxDevicePathSize) + " bytes");
    }
    EFI_DEVICE_PATH_PROTOCOL node;
    std::memcpy(&node, at + offset, kHeader);
    const std::size_t length = node.Length[0] | (node.Length[1] << 8);
    // A length below the header size would make the data size wrap, and a length of zero would
    // keep the loop on the same node.
    if (length < kHeader) {
      return std::unexpected("device path node at byte " + std::to_string(offset) + " has length " +
                             std::to_string(length));
    }
    // Any end subtype stops here, so an end-of-instance node also finishes the list. A path that
    // is only an end node gives an empty list.
    if (node.Type == END_DEVICE_PATH_TYPE) return nodes;
    if (length > kMaxDevicePathSize - offset) {
      return std::unexpected("device path runs past " + std::to_string(kMaxDevicePathSize) + " bytes");
    }
    nodes.push_back({node.Type, node.SubType, std::span(at + offset + kHeader, length - kHeader)});
    offset += length;
  }
}

std::expected<FileDevicePath, std::string> splitFilePath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const auto nodes = readDevicePath(path);
  if (!nodes) return std::unexpected(nodes.error());
  // Walks back from the end over the trailing run of file-path nodes; a file-path node followed by
  // another kind stays in the device part.
  std::size_t first = nodes->size();
  while (first > 0 && (*nodes)[first - 1].type == MEDIA_DEVICE_PATH &&
         (*nodes)[first - 1].subType == MEDIA_FILEPATH_DP) {
    --first;
  }
  if (first == nodes->size()) return std::unexpected("device path does not end in a file path");
  FileDevicePath split{0, {}};
  // Header plus data is each node's full length, so the sum is the offset of the first trailing
  // file node: PciRoot (12), Pci (6) and Sata (10) give 28.
  for (std::size_t i = 0; i < first; ++i) split.deviceBytes += kHeader + (*nodes)[i].data.size();
  for (std::size_t i = first; i < nodes->size(); ++i) {
    const auto data = (*nodes)[i].data;
    std::u16string part(data.size() / 2, u'\0');
    std::memcpy(part.data(), data.data(), part.size() * 2);
    const auto nul = part.find(u'\0');
    if (nul == part.npos) return std::unexpected("file path node without its NUL");
    part.resize(nul);
    // Nodes join with one separator between them, as a path's parts do.
    if (!split.file.empty() && !split.file.ends_with(u'\\') && !part.starts_with(u'\\')) split.file += u'\\';
    split.file += part;
  }
  return split;
}

std::string devicePathText(std::span<const DevicePathNode> nodes) {
  std::string text;
  for (const auto& node : nodes) {
    if (!text.empty()) text += "/";
    text += nodeText(node);
  }
  return text;
}

}  // namespace host::fw
