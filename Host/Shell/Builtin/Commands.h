// The built-in commands by group, each a function the table in Builtins.cpp
// dispatches to with the command's words (words[0] is its name).
#ifndef HOST_SHELL_BUILTIN_COMMANDS_H_
#define HOST_SHELL_BUILTIN_COMMANDS_H_

#include "Shell/Builtin/BuiltinSupport.h"

namespace host::shell {

// Files: FileCommands.cpp and FileListing.cpp.
BuiltinResult mkdirCommand(Shell& shell, Words words);
BuiltinResult cpCommand(Shell& shell, Words words);
BuiltinResult mvCommand(Shell& shell, Words words);
BuiltinResult rmCommand(Shell& shell, Words words);
BuiltinResult touchCommand(Shell& shell, Words words);
BuiltinResult attribCommand(Shell& shell, Words words);
BuiltinResult lsCommand(Shell& shell, Words words);
BuiltinResult typeCommand(Shell& shell, Words words);

}  // namespace host::shell

#endif
