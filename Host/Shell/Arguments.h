// An argument vector as an image receives it.
#ifndef HOST_SHELL_ARGUMENTS_H_
#define HOST_SHELL_ARGUMENTS_H_

#include <Uefi.h>

#include "Shell/CommandLine.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What an image is given: the elements of Argv (each a string or a null
// pointer) and an Argc that may differ from their count, so that tests can
// give what no command line can express.
struct ArgumentList {
  std::vector<std::optional<std::u16string>> elements;
  UINTN argc = 0;
  bool nullArgv = false;  // Argv itself is a null pointer; elements are then ignored

  // The ordinary case: Argc is the number of strings.
  static ArgumentList of(std::vector<std::u16string> strings);
};

namespace shell {

// Host-owned NUL-terminated copies of the elements, one after another in one
// buffer, and the Argv array over them, ended by a null pointer. Both are
// vectors, whose buffers move with the object, so a moved storage's Argv
// stays valid; a copy has buffers of its own.
class ArgvStorage {
 public:
  explicit ArgvStorage(const ArgumentList& arguments);
  // A typed line of at least one word: element 0 as given (the resolved
  // path), then the line's words after its first.
  ArgvStorage(std::u16string_view first, const SplitLine& words);
  ArgvStorage(const ArgvStorage& other) : ArgvStorage(other, std::nullopt) {}
  ArgvStorage(ArgvStorage&&) = default;
  ArgvStorage& operator=(const ArgvStorage&) = delete;
  ArgvStorage& operator=(ArgvStorage&&) = default;

  // A copy whose element 0, when it is a string, is `first` instead.
  ArgvStorage withFirst(std::u16string_view first) const { return ArgvStorage(*this, first); }

  CHAR16** argv() { return null_ ? nullptr : pointers_.data(); }
  UINTN argc() const { return argc_; }
  bool nullArgv() const { return null_; }
  std::size_t count() const { return pointers_.size() - 1; }  // of the elements, whatever Argc says
  std::optional<std::u16string_view> element(std::size_t index) const {
    if (!pointers_[index]) return std::nullopt;
    return std::u16string_view(pointers_[index]);
  }

 private:
  ArgvStorage(const ArgvStorage& other, std::optional<std::u16string_view> first);

  std::vector<char16_t> text_;
  std::vector<CHAR16*> pointers_;
  UINTN argc_;
  bool null_;
};

}  // namespace shell
}  // namespace host

#endif
