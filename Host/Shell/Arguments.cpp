#include "Shell/Arguments.h"

namespace host {

ArgumentList ArgumentList::of(std::vector<std::u16string> strings) {
  ArgumentList list;
  list.argc = strings.size();
  for (auto& string : strings) list.elements.emplace_back(std::move(string));
  return list;
}

namespace shell {

ArgvStorage::ArgvStorage(const ArgumentList& arguments) : argc_(arguments.argc), null_(arguments.nullArgv) {
  std::size_t units = 0;
  for (const auto& element : arguments.elements) units += element ? element->size() + 1 : 0;
  text_.reserve(units);
  std::vector<std::size_t> starts;
  starts.reserve(arguments.elements.size());
  for (const auto& element : arguments.elements) {
    starts.push_back(text_.size());
    if (element) {
      text_ += *element;
      text_ += u'\0';
    }
  }
  // Pointers are taken only once the text stops moving.
  pointers_.reserve(arguments.elements.size() + 1);
  for (std::size_t i = 0; i < arguments.elements.size(); ++i) {
    pointers_.push_back(arguments.elements[i] ? text_.data() + starts[i] : nullptr);
  }
  pointers_.push_back(nullptr);
}

}  // namespace shell
}  // namespace host
