// bcfg boot dump|add|rm|mv: the boot options as Boot#### variables
// (EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, the device
// path, optional data) and their order as BootOrder, through GetVariable and
// SetVariable as an image reaches them.
#include "Firmware/DevicePath.h"
#include "Firmware/VolumeDevice.h"
#include "Shell/Builtin/Commands.h"
#include "Shell/Builtin/VolumeAccess.h"
#include "Shell/Shell.h"
#include "Shell/TypedNumber.h"

#include <Guid/GlobalVariable.h>

#include <cstdio>
#include <cstring>

namespace host::shell {
namespace {

constexpr UINT32 kLoadOptionActive = 0x00000001;
// UEFI accepts runtime access only together with boot service access, and SetVariable refuses to
// rewrite a variable with attributes other than the stored ones, so options and BootOrder share
// this one set.
constexpr UINT32 kBootVariable =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// 4 bytes and 2 bytes; the description starts right after them, at byte 6.
constexpr std::size_t kOptionHeader = 6;  // Attributes, FilePathListLength

// Four upper-case hex digits, as the UEFI variable names require: 10 gives Boot000A. The result is
// 8 characters and a NUL, well inside the buffer.
std::u16string optionName(UINT16 number) {
  char text[16];
  std::snprintf(text, sizeof text, "Boot%04X", number);
  return fromAscii(text);
}

EFI_RUNTIME_SERVICES* runtime(Shell& shell) { return shell.firmware().systemTable()->RuntimeServices; }

// Takes the name by value because GetVariable wants a mutable, NUL-terminated string. An absent
// variable and a failed read both come back as none, so callers can't tell them apart.
std::optional<std::vector<std::byte>> readGlobal(Shell& shell, std::u16string name) {
  UINT32 attributes = 0;
  UINTN size = 0;
  // A first call with size 0 and no buffer only asks for the length: EFI_BUFFER_TOO_SMALL means
  // that the variable exists and that size now holds what it needs.
  EFI_STATUS status = runtime(shell)->GetVariable(name.data(), &gEfiGlobalVariableGuid, &attributes, &size, nullptr);
  std::vector<std::byte> data(size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    status = runtime(shell)->GetVariable(name.data(), &gEfiGlobalVariableGuid, &attributes, &size, data.data());
  }
  if (EFI_ERROR(status)) return std::nullopt;
  // The second call sets size to the bytes it really wrote, so the vector is brought to that
  // length.
  data.resize(size);
  return data;
}

// Empty data deletes the variable, since SetVariable treats a size of 0 that way; remove relies on
// this. The const_cast is there because the service takes a plain pointer to its input.
EFI_STATUS writeGlobal(Shell& shell, std::u16string name, std::span<const std::byte> data) {
  return runtime(shell)->SetVariable(name.data(), &gEfiGlobalVariableGuid, kBootVariable, data.size(),
                                     const_cast<std::byte*>(data.data()));
}

// A missing BootOrder reads as an empty list. An odd last byte is dropped: 5 bytes give 2 numbers.
std::vector<UINT16> bootOrder(Shell& shell) {
  const auto data = readGlobal(shell, u"BootOrder").value_or(std::vector<std::byte>{});
  std::vector<UINT16> order(data.size() / 2);
  std::memcpy(order.data(), data.data(), order.size() * 2);
  return order;
}

// An empty order deletes BootOrder, which bootOrder then reads back as an empty list.
EFI_STATUS setBootOrder(Shell& shell, const std::vector<UINT16>& order) {
  return writeGlobal(shell, u"BootOrder", std::as_bytes(std::span(order)));
}

struct LoadOption {
  std::u16string description;
  std::string path;  // as text
  bool optionalData;
};

// Whether the nodes of `path`, each as long as its header says, reach an end node inside it: a
// variable is any image's to write, and a length that runs past it must not be followed.
bool endsWithin(std::span<const std::byte> path) {
  // The subtraction can't wrap, because at grows only by a length already checked to fit in what
  // is left. Fewer than 4 bytes left can't hold a node header, which ends the walk without an end
  // node.
  for (std::size_t at = 0; path.size() - at >= 4;) {
    const auto type = static_cast<UINT8>(path[at]);
    const auto subType = static_cast<UINT8>(path[at + 1]);
    // The length is stored low byte first and unaligned, so it is put together from bytes: 04 00
    // is 4, 2C 01 is 300.
    const std::size_t length = static_cast<std::size_t>(path[at + 2]) | static_cast<std::size_t>(path[at + 3]) << 8;
    // A length below 4 would not even cover the node's own header, and 0 would keep the loop on
    // the same node for ever.
    if (length < 4 || length > path.size() - at) return false;
    if (type == END_DEVICE_PATH_TYPE && subType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return true;
    at += length;
  }
  return false;
}

// Takes apart what loadOption builds, but checks each length before using it. For the description
// "A" and a 4-byte path, the description takes bytes 6 to 9, the path 10 to 13, and a 15th byte
// counts as optional data.
std::optional<LoadOption> parseOption(std::span<const std::byte> data) {
  // The shortest option that can be read is the header and the NUL of an empty description, 8
  // bytes.
  if (data.size() < kOptionHeader + 2) return std::nullopt;
  UINT16 pathLength;
  std::memcpy(&pathLength, data.data() + 4, 2);
  std::u16string description;
  std::size_t at = kOptionHeader;
  for (;; at += 2) {
    // A description without its NUL runs into this check and makes the whole option unreadable.
    if (at + 2 > data.size()) return std::nullopt;
    char16_t c;
    std::memcpy(&c, data.data() + at, 2);
    if (c == u'\0') break;
    description += c;
  }
  at += 2;
  // at is at most data.size() here, as the loop checked the NUL's two bytes, so the subtraction
  // can't wrap.
  if (data.size() - at < pathLength) return std::nullopt;
  const auto path = data.subspan(at, pathLength);
  // readDevicePath is handed a bare pointer and no length, so the end node has to be found inside
  // the option first. A path that fails this still gives an option, with "(unreadable)" as its
  // path text.
  const bool whole = endsWithin(path);
  const auto nodes = whole ? fw::readDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()))
                           : std::unexpected(std::string("no end node within the option"));
  return LoadOption{std::move(description), nodes ? fw::devicePathText(*nodes) : "(unreadable)",
                    data.size() > at + pathLength};
}

std::vector<std::byte> loadOption(std::u16string_view description, std::span<const std::byte> path) {
  std::vector<std::byte> data(kOptionHeader);
  const UINT32 attributes = kLoadOptionActive;
  const auto length = static_cast<UINT16>(path.size());
  std::memcpy(data.data(), &attributes, 4);
  std::memcpy(data.data() + 4, &length, 2);
  // A string_view need not end in a NUL; the copy does, and that NUL is written as the end of the
  // description.
  const std::u16string text(description);
  const auto* characters = reinterpret_cast<const std::byte*>(text.c_str());
  data.insert(data.end(), characters, characters + (text.size() + 1) * 2);
  data.insert(data.end(), path.begin(), path.end());
  return data;
}

// The number after "Option:" is the place in BootOrder, in hex, and not the number in the
// variable's name: an order of 0003, 0001 lists Boot0003 as option 00. An entry whose variable is
// missing or broken is reported and the listing goes on.
BuiltinResult dump(Shell& shell) {
  const auto order = bootOrder(shell);
  std::u16string text;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::u16string name = optionName(order[i]);
    const auto data = readGlobal(shell, name);
    const auto option = data ? parseOption(*data) : std::nullopt;
    char head[48];
    std::snprintf(head, sizeof head, "Option: %02zX. Variable: ", i);
    text += fromAscii(head) + name + u"\r\n";
    if (!option) {
      text += u"  (missing or unreadable)\r\n";
      continue;
    }
    text += u"  Desc    - " + option->description + u"\r\n  DevPath - " + fromAscii(option->path) +
            u"\r\n  Optional- " + (option->optionalData ? u"Y" : u"N") + u"\r\n";
  }
  shell.print(text);
  return shellResult(kShellSuccess);
}

// Only bounds the number to 16 bits; each caller compares it with the length of the order it has
// read.
std::optional<std::size_t> position(std::u16string_view typed) {
  const auto value = typedNumber(typed);
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

// Checks the position and the file before it writes anything, so a refused operand leaves the
// variables as they were.
BuiltinResult add(Shell& shell, Words operands) {
  if (operands.size() != 3) return fail(shell, u"bcfg: Too few arguments.", kShellInvalidParameter);
  const auto at = position(operands[0]);
  if (!at) return invalidArgument(shell, u"bcfg", operands[0]);
  const auto path = shellComponents(shell, operands[1]);
  const auto entry = path ? entryAt(shell, *path) : std::nullopt;
  if (!entry || entry->isFolder()) return cannotOpen(shell, u"bcfg", operands[1]);
  auto order = bootOrder(shell);
  UINT16 number = 0;
  // Takes the lowest number without a readable variable: with Boot0000 and Boot0002 present it is
  // 1. The test for 0xFFFF comes before the increment, which would otherwise wrap to 0 and search
  // for ever.
  while (readGlobal(shell, optionName(number))) {
    if (number == 0xFFFF) return fail(shell, u"bcfg: No boot option number is free.", kShellOutOfResources);
    ++number;
  }
  // The volume's own device path followed by a node for the file, so the option names the device
  // as well as the file on it.
  const auto devicePath = shell.firmware().volume()->devicePath().then(fw::DevicePath::file(volume::pathText(*path)));
  // The option is written before BootOrder, so that the order doesn't name a variable that is not
  // there yet.
  if (EFI_ERROR(writeGlobal(shell, optionName(number), loadOption(operands[2], devicePath.bytes())))) {
    return fail(shell, u"bcfg: Unable to write " + optionName(number) + u".", kShellAccessDenied);
  }
  // A position past the end appends: 9 in an order of 2 entries inserts at 2.
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(*at, order.size())), number);
  if (EFI_ERROR(setBootOrder(shell, order)))
    return fail(shell, u"bcfg: Unable to write BootOrder.", kShellAccessDenied);
  return shellResult(kShellSuccess);
}

BuiltinResult remove(Shell& shell, Words operands) {
  if (operands.size() != 1) return fail(shell, u"bcfg: Too few arguments.", kShellInvalidParameter);
  auto order = bootOrder(shell);
  const auto at = position(operands[0]);
  if (!at || *at >= order.size()) return invalidArgument(shell, u"bcfg", operands[0]);
  // Read before the erase, after which this place holds the next entry or none.
  const UINT16 number = order[*at];
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(*at));
  // The order goes first: if it can't be written, the option is still both listed and stored.
  if (EFI_ERROR(setBootOrder(shell, order)))
    return fail(shell, u"bcfg: Unable to write BootOrder.", kShellAccessDenied);
  (void)writeGlobal(shell, optionName(number), {});  // an option already gone is no fault
  return shellResult(kShellSuccess);
}

BuiltinResult move(Shell& shell, Words operands) {
  if (operands.size() != 2) return fail(shell, u"bcfg: Too few arguments.", kShellInvalidParameter);
  auto order = bootOrder(shell);
  const auto from = position(operands[0]);
  const auto to = position(operands[1]);
  if (!from || *from >= order.size()) return invalidArgument(shell, u"bcfg", operands[0]);
  if (!to || *to >= order.size()) return invalidArgument(shell, u"bcfg", operands[1]);
  const UINT16 number = order[*from];
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(*from));
  // The target counts places in the order after the removal: moving 0 to 2 in 1, 2, 3, 4 leaves 2,
  // 3, 4 and then gives 2, 3, 1, 4. It was checked against the longer order, so at most it is the
  // end of the shorter one, where insert is still valid.
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(*to), number);
  if (EFI_ERROR(setBootOrder(shell, order)))
    return fail(shell, u"bcfg: Unable to write BootOrder.", kShellAccessDenied);
  return shellResult(kShellSuccess);
}

// An operation gets only the words after its name and checks their number itself. dump takes none
// and is handled apart in bcfgCommand.
struct Operation {
  std::u16string_view name;
  BuiltinResult (*run)(Shell& shell, Words operands);
};
constexpr Operation kOperations[] = {{u"add", add}, {u"rm", remove}, {u"mv", move}};

}  // namespace

BuiltinResult bcfgCommand(Shell& shell, Words words) {
  if (words.size() < 3) return fail(shell, u"bcfg: Too few arguments.", kShellInvalidParameter);
  if (!equalIgnoringCase(words[1], u"boot")) return invalidArgument(shell, u"bcfg", words[1]);
  if (equalIgnoringCase(words[2], u"dump")) {
    if (words.size() > 3) return fail(shell, u"bcfg: Too many arguments.", kShellInvalidParameter);
    return dump(shell);
  }
  for (const auto& [name, run] : kOperations) {
    // Drops "bcfg", "boot" and the operation's name, so operands[0] is the first word after them.
    if (equalIgnoringCase(words[2], name)) return run(shell, words.subspan(3));
  }
  return invalidArgument(shell, u"bcfg", words[2]);
}

}  // namespace host::shell
