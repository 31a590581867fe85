/*
 * Turns values that pass between an image and the host, such as status codes, GUIDs, UTF-16
 * strings and addresses, into printable text. The append functions add to the end of a string the
 * caller owns, and the forms that return a string mostly run one of them on an empty string. Text
 * at an image's pointer is first measured by a bounded search for its terminator and only then
 * quoted. Nothing here changes shared state, so calls may come in any order.
 */
#include "Support/Describe.h"

#include <Guid/FileInfo.h>
#include <Guid/FileSystemInfo.h>
#include <Library/PrintLib.h>
#include <Protocol/EfiShellEnvironment2.h>
#include <Protocol/EfiShellInterface.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/UnicodeCollation.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace host {
namespace {

constexpr std::size_t kQuotedLimit = 200;

// The guid must not be null, since appendGuid dereferences each entry unchecked.
struct KnownGuid {
  const EFI_GUID* guid;
  std::string_view name;
};

// Pointers to the kit's inline globals: no code runs to build this table.
constexpr std::array kKnownGuids = {
    KnownGuid{&gEfiLoadedImageProtocolGuid, "LoadedImage"},
    KnownGuid{&gEfiSimpleTextOutProtocolGuid, "SimpleTextOut"},
    KnownGuid{&gEfiSimpleTextInProtocolGuid, "SimpleTextIn"},
    KnownGuid{&gEfiShellProtocolGuid, "Shell"},
    KnownGuid{&gEfiShellParametersProtocolGuid, "ShellParameters"},
    KnownGuid{&gEfiShellEnvironment2Guid, "ShellEnvironment2"},
    KnownGuid{&gEfiShellEnvironment2ExtGuid, "ShellEnvironment2Ext"},
    KnownGuid{&gEfiShellInterfaceGuid, "ShellInterface"},
    KnownGuid{&gEfiDevicePathProtocolGuid, "DevicePath"},
    KnownGuid{&gEfiLoadedImageDevicePathProtocolGuid, "LoadedImageDevicePath"},
    KnownGuid{&gEfiSimpleFileSystemProtocolGuid, "SimpleFileSystem"},
    KnownGuid{&gEfiFileInfoGuid, "FileInfo"},
    KnownGuid{&gEfiFileSystemInfoGuid, "FileSystemInfo"},
    KnownGuid{&gEfiFileSystemVolumeLabelInfoIdGuid, "FileSystemVolumeLabel"},
    KnownGuid{&gEfiGraphicsOutputProtocolGuid, "GraphicsOutput"},
    KnownGuid{&gEfiUnicodeCollationProtocolGuid, "UnicodeCollation"},
    KnownGuid{&gEfiUnicodeCollation2ProtocolGuid, "UnicodeCollation2"},
};

}  // namespace

// Sums the sizes first so that the result is allocated at most once.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text.append(part.data(), part.size());
  return text;
}

// Digits come out lowest first, so the buffer is filled from its end. The largest 64-bit value has
// 20 digits, which just fit, and the do-while makes 0 give "0".
void appendDecimal(std::string& out, std::uint64_t value) {
  char text[20];
  char* start = std::end(text);
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(start, std::end(text));
}

// Room for the prefix and the 16 digits of a full 64-bit value. Leading zeros are not written: 0
// gives "0x0" and 31 gives "0x1F".
void appendHex(std::string& out, std::uint64_t value) {
  char text[2 + 16];
  char* start = std::end(text);
  do {
    *--start = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  *--start = 'x';
  *--start = '0';
  out.append(start, std::end(text));
}

std::string hex(std::uint64_t value) {
  std::string text;
  appendHex(text, value);
  return text;
}

std::string pointer(const volatile void* value) { return hex(reinterpret_cast<std::uintptr_t>(value)); }

// A status without a name is written as its bare number.
void appendStatus(std::string& out, EFI_STATUS status) {
  const CHAR8* name = StatusCodeText(status);
  if (!name) return appendHex(out, status);
  out += name;
  out += " (";
  appendHex(out, status);
  out += ')';
}

std::string statusText(EFI_STATUS status) {
  std::string text;
  appendStatus(text, status);
  return text;
}

// Shows the status as code of the given width sees it, with the error bit moved to that width's
// top bit. On a 64-bit host with bits 32, 0x800000000000000E is cut to 0xE and shown as
// 0x8000000E. bits must lie between 1 and 64 for the shifts to be defined.
std::string statusText(EFI_STATUS status, unsigned bits) {
  // Without this host's error bit, and whatever lies above the other width's.
  const std::uint64_t code = static_cast<std::uint64_t>(status & ~(EFI_STATUS{1} << (8 * sizeof(EFI_STATUS) - 1))) &
                             ((std::uint64_t{1} << (bits - 1)) - 1);
  const std::uint64_t value = EFI_ERROR(status) ? code | std::uint64_t{1} << (bits - 1) : code;
  // Looked up by the host's own value, not by the converted one.
  const CHAR8* name = StatusCodeText(status);
  return name ? concat({name, " (", hex(value), ")"}) : hex(value);
}

void appendStringLiteral(std::string& out, std::u16string_view text) {
  const std::size_t shown = std::min(text.size(), kQuotedLimit);
  out.reserve(out.size() + shown + 3);  // the common case: printable text and its quotes
  out += "u\"";
  for (const char16_t unit : text.substr(0, shown)) {
    switch (unit) {
      case u'\r': out += "\\r"; break;
      case u'\n': out += "\\n"; break;
      case u'\t': out += "\\t"; break;
      case u'\\': out += "\\\\"; break;
      case u'"': out += "\\\""; break;
      default:
        if (unit >= 0x20 && unit < 0x7F) {
          out += static_cast<char>(unit);
        } else {
          // Each unit is escaped by itself, so a surrogate pair becomes two escapes, and a cut
          // between its halves still gives plain ASCII.
          constexpr std::string_view kDigits = "0123456789ABCDEF";
          const char escape[] = {'\\',
                                 'u',
                                 kDigits[unit >> 12],
                                 kDigits[(unit >> 8) & 0xF],
                                 kDigits[(unit >> 4) & 0xF],
                                 kDigits[unit & 0xF]};
          // The array has no terminating NUL, so its length must be passed.
          out.append(escape, sizeof escape);
        }
    }
  }
  out += '"';
  // The count stands outside the quotes: of 250 units, 200 are quoted and "...(50 more code
  // units)" follows.
  if (shown < text.size()) {
    out += "...(";
    appendDecimal(out, text.size() - shown);
    out += " more code units)";
  }
}

std::string stringLiteral(std::u16string_view text) {
  std::string out;
  appendStringLiteral(out, text);
  return out;
}

bool sameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void appendGuid(std::string& out, const EFI_GUID* guid) {
  if (!guid) {
    out += "NULL";
    return;
  }
  for (const auto& known : kKnownGuids) {
    if (sameGuid(*known.guid, *guid)) {
      out += known.name;
      return;
    }
  }
  // Braces, 32 digits and four hyphens make 38 characters, so with the NUL nothing is cut and
  // length is exact.
  char text[40];
  const int length = std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid->Data1,
                                   guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2],
                                   guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  out.append(text, static_cast<std::size_t>(length));
}

std::string guidText(const EFI_GUID& guid) { return guidText(&guid); }

std::string guidText(const EFI_GUID* guid) {
  std::string text;
  appendGuid(text, guid);
  return text;
}

// The view points into the caller's memory and holds only while that stays unchanged. At most
// limit units are read, the terminator included: with limit 4, "abc" is found but "abcd" is not.
std::optional<std::u16string_view> findImageString(const CHAR16* text, std::size_t limit) {
  if (!text) return std::nullopt;
  std::size_t length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  if (length == limit) return std::nullopt;
  return std::u16string_view(text, length);
}

// Copies the text, so the result outlives later changes to the buffer.
std::optional<std::u16string> readImageString(const CHAR16* text, std::size_t limit) {
  const auto found = findImageString(text, limit);
  if (!found) return std::nullopt;
  return std::u16string(*found);
}

// Null is tested first because findImageString returns none both for null and for a missing
// terminator.
void appendImageString(std::string& out, const CHAR16* text) {
  if (!text) {
    out += "NULL";
  } else if (const auto found = findImageString(text)) {
    appendStringLiteral(out, *found);
  } else {
    out += "<unterminated>";
  }
}

std::string imageStringText(const CHAR16* text) {
  std::string out;
  appendImageString(out, text);
  return out;
}

// Here text serves only to tell null from unterminated; what is quoted is the earlier copy, so
// memory behind the pointer is not read again.
std::string imageStringText(const CHAR16* text, const std::optional<std::u16string>& read) {
  if (!text) return "NULL";
  return read ? stringLiteral(*read) : "<unterminated>";
}

}  // namespace host
