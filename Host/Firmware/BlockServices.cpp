// EFI_BLOCK_IO_PROTOCOL and EFI_DISK_IO_PROTOCOL, as UEFI 2.x defines them,
// over the firmware's block devices (BlockDevices.h), each call traced with
// its arguments. Every LBA, offset, size and buffer comes from image code:
// each is checked against the device before a byte moves.
#include "Active.h"
#include "Firmware/BlockDevices.h"
#include "Firmware/Firmware.h"
#include "Firmware/ServiceTable.h"
#include "Firmware/Services.h"
#include "Firmware/TracedCall.h"

#include <cstdint>

namespace host::fw {
namespace {

// Declared ahead because the tables below name these functions, while their definitions need the
// call records made from those tables.
EFI_STATUS EFIAPI blockReset(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extendedVerification);
EFI_STATUS EFIAPI readBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, VOID* buffer);
EFI_STATUS EFIAPI writeBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, VOID* buffer);
EFI_STATUS EFIAPI flushBlocks(EFI_BLOCK_IO_PROTOCOL* self);
EFI_STATUS EFIAPI readDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN bufferSize, VOID* buffer);
EFI_STATUS EFIAPI writeDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN bufferSize, VOID* buffer);

// Fields shared by the rows of both tables. In a row the fields stand in the order of the
// service's parameters, which is also the order in which each function hands its arguments to its
// call record.
constexpr TraceField kThis{"This", show::pointer};
constexpr TraceField kMediaId{"MediaId", show::decimal};
constexpr TraceField kBufferSize{"BufferSize", show::decimal};
// Only the address is traced, not the bytes behind it, so a null or wild buffer can be recorded
// before it is checked.
constexpr TraceField kBuffer{"Buffer", show::pointer};

using BlockIo = EFI_BLOCK_IO_PROTOCOL;
// clang-format off
constexpr auto kBlockIoServices = serviceTable<BlockIo>("BlockIo", {
    {HOST_SERVICE(BlockIo, Reset, blockReset), {kThis, {"ExtendedVerification", show::decimal}}},
    {HOST_SERVICE(BlockIo, ReadBlocks, readBlocks), {kThis, kMediaId, {"Lba", show::decimal}, kBufferSize, kBuffer}},
    {HOST_SERVICE(BlockIo, WriteBlocks, writeBlocks), {kThis, kMediaId, {"Lba", show::decimal}, kBufferSize, kBuffer},
     {},
     "the volume's disk is a snapshot of the folder, and a --read-only --disk is read only: EFI_WRITE_PROTECTED"},
    {HOST_SERVICE(BlockIo, FlushBlocks, flushBlocks), {kThis}},
});
// clang-format on
static_assert(coversSlots(kBlockIoServices.rows, offsetof(BlockIo, Reset),
                          offsetof(BlockIo, FlushBlocks) + sizeof(void*)),
              "every EFI_BLOCK_IO_PROTOCOL member is listed once, in table order");

using DiskIo = EFI_DISK_IO_PROTOCOL;
// clang-format off
constexpr auto kDiskIoServices = serviceTable<DiskIo>("DiskIo", {
    {HOST_SERVICE(DiskIo, ReadDisk, readDisk), {kThis, kMediaId, {"Offset", show::hex}, kBufferSize, kBuffer}},
    {HOST_SERVICE(DiskIo, WriteDisk, writeDisk), {kThis, kMediaId, {"Offset", show::hex}, kBufferSize, kBuffer},
     {},
     "the volume's disk is a snapshot of the folder, and a --read-only --disk is read only: EFI_WRITE_PROTECTED"},
});
// clang-format on
static_assert(coversSlots(kDiskIoServices.rows, offsetof(DiskIo, ReadDisk), sizeof(DiskIo)),
              "every EFI_DISK_IO_PROTOCOL member is listed once, in table order");

// The member name is turned into a row index while compiling, so the record in a function has to
// name the same member as the row that lists the function.
template <MemberName Member>
using BlockIoCall = TracedCall<kBlockIoServices, kBlockIoServices.index(Member.view())>;
template <MemberName Member>
using DiskIoCall = TracedCall<kDiskIoServices, kDiskIoServices.index(Member.view())>;

// Asked afresh on each call, since the protocol functions carry no context beyond the protocol
// pointer. It aborts when no platform is running.
BlockDevices& devices() { return activeFirmware().blockDevices(); }

// What ReadBlocks and WriteBlocks refuse before any block moves; EFI_SUCCESS: none of it.
EFI_STATUS checkBlocks(const BlockDevice& device, UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, const VOID* buffer,
                       bool write) {
  // Compared with the device's own copy, not with the EFI_BLOCK_IO_MEDIA that image code can write
  // to. It comes first, so a wrong id is reported even for an empty transfer.
  if (mediaId != device.mediaId) return EFI_MEDIA_CHANGED;
  // Stands before the size test, so even a write of zero bytes to a read-only media is refused.
  if (write && device.data->readOnly()) return EFI_WRITE_PROTECTED;
  // An empty transfer succeeds whatever its LBA and buffer. The callers test for size zero
  // themselves and return before they touch the media.
  if (bufferSize == 0) return EFI_SUCCESS;
  // Whole blocks only: 1024 bytes are two blocks, while 1000 bytes are refused.
  if (bufferSize % kBlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  if (!buffer) return EFI_INVALID_PARAMETER;
  // Subtracting from the block count, once the LBA is known to be below it, avoids a sum that
  // could wrap. With 100 blocks and LBA 98, 1024 bytes fit, as 2 is not above 2, but 1536 bytes
  // need 3 and are refused.
  if (lba >= device.blocks || bufferSize / kBlockSize > device.blocks - lba) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// The same for ReadDisk and WriteDisk, which take any offset, size and buffer inside the media.
EFI_STATUS checkBytes(const BlockDevice& device, UINT32 mediaId, UINT64 offset, UINTN bufferSize, const VOID* buffer,
                      bool write) {
  if (mediaId != device.mediaId) return EFI_MEDIA_CHANGED;
  if (write && device.data->readOnly()) return EFI_WRITE_PROTECTED;
  const std::uint64_t size = device.data->size();
  // Unlike the block check, the range is tested for empty transfers too. An offset equal to the
  // size passes with zero bytes and fails with one. Testing the offset first keeps the subtraction
  // from going below zero.
  if (offset > size || bufferSize > size - offset) return EFI_INVALID_PARAMETER;
  // Null is allowed only when there is nothing to transfer.
  if (bufferSize != 0 && !buffer) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// There is no hardware state to bring back, so the answer tells only whether the protocol belongs
// to a device. ExtendedVerification is traced and otherwise ignored.
EFI_STATUS EFIAPI blockReset(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extendedVerification) {
  const BlockIoCall<"Reset"> call(self, extendedVerification);
  return call.returns(devices().ofBlockIo(self) ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI readBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, VOID* buffer) {
  // The record is made before the first check, so refused calls are traced as well, and every exit
  // passes its status through it.
  const BlockIoCall<"ReadBlocks"> call(self, mediaId, lba, bufferSize, buffer);
  BlockDevice* device = devices().ofBlockIo(self);
  if (!device) return call.returns(EFI_INVALID_PARAMETER);
  // For an empty transfer the check gives EFI_SUCCESS, so the same return serves both a refusal
  // and a transfer with nothing to do.
  if (const EFI_STATUS refused = checkBlocks(*device, mediaId, lba, bufferSize, buffer, false);
      EFI_ERROR(refused) || bufferSize == 0) {
    return call.returns(refused);
  }
  // LBA 3 becomes byte 1536. The product cannot overflow, because the LBA was found to be below a
  // block count that is itself a byte size divided by 512.
  return call.returns(device->data->read(lba * kBlockSize, {static_cast<std::byte*>(buffer), bufferSize}));
}

EFI_STATUS EFIAPI writeBlocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN bufferSize,
                              VOID* buffer) {
  const BlockIoCall<"WriteBlocks"> call(self, mediaId, lba, bufferSize, buffer);
  BlockDevice* device = devices().ofBlockIo(self);
  if (!device) return call.returns(EFI_INVALID_PARAMETER);
  // The last argument marks this as a write, which is what brings in the read-only test.
  if (const EFI_STATUS refused = checkBlocks(*device, mediaId, lba, bufferSize, buffer, true);
      EFI_ERROR(refused) || bufferSize == 0) {
    return call.returns(refused);
  }
  return call.returns(device->data->write(lba * kBlockSize, {static_cast<const std::byte*>(buffer), bufferSize}));
}

EFI_STATUS EFIAPI flushBlocks(EFI_BLOCK_IO_PROTOCOL* self) {
  const BlockIoCall<"FlushBlocks"> call(self);
  BlockDevice* device = devices().ofBlockIo(self);
  if (!device) return call.returns(EFI_INVALID_PARAMETER);
  // A read-only media has taken no writes through this device, so the flush succeeds without
  // reaching it.
  return call.returns(device->data->readOnly() ? EFI_SUCCESS : device->data->flush());
}

EFI_STATUS EFIAPI readDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN bufferSize, VOID* buffer) {
  const DiskIoCall<"ReadDisk"> call(self, mediaId, offset, bufferSize, buffer);
  // Looked up by the Disk I/O member of the device. The address of its Block I/O protocol would
  // not be found here.
  BlockDevice* device = devices().ofDiskIo(self);
  if (!device) return call.returns(EFI_INVALID_PARAMETER);
  if (const EFI_STATUS refused = checkBytes(*device, mediaId, offset, bufferSize, buffer, false);
      EFI_ERROR(refused) || bufferSize == 0) {
    return call.returns(refused);
  }
  // The offset is already in bytes, so it goes to the media unscaled and need not fall on a block
  // boundary.
  return call.returns(device->data->read(offset, {static_cast<std::byte*>(buffer), bufferSize}));
}

EFI_STATUS EFIAPI writeDisk(EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN bufferSize, VOID* buffer) {
  const DiskIoCall<"WriteDisk"> call(self, mediaId, offset, bufferSize, buffer);
  BlockDevice* device = devices().ofDiskIo(self);
  if (!device) return call.returns(EFI_INVALID_PARAMETER);
  if (const EFI_STATUS refused = checkBytes(*device, mediaId, offset, bufferSize, buffer, true);
      EFI_ERROR(refused) || bufferSize == 0) {
    return call.returns(refused);
  }
  // The media gets the range as it was asked for, which may start or end in the middle of a block.
  return call.returns(device->data->write(offset, {static_cast<const std::byte*>(buffer), bufferSize}));
}

}  // namespace

// Sets the function members only. The revision, and for Block I/O the media pointer, are filled in
// by BlockDevices::add.
void bindBlockIo(EFI_BLOCK_IO_PROTOCOL& protocol) { bindTable<kBlockIoServices>(protocol); }
void bindDiskIo(EFI_DISK_IO_PROTOCOL& protocol) { bindTable<kDiskIoServices>(protocol); }
// The protocol's type picks the overload, and with it the rows that the given table is held
// against.
std::vector<SlotState> slotStates(const EFI_BLOCK_IO_PROTOCOL& protocol) {
  return slotStatesOf<kBlockIoServices>(protocol);
}
std::vector<SlotState> slotStates(const EFI_DISK_IO_PROTOCOL& protocol) {
  return slotStatesOf<kDiskIoServices>(protocol);
}
ServiceListing blockIoServiceListing() { return listingOf<kBlockIoServices>(); }
ServiceListing diskIoServiceListing() { return listingOf<kDiskIoServices>(); }

}  // namespace host::fw
