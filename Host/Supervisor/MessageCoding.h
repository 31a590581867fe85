// The plain bytes the supervisor and its workers hand each other are built
// and read with these: 32- and 64-bit numbers and length-prefixed bytes, laid
// out alike whatever the width of either side. The reader checks every
// length against what is left, so bytes a worker made up are an error, never
// a read past their end.
#ifndef HOST_SUPERVISOR_MESSAGE_CODING_H_
#define HOST_SUPERVISOR_MESSAGE_CODING_H_

#include "Supervisor/Message.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::supervisor {

class Writer {
 public:
  // Room for `bytes` at once, so that a long command line is copied in only once.
  explicit Writer(std::size_t bytes = 0) { out_.reserve(bytes); }
  void word(std::uint32_t value) { append(&value, sizeof value); }
  void wide(std::uint64_t value) { append(&value, sizeof value); }
  void bytes(std::span<const std::byte> data) {
    word(static_cast<std::uint32_t>(data.size()));
    append(data.data(), data.size());
  }
  void text(std::string_view data) { bytes(std::as_bytes(std::span(data.data(), data.size()))); }
  // UTF-16 code units as they are, unpaired surrogates too.
  void units(std::u16string_view data) { bytes(std::as_bytes(std::span(data.data(), data.size()))); }
  std::vector<std::byte> take() { return std::move(out_); }

 private:
  void append(const void* data, std::size_t size) {
    const auto* start = static_cast<const std::byte*>(data);
    out_.insert(out_.end(), start, start + size);
  }
  std::vector<std::byte> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::byte> in) : in_(in) {}
  std::expected<std::uint32_t, std::string> word() {
    if (in_.size() < sizeof(std::uint32_t)) return std::unexpected("it ends inside a number");
    std::uint32_t value;
    std::memcpy(&value, in_.data(), sizeof value);
    in_ = in_.subspan(sizeof value);
    return value;
  }
  std::expected<std::uint64_t, std::string> wide() {
    if (in_.size() < sizeof(std::uint64_t)) return std::unexpected("it ends inside a number");
    std::uint64_t value;
    std::memcpy(&value, in_.data(), sizeof value);
    in_ = in_.subspan(sizeof value);
    return value;
  }
  std::expected<std::span<const std::byte>, std::string> bytes() {
    const auto size = word();
    if (!size) return std::unexpected(size.error());
    if (*size > in_.size()) return std::unexpected("a length of " + std::to_string(*size) + " runs past its end");
    const auto data = in_.first(*size);
    in_ = in_.subspan(*size);
    return data;
  }
  std::expected<std::string, std::string> text() {
    const auto data = bytes();
    if (!data) return std::unexpected(data.error());
    return std::string(reinterpret_cast<const char*>(data->data()), data->size());
  }
  std::expected<std::u16string, std::string> units() {
    const auto data = bytes();
    if (!data) return std::unexpected(data.error());
    if (data->size() % sizeof(char16_t) != 0) return std::unexpected("an odd length of UTF-16 text");
    std::u16string text(data->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data->data(), data->size());
    return text;
  }
  // At most as many as the bytes left could hold, each of at least `leastBytes`.
  std::expected<std::uint32_t, std::string> count(std::size_t leastBytes) {
    const auto value = word();
    if (!value) return std::unexpected(value.error());
    if (*value > in_.size() / leastBytes)
      return std::unexpected("a count of " + std::to_string(*value) + " runs past its end");
    return *value;
  }
  bool done() const { return in_.empty(); }
  std::span<const std::byte> rest() const { return in_; }

 private:
  std::span<const std::byte> in_;
};

inline std::expected<Carry, std::string> readCarry(Reader& reader) {
  auto variables = reader.text();
  if (!variables) return std::unexpected(variables.error());
  auto shell = reader.text();
  if (!shell) return std::unexpected(shell.error());
  return Carry{std::move(*variables), std::move(*shell)};
}

inline void writeCarry(Writer& writer, const Carry& carry) {
  writer.text(carry.variables);
  writer.text(carry.shell);
}

}  // namespace host::supervisor

#endif
