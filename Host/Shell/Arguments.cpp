#include "Shell/Arguments.h"

namespace host {

ArgumentList ArgumentList::of(std::vector<std::u16string> strings) {
  ArgumentList list;
  list.argc = strings.size();
  list.elements.reserve(strings.size());
  for (auto& string : strings) list.elements.emplace_back(std::move(string));
  return list;
}

namespace shell {

ArgvStorage::ArgvStorage(const ArgumentList& arguments) : argc_(arguments.argc), null_(arguments.nullArgv) {
  const std::size_t count = null_ ? 0 : arguments.elements.size();
  std::size_t units = 0;
  for (std::size_t i = 0; i < count; ++i) units += arguments.elements[i] ? arguments.elements[i]->size() + 1 : 0;
  // Reserved whole, so that the text never moves under the pointers taken into it.
  text_.reserve(units);
  pointers_.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& element = arguments.elements[i];
    if (!element) {
      pointers_.push_back(nullptr);
      continue;
    }
    pointers_.push_back(text_.data() + text_.size());
    text_.insert(text_.end(), element->c_str(), element->c_str() + element->size() + 1);  // with its NUL
  }
  pointers_.push_back(nullptr);
}

ArgvStorage::ArgvStorage(std::u16string_view first, const SplitLine& words) : argc_(words.size()), null_(false) {
  const std::size_t rest = words.size() > 1 ? words.starts[1] : words.text.size();
  text_.reserve(first.size() + 1 + words.text.size() - rest);
  text_.assign(first.begin(), first.end());
  text_.push_back(u'\0');
  text_.insert(text_.end(), words.text.begin() + rest, words.text.end());  // the other words and their NULs
  // Sized whole, the null pointer that ends it in place, then filled through
  // as few live values as 32-bit code has registers for.
  pointers_.resize(words.size() + 1);
  pointers_[0] = text_.data();
  CHAR16* const others = text_.data() + first.size() + 1;
  const std::size_t* start = words.starts.data();
  for (auto pointer = pointers_.begin() + 1; pointer != pointers_.end() - 1; ++pointer) {
    *pointer = others + (*++start - rest);
  }
}

ArgvStorage::ArgvStorage(const ArgvStorage& other, std::optional<std::u16string_view> first)
    : argc_(other.argc_), null_(other.null_) {
  // Element 0, when it is a string, starts the text: the rest is copied as it is and the pointers moved along.
  const bool replaced = first && other.count() > 0 && other.pointers_[0];
  const std::size_t dropped = replaced ? std::char_traits<char16_t>::length(other.pointers_[0]) + 1 : 0;
  const std::size_t added = replaced ? first->size() + 1 : 0;
  text_.reserve(added + other.text_.size() - dropped);
  if (replaced) {
    text_.assign(first->begin(), first->end());
    text_.push_back(u'\0');
  }
  text_.insert(text_.end(), other.text_.begin() + static_cast<std::ptrdiff_t>(dropped), other.text_.end());
  pointers_.reserve(other.pointers_.size());
  for (const CHAR16* pointer : other.pointers_) {
    if (!pointer) {
      pointers_.push_back(nullptr);
    } else if (replaced && pointers_.empty()) {
      pointers_.push_back(text_.data());
    } else {
      pointers_.push_back(text_.data() + added + (pointer - other.text_.data() - dropped));
    }
  }
}

}  // namespace shell
}  // namespace host
