// memmap and mode: the memory map as GetMemoryMap gives it, and the console's
// modes as ConOut's QueryMode and SetMode offer them.
#include "Shell/Builtin/Commands.h"
#include "Shell/Shell.h"
#include "Shell/TypedNumber.h"

#include <Protocol/SimpleTextOut.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace host::shell {
namespace {

// The names memmap gives memory types, in type order; past the table, the number.
constexpr std::u16string_view kTypeNames[] = {
    u"Reserved", u"LoaderCode", u"LoaderData", u"BS_Code", u"BS_Data",   u"RT_Code", u"RT_Data",    u"Available",
    u"Unusable", u"ACPI_Recl",  u"ACPI_NVS",   u"MMIO",    u"MMIO_Port", u"PalCode", u"Persistent", u"Unaccepted",
};
static_assert(std::size(kTypeNames) == EfiMaxMemoryType, "every memory type has a name");

std::u16string typeName(UINT32 type) {
  if (type < std::size(kTypeNames)) return std::u16string(kTypeNames[type]);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", type);
  return fromAscii(text);
}

std::u16string padRight(std::u16string text, std::size_t width) {
  if (text.size() < width) text.resize(width, u' ');
  return text;
}

std::u16string hex16(UINT64 value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return fromAscii(text);
}

constexpr UINT64 kPageSize = 4096;

}  // namespace

BuiltinResult memmapCommand(Shell& shell, Words words) {
  if (words.size() > 1) return fail(shell, u"memmap: Too many arguments.", kShellInvalidParameter);
  EFI_BOOT_SERVICES* boot = shell.firmware().systemTable()->BootServices;
  std::vector<std::byte> map;
  UINTN size = 0;
  UINTN key = 0;
  UINTN descriptorSize = 0;
  UINT32 version = 0;
  EFI_STATUS status = EFI_BUFFER_TOO_SMALL;
  while (status == EFI_BUFFER_TOO_SMALL) {
    // Room for what the map grows by while the buffer is had.
    map.resize(size + 4 * sizeof(EFI_MEMORY_DESCRIPTOR));
    size = map.size();
    status = boot->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptorSize,
                                &version);
  }
  if (EFI_ERROR(status) || descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return fail(shell, u"memmap: The memory map cannot be read.", kShellDeviceError);
  }
  std::u16string text = u"Type       Start            End              # Pages          Attributes\r\n";
  std::map<UINT32, std::uint64_t> pagesOfType;
  UINT64 total = 0;
  for (std::size_t at = 0; at + descriptorSize <= size; at += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, map.data() + at, sizeof descriptor);
    const UINT64 end = descriptor.PhysicalStart + descriptor.NumberOfPages * kPageSize - 1;
    text += padRight(typeName(descriptor.Type), 10) + u" " + hex16(descriptor.PhysicalStart) + u"-" + hex16(end) +
            u" " + hex16(descriptor.NumberOfPages) + u" " + hex16(descriptor.Attribute) + u"\r\n";
    pagesOfType[descriptor.Type] += descriptor.NumberOfPages;
    total += descriptor.NumberOfPages;
  }
  text += u"\r\n";
  for (const auto& [type, pages] : pagesOfType) {
    text += u"  " + padRight(typeName(type), 10) + u": " + withSeparators(pages, 14) + u" Pages (" +
            withSeparators(pages * kPageSize) + u" Bytes)\r\n";
  }
  text += u"Total Memory: " + withSeparators(total * kPageSize / (1024 * 1024), 14) + u" MB (" +
          withSeparators(total * kPageSize) + u" Bytes)\r\n";
  shell.print(text);
  return shellResult(kShellSuccess);
}

BuiltinResult modeCommand(Shell& shell, Words words) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut = shell.firmware().systemTable()->ConOut;
  if (!conOut || !conOut->Mode) return fail(shell, u"mode: There is no console.", kShellDeviceError);
  if (words.size() == 1) {
    std::u16string text = u"Available modes on standard output\r\n";
    for (INT32 mode = 0; mode < conOut->Mode->MaxMode; ++mode) {
      UINTN columns = 0;
      UINTN rows = 0;
      if (EFI_ERROR(conOut->QueryMode(conOut, mode, &columns, &rows))) continue;
      char line[48];
      std::snprintf(line, sizeof line, "  Col %4u Row %4u  %c\r\n", static_cast<unsigned>(columns),
                    static_cast<unsigned>(rows), mode == conOut->Mode->Mode ? '*' : ' ');
      text += fromAscii(line);
    }
    shell.print(text);
    return shellResult(kShellSuccess);
  }
  if (words.size() != 3) return fail(shell, u"mode: Too few arguments.", kShellInvalidParameter);
  const auto columns = typedNumber(words[1]);
  const auto rows = typedNumber(words[2]);
  if (!columns) return invalidArgument(shell, u"mode", words[1]);
  if (!rows) return invalidArgument(shell, u"mode", words[2]);
  for (INT32 mode = 0; mode < conOut->Mode->MaxMode; ++mode) {
    UINTN c = 0;
    UINTN r = 0;
    if (EFI_ERROR(conOut->QueryMode(conOut, mode, &c, &r)) || c != *columns || r != *rows) continue;
    if (EFI_ERROR(conOut->SetMode(conOut, mode)))
      return fail(shell, u"mode: Unable to set the mode.", kShellDeviceError);
    return shellResult(kShellSuccess);
  }
  return fail(shell, u"mode: Invalid argument - '" + words[1] + u" " + words[2] + u"'", kShellInvalidParameter);
}

}  // namespace host::shell
