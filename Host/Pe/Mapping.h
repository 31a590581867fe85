// Sole owner of an anonymous memory mapping that holds a loaded image.
#ifndef HOST_PE_MAPPING_H_
#define HOST_PE_MAPPING_H_

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace host::pe {

class Mapping {
 public:
  // Read-write, zero-filled, at an address that is a multiple of `alignment`
  // (a power of two; the page size at least), with an inaccessible page after it.
  static std::expected<Mapping, std::string> create(std::size_t size, std::size_t alignment);

  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  std::span<std::byte> bytes() const { return {data_, size_}; }

  // Protections for [offset, offset + length), both page multiples.
  std::expected<void, std::string> protect(std::size_t offset, std::size_t length, int protection) const;

 private:
  Mapping(std::byte* data, std::size_t size) : data_(data), size_(size) {}
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;  // in pages, not counting the guard page after them
};

std::size_t pageSize();

}  // namespace host::pe

#endif
