#include "Shell/Arguments.h"

namespace host {

ArgumentList ArgumentList::of(std::vector<std::u16string> strings) {
  ArgumentList list;
  list.argc = strings.size();
  for (auto& string : strings) list.elements.emplace_back(std::move(string));
  return list;
}

namespace shell {

ArgvStorage::ArgvStorage(const ArgumentList& arguments)
    : strings_(arguments.elements), argc_(arguments.argc), null_(arguments.nullArgv) {
  // Pointers are taken only once the strings stop moving.
  for (auto& string : strings_) pointers_.push_back(string ? string->data() : nullptr);
  pointers_.push_back(nullptr);
}

}  // namespace shell
}  // namespace host
