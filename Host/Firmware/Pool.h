// Pool memory handed to image code, tracked so that tests can see leaks and
// so that FreePool can refuse what it never handed out.
#ifndef HOST_FIRMWARE_POOL_H_
#define HOST_FIRMWARE_POOL_H_

#include <Uefi.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace host::fw {

struct PoolAllocation {
  void* address;
  UINTN size;
  EFI_MEMORY_TYPE type;
};

class Pool {
 public:
  // With a limit, an allocation that would take the outstanding bytes past it fails.
  explicit Pool(std::optional<std::size_t> limit) : limit_(limit) {}

  EFI_STATUS allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
  EFI_STATUS free(VOID* buffer);

  std::vector<PoolAllocation> outstanding() const;  // in allocation order
  std::size_t outstandingBytes() const { return outstandingBytes_; }

 private:
  struct Block {
    std::unique_ptr<std::byte[]> memory;
    PoolAllocation info;
    std::uint64_t sequence;
  };

  std::optional<std::size_t> limit_;
  std::size_t outstandingBytes_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::map<const void*, Block> blocks_;
};

}  // namespace host::fw

#endif
