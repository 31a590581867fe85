/*
 * Recognises the secure boot key variables by vendor and name, and checks the layout of what is
 * written to them. authenticatedPayload strips the timestamp and certificate from the front of a
 * write, and isSignatureLists then tells whether a payload is well-formed signature lists. Both
 * work on the caller's bytes without copying them, so the returned payload lives no longer than
 * the data it came from.
 */
#include "Firmware/SecureBootKeys.h"

#include "Support/Describe.h"

#include <Guid/GlobalVariable.h>

#include <algorithm>
#include <cstring>

namespace host::fw {
namespace {

constexpr EFI_GUID kCertPkcs7 = {0x4AAFD29D, 0x68DF, 0x49EE, {0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};
constexpr EFI_GUID kCertX509 = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
constexpr EFI_GUID kCertRsa2048 = {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
constexpr UINT16 kWinCertRevision = 0x0200;
constexpr UINT16 kWinCertTypeEfiGuid = 0x0EF1;
constexpr std::size_t kTimeBytes = 16;         // EFI_TIME
constexpr std::size_t kCertHeaderBytes = 24;   // WIN_CERTIFICATE and its CertType
constexpr std::size_t kListHeaderBytes = 28;   // EFI_SIGNATURE_LIST before its header
constexpr std::size_t kSignatureOwnerBytes = 16;

// Copies the bytes out because a field may lie at an unaligned address. There is no bounds check
// here: the caller must know that at + sizeof(T) fits.
template <class T>
T read(std::span<const std::byte> bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

bool isSecureBootKey(const EFI_GUID& vendor, std::u16string_view name) {
  if (sameGuid(vendor, gEfiGlobalVariableGuid)) return name == u"PK" || name == u"KEK";
  if (sameGuid(vendor, kImageSecurityDatabase)) {
    return name == u"db" || name == u"dbx" || name == u"dbt" || name == u"dbr";
  }
  return false;
}

bool isPlatformKey(const EFI_GUID& vendor, std::u16string_view name) {
  return sameGuid(vendor, gEfiGlobalVariableGuid) && name == u"PK";
}

std::expected<std::span<const std::byte>, EFI_STATUS> authenticatedPayload(std::span<const std::byte> data) {
  if (data.size() < kTimeBytes + kCertHeaderBytes) return std::unexpected(EFI_SECURITY_VIOLATION);
  // Pad1, Nanosecond, TimeZone, Daylight and Pad2 must all be zero.
  const auto time = data.first(kTimeBytes);
  // The first seven bytes are the year (two), month, day, hour, minute and second, which are not
  // examined here.
  if (std::any_of(time.begin() + 7, time.end(), [](std::byte b) { return b != std::byte{0}; })) {
    return std::unexpected(EFI_SECURITY_VIOLATION);
  }
  const auto length = read<UINT32>(data, kTimeBytes);
  // The size test above keeps this subtraction from wrapping. With 100 bytes of data and a length
  // of 60, the payload is the 24 bytes from offset 76; a length of 84 leaves it empty.
  if (length < kCertHeaderBytes || length > data.size() - kTimeBytes ||
      read<UINT16>(data, kTimeBytes + 4) != kWinCertRevision ||
      read<UINT16>(data, kTimeBytes + 6) != kWinCertTypeEfiGuid ||
      !sameGuid(read<EFI_GUID>(data, kTimeBytes + 8), kCertPkcs7)) {
    return std::unexpected(EFI_SECURITY_VIOLATION);
  }
  return data.subspan(kTimeBytes + length);
}

bool isSignatureLists(std::span<const std::byte> payload, bool platformKey) {
  std::size_t lists = 0;
  std::size_t signatures = 0;
  bool keyType = true;
  for (std::size_t at = 0; at < payload.size(); ++lists) {
    if (payload.size() - at < kListHeaderBytes) return false;
    const auto type = read<EFI_GUID>(payload, at);
    const auto listSize = read<UINT32>(payload, at + 16);
    const auto headerSize = read<UINT32>(payload, at + 20);
    const auto signatureSize = read<UINT32>(payload, at + 24);
    if (listSize < kListHeaderBytes || listSize > payload.size() - at) return false;
    // A signature must be larger than its owner GUID, which also keeps the remainder below from
    // dividing by zero.
    if (headerSize > listSize - kListHeaderBytes || signatureSize <= kSignatureOwnerBytes) return false;
    // A list of 124 bytes with no header has a body of 96, which holds two signatures of 48.
    const std::size_t body = listSize - kListHeaderBytes - headerSize;
    if (body == 0 || body % signatureSize != 0) return false;
    signatures += body / signatureSize;
    keyType = keyType && (sameGuid(type, kCertX509) || sameGuid(type, kCertRsa2048));
    at += listSize;
  }
  if (lists == 0) return false;
  // An empty payload has already failed. A platform key must be a single signature in a single
  // list, of one of the two key types.
  return !platformKey || (lists == 1 && signatures == 1 && keyType);
}

}  // namespace host::fw
