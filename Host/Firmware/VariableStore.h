// The firmware's variables: an in-memory store with the checks UEFI 2.x puts
// on GetVariable, GetNextVariableName, SetVariable and QueryVariableInfo, and
// a plain text form that carries them from one command line or run to the next.
#ifndef HOST_FIRMWARE_VARIABLE_STORE_H_
#define HOST_FIRMWARE_VARIABLE_STORE_H_

#include <Uefi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fw {

struct Variable {
  UINT32 attributes;
  std::vector<std::byte> data;
  bool readOnly = false;  // set by the firmware, refused to images with EFI_WRITE_PROTECTED
};

struct VariableName {
  EFI_GUID vendor;
  std::u16string name;
};

struct VariableSpace {
  UINT64 maximumStorage;
  UINT64 remainingStorage;
  UINT64 maximumVariable;  // name (with its NUL) and data together
};

class VariableStore {
 public:
  // The variables of `text`, in serialize's form; the error names the line.
  static std::expected<VariableStore, std::string> parse(std::string_view text);

  // What a shell started on a real machine finds. Always the firmware's own,
  // read-only: PlatformLangCodes, LangCodes, BootCurrent; those of a machine
  // in setup mode with Secure Boot off (SecureBoot 0, SetupMode 1 until a PK is enrolled, AuditMode
  // and DeployedMode 0, SignatureSupport), OsIndicationsSupported (boot to
  // the firmware's UI), BootOptionSupport, and the console's device path as
  // ConInDev, ConOutDev and ErrOutDev. With `nonVolatile`, as on a machine
  // never configured: PlatformLang "en", Lang "eng", Timeout 0, ConIn, ConOut
  // and ErrOut, and BootOrder with Boot0000, which starts the shell at `shellPath`.
  void seed(std::span<const std::byte> shellPath, bool nonVolatile);

  enum class Which { NonVolatile, All };
  // One line per variable after a header line: vendor GUID, attributes in
  // hex, the name (code units outside '!'..'~' and '%' as %XXXX), the data in
  // hex, separated by single spaces. The firmware's read-only ones are left out.
  std::string serialize(Which which) const;

  const Variable* find(const EFI_GUID& vendor, std::u16string_view name) const;
  // The variable after (vendor, name), the first when name is empty; null
  // after the last. EFI_INVALID_PARAMETER when (vendor, name) is not a variable.
  std::expected<const VariableName*, EFI_STATUS> next(const EFI_GUID& vendor, std::u16string_view name) const;
  // SetVariable: creates, replaces, appends to or deletes (no data, or no
  // access attributes), with UEFI's checks of name, attributes and space.
  // The secure boot keys take only time-based authenticated writes
  // (SecureBootKeys.h), EFI_INVALID_PARAMETER otherwise: in setup mode
  // without their signatures checked, enrolling the PK ending it; in user
  // mode, and for any other variable, authenticated writes are
  // EFI_UNSUPPORTED, since nothing here verifies signatures.
  EFI_STATUS set(const EFI_GUID& vendor, std::u16string_view name, UINT32 attributes, std::span<const std::byte> data);
  std::expected<VariableSpace, EFI_STATUS> space(UINT32 attributes) const;

  // After ExitBootServices: only variables with EFI_VARIABLE_RUNTIME_ACCESS are
  // there, and only the non-volatile ones of those can be written.
  void exitBootServices() { atRuntime_ = true; }

 private:
  using Key = std::pair<std::array<std::uint8_t, 16>, std::u16string>;
  static Key keyOf(const EFI_GUID& vendor, std::u16string_view name);
  std::uint64_t used(bool nonVolatile) const;
  bool inSetupMode() const;
  EFI_STATUS setKey(const EFI_GUID& vendor, std::u16string_view name, UINT32 attributes,
                    std::span<const std::byte> data);
  void put(const EFI_GUID& vendor, std::u16string name, Variable variable);
  bool visible(const Variable& variable) const {
    return !atRuntime_ || (variable.attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
  }

  // The name kept beside the value, so that next() can hand out a pointer.
  std::map<Key, std::pair<VariableName, Variable>> variables_;
  bool atRuntime_ = false;
};

}  // namespace host::fw

#endif
