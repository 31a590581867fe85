// The names the shell gives GUIDs (GetGuidName, GetGuidFromName): the
// protocols this platform knows, and whatever images register.
#ifndef HOST_SHELL_GUID_NAMES_H_
#define HOST_SHELL_GUID_NAMES_H_

#include <Uefi.h>

#include <list>
#include <string>
#include <string_view>

namespace host::shell {

class GuidNames {
 public:
  GuidNames();

  // The name's data stays valid for the life of the shell.
  const std::u16string* nameOf(const EFI_GUID& guid) const;
  const EFI_GUID* guidOf(std::u16string_view name) const;  // names are matched without regard to case
  // False when the GUID or the name is taken already.
  bool add(const EFI_GUID& guid, std::u16string_view name);

 private:
  struct Entry {
    EFI_GUID guid;
    std::u16string name;
  };
  std::list<Entry> entries_;  // a list, so that handed-out names never move
};

}  // namespace host::shell

#endif
