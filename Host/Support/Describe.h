// How values crossing the image boundary are written in traces and messages.
#ifndef HOST_SUPPORT_DESCRIBE_H_
#define HOST_SUPPORT_DESCRIBE_H_

#include <Uefi.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The parts joined with one allocation.
std::string concat(std::initializer_list<std::string_view> parts);

// The forms below, appended to `out`: a trace line is written into one buffer.
void appendDecimal(std::string& out, std::uint64_t value);
void appendHex(std::string& out, std::uint64_t value);
void appendStatus(std::string& out, EFI_STATUS status);
void appendStringLiteral(std::string& out, std::u16string_view text);
void appendGuid(std::string& out, const EFI_GUID* guid);
void appendImageString(std::string& out, const CHAR16* text);

std::string hex(std::uint64_t value);             // 0x8000000E
std::string pointer(const volatile void* value);  // 0x5655A0C0, 0x0 for null

// "Not Found (0x8000000E)", or just the value when the status has no name.
std::string statusText(EFI_STATUS status);
// The same as a host of `bits` (32 or 64) names it, whatever this one's width:
// its error bit the top one of that width, as a worker of that width reports it.
std::string statusText(EFI_STATUS status, unsigned bits);

// u"..." with C escapes, so that CR, LF and odd code units stay visible; long
// text is cut with a count of what was left out, never silently.
std::string stringLiteral(std::u16string_view text);

// The protocol's name when the host knows it ("ShellParameters"), else its
// registry form {6302D008-7F9B-4F30-87AC-60C9FEF5DA4E}.
std::string guidText(const EFI_GUID& guid);
std::string guidText(const EFI_GUID* guid);  // "NULL" for null

bool sameGuid(const EFI_GUID& a, const EFI_GUID& b);

// Image strings are raw pointers: take at most `limit` code units before the
// NUL, and report a missing NUL as an absent string rather than run on.
inline constexpr std::size_t kImageStringLimit = 1 << 20;
std::optional<std::u16string> readImageString(const CHAR16* text, std::size_t limit = kImageStringLimit);
// The same text in place, valid while the image's memory is.
std::optional<std::u16string_view> findImageString(const CHAR16* text, std::size_t limit = kImageStringLimit);

// "u\"...\"" for a string, "NULL" for null, "<unterminated>" for a run-on.
std::string imageStringText(const CHAR16* text);
// The same for a string already read from `text` by readImageString.
std::string imageStringText(const CHAR16* text, const std::optional<std::u16string>& read);

}  // namespace host

#endif
