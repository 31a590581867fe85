// The members of EFI_UNICODE_COLLATION_PROTOCOL, each call traced with its
// arguments. Strings come from image code: they are read up to their NUL
// within the usual limit, and a null or run-on one is taken as empty.
#include "Firmware/UnicodeCollation.h"

#include "Firmware/HandleDatabase.h"
#include "Firmware/TracedCall.h"
#include "Support/CaseFold.h"
#include "Support/Describe.h"
#include "Support/MetaPattern.h"

#include <string>
#include <string_view>

namespace host::fw {
namespace {

// Declared ahead because the table below takes their addresses, while their definitions need
// CollationCall, which is made from the table.
INTN EFIAPI striColl(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* first, CHAR16* second);
BOOLEAN EFIAPI metaiMatch(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text, CHAR16* pattern);
VOID EFIAPI strLwr(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
VOID EFIAPI strUpr(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
VOID EFIAPI fatToStr(EFI_UNICODE_COLLATION_PROTOCOL* self, UINTN fatSize, CHAR8* fat, CHAR16* text);
BOOLEAN EFIAPI strToFat(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text, UINTN fatSize, CHAR8* fat);

// StriColl's order, an INTN: negative when the first string sorts first.
void showOrder(std::string& out, std::uint64_t bits) { out += std::to_string(static_cast<INTN>(bits)); }

constexpr TraceField kThis{"This", show::pointer};
// For the BOOLEAN results, shown as 1 or 0.
constexpr TraceFields kDecimal{{"", show::decimal}};

using Collation = EFI_UNICODE_COLLATION_PROTOCOL;
// clang-format off
constexpr auto kCollationServices = serviceTable<Collation>("UnicodeCollation", {
    {HOST_VALUE_SERVICE(Collation, StriColl, striColl), {kThis, {"Str1", show::string}, {"Str2", show::string}},
     {{"", showOrder}}},
    {HOST_VALUE_SERVICE(Collation, MetaiMatch, metaiMatch), {kThis, {"String", show::string},
     {"Pattern", show::string}}, kDecimal},
    {HOST_VALUE_SERVICE(Collation, StrLwr, strLwr), {kThis, {"Str", show::string}}, {{"*Str", show::string}}},
    {HOST_VALUE_SERVICE(Collation, StrUpr, strUpr), {kThis, {"Str", show::string}}, {{"*Str", show::string}}},
    {HOST_VALUE_SERVICE(Collation, FatToStr, fatToStr), {kThis, {"FatSize", show::decimal}, {"Fat", show::pointer},
     {"String", show::pointer}}, {{"*String", show::string}}},
    {HOST_VALUE_SERVICE(Collation, StrToFat, strToFat), {kThis, {"String", show::string}, {"FatSize", show::decimal},
     {"Fat", show::pointer}}, kDecimal},
});
// clang-format on
static_assert(coversSlots(kCollationServices.rows, offsetof(Collation, StriColl),
                          offsetof(Collation, SupportedLanguages)),
              "every EFI_UNICODE_COLLATION_PROTOCOL member is listed once, in table order");

// Finds the row by its member's name at compile time, so a service cannot record a call with an
// argument count other than its row's.
template <MemberName Member>
using CollationCall = TracedCall<kCollationServices, kCollationServices.index(Member.view())>;

// Callers loop over the view's length alone, so for a null or run-on string they touch no
// characters.
std::u16string_view textOf(const CHAR16* text) { return findImageString(text).value_or(std::u16string_view()); }

// The characters a FAT short name may hold besides letters and digits (and
// the OEM characters above 0x7F, which this firmware's names do not use).
constexpr std::u16string_view kFatPunctuation = u" !#$%&'()-@^_`{}~";

INTN EFIAPI striColl(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* first, CHAR16* second) {
  const CollationCall<"StriColl"> call(self, first, second);
  const std::u16string_view a = textOf(first);
  const std::u16string_view b = textOf(second);
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && foldAscii(a[at]) == foldAscii(b[at])) ++at;
  // A string that has ended counts as 0, so a prefix sorts first: "ab" against "ABC" stops at 2
  // and gives 0 - 'c' = -99. The operands are promoted to int, which lets the difference go
  // negative.
  const INTN order = (at < a.size() ? foldAscii(a[at]) : 0) - (at < b.size() ? foldAscii(b[at]) : 0);
  call.ends(order);
  return order;
}

BOOLEAN EFIAPI metaiMatch(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text, CHAR16* pattern) {
  const CollationCall<"MetaiMatch"> call(self, text, pattern);
  // The matcher takes the pattern first, the protocol's member takes it last.
  const BOOLEAN matched = matchesMetaPattern(textOf(pattern), textOf(text)) ? TRUE : FALSE;
  call.ends(matched);
  return matched;
}

// Rewrites the characters in place, one for one, so the length and the NUL stay as they are.
// Change is a template argument, picked at compile time: lower for StrLwr, upper for StrUpr.
template <char16_t (*Change)(char16_t)>
void changeCase(CHAR16* text) {
  const std::u16string_view view = textOf(text);
  for (std::size_t i = 0; i < view.size(); ++i) text[i] = Change(text[i]);
}

char16_t lower(char16_t c) { return foldAscii(c); }
// Only a to z change; an accented letter comes back as it was. strToFat relies on this too.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

VOID EFIAPI strLwr(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text) {
  const CollationCall<"StrLwr"> call(self, text);
  changeCase<lower>(text);
  // Recorded last, since the row's result is the string as changed.
  call.ends(text);
}

VOID EFIAPI strUpr(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text) {
  const CollationCall<"StrUpr"> call(self, text);
  changeCase<upper>(text);
  call.ends(text);
}

// Up to FatSize characters, or to the first NUL, then a NUL.
VOID EFIAPI fatToStr(EFI_UNICODE_COLLATION_PROTOCOL* self, UINTN fatSize, CHAR8* fat, CHAR16* text) {
  const CollationCall<"FatToStr"> call(self, fatSize, fat, text);
  // With nowhere to write, the call is still recorded.
  if (!text) return call.ends(text);
  UINTN at = 0;
  // A null fat gives an empty string. Where CHAR8 is signed, the cast keeps bytes above 0x7F from
  // being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9. The text needs room for FatSize + 1
  // characters, the last for the NUL.
  for (; fat && at < fatSize && fat[at] != 0; ++at) text[at] = static_cast<unsigned char>(fat[at]);
  text[at] = 0;
  call.ends(text);
}

// Up to FatSize characters of the string, upper case, each that a short name
// cannot hold given as '_': TRUE when one was.
BOOLEAN EFIAPI strToFat(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text, UINTN fatSize, CHAR8* fat) {
  const CollationCall<"StrToFat"> call(self, text, fatSize, fat);
  const std::u16string_view view = textOf(text);
  BOOLEAN substituted = FALSE;
  // Writes one byte for each character read and no NUL, so "ab" with a FatSize of 8 sets two bytes
  // and leaves the other six alone.
  for (UINTN at = 0; fat && at < fatSize && at < view.size(); ++at) {
    const char16_t c = upper(view[at]);
    const bool legal =
        (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || kFatPunctuation.find(c) != kFatPunctuation.npos;
    // The legal characters are all ASCII, so the cast loses nothing. "a+b" gives "A_B" and TRUE.
    fat[at] = legal ? static_cast<CHAR8>(c) : '_';
    if (!legal) substituted = TRUE;
  }
  call.ends(substituted);
  return substituted;
}

}  // namespace

UnicodeCollation::UnicodeCollation() {
  bindUnicodeCollation(collation_);
  bindUnicodeCollation(collation2_);
  // These point into the object itself, so it must stay where it is while the tables are in use.
  collation_.SupportedLanguages = iso639_;
  collation2_.SupportedLanguages = rfc4646_;
}

void UnicodeCollation::install(HandleDatabase& handles) {
  // The first install fills the null handle, and the second then adds to that same handle. The
  // tables are registered by address, so this object has to outlive their use.
  EFI_HANDLE handle = nullptr;
  handles.install(&handle, &gEfiUnicodeCollationProtocolGuid, &collation_);
  handles.install(&handle, &gEfiUnicodeCollation2ProtocolGuid, &collation2_);
}

void bindUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL& protocol) { bindTable<kCollationServices>(protocol); }
std::vector<SlotState> slotStates(const EFI_UNICODE_COLLATION_PROTOCOL& protocol) {
  return slotStatesOf<kCollationServices>(protocol);
}
ServiceListing unicodeCollationListing() { return listingOf<kCollationServices>(); }

}  // namespace host::fw
