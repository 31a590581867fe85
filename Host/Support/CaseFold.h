// ASCII case folding, as FAT and the shell compare names and keywords: only
// A-Z fold, so that every other code unit, and every byte of UTF-8, stays
// itself.
#ifndef HOST_SUPPORT_CASE_FOLD_H_
#define HOST_SUPPORT_CASE_FOLD_H_

#include <algorithm>
#include <string_view>

namespace host {

constexpr char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// As a projection for the ranges algorithms, which cannot take an overloaded name.
inline constexpr auto kFoldAscii = [](auto c) { return foldAscii(c); };

// An object rather than two overloads, so that it can be handed to an algorithm as its predicate.
inline constexpr struct {
  constexpr bool operator()(std::string_view a, std::string_view b) const {
    return std::ranges::equal(a, b, {}, kFoldAscii, kFoldAscii);
  }
  constexpr bool operator()(std::u16string_view a, std::u16string_view b) const {
    return std::ranges::equal(a, b, {}, kFoldAscii, kFoldAscii);
  }
} equalIgnoringCase;
constexpr bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}
constexpr bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && equalIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}
constexpr bool lessIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::lexicographical_compare(a, b, {}, kFoldAscii, kFoldAscii);
}

}  // namespace host

#endif
