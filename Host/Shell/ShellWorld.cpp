/*
 * Holds a constant table of shell worlds and hands it out whole, by mode or by name. An entry
 * names just the members it sets, so a flag left out is false and an unknownCommand left out is
 * NotFound. Lookup by mode indexes the table directly, which works because a compile-time check
 * ties the order of the entries to the enumerators' values. Lookup by name gives a mode, which
 * then leads to the entry. The table has static storage, so the spans and references handed out
 * stay valid.
 */
#include "Shell/ShellWorld.h"

#include <array>

namespace host {
namespace {

using enum ShellMode;

// A new world needs an enumerator in ShellMode and an entry at the same position here. Designated
// initializers must follow the order in which ShellWorld declares its members, so shellProtocol
// stands before environment and unknownCommand comes last. Adjacent string literals join into one:
// in the descriptions only \n starts a new line, not the break in the source.
constexpr std::array kWorlds = {
    ShellWorld{.mode = Shell20,
               .name = "2.0",
               .description = "a UEFI Shell 2.2: EFI_SHELL_PROTOCOL; images get\nEFI_SHELL_PARAMETERS_PROTOCOL",
               .shellProtocol = true,
               .parametersOnImages = true},
    ShellWorld{.mode = Shell1x,
               .name = "1.x",
               .description = "an EFI Shell 1.x: EFI_SHELL_ENVIRONMENT2; images get\nEFI_SHELL_INTERFACE",
               .environment = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = Both,
               .name = "both",
               .description = "both shells' protocols; images get both argument protocols",
               .shellProtocol = true,
               .environment = true,
               .parametersOnImages = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = None, .name = "none", .description = "no shell protocols; images get no arguments at all"},
    ShellWorld{.mode = Shell1xForeignGuid,
               .name = "1.x-foreign-guid",
               .description = "only EFI_SHELL_ENVIRONMENT2 instances whose SESGuid is\nnot the extension GUID (two, "
                              "each on a handle of its\nown); images get EFI_SHELL_INTERFACE",
               .foreignEnvironments = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = Shell1xWith20Elsewhere,
               .name = "1.x+2.0-elsewhere",
               .description = "a 1.x shell starts images (EFI_SHELL_INTERFACE), while\nan EFI_SHELL_PROTOCOL sits on "
                              "another handle",
               .environment = true,
               .shellProtocolElsewhere = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = Shell20OnImages,
               .name = "2.0-on-image",
               .description = "as 2.0, and each image's handle carries an\nEFI_SHELL_PROTOCOL instance of its own",
               .shellProtocol = true,
               .parametersOnImages = true,
               .shellProtocolOnImages = true},
    ShellWorld{.mode = Shell1xOnImages,
               .name = "1.x-on-image",
               .description = "as 1.x, and each image's handle carries an\nEFI_SHELL_ENVIRONMENT2 instance of its own",
               .environment = true,
               .interfaceOnImages = true,
               .environmentOnImages = true},
    ShellWorld{.mode = Shell1xTwoEnvironments,
               .name = "1.x-two-envs",
               .description = "as 1.x-foreign-guid, then two 1.x environments with\nthe extension SESGuid, each on "
                              "a handle of its own",
               .foreignEnvironments = true,
               .environmentsElsewhere = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = Shell1xWith20Parameters,
               .name = "1.x+2.0-params",
               .description = "as 1.x, and images get EFI_SHELL_PARAMETERS_PROTOCOL\ntoo, with no EFI_SHELL_PROTOCOL "
                              "anywhere",
               .environment = true,
               .parametersOnImages = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = Shell1xStrayParameters,
               .name = "1.x+stray-params",
               .description = "as 1.x, and an EFI_SHELL_PARAMETERS_PROTOCOL of no\nimage (Argv \"elsewhere.efi\") "
                              "sits on a handle of its\nown",
               .environment = true,
               .parametersElsewhere = true,
               .interfaceOnImages = true},
    ShellWorld{.mode = BothArgvDiffer,
               .name = "both-argv-differ",
               .description = "as both, but EFI_SHELL_INTERFACE names the command\nby its bare file name in Argv[0]",
               .shellProtocol = true,
               .environment = true,
               .parametersOnImages = true,
               .interfaceOnImages = true,
               .interfaceNamesFileOnly = true},
    ShellWorld{.mode = Shell20StaleStatus,
               .name = "2.0-stale-status",
               .description = "as 2.0, but Execute of an unknown command returns\nEFI_SUCCESS and leaves StatusCode "
                              "0x0E22C8C4, as a\nreal UEFI Shell 2.2 does",
               .shellProtocol = true,
               .parametersOnImages = true,
               .unknownCommand = UnknownCommandReport::StaleStatus},
    ShellWorld{.mode = Shell20NoStatus,
               .name = "2.0-no-status",
               .description = "as 2.0, but Execute of an unknown command returns\nEFI_SUCCESS and leaves StatusCode "
                              "unwritten",
               .shellProtocol = true,
               .parametersOnImages = true,
               .unknownCommand = UnknownCommandReport::Unwritten},
};

// Entry i must have the mode whose value is i: Both has the value 2 and so has to be the third
// entry. Swapping two entries, or adding an enumerator in the middle without its entry, stops the
// build here rather than making shellWorld() answer with the wrong world. The loop walks the
// entries, so it checks their order, not that an enumerator added at the end has one.
static_assert(
    [] {
      for (std::size_t i = 0; i < kWorlds.size(); ++i) {
        if (static_cast<std::size_t>(kWorlds[i].mode) != i) return false;
      }
      return true;
    }(),
    "worlds are listed in ShellMode order");

}  // namespace

std::span<const ShellWorld> shellWorlds() { return kWorlds; }

// The mode must be an enumerator that has an entry, since the index is not checked against the
// table's size.
const ShellWorld& shellWorld(ShellMode mode) { return kWorlds[static_cast<std::size_t>(mode)]; }

// The match is exact, case included: "both" is found and "Both" is not. The name "none" is a match
// like the others and gives ShellMode::None, which differs from the nullopt of an unknown name.
std::optional<ShellMode> parseShellMode(std::string_view name) {
  for (const auto& world : kWorlds) {
    if (world.name == name) return world.mode;
  }
  return std::nullopt;
}

}  // namespace host
