// The variable store at its limits: a variable of exactly the largest size, a
// full store rewritten in place, and the firmware's read-only variables, which
// no carried text can make writable.
#include "Firmware/VariableStore.h"

#include <Guid/GlobalVariable.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::fw::VariableStore;

constexpr UINT32 kNonVolatile = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr EFI_GUID kVendor = {0x5A17E2C4, 0x0B3D, 0x4C8E, {0x91, 0x6F, 0x2D, 0x84, 0x3B, 0x70, 0xA5, 0x1E}};
constexpr std::size_t kLargest = 32 * 1024;  // name with its NUL, and data
constexpr std::size_t kStorage = 256 * 1024;

std::vector<std::byte> Bytes(std::size_t size) { return std::vector<std::byte>(size, std::byte{0x5A}); }

TEST(VariableStore, TakesAVariableOfExactlyTheLargestSize) {
  VariableStore store;
  const std::u16string name = u"Big";  // 8 bytes with its NUL
  const std::size_t data = kLargest - (name.size() + 1) * 2;
  EXPECT_EQ(store.set(kVendor, name, kNonVolatile, Bytes(data + 1)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(store.find(kVendor, name), nullptr);
  ASSERT_EQ(store.set(kVendor, name, kNonVolatile, Bytes(data)), EFI_SUCCESS);
  EXPECT_EQ(store.find(kVendor, name)->data.size(), data);
  // And such a variable comes back from the carried text.
  const auto carried = VariableStore::parse(store.serialize(VariableStore::Which::All));
  ASSERT_TRUE(carried) << carried.error();
  ASSERT_NE(carried->find(kVendor, name), nullptr);
  EXPECT_EQ(carried->find(kVendor, name)->data.size(), data);
}

TEST(VariableStore, RewritesAVariableInPlaceInAFullStore) {
  VariableStore store;
  // Seven variables of 32 KiB and one that leaves a few bytes of the 256 KiB free.
  for (int index = 0; index < 8; ++index) {
    const std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'0' + index));
    const std::size_t data = kLargest - (name.size() + 1) * 2 - (index == 7 ? 10 : 0);
    ASSERT_EQ(store.set(kVendor, name, kNonVolatile, Bytes(data)), EFI_SUCCESS) << index;
  }
  const auto space = store.space(kNonVolatile);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->remainingStorage, 10U);
  EXPECT_EQ(store.set(kVendor, u"New", kNonVolatile, Bytes(10)), EFI_OUT_OF_RESOURCES);
  // The same size again, and a little more, fit where the old data was.
  const std::size_t same = kLargest - 6;
  EXPECT_EQ(store.set(kVendor, u"V0", kNonVolatile, Bytes(same)), EFI_SUCCESS);
  EXPECT_EQ(store.set(kVendor, u"V7", kNonVolatile, Bytes(same)), EFI_SUCCESS);
  EXPECT_EQ(store.space(kNonVolatile)->remainingStorage, 0U);
  EXPECT_EQ(store.set(kVendor, u"N", kNonVolatile, Bytes(1)), EFI_OUT_OF_RESOURCES);
  // An append fits into what the variable's own shrinking gave back.
  EXPECT_EQ(store.set(kVendor, u"V7", kNonVolatile, Bytes(same - 100)), EFI_SUCCESS);
  EXPECT_EQ(store.set(kVendor, u"V7", kNonVolatile | EFI_VARIABLE_APPEND_WRITE, Bytes(100)), EFI_SUCCESS);
  EXPECT_EQ(store.find(kVendor, u"V7")->data.size(), same);
  EXPECT_EQ(store.space(kNonVolatile)->remainingStorage, 0U);
  EXPECT_EQ(kStorage, space->maximumStorage);
}

TEST(VariableStore, KeepsTheFirmwaresOwnVariablesReadOnlyWhateverWasCarried) {
  VariableStore first;
  first.seed({}, true);
  const EFI_GUID global = gEfiGlobalVariableGuid;
  EXPECT_EQ(first.set(global, u"PlatformLangCodes", EFI_VARIABLE_BOOTSERVICE_ACCESS, Bytes(2)), EFI_WRITE_PROTECTED);
  const std::string text = first.serialize(VariableStore::Which::All);
  EXPECT_EQ(text.find("PlatformLangCodes"), std::string::npos) << "the firmware's own are not carried";

  // A carried text that names one anyway, as a forged state could, is overruled by the firmware's seed.
  std::string forged = text + "8BE4DF61-93CA-11D2-AA0D-00E098032B8C 7 PlatformLangCodes 646500\n";
  auto next = VariableStore::parse(forged);
  ASSERT_TRUE(next) << next.error();
  next->seed({}, false);
  ASSERT_NE(next->find(global, u"PlatformLangCodes"), nullptr);
  EXPECT_TRUE(next->find(global, u"PlatformLangCodes")->readOnly);
  EXPECT_EQ(next->find(global, u"PlatformLangCodes")->data,
            (std::vector<std::byte>{std::byte{'e'}, std::byte{'n'}, std::byte{0}}));
  EXPECT_EQ(next->set(global, u"PlatformLangCodes", EFI_VARIABLE_BOOTSERVICE_ACCESS, Bytes(2)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(next->set(global, u"PlatformLangCodes", EFI_VARIABLE_BOOTSERVICE_ACCESS, {}), EFI_WRITE_PROTECTED);
}

}  // namespace
