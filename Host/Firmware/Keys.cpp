#include "Firmware/Keys.h"

#include "Support/Utf.h"

#include <algorithm>
#include <iterator>

namespace host::fw {
namespace {

struct NamedKey {
  std::string_view name;
  EFI_INPUT_KEY key;
};

// The keys a name gives, matched without regard to case.
constexpr NamedKey kNamedKeys[] = {
    {"Esc", {SCAN_ESC, 0}},      {"Up", {SCAN_UP, 0}},          {"Down", {SCAN_DOWN, 0}},
    {"Right", {SCAN_RIGHT, 0}},  {"Left", {SCAN_LEFT, 0}},      {"Home", {SCAN_HOME, 0}},
    {"End", {SCAN_END, 0}},      {"Insert", {SCAN_INSERT, 0}},  {"Delete", {SCAN_DELETE, 0}},
    {"PgUp", {SCAN_PAGE_UP, 0}}, {"PgDn", {SCAN_PAGE_DOWN, 0}}, {"F1", {SCAN_F1, 0}},
    {"F2", {SCAN_F2, 0}},        {"F3", {SCAN_F3, 0}},          {"F4", {SCAN_F4, 0}},
    {"F5", {SCAN_F5, 0}},        {"F6", {SCAN_F6, 0}},          {"F7", {SCAN_F7, 0}},
    {"F8", {SCAN_F8, 0}},        {"F9", {SCAN_F9, 0}},          {"F10", {SCAN_F10, 0}},
    {"F11", {SCAN_F11, 0}},      {"F12", {SCAN_F12, 0}},        {"Enter", {0, u'\r'}},
    {"Tab", {0, u'\t'}},         {"Backspace", {0, u'\b'}},     {"Space", {0, u' '}},
};

struct Modifier {
  std::string_view name;  // with its "+"
  UINT32 shiftState;
};
constexpr Modifier kModifiers[] = {
    {"Shift+", EFI_LEFT_SHIFT_PRESSED}, {"Ctrl+", EFI_LEFT_CONTROL_PRESSED}, {"Alt+", EFI_LEFT_ALT_PRESSED}};

bool sameIgnoringCase(std::u16string_view text, std::string_view name) {
  return text.size() == name.size() && std::ranges::equal(text, name, [](char16_t a, char b) {
           const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
           return lower(a) == lower(static_cast<unsigned char>(b));
         });
}

ConsoleKey typed(CHAR16 unit) { return {{0, unit == u'\n' ? u'\r' : unit}, 0}; }

constexpr std::string_view kPauseName = "Wait";

// What is between the braces: modifiers, then a name or one character; or the pause.
std::expected<ConsoleKey, std::string> named(std::u16string_view inside) {
  if (sameIgnoringCase(inside, kPauseName)) return ConsoleKey{{0, 0}, 0, true};
  UINT32 shiftState = 0;
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& modifier : kModifiers) {
      if (inside.size() > modifier.name.size() &&
          sameIgnoringCase(inside.substr(0, modifier.name.size()), modifier.name)) {
        shiftState |= modifier.shiftState;
        inside.remove_prefix(modifier.name.size());
        more = true;
      }
    }
  }
  ConsoleKey key{};
  if (const auto found =
          std::ranges::find_if(kNamedKeys, [&](const NamedKey& named) { return sameIgnoringCase(inside, named.name); });
      found != std::end(kNamedKeys)) {
    key.key = found->key;
  } else if (inside.size() == 1 && shiftState != 0) {
    key.key = {0, inside[0]};
  } else {
    return std::unexpected("'{" + toUtf8(inside) + "}' names no key (names: " + keyNames() +
                           ", after Shift+, Ctrl+ or Alt+ also one character; '{{' is a brace, '{" +
                           std::string(kPauseName) + "}' a pause)");
  }
  // Control with a letter gives its control character, as a terminal sends it.
  if (shiftState & EFI_LEFT_CONTROL_PRESSED) {
    const CHAR16 unit = key.key.UnicodeChar;
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')) key.key.UnicodeChar = unit & 0x1F;
  }
  key.shiftState = shiftState;
  return key;
}

}  // namespace

ConsoleKeys keysOfText(std::u16string_view text) {
  ConsoleKeys keys;
  keys.reserve(text.size());
  for (const CHAR16 unit : text) keys.push_back(typed(unit));
  return keys;
}

std::expected<ConsoleKeys, std::string> parseKeys(std::u16string_view text) {
  ConsoleKeys keys;
  keys.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'{') {
      keys.push_back(typed(text[at]));
      continue;
    }
    if (at + 1 < text.size() && text[at + 1] == u'{') {
      keys.push_back(typed(u'{'));
      ++at;
      continue;
    }
    const std::size_t close = text.find(u'}', at + 1);
    if (close == text.npos) {
      return std::unexpected("the '{' at character " + std::to_string(at + 1) + " has no '}' ('{{' is a brace)");
    }
    auto key = named(text.substr(at + 1, close - at - 1));
    if (!key) return std::unexpected(key.error());
    keys.push_back(*key);
    at = close;
  }
  return keys;
}

std::string keyNames() {
  std::string names;
  for (const NamedKey& key : kNamedKeys) {
    if (!names.empty()) names += ", ";
    names += key.name;
  }
  return names;
}

}  // namespace host::fw
