// The shell's settable state that images and command lines read: environment
// variables, aliases and the current directory. Names are matched without
// regard to case, as the shell's commands are.
#ifndef HOST_SHELL_ENVIRONMENT_H_
#define HOST_SHELL_ENVIRONMENT_H_

#include <Uefi.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::shell {

struct Variable {
  std::u16string name;   // as first set
  std::u16string value;  // its data is what GetEnv hands out, stable until the variable changes
  bool isVolatile;
  bool readOnly;  // set by the shell alone, as lasterror
};

enum class SetResult { Set, Deleted, ReadOnly, Missing };

class Environment {
 public:
  Environment();

  const Variable* find(std::u16string_view name) const;
  // An empty value deletes the variable. Read-only ones change only through `setByShell`.
  SetResult set(std::u16string_view name, std::u16string_view value, bool isVolatile);
  void setByShell(std::u16string_view name, std::u16string value);
  std::vector<const Variable*> all() const;  // in name order

  // The last command's status, as %lasterror% shows it: 0x0, 0x8000000E, 0xE.
  void setLastError(UINT64 status);

  const Variable* findAlias(std::u16string_view alias) const;
  std::vector<const Variable*> allAliases() const;  // in name order
  SetResult setAlias(std::u16string_view alias, std::u16string_view command, bool isVolatile);

  // The current directory below the volume's root, '\'-separated, empty for the root.
  const std::u16string& currentDirectory() const { return currentDirectory_; }
  void setCurrentDirectory(std::u16string directory);
  // "FS0:\" and the current directory.
  const std::u16string& currentDirectoryPath() const { return currentDirectoryPath_; }
  // As Shell.GetCurDir gives it: "FS0:" at the root, "FS0:\dir" below it.
  const std::u16string& currentDirectoryMapped() const { return currentDirectoryMapped_; }

  // Where GetEnv(NULL) and GetAlias(NULL) build the list they hand out, kept until the next such call.
  std::u16string& listBuffer() { return listBuffer_; }

 private:
  static std::u16string key(std::u16string_view name);

  std::map<std::u16string, Variable> variables_;
  std::map<std::u16string, Variable> aliases_;
  std::u16string currentDirectory_;
  std::u16string currentDirectoryPath_;
  std::u16string currentDirectoryMapped_;
  std::u16string listBuffer_;
};

std::u16string lastErrorText(UINT64 status);

// Variables set over the environment for a while, as Execute's Environment
// argument asks for the nested shell: each is put back as it was when the
// overlay ends. Read-only ones are left alone.
class EnvironmentOverlay {
 public:
  EnvironmentOverlay(Environment& environment, std::span<const std::pair<std::u16string, std::u16string>> settings);
  ~EnvironmentOverlay();
  EnvironmentOverlay(const EnvironmentOverlay&) = delete;
  EnvironmentOverlay& operator=(const EnvironmentOverlay&) = delete;

 private:
  Environment& environment_;
  std::vector<std::pair<std::u16string, std::optional<Variable>>> before_;
};

}  // namespace host::shell

#endif
