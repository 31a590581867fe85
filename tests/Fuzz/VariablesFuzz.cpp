// The text form of the variable store, as --variables reads it from a file:
// any input is refused in one line or read; what is read, written out and
// read again, writes out the same.
#include "Firmware/VariableStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto store = host::fw::VariableStore::parse(text);
  if (!store) {
    if (store.error().empty() || store.error().find('\n') != std::string::npos) fail("not one line", store.error());
    return 0;
  }
  const std::string written = store->serialize(host::fw::VariableStore::Which::All);
  const auto again = host::fw::VariableStore::parse(written);
  if (!again) fail("its own text is refused", again.error());
  if (again->serialize(host::fw::VariableStore::Which::All) != written) fail("the text changed on reading", written);
  return 0;
}
