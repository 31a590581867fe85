/*
 * Builds a bash script as one string. A single pass over options() collects four pieces: the
 * option words, a case branch for each value-taking option, and the case patterns of the value
 * options and of the volume option; the return statement then splices them between fixed stretches
 * of script. An option added to the table therefore reaches completion without a change here, as
 * long as valueCompletion knows its kind.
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
  // The switch has no default label, so a compiler that warns about unhandled enumerators points
  // here when a kind is added; such a kind would otherwise end in the empty result below.
  switch (kind) {
    case ValueKind::Directory: return "-d";
    case ValueKind::File: return "-f";
    case ValueKind::ShellMode: {
      std::string modes;
      for (const auto& world : shellWorlds()) modes += (modes.empty() ? "" : " ") + std::string(world.name);
      // compgen -W takes the list as one argument and splits it at blanks itself, so a mode name
      // must hold neither a blank nor a single quote.
      return "-W '" + modes + "'";
    }
    case ValueKind::None:
    case ValueKind::Text: break;
  }
  return "";
}

}  // namespace

std::string bashCompletion() {
  std::string names;
  std::string valueCases;
  std::string valueOptions;
  // Becomes a case pattern of the script, so the table must keep an entry spelled exactly
  // --volume: with this left empty the branch would be a bare ")" and bash could not parse the
  // function.
  std::string volumeOptions;
  for (const Option& option : options()) {
    // A short name of 0 means there is none; the empty string it gives is what the tests below
    // look for.
    const std::string shortName = option.shortName ? std::string("-") + option.shortName : std::string();
    names += (names.empty() ? "" : " ") + std::string(option.name) + (shortName.empty() ? "" : " " + shortName);
    // A flag is offered as a word but gets no branch: what follows it is completed as a new word,
    // and the script's scan passes over it with its "-*" pattern.
    if (option.kind == ValueKind::None) continue;
    // A bash case pattern of both spellings, such as --volume|-C.
    const std::string spellings = std::string(option.name) + (shortName.empty() ? "" : "|" + shortName);
    valueOptions += (valueOptions.empty() ? "" : "|") + spellings;
    // The folder the images are completed from; other folders (--acpi's) are only values.
    if (option.name == "--volume") volumeOptions = spellings;
    const std::string compgen = valueCompletion(option.kind);
    const bool files = option.kind == ValueKind::Directory || option.kind == ValueKind::File;
    // For --volume the branch reads "--volume|-C)", then the compopt line, then mapfile over
    // compgen -d. A Text option clears COMPREPLY and returns as well, so image names are never
    // offered where a value belongs.
    valueCases += "    " + spellings + ")\n      " +
                  (compgen.empty() ? std::string("COMPREPLY=()")
                                   : std::string(files ? "compopt -o filenames 2>/dev/null\n      " : "") +
                                         "mapfile -t COMPREPLY < <(compgen " + compgen + " -- \"$cur\")") +
                  "\n      return ;;\n";
  }
  // The volume pattern must stay ahead of the general value pattern, which contains it too,
  // because bash takes the first branch that matches. With the words --volume = ~/efi hel, the
  // scan steps over the =, expands ~/efi into volume and stops at hel, which is completed inside
  // that folder.
  return "# bash completion for uefi-host(1), written by uefi-host-pages from uefi-host's option table.\n"
         "# A folder typed as ~, ~/DIR or ~USER/DIR is found where the shell will find it.\n"
         "_uefi_host_expand() {\n"
         "  local word=$1 user home\n"
         "  if [[ $word == '~'* ]]; then\n"
         "    user=${word%%/*}\n"
         "    user=${user#'~'}\n"
         "    if [[ -z $user ]]; then\n"
         "      home=$HOME\n"
         "    elif [[ $user =~ ^[A-Za-z0-9._-]+$ ]]; then\n"
         "      home=$(getent passwd \"$user\" | cut -d: -f6)\n"
         "    fi\n"
         "    [[ -n $home ]] && word=$home${word:${#user}+1}\n"
         "  fi\n"
         "  printf '%s\\n' \"$word\"\n"
         "}\n"
         "_uefi_host() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # bash splits --name=value at the '=': the value is completed as after --name.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  fi\n"
         "  case $prev in\n" +
         valueCases +
         "  esac\n"
         "  # Past the options: the first word names an image or a script of the volume, the others are its "
         "arguments.\n"
         "  local volume=. i options=1\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      --) options=0; ((i++)); break ;;\n"
         "      " +
         volumeOptions +
         ")\n"
         "        if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i++)); fi\n"
         "        volume=$(_uefi_host_expand \"${COMP_WORDS[i + 1]}\"); ((i++)) ;;\n"
         "      " +
         valueOptions +
         ")\n"
         "        if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i++)); fi\n"
         "        ((i++)) ;;\n"
         "      -*) ;;\n"
         "      =) ((i++)) ;;\n"
         "      *) break ;;\n"
         "    esac\n"
         "  done\n"
         "  if ((i < COMP_CWORD)); then\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "  elif ((options)) && [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W '" +
         names +
         "' -- \"$cur\")\n"
         "  elif [[ $cur == */* ]]; then\n"
         "    # A host path: its folders, images and scripts, where the shell finds them.\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"; compgen -f -X '!*.[Ee][Ff][Ii]' -- \"$cur\";\n"
         "      compgen -f -X '!*.[Nn][Ss][Hh]' -- \"$cur\")\n"
         "  else\n"
         "    mapfile -t COMPREPLY < <(cd -- \"$volume\" 2>/dev/null &&\n"
         "      compgen -f -X '!*.[Ee][Ff][Ii]' -- \"$cur\" && compgen -f -X '!*.[Nn][Ss][Hh]' -- \"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -F _uefi_host uefi-host\n";
}

}  // namespace host::tool
