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
  std::size_t units = 0;
  for (const auto& element : arguments.elements) units += element ? element->size() + 1 : 0;
  // Reserved whole, so that the text never moves under the pointers taken into it.
  text_.reserve(units);
  pointers_.reserve(arguments.elements.size() + 1);
  for (const auto& element : arguments.elements) {
    if (!element) {
      pointers_.push_back(nullptr);
      continue;
    }
    pointers_.push_back(text_.data() + text_.size());
    text_.append(element->c_str(), element->size() + 1);  // with its NUL
  }
  pointers_.push_back(nullptr);
}

}  // namespace shell
}  // namespace host
