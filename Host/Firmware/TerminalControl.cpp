#include "Firmware/TerminalControl.h"

namespace host::fw {
namespace {

// The ANSI colour of each EFI colour 0-7 (black, blue, green, cyan, red,
// magenta, brown, light gray): ANSI numbers red 1, green 2, blue 4.
constexpr char kAnsiColour[] = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

std::string attributeSequence(UINTN attribute) {
  const UINTN foreground = attribute & 0x0F;
  const UINTN background = (attribute >> 4) & 0x07;
  std::string sequence = "\x1b[0;";
  if (foreground & 0x08) sequence += "1;";
  sequence += {'3', kAnsiColour[foreground & 0x07], ';', '4', kAnsiColour[background], 'm'};
  return sequence;
}

std::string clearSequence() { return "\x1b[2J\x1b[1;1H"; }

std::string cursorSequence(UINTN column, UINTN row) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string cursorVisibleSequence(bool visible) { return visible ? "\x1b[?25h" : "\x1b[?25l"; }

std::string settledSequence() { return "\x1b[0m\x1b[?25h"; }

}  // namespace host::fw
