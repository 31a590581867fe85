// The secure boot keys (PK, KEK, db, dbx, dbt, dbr) as SetVariable takes
// them: time-based authenticated writes, whose data opens with an
// EFI_VARIABLE_AUTHENTICATION_2 descriptor and goes on with a list of
// EFI_SIGNATURE_LISTs. In setup mode firmware takes them without checking
// the signature; in user mode it would verify each against PK or KEK, which
// this platform cannot.
#ifndef HOST_FIRMWARE_SECURE_BOOT_KEYS_H_
#define HOST_FIRMWARE_SECURE_BOOT_KEYS_H_

#include <Uefi.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

namespace host::fw {

// EFI_IMAGE_SECURITY_DATABASE_GUID, the vendor of db, dbx, dbt and dbr.
inline constexpr EFI_GUID kImageSecurityDatabase = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

bool isSecureBootKey(const EFI_GUID& vendor, std::u16string_view name);
bool isPlatformKey(const EFI_GUID& vendor, std::u16string_view name);

// What follows the descriptor, once it holds together (a time stamp with no
// nanoseconds, time zone or daylight, a WIN_CERTIFICATE_UEFI_GUID of PKCS#7
// that ends inside the data); EFI_SECURITY_VIOLATION when it does not.
std::expected<std::span<const std::byte>, EFI_STATUS> authenticatedPayload(std::span<const std::byte> data);

// Whether `payload` is whole EFI_SIGNATURE_LISTs, each with at least one
// signature of its size; for the PK, a single X.509 or RSA-2048 signature.
bool isSignatureLists(std::span<const std::byte> payload, bool platformKey);

}  // namespace host::fw

#endif
