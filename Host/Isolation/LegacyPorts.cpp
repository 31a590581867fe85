#include "Isolation/LegacyPorts.h"

#include <algorithm>

namespace host::isolation {
namespace {

struct PortRange {
  std::uint16_t first;
  std::uint16_t count;
};
constexpr PortRange kAbsentDevices[] = {
    {0x40, 4},   // the interval timer's three counters and its mode register
    {0x61, 1},   // the timer's gate and the speaker
    {0x3F8, 8},  // COM1
    {0x2F8, 8},  // COM2
    {0x3E8, 8},  // COM3
    {0x2E8, 8},  // COM4
};

bool isAbsent(std::uint16_t port) {
  return std::ranges::any_of(kAbsentDevices, [port](const PortRange& range) {
    return port >= range.first && port - range.first < range.count;
  });
}

struct Form {
  std::uint8_t opcode;
  bool read;
  bool byte;       // AL; else AX or EAX by the operand size
  bool immediate;  // the port follows as a byte; else it is DX
};
constexpr Form kForms[] = {
    {0xE4, true, true, true},  {0xE5, true, false, true},  {0xEC, true, true, false},  {0xED, true, false, false},
    {0xE6, false, true, true}, {0xE7, false, false, true}, {0xEE, false, true, false}, {0xEF, false, false, false},
};

}  // namespace

std::optional<PortAccess> absentDevicePortAccess(std::span<const std::uint8_t> code, std::uint16_t dx) {
  std::size_t at = 0;
  bool wordSized = false;
  // Only the operand-size prefix changes these instructions; a REX prefix
  // cannot widen them past 32 bits.
  while (at < code.size() && at < 14 && (code[at] == 0x66 || (sizeof(void*) == 8 && (code[at] & 0xF0) == 0x40))) {
    wordSized = wordSized || code[at] == 0x66;
    ++at;
  }
  if (at >= code.size()) return std::nullopt;
  const Form* form = std::ranges::find(kForms, code[at], &Form::opcode);
  if (form == std::end(kForms)) return std::nullopt;
  if (form->immediate && at + 1 >= code.size()) return std::nullopt;
  const std::uint16_t port = form->immediate ? code[at + 1] : dx;
  if (!isAbsent(port)) return std::nullopt;
  const unsigned width = form->byte ? 1 : wordSized ? 2 : 4;
  return PortAccess{form->read, port, width, at + (form->immediate ? 2 : 1)};
}

std::uint64_t afterAbsentRead(std::uint64_t accumulator, unsigned width) {
  switch (width) {
    case 1: return accumulator | 0xFF;
    case 2: return accumulator | 0xFFFF;
    default: return 0xFFFFFFFF;  // a 32-bit result clears the upper half of a 64-bit register
  }
}

}  // namespace host::isolation
