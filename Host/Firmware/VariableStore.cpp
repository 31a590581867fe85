/*
 * Holds UEFI variables in memory, keyed by vendor GUID and name, and applies the rules for
 * writing, listing and measuring them. A store starts empty or from saved text, and seeding then
 * puts the firmware's own variables on top; that order matters, because SetupMode is derived from
 * a PK already loaded. Later writes go through one entry point, which sends authenticated Secure
 * Boot keys down a branch of their own. Size limits are checked before a write lands, so a refused
 * one leaves the old value. Saving leaves out the read-only entries, which seeding makes again.
 */
#include "Firmware/VariableStore.h"

#include "Firmware/SecureBootKeys.h"
#include "Support/Describe.h"
#include "Support/TextEscape.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/DevicePath.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <cstring>

namespace host::fw {
namespace {

constexpr UINT32 kAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kDefined = 0xFF;
constexpr UINT32 kAuthenticated = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                  EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                  EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 kGlobal = EFI_VARIABLE_NON_VOLATILE | kAccess;
// As small as the NVRAM of a real machine, so that images meet its limits.
constexpr UINT64 kStorage = 256 * 1024;     // for each of non-volatile and volatile
constexpr UINT64 kMaxVariable = 32 * 1024;  // name and data
constexpr std::string_view kHeader = "# uefi-host variables: vendor GUID, attributes, name, data in hex\n";
constexpr char kDigits[] = "0123456789ABCDEF";

// Counts the name with its NUL, two bytes a character, and the data: Lang holding "eng" and a NUL
// takes (4 + 1) * 2 + 4 = 14 bytes. Both limits are measured this way, so names use up space too.
std::uint64_t sizeOf(const VariableName& name, const Variable& variable) {
  return (name.name.size() + 1) * sizeof(CHAR16) + variable.data.size();
}

// Attributes SetVariable and QueryVariableInfo refuse whatever the variable.
EFI_STATUS checkAttributes(UINT32 attributes) {
  // Undefined bits come first: 0x110 is an invalid parameter although it also has an
  // authentication bit. Attributes of 0 pass, since set() takes them as a delete, and so does the
  // append bit, which set() strips and space() refuses itself.
  if ((attributes & ~kDefined) != 0) return EFI_INVALID_PARAMETER;
  // No authentication service and no hardware error records on this platform.
  if ((attributes & (kAuthenticated | EFI_VARIABLE_HARDWARE_ERROR_RECORD)) != 0) return EFI_UNSUPPORTED;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

std::string guidString(const EFI_GUID& guid) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// from_chars stops without an error at the first character that is no digit, so the end is
// compared too: "7G" yields 7 but is refused. A value too large for Number fails through `error`,
// and a "0x" prefix is not taken.
template <class Number>
bool parseHex(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::optional<EFI_GUID> parseGuid(std::string_view text) {
  EFI_GUID guid{};
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  if (!parseHex(text.substr(0, 8), guid.Data1) || !parseHex(text.substr(9, 4), guid.Data2) ||
      !parseHex(text.substr(14, 4), guid.Data3)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    // Data4's first two bytes stand before the last dash and the other six after it: i = 1 reads
    // at 21, i = 2 at 24, i = 7 at 34.
    const std::size_t at = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
    if (!parseHex(text.substr(at, 2), guid.Data4[i])) return std::nullopt;
  }
  return guid;
}

std::optional<std::vector<std::byte>> parseData(std::string_view text) {
  // No data is refused rather than read as an empty variable, as a plain write of no data deletes
  // in set(). An odd count would leave half a byte: "0AFF" gives two bytes, "0AF" is refused.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> data(text.size() / 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t byte = 0;
    if (!parseHex(text.substr(2 * i, 2), byte)) return std::nullopt;
    data[i] = std::byte{byte};
  }
  return data;
}

// The signature types a machine in setup mode lists as supported: SHA-256, RSA-2048 and X.509.
constexpr EFI_GUID kSignatureTypes[] = {
    {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}},
    {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}},
    {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}},
};
constexpr UINT64 kOsIndicationsBootToFirmwareUi = 0x1;
constexpr UINT32 kBootOptionSupportKeyAndApp = 0x3;

// Copies the values as they lie in memory, in the host's byte order, so T has to be trivially
// copyable. The type argument sets the width: bytesOf<UINT16>({0}) is two bytes,
// bytesOf<UINT32>({0}) four.
template <class T>
std::vector<std::byte> bytesOf(std::initializer_list<T> values) {
  std::vector<std::byte> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// An EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, FilePathList.
std::vector<std::byte> loadOption(std::u16string_view description, std::span<const std::byte> path) {
  // Packed without padding, so it is built piece by piece: for "UEFI Shell", 4 bytes of
  // attributes, 2 of path length, 20 of text and 2 of NUL put the path at offset 28. The length
  // field has 16 bits, so the path must be shorter than 64 KiB.
  std::vector<std::byte> option = bytesOf<UINT32>({LOAD_OPTION_ACTIVE});
  const auto length = bytesOf<UINT16>({static_cast<UINT16>(path.size())});
  option.insert(option.end(), length.begin(), length.end());
  const auto text = std::as_bytes(std::span(description.data(), description.size()));
  option.insert(option.end(), text.begin(), text.end());
  option.insert(option.end(), 2, std::byte{0});
  option.insert(option.end(), path.begin(), path.end());
  return option;
}

// The console as a real machine's serial terminal names it:
// PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x0)/Uart(115200,8,N,1)/VenMsg(VT100).
std::vector<std::byte> consolePath() {
  std::vector<std::byte> path;
  // Appends one node: type, subtype, a 16-bit length with the low byte first, then the data. The
  // length counts the 4-byte header: 8 data bytes give 12, written 0C 00.
  const auto node = [&path](UINT8 type, UINT8 subType, std::vector<std::byte> data) {
    const std::size_t length = data.size() + 4;
    path.insert(path.end(), {std::byte{type}, std::byte{subType}, std::byte(length & 0xFF), std::byte(length >> 8)});
    path.insert(path.end(), data.begin(), data.end());
  };
  const auto concat = [](std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  node(ACPI_DEVICE_PATH, ACPI_DP, bytesOf<UINT32>({EFI_PCI_ROOT_BRIDGE_HID, 0}));
  // Function before device, the reverse of the text form Pci(0x1F,0x0).
  node(HARDWARE_DEVICE_PATH, HW_PCI_DP, bytesOf<UINT8>({0x0, 0x1F}));
  node(ACPI_DEVICE_PATH, ACPI_DP, bytesOf<UINT32>({0x050141D0, 0}));  // EISA PNP0501, a 16550 UART
  // Reserved, 115200 baud, 8 data bits, no parity (1), one stop bit (1).
  node(MESSAGING_DEVICE_PATH, 14,
       concat(concat(bytesOf<UINT32>({0}), bytesOf<UINT64>({115200})), bytesOf<UINT8>({8, 1, 1})));
  const EFI_GUID vt100 = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  node(MESSAGING_DEVICE_PATH, 10, bytesOf<EFI_GUID>({vt100}));
  node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
  return path;
}

}  // namespace

VariableStore::Key VariableStore::keyOf(const EFI_GUID& vendor, std::u16string_view name) {
  Key key;
  std::memcpy(key.first.data(), &vendor, sizeof vendor);
  key.second = name;
  return key;
}

// Stores without checking attributes, limits or readOnly and replaces an existing entry whole, so
// the checking is up to the callers. The key is made before the name is moved into the entry,
// where next() finds it to hand out.
void VariableStore::put(const EFI_GUID& vendor, std::u16string name, Variable variable) {
  auto key = keyOf(vendor, name);
  variables_.insert_or_assign(std::move(key), std::pair{VariableName{vendor, std::move(name)}, std::move(variable)});
}

// Adds the volatile read-only variables, then, if nonVolatile is set, the writable defaults. As
// put() replaces, passing true for a loaded store would reset its boot order, languages and
// consoles to these defaults.
void VariableStore::seed(std::span<const std::byte> shellPath, bool nonVolatile) {
  const EFI_GUID global = gEfiGlobalVariableGuid;
  const auto ascii = [](std::string_view text) {
    std::vector<std::byte> bytes(text.size() + 1);
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
  };
  put(global, u"PlatformLangCodes", {kAccess, ascii("en"), true});
  put(global, u"LangCodes", {kAccess, ascii("eng"), true});
  put(global, u"BootCurrent", {kAccess, bytesOf<UINT16>({0}), true});
  // A machine in setup mode with Secure Boot off: no PK, KEK, db or dbx.
  put(global, u"SecureBoot", {kAccess, bytesOf<UINT8>({0}), true});
  // Setup mode lasts until a PK is enrolled, which a carried store may hold.
  put(global, u"SetupMode", {kAccess, bytesOf<UINT8>({find(global, u"PK") ? UINT8{0} : UINT8{1}}), true});
  put(global, u"AuditMode", {kAccess, bytesOf<UINT8>({0}), true});
  put(global, u"DeployedMode", {kAccess, bytesOf<UINT8>({0}), true});
  put(global, u"SignatureSupport",
      {kAccess, bytesOf<EFI_GUID>({kSignatureTypes[0], kSignatureTypes[1], kSignatureTypes[2]}), true});
  put(global, u"OsIndicationsSupported", {kAccess, bytesOf<UINT64>({kOsIndicationsBootToFirmwareUi}), true});
  put(global, u"BootOptionSupport", {kAccess, bytesOf<UINT32>({kBootOptionSupportKeyAndApp}), true});
  for (const char16_t* device : {u"ConInDev", u"ConOutDev", u"ErrOutDev"}) {
    put(global, device, {kAccess, consolePath(), true});
  }
  if (!nonVolatile) return;
  put(global, u"Timeout", {kGlobal, bytesOf<UINT16>({0})});
  for (const char16_t* console : {u"ConIn", u"ConOut", u"ErrOut"}) put(global, console, {kGlobal, consolePath()});
  put(global, u"PlatformLang", {kGlobal, ascii("en")});
  put(global, u"Lang", {kGlobal, ascii("eng")});
  put(global, u"BootOrder", {kGlobal, bytesOf<UINT16>({0})});
  put(global, u"Boot0000", {kGlobal, loadOption(u"UEFI Shell", shellPath)});
}

// Reads what serialize() writes into a store of its own and stops at the first bad line, so the
// caller gets either the whole store or an error naming the line. Blank and comment lines are
// counted too, so that the number matches an editor's.
std::expected<VariableStore, std::string> VariableStore::parse(std::string_view text) {
  VariableStore store;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);  // a file last saved on another system
    if (line.empty() || line.front() == '#') continue;
    std::string_view fields[4];
    std::string_view rest = line;
    std::size_t count = 0;
    // Fields end at a single space, so a name must have its own spaces escaped, and two in a row
    // make an empty field that fails below. A fifth field leaves `rest` non-empty, which the next
    // check catches.
    for (; count < 4 && !rest.empty(); ++count) {
      const std::size_t space = std::min(rest.find(' '), rest.size());
      fields[count] = rest.substr(0, space);
      rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    const auto vendor = count == 4 && rest.empty() ? parseGuid(fields[0]) : std::nullopt;
    UINT32 attributes = 0;
    auto name = vendor ? unescapeText(fields[2]) : std::nullopt;
    if (name && name->empty()) name.reset();
    const auto data = name ? parseData(fields[3]) : std::nullopt;
    const bool parsed = data && parseHex(fields[1], attributes);
    // An enrolled secure boot key keeps the time-based attribute it was written with.
    const bool key = parsed && isSecureBootKey(*vendor, *name) &&
                     attributes == (kGlobal | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS);
    // checkAttributes would refuse the time-based bit, so a key is excused from it. The append bit
    // is an instruction to a write, not part of a stored variable.
    if (!parsed || (!key && checkAttributes(attributes) != EFI_SUCCESS) || (attributes & kAccess) == 0 ||
        (attributes & EFI_VARIABLE_APPEND_WRITE) != 0) {
      return std::unexpected("line " + std::to_string(number) +
                             " is not GUID ATTRIBUTES NAME DATA with hex attributes and data");
    }
    if (key && !isSignatureLists(std::as_bytes(std::span(*data)), isPlatformKey(*vendor, *name))) {
      return std::unexpected("line " + std::to_string(number) + " holds a secure boot key that is no signature list");
    }
    const Variable variable{attributes, *data};
    if (sizeOf(VariableName{*vendor, *name}, variable) > kMaxVariable) {
      return std::unexpected("line " + std::to_string(number) + " holds a variable larger than " +
                             std::to_string(kMaxVariable) + " bytes");
    }
    store.put(*vendor, *name, variable);
    // Measured after the put, so that a line repeating an earlier variable counts once. Only the
    // class just added to can have grown.
    if (store.used((attributes & EFI_VARIABLE_NON_VOLATILE) != 0) > kStorage) {
      return std::unexpected("line " + std::to_string(number) + " takes the store past its " +
                             std::to_string(kStorage) + " bytes");
    }
  }
  return store;
}

std::string VariableStore::serialize(Which which) const {
  std::string text(kHeader);
  for (const auto& [key, entry] : variables_) {
    const auto& [name, variable] = entry;
    if (variable.readOnly) continue;
    if (which == Which::NonVolatile && !(variable.attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
    // The first two characters of hex() are dropped because parseHex() reads bare digits when the
    // line is loaded again.
    text += guidString(name.vendor) + " " + hex(variable.attributes).substr(2) + " " + escapeText(name.name) + " ";
    for (const std::byte byte : variable.data) {
      text += kDigits[std::to_integer<unsigned>(byte) >> 4];
      text += kDigits[std::to_integer<unsigned>(byte) & 0xF];
    }
    text += "\n";
  }
  return text;
}

const Variable* VariableStore::find(const EFI_GUID& vendor, std::u16string_view name) const {
  const auto found = variables_.find(keyOf(vendor, name));
  return found == variables_.end() || !visible(found->second.second) ? nullptr : &found->second.second;
}

// Gives the entry after the named one, or the first for an empty name, when vendor is not used. A
// null pointer marks the end, while a name that is not there is an error, so deleting a variable
// and then asking for the one after it fails.
std::expected<const VariableName*, EFI_STATUS> VariableStore::next(const EFI_GUID& vendor,
                                                                   std::u16string_view name) const {
  auto at = variables_.begin();
  if (!name.empty()) {
    at = variables_.find(keyOf(vendor, name));
    if (at == variables_.end() || !visible(at->second.second)) return std::unexpected(EFI_INVALID_PARAMETER);
    ++at;
  }
  while (at != variables_.end() && !visible(at->second.second)) ++at;
  return at == variables_.end() ? nullptr : &at->second.first;
}

// Counts read-only entries too, so what seed() adds takes up volatile space: SecureBoot alone is
// 11 * 2 + 1 = 23 bytes.
std::uint64_t VariableStore::used(bool nonVolatile) const {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : variables_) {
    if (((entry.second.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == nonVolatile)
      total += sizeOf(entry.first, entry.second);
  }
  return total;
}

// A store without the variable, such as one not seeded yet, counts as in setup mode.
bool VariableStore::inSetupMode() const {
  const Variable* mode = find(gEfiGlobalVariableGuid, u"SetupMode");
  return !mode || mode->data.empty() || mode->data[0] != std::byte{0};
}

EFI_STATUS VariableStore::setKey(const EFI_GUID& vendor, std::u16string_view name, UINT32 attributes,
                                 std::span<const std::byte> data) {
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 kept = attributes & ~EFI_VARIABLE_APPEND_WRITE;
  // Apart from the append bit, the attributes must be exactly 0x27: non-volatile, boot and runtime
  // access, and time-based authentication. parse() asks the same of a key.
  if (kept != (kGlobal | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)) return EFI_INVALID_PARAMETER;
  // In user mode the write would have to be signed by the PK or a KEK, and nothing here verifies signatures.
  if (!inSetupMode()) return EFI_UNSUPPORTED;
  const auto payload = authenticatedPayload(data);
  if (!payload) return payload.error();
  const bool platformKey = isPlatformKey(vendor, name);
  if (!payload->empty() && !isSignatureLists(*payload, platformKey && !append)) return EFI_INVALID_PARAMETER;
  const auto found = variables_.find(keyOf(vendor, name));
  const bool exists = found != variables_.end();
  // An empty payload deletes the key, but appending one succeeds and changes nothing.
  if (payload->empty()) {
    if (append) return EFI_SUCCESS;
    if (!exists) return EFI_NOT_FOUND;
    variables_.erase(found);
    return EFI_SUCCESS;
  }
  // A PK has one signature: none is appended to it.
  if (platformKey && append) return EFI_INVALID_PARAMETER;
  Variable variable{kept, {}};
  if (append && exists) variable.data = found->second.second.data;
  variable.data.insert(variable.data.end(), payload->begin(), payload->end());
  const VariableName named{vendor, std::u16string(name)};
  const std::uint64_t size = sizeOf(named, variable);
  if (size > kMaxVariable) return EFI_OUT_OF_RESOURCES;
  const std::uint64_t replaced = exists ? sizeOf(found->second.first, found->second.second) : 0;
  if (used(true) - replaced + size > kStorage) return EFI_OUT_OF_RESOURCES;
  put(vendor, std::u16string(name), std::move(variable));
  // Enrolling the PK ends setup mode; SecureBoot stays 0, as on a machine whose setup turned enforcement off.
  if (platformKey) put(gEfiGlobalVariableGuid, u"SetupMode", {kAccess, bytesOf<UINT8>({0}), true});
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::set(const EFI_GUID& vendor, std::u16string_view name, UINT32 attributes,
                              std::span<const std::byte> data) {
  if (name.empty()) return EFI_INVALID_PARAMETER;
  // Must come before checkAttributes, which refuses authenticated writes as unsupported.
  if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) && isSecureBootKey(vendor, name)) {
    return setKey(vendor, name, attributes, data);
  }
  if (const EFI_STATUS refused = checkAttributes(attributes); refused != EFI_SUCCESS) return refused;
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 kept = attributes & ~EFI_VARIABLE_APPEND_WRITE;
  auto found = variables_.find(keyOf(vendor, name));
  if (found != variables_.end() && !visible(found->second.second)) found = variables_.end();
  const bool exists = found != variables_.end();
  if (exists && found->second.second.readOnly) return EFI_WRITE_PROTECTED;
  // After checkAttributes, and leaving the append bit aside, only 0, a delete, and 0x7 get past
  // the first test: 0x3 lacks runtime access and 0x6 is volatile.
  if (atRuntime_) {
    constexpr UINT32 kWritableAtRuntime = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS;
    if (kept != 0 && (kept & kWritableAtRuntime) != kWritableAtRuntime) return EFI_INVALID_PARAMETER;
    // A volatile variable is read-only data once boot services are gone.
    if (exists && (found->second.second.attributes & EFI_VARIABLE_NON_VOLATILE) == 0) return EFI_WRITE_PROTECTED;
  }
  // Reached by a key written without the time-based attribute. Even a delete with attributes of 0
  // is refused, so a write changes a key only through setKey().
  if (isSecureBootKey(vendor, name)) return EFI_INVALID_PARAMETER;
  // A rewrite without access attributes, or with no data and no append, deletes.
  if ((kept & kAccess) == 0 || (data.empty() && !append)) {
    if (!exists) return EFI_NOT_FOUND;
    // Attributes of 0 delete whatever the variable was stored with; others must be the same as its
    // own: 0x7 with no data deletes a 0x7 variable, not a 0x3 one.
    if (kept != 0 && kept != found->second.second.attributes) return EFI_INVALID_PARAMETER;
    variables_.erase(found);
    return EFI_SUCCESS;
  }
  // Equal attributes also mean that the old copy belongs to the same storage class, which the sum
  // below relies on.
  if (exists && kept != found->second.second.attributes) return EFI_INVALID_PARAMETER;
  if (data.empty()) return EFI_SUCCESS;  // appending nothing changes nothing

  // The new value is built aside and stored only once both limits hold. Appending 2 bytes to a
  // 4-byte value checks the size of all 6.
  Variable variable{kept, {}};
  if (append && exists) variable.data = found->second.second.data;
  variable.data.insert(variable.data.end(), data.begin(), data.end());
  const VariableName named{vendor, std::u16string(name)};
  const std::uint64_t size = sizeOf(named, variable);
  if (size > kMaxVariable) return EFI_INVALID_PARAMETER;
  const bool nonVolatile = (kept & EFI_VARIABLE_NON_VOLATILE) != 0;
  const std::uint64_t replaced = exists ? sizeOf(found->second.first, found->second.second) : 0;
  // The old copy goes when the new one is stored, so its size is taken off first: 1000 bytes in
  // use, 300 of them replaced by 500, make 1200.
  if (used(nonVolatile) - replaced + size > kStorage) return EFI_OUT_OF_RESOURCES;
  put(vendor, std::u16string(name), std::move(variable));
  return EFI_SUCCESS;
}

std::expected<VariableSpace, EFI_STATUS> VariableStore::space(UINT32 attributes) const {
  if (const EFI_STATUS refused = checkAttributes(attributes); refused != EFI_SUCCESS) return std::unexpected(refused);
  if ((attributes & kAccess) == 0 || (attributes & EFI_VARIABLE_APPEND_WRITE)) {
    return std::unexpected(EFI_INVALID_PARAMETER);
  }
  if (atRuntime_ && (attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) return std::unexpected(EFI_INVALID_PARAMETER);
  const std::uint64_t inUse = used((attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  // With 1000 bytes in use, 262144 - 1000 = 261144 remain. Names count in these figures, so the
  // data that fits is less.
  return VariableSpace{kStorage, kStorage - inUse, kMaxVariable};
}

}  // namespace host::fw
