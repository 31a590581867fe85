#include "Shell/ShellWorld.h"

#include <array>

namespace host {
namespace {

constexpr std::array kWorlds = {
    ShellWorld{ShellMode::Shell20, "2.0", true, false, false, false, true, false,
               "a UEFI Shell 2.2: EFI_SHELL_PROTOCOL; images get\nEFI_SHELL_PARAMETERS_PROTOCOL"},
    ShellWorld{ShellMode::Shell1x, "1.x", false, true, false, false, false, true,
               "an EFI Shell 1.x: EFI_SHELL_ENVIRONMENT2; images get\nEFI_SHELL_INTERFACE"},
    ShellWorld{ShellMode::Both, "both", true, true, false, false, true, true,
               "both shells' protocols; images get both argument protocols"},
    ShellWorld{ShellMode::None, "none", false, false, false, false, false, false,
               "no shell protocols; images get no arguments at all"},
    ShellWorld{ShellMode::Shell1xForeignGuid, "1.x-foreign-guid", false, false, true, false, false, true,
               "only EFI_SHELL_ENVIRONMENT2 instances whose SESGuid is\nnot the extension GUID (two, each "
               "on a handle of its\nown); images get EFI_SHELL_INTERFACE"},
    ShellWorld{ShellMode::Shell1xWith20Elsewhere, "1.x+2.0-elsewhere", false, true, false, true, false, true,
               "a 1.x shell starts images (EFI_SHELL_INTERFACE), while\nan EFI_SHELL_PROTOCOL sits on "
               "another handle"},
};

static_assert([] {
  for (std::size_t i = 0; i < kWorlds.size(); ++i) {
    if (static_cast<std::size_t>(kWorlds[i].mode) != i) return false;
  }
  return true;
}(), "worlds are listed in ShellMode order");

}  // namespace

std::span<const ShellWorld> shellWorlds() { return kWorlds; }

const ShellWorld& shellWorld(ShellMode mode) { return kWorlds[static_cast<std::size_t>(mode)]; }

std::optional<ShellMode> parseShellMode(std::string_view name) {
  for (const auto& world : kWorlds) {
    if (world.name == name) return world.mode;
  }
  return std::nullopt;
}

}  // namespace host
