// The kit's Print itself, on the host over a console and a pool of the test's
// own: the working buffer it takes, its 320-code-unit bound, and what it
// returns for each thing the console and the pool can do.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the fixture's console and pool saw and do.
struct Firmware {
  EFI_STATUS outputStatus = EFI_SUCCESS;
  bool poolEmpty = false;
  std::vector<std::u16string> writes;
  std::vector<UINTN> requested;  // the size of each AllocatePool
  int outstanding = 0;           // blocks not yet freed
};
Firmware gFirmware;

EFI_STATUS EFIAPI RecordOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* String) {
  (VOID) This;
  gFirmware.writes.emplace_back(String);
  return gFirmware.outputStatus;
}

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

}  // namespace

// Each block ends where an inaccessible page begins, so that a write past
// the size Print asked for faults instead of passing unseen.
extern "C" VOID* EFIAPI AllocatePool(IN UINTN AllocationSize) {
  gFirmware.requested.push_back(AllocationSize);
  if (gFirmware.poolEmpty || AllocationSize > kPage) return NULL;
  auto* pages =
      static_cast<std::byte*>(mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (pages == MAP_FAILED || mprotect(pages + kPage, kPage, PROT_NONE) != 0) return NULL;
  ++gFirmware.outstanding;
  return pages + kPage - AllocationSize;
}

extern "C" VOID EFIAPI FreePool(IN VOID* Buffer) {
  --gFirmware.outstanding;
  auto page = reinterpret_cast<std::uintptr_t>(Buffer) & ~(kPage - 1);
  munmap(reinterpret_cast<void*>(page), 2 * kPage);
}

namespace {

std::u16string Units(std::size_t count) { return std::u16string(count, u'x'); }

TEST(Print, WritesAtMost320CodeUnitsFromItsOwnBuffer) {
  struct Case {
    const char* name;
    const CHAR16* format;
    std::u16string argument;
    EFI_STATUS outputStatus;
    bool poolEmpty;
    bool conOut;
    std::vector<std::u16string> writes;
    UINTN returned;
  };
  const Case cases[] = {
      {"320 code units fit", u"%S", Units(320), EFI_SUCCESS, false, true, {Units(320)}, 320},
      {"400 code units: the first 320", u"%S", Units(400), EFI_SUCCESS, false, true, {Units(320)}, 320},
      {"the line end cut at the bound", u"%S\n", Units(319), EFI_SUCCESS, false, true, {Units(319) + u"\r"}, 320},
      {"a warning is text written", u"%S\n", u"a1", EFI_WARN_UNKNOWN_GLYPH, false, true, {u"a1\r\n"}, 4},
      {"an error is nothing written", u"%S\n", u"a1", EFI_DEVICE_ERROR, false, true, {u"a1\r\n"}, 0},
      {"no pool for the buffer", u"%S\n", u"a1", EFI_SUCCESS, true, true, {}, 0},
      {"no console", u"%S\n", u"a1", EFI_SUCCESS, false, false, {}, 0},
  };
  for (const Case& print : cases) {
    SCOPED_TRACE(print.name);
    gFirmware = Firmware{};
    gFirmware.outputStatus = print.outputStatus;
    gFirmware.poolEmpty = print.poolEmpty;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut{};
    conOut.OutputString = RecordOutput;
    EFI_SYSTEM_TABLE systemTable{};
    systemTable.ConOut = print.conOut ? &conOut : nullptr;
    gST = &systemTable;

    EXPECT_EQ(Print(print.format, print.argument.c_str()), print.returned);
    EXPECT_EQ(gFirmware.writes, print.writes);
    EXPECT_EQ(gFirmware.requested, std::vector<UINTN>{321 * sizeof(CHAR16)}) << "320 code units and the NUL";
    EXPECT_EQ(gFirmware.outstanding, 0);
    gST = nullptr;
  }
}

}  // namespace
