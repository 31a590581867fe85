// An argument vector as an image receives it.
#ifndef HOST_SHELL_ARGUMENTS_H_
#define HOST_SHELL_ARGUMENTS_H_

#include <Uefi.h>

#include <optional>
#include <string>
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

// Host-owned NUL-terminated copies, one after another in one buffer, and the
// Argv array over them, ended by a null pointer, stable for the life of this object.
class ArgvStorage {
 public:
  explicit ArgvStorage(const ArgumentList& arguments);
  ArgvStorage(const ArgvStorage&) = delete;
  ArgvStorage& operator=(const ArgvStorage&) = delete;

  CHAR16** argv() { return null_ ? nullptr : pointers_.data(); }
  UINTN argc() const { return argc_; }

 private:
  std::u16string text_;
  std::vector<CHAR16*> pointers_;
  UINTN argc_;
  bool null_;
};

}  // namespace shell
}  // namespace host

#endif
