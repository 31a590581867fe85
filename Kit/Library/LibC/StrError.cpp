#include "LibCInternal.h"

namespace {
struct ERROR_TEXT {
  int Errno;
  CONST CHAR8* Text;
};

// The error numbers this runtime sets.
constexpr ERROR_TEXT kErrorTexts[] = {
    {ENODEV, "No such device"},
};
}  // namespace

CONST CHAR8* StrError(int Errno) {
  for (CONST ERROR_TEXT& Entry : kErrorTexts) {
    if (Entry.Errno == Errno) {
      return Entry.Text;
    }
  }
  return "Unknown error";
}
