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

// State: StateCommands.cpp and TimeCommands.cpp.
BuiltinResult aliasCommand(Shell& shell, Words words);
BuiltinResult shiftCommand(Shell& shell, Words words);
BuiltinResult pauseCommand(Shell& shell, Words words);
BuiltinResult stallCommand(Shell& shell, Words words);
BuiltinResult getmtcCommand(Shell& shell, Words words);
BuiltinResult dateCommand(Shell& shell, Words words);
BuiltinResult timeCommand(Shell& shell, Words words);
BuiltinResult timezoneCommand(Shell& shell, Words words);
// State: ParseCommand.cpp.
BuiltinResult parseCommand(Shell& shell, Words words);

// Firmware: VariableCommands.cpp.
BuiltinResult dmpstoreCommand(Shell& shell, Words words);
BuiltinResult setvarCommand(Shell& shell, Words words);
// Firmware: BootCommands.cpp, MachineCommands.cpp.
BuiltinResult bcfgCommand(Shell& shell, Words words);
BuiltinResult memmapCommand(Shell& shell, Words words);
BuiltinResult modeCommand(Shell& shell, Words words);

// Firmware: DriverCommands.cpp.
BuiltinResult dhCommand(Shell& shell, Words words);
BuiltinResult driversCommand(Shell& shell, Words words);
BuiltinResult devicesCommand(Shell& shell, Words words);
BuiltinResult loadCommand(Shell& shell, Words words);
BuiltinResult unloadCommand(Shell& shell, Words words);
BuiltinResult connectCommand(Shell& shell, Words words);
BuiltinResult disconnectCommand(Shell& shell, Words words);
BuiltinResult reconnectCommand(Shell& shell, Words words);

}  // namespace host::shell

#endif
