// EFI_UNICODE_COLLATION_PROTOCOL in both its forms, as firmware's English
// driver offers them on a handle of their own: the EFI 1.1 GUID with "eng",
// the UEFI 2.x one with "en". Case is ASCII's, as FAT names and the shell's
// are compared (Support/CaseFold.h).
#ifndef HOST_FIRMWARE_UNICODE_COLLATION_H_
#define HOST_FIRMWARE_UNICODE_COLLATION_H_

#include "Firmware/LoudStub.h"

#include <Protocol/UnicodeCollation.h>

#include <vector>

namespace host::fw {

class HandleDatabase;

class UnicodeCollation {
 public:
  UnicodeCollation();
  UnicodeCollation(const UnicodeCollation&) = delete;
  UnicodeCollation& operator=(const UnicodeCollation&) = delete;

  // Both forms on a new handle.
  void install(HandleDatabase& handles);

 private:
  CHAR8 iso639_[4] = "eng";
  CHAR8 rfc4646_[3] = "en";
  EFI_UNICODE_COLLATION_PROTOCOL collation_{};
  EFI_UNICODE_COLLATION_PROTOCOL collation2_{};
};

void bindUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL& protocol);
std::vector<SlotState> slotStates(const EFI_UNICODE_COLLATION_PROTOCOL& protocol);
ServiceListing unicodeCollationListing();

}  // namespace host::fw

#endif
