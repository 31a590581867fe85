// A test image that plays several scenarios takes the one to play as its
// first argument, from the 2.0 shell's parameters protocol.
#ifndef TESTS_IMAGES_SCENARIO_H_
#define TESTS_IMAGES_SCENARIO_H_

#include <Protocol/ShellParameters.h>
#include <Uefi.h>

// The first argument, or an empty string when there is none.
inline const CHAR16* Scenario(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  EFI_SHELL_PARAMETERS_PROTOCOL* Parameters = nullptr;
  if (SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID**)&Parameters) !=
          EFI_SUCCESS ||
      Parameters->Argc < 2) {
    return u"";
  }
  return Parameters->Argv[1];
}

inline bool Is(const CHAR16* Text, const CHAR16* Expected) {
  while (*Text != 0 && *Text == *Expected) {
    ++Text;
    ++Expected;
  }
  return *Text == *Expected;
}

#endif
