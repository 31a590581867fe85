// Which of the units that the shell acts on before it splits a line into
// words a line holds, found in one pass over it: a line without them skips
// the step that looks for them.
#ifndef HOST_SHELL_LINE_MARKS_H_
#define HOST_SHELL_LINE_MARKS_H_

#include <string_view>

namespace host::shell {

struct LineMarks {
  bool nul = false;       // a line no argument vector can carry
  bool percent = false;   // variables to expand
  bool pipe = false;      // '|'
  bool redirect = false;  // '<' or '>'
};

LineMarks marksOf(std::u16string_view line);

}  // namespace host::shell

#endif
