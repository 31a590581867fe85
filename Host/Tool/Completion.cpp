/*
 * Builds the bash completion script as one string. A single pass over the option table collects
 * the names offered after a dash, a case arm for each option with a value, and the alternation of
 * those options; the pieces are then spliced into fixed script text. At the prompt, the script
 * first answers for the value of the option just before the cursor, and otherwise walks the
 * earlier words to tell whether an option, the image or the image's arguments come next.
 */
#include "Tool/Completion.h"

#include "Shell/ShellWorld.h"
#include "Tool/Options.h"

#include <string_view>

namespace host::tool {
namespace {

// The compgen arguments that complete a value of this kind; empty for a value
// nothing can guess.
std::string valueCompletion(ValueKind kind) {
  switch (kind) {
    case ValueKind::Directory:
      return "-d";
    case ValueKind::File:
      return "-f";
    case ValueKind::ShellMode: {
      std::string modes;
      // Joins the names with single spaces, which compgen -W splits on again; two names a and b
      // give -W 'a b'.
      for (const auto& world : shellWorlds()) modes += (modes.empty() ? "" : " ") + std::string(world.name);
      return "-W '" + modes + "'";
    }
    case ValueKind::None:
    case ValueKind::Text:
      break;
  }
  return "";
}

}  // namespace

std::string bashCompletion() {
  std::string names;
  std::string valueCases;
  std::string valueOptions;
  for (const Option& option : options()) {
    for (const std::string_view name : {option.name, option.alias}) {
      if (!name.empty()) names += (names.empty() ? "" : " ") + std::string(name);
    }
    if (option.kind == ValueKind::None) continue;
    valueOptions += (valueOptions.empty() ? "" : "|") + std::string(option.name);
    const std::string compgen = valueCompletion(option.kind);
    // An option whose value cannot be guessed still gets an arm, with an empty reply: without it
    // the script would go on and offer images or file names for the value.
    valueCases += "    " + std::string(option.name) + ")\n      " +
                  (compgen.empty() ? "COMPREPLY=()" : "mapfile -t COMPREPLY < <(compgen " + compgen + " -- \"$cur\")") +
                  "\n      return ;;\n";
  }
  return "# bash completion for uefi-host(1), written by uefi-host-pages from uefi-host's option table.\n"
         "_uefi_host() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  case $prev in\n" +
         valueCases +
         "  esac\n"
         "  # Past the options: the first word names an image of the volume, the others are its arguments.\n"
         "  local volume=. i options=1\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      --) options=0; ((i++)); break ;;\n"
         "      --volume) volume=${COMP_WORDS[i + 1]}; ((i++)) ;;\n"
         "      " + valueOptions + ") ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) break ;;\n"
         "    esac\n"
         "  done\n"
         "  if ((i < COMP_CWORD)); then\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "  elif ((options)) && [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W '" + names + "' -- \"$cur\")\n"
         "  else\n"
         "    mapfile -t COMPREPLY < <(cd -- \"$volume\" 2>/dev/null && compgen -f -X '!*.[Ee][Ff][Ii]' -- \"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -F _uefi_host uefi-host\n";
}

}  // namespace host::tool
