// dmpstore and setvar: the firmware's variables through GetNextVariableName,
// GetVariable and SetVariable, as an image reaches them. dmpstore -s writes,
// and -l reads, the file form the UEFI Shell defines for it: per variable
// NameSize, DataSize (UINT32 each), the name, the vendor GUID, the attributes
// (UINT32), the data, and a CRC-32 of all of that.
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"
#include "Shell/Wildcards.h"
#include "Support/Crc32.h"
#include "Support/Describe.h"

#include <Guid/GlobalVariable.h>

#include <cstdio>
#include <cstring>

namespace host::shell {
namespace {

struct FirmwareVariable {
  EFI_GUID vendor;
  std::u16string name;
  UINT32 attributes;
  std::vector<std::byte> data;
};

struct AttributeName {
  UINT32 bit;
  std::u16string_view name;
};
constexpr AttributeName kAttributeNames[] = {
    {EFI_VARIABLE_NON_VOLATILE, u"NV"},
    {EFI_VARIABLE_RUNTIME_ACCESS, u"RT"},
    {EFI_VARIABLE_BOOTSERVICE_ACCESS, u"BS"},
    {EFI_VARIABLE_HARDWARE_ERROR_RECORD, u"HR"},
    {EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, u"AW"},
    {EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, u"AT"},
};

std::u16string attributeText(UINT32 attributes) {
  std::u16string text;
  for (const auto& [bit, name] : kAttributeNames) {
    if (attributes & bit) text += (text.empty() ? u"" : u"+") + std::u16string(name);
  }
  return text;
}

std::u16string qualifiedName(const FirmwareVariable& variable) {
  return guidForm(variable.vendor) + u":" + variable.name;
}

EFI_RUNTIME_SERVICES* runtime(Shell& shell) { return shell.firmware().systemTable()->RuntimeServices; }

std::expected<FirmwareVariable, EFI_STATUS> readVariable(Shell& shell, const EFI_GUID& vendor, std::u16string name) {
  EFI_GUID guid = vendor;
  UINT32 attributes = 0;
  UINTN size = 0;
  EFI_STATUS status = runtime(shell)->GetVariable(name.data(), &guid, &attributes, &size, nullptr);
  std::vector<std::byte> data(size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    status = runtime(shell)->GetVariable(name.data(), &guid, &attributes, &size, data.data());
  }
  if (EFI_ERROR(status)) return std::unexpected(status);
  data.resize(size);
  return FirmwareVariable{vendor, std::move(name), attributes, std::move(data)};
}

// Every variable, in the order GetNextVariableName gives them.
std::expected<std::vector<FirmwareVariable>, EFI_STATUS> allVariables(Shell& shell) {
  std::vector<FirmwareVariable> all;
  std::vector<CHAR16> name(64, u'\0');
  EFI_GUID vendor{};
  for (;;) {
    UINTN size = name.size() * sizeof(CHAR16);
    EFI_STATUS status = runtime(shell)->GetNextVariableName(&size, name.data(), &vendor);
    if (status == EFI_BUFFER_TOO_SMALL) {
      name.resize(size / sizeof(CHAR16) + 1, u'\0');
      status = runtime(shell)->GetNextVariableName(&size, name.data(), &vendor);
    }
    if (status == EFI_NOT_FOUND) return all;
    if (EFI_ERROR(status)) return std::unexpected(status);
    auto variable = readVariable(shell, vendor, std::u16string(name.data()));
    if (!variable) return std::unexpected(variable.error());
    all.push_back(std::move(*variable));
  }
}

void putUint32(std::vector<std::byte>& out, UINT32 value) {
  const auto at = out.size();
  out.resize(at + 4);
  std::memcpy(out.data() + at, &value, 4);
}

std::vector<std::byte> savedForm(const std::vector<FirmwareVariable>& variables) {
  std::vector<std::byte> out;
  for (const auto& variable : variables) {
    const std::size_t start = out.size();
    const std::size_t nameBytes = (variable.name.size() + 1) * sizeof(CHAR16);
    putUint32(out, static_cast<UINT32>(nameBytes));
    putUint32(out, static_cast<UINT32>(variable.data.size()));
    const auto* name = reinterpret_cast<const std::byte*>(variable.name.c_str());
    out.insert(out.end(), name, name + nameBytes);
    const auto* vendor = reinterpret_cast<const std::byte*>(&variable.vendor);
    out.insert(out.end(), vendor, vendor + sizeof(EFI_GUID));
    putUint32(out, variable.attributes);
    out.insert(out.end(), variable.data.begin(), variable.data.end());
    putUint32(out, crc32(std::span(out).subspan(start)));
  }
  return out;
}

// The variables of a saved file; none when a record is cut short, its name has no NUL, or its CRC is wrong.
std::optional<std::vector<FirmwareVariable>> parseSaved(std::span<const std::byte> bytes) {
  std::vector<FirmwareVariable> variables;
  const auto uint32At = [&](std::size_t at) {
    UINT32 value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < 8) return std::nullopt;
    const std::size_t nameBytes = uint32At(at);
    const std::size_t dataBytes = uint32At(at + 4);
    const std::size_t whole = std::size_t{8} + sizeof(EFI_GUID) + 4 + 4;
    if (nameBytes < 2 || nameBytes % 2 != 0 || nameBytes > bytes.size() || dataBytes > bytes.size() ||
        bytes.size() - at < whole + nameBytes + dataBytes) {
      return std::nullopt;
    }
    const std::size_t end = at + 8 + nameBytes + sizeof(EFI_GUID) + 4 + dataBytes;
    if (crc32(bytes.subspan(at, end - at)) != uint32At(end)) return std::nullopt;
    std::u16string name(nameBytes / 2, u'\0');
    std::memcpy(name.data(), bytes.data() + at + 8, nameBytes);
    if (name.back() != u'\0') return std::nullopt;
    name.pop_back();
    FirmwareVariable variable{{}, std::move(name), uint32At(at + 8 + nameBytes + sizeof(EFI_GUID)), {}};
    std::memcpy(&variable.vendor, bytes.data() + at + 8 + nameBytes, sizeof(EFI_GUID));
    const auto data = bytes.subspan(end - dataBytes, dataBytes);
    variable.data.assign(data.begin(), data.end());
    variables.push_back(std::move(variable));
    at = end + 4;
  }
  return variables;
}

// "=0A0B", "=L\"text\"" or "=\"text\"": setvar's data; none when it is not one of them.
std::optional<std::vector<std::byte>> dataOf(std::u16string_view typed) {
  typed.remove_prefix(1);
  std::vector<std::byte> data;
  const bool wide = typed.starts_with(u"L\"") || typed.starts_with(u"l\"");
  if (wide) typed.remove_prefix(1);
  if (typed.size() >= 2 && typed.front() == u'"' && typed.back() == u'"') {
    for (const char16_t c : typed.substr(1, typed.size() - 2)) {
      data.push_back(static_cast<std::byte>(c & 0xFF));
      if (wide) data.push_back(static_cast<std::byte>(c >> 8));
    }
    return data;
  }
  if (wide || typed.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < typed.size(); i += 2) {
    unsigned value = 0;
    for (const char16_t c : typed.substr(i, 2)) {
      const char16_t folded = foldAscii(c);
      if (folded >= u'0' && folded <= u'9')
        value = value << 4 | (folded - u'0');
      else if (folded >= u'a' && folded <= u'f')
        value = value << 4 | (folded - u'a' + 10);
      else
        return std::nullopt;
    }
    data.push_back(static_cast<std::byte>(value));
  }
  return data;
}

}  // namespace

BuiltinResult dmpstoreCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-d", u"-all", u"-b", u"-guid:", u"-s:", u"-l:"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  if (parsed->operands.size() > 1) return fail(shell, u"dmpstore: Too many arguments.", kShellInvalidParameter);
  std::optional<EFI_GUID> vendor;
  if (const std::u16string* typed = parsed->value(u"-guid")) {
    vendor = parseGuid(*typed);
    if (!vendor) return invalidArgument(shell, u"dmpstore", *typed);
  }
  const std::u16string pattern = parsed->operands.empty() ? u"*" : parsed->operands.front();
  UINTN result = kShellSuccess;  // a variable that would not change makes the whole an access denied
  if (const std::u16string* file = parsed->value(u"-l")) {
    const auto path = shellComponents(shell, *file);
    const auto opened = path ? openOnVolume(shell, *path, OpenMode::Read) : std::unexpected(EFI_NOT_FOUND);
    const auto bytes = opened ? opened->readAll() : std::unexpected(opened.error());
    if (!bytes) return cannotOpen(shell, u"dmpstore", *file);
    const auto saved = parseSaved(*bytes);
    if (!saved) return fail(shell, u"dmpstore: Incorrect file format - '" + *file + u"'", kShellVolumeCorrupted);
    for (auto variable : *saved) {
      if (!matchesWildcard(pattern, variable.name) || (vendor && !sameGuid(*vendor, variable.vendor))) continue;
      const EFI_STATUS status = runtime(shell)->SetVariable(variable.name.data(), &variable.vendor, variable.attributes,
                                                            variable.data.size(), variable.data.data());
      shell.print(u"Load variable '" + qualifiedName(variable) + u"': " + statusWords(status) + u"\r\n");
      if (EFI_ERROR(status)) result = kShellAccessDenied;
    }
    return shellResult(result);
  }
  auto all = allVariables(shell);
  if (!all) return fail(shell, u"dmpstore: The variables cannot be read.", kShellDeviceError);
  std::erase_if(*all, [&](const FirmwareVariable& variable) {
    return !matchesWildcard(pattern, variable.name) || (vendor && !sameGuid(*vendor, variable.vendor));
  });
  if (all->empty()) return fail(shell, u"dmpstore: No matching variables found.", kShellNotFound);
  if (const std::u16string* file = parsed->value(u"-s")) {
    const auto path = shellComponents(shell, *file);
    auto opened = path ? openOnVolume(shell, *path, OpenMode::CreateFile) : std::unexpected(EFI_NOT_FOUND);
    const std::vector<std::byte> bytes = savedForm(*all);
    auto info = opened ? opened->info() : std::unexpected(opened.error());
    if (info && info->size != 0) {
      info->size = 0;
      if (EFI_ERROR(opened->setInfo(*info))) info = std::unexpected(EFI_ACCESS_DENIED);
    }
    if (!info || info->isFolder() || EFI_ERROR(opened->writeAll(bytes))) {
      return fail(shell, u"dmpstore: Cannot write file - '" + *file + u"'", kShellAccessDenied);
    }
    for (const auto& variable : *all) shell.print(u"Save variable '" + qualifiedName(variable) + u"'\r\n");
    return shellResult(kShellSuccess);
  }
  for (auto& variable : *all) {
    if (parsed->has(u"-d")) {
      const EFI_STATUS status = runtime(shell)->SetVariable(variable.name.data(), &variable.vendor, 0, 0, nullptr);
      shell.print(u"Delete variable '" + qualifiedName(variable) + u"': " + statusWords(status) + u"\r\n");
      if (EFI_ERROR(status)) result = kShellAccessDenied;
      continue;
    }
    char size[32];
    std::snprintf(size, sizeof size, "' DataSize = 0x%02zX\r\n", variable.data.size());
    shell.print(u"Variable " + attributeText(variable.attributes) + u" '" + qualifiedName(variable) + fromAscii(size) +
                hexDump(variable.data));
  }
  return shellResult(result);
}

BuiltinResult setvarCommand(Shell& shell, Words words) {
  constexpr std::u16string_view kOptions[] = {u"-guid:", u"-bs", u"-rt", u"-nv"};
  const auto parsed = parseOrFail(shell, words, kOptions);
  if (!parsed) return parsed.error();
  const auto& operands = parsed->operands;
  if (operands.empty()) return fail(shell, u"setvar: Too few arguments.", kShellInvalidParameter);
  if (operands.size() > 2 || operands[0].starts_with(u'=') ||
      (operands.size() == 2 && !operands[1].starts_with(u'='))) {
    return fail(shell, u"setvar: Too many arguments.", kShellInvalidParameter);
  }
  EFI_GUID vendor = gEfiGlobalVariableGuid;
  if (const std::u16string* typed = parsed->value(u"-guid")) {
    const auto guid = parseGuid(*typed);
    if (!guid) return invalidArgument(shell, u"setvar", *typed);
    vendor = *guid;
  }
  std::u16string name = operands[0];
  const auto existing = readVariable(shell, vendor, name);
  if (operands.size() == 1) {
    if (!existing) return fail(shell, u"setvar: Variable not found - '" + name + u"'", kShellNotFound);
    char size[32];
    std::snprintf(size, sizeof size, " - %04zX Bytes\r\n", existing->data.size());
    shell.print(guidForm(vendor) + u" - " + name + fromAscii(size) + hexDump(existing->data));
    return shellResult(kShellSuccess);
  }
  auto data = dataOf(operands[1]);
  if (!data) return invalidArgument(shell, u"setvar", operands[1]);
  UINT32 attributes = (parsed->has(u"-nv") ? EFI_VARIABLE_NON_VOLATILE : 0) |
                      (parsed->has(u"-bs") ? EFI_VARIABLE_BOOTSERVICE_ACCESS : 0) |
                      (parsed->has(u"-rt") ? EFI_VARIABLE_RUNTIME_ACCESS : 0);
  if (attributes == 0) attributes = existing ? existing->attributes : EFI_VARIABLE_BOOTSERVICE_ACCESS;
  const EFI_STATUS status = runtime(shell)->SetVariable(name.data(), &vendor, attributes, data->size(), data->data());
  if (EFI_ERROR(status)) {
    return fail(shell, u"setvar: Unable to set - '" + name + u"': " + statusWords(status), kShellAccessDenied);
  }
  return shellResult(kShellSuccess);
}

}  // namespace host::shell
