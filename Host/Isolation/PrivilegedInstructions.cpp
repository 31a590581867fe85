/*
 * Steps over an instruction's prefixes, then looks its opcode up in a one-byte table or, after
 * 0x0F, a two-byte one. The result is a name and a resume length; no match, or too few bytes,
 * gives nullopt.
 */
#include "Isolation/PrivilegedInstructions.h"

#include <algorithm>

namespace host::isolation {
namespace {

struct OneByte {
  std::uint8_t opcode;
  const char* name;
};
// hlt is one byte long, which is what resuming after it needs; the rest end the image.
constexpr OneByte kOneByte[] = {
    {0xF4, "hlt"}, {0xFA, "cli"}, {0xFB, "sti"}, {0xE4, "in"},   {0xE5, "in"},
    {0xEC, "in"},  {0xED, "in"},  {0xE6, "out"}, {0xE7, "out"},  {0xEE, "out"},
    {0xEF, "out"}, {0x6C, "ins"}, {0x6D, "ins"}, {0x6E, "outs"}, {0x6F, "outs"},
};

struct TwoByte {
  std::uint8_t opcode;  // after 0x0F
  int reg;              // the ModRM reg field it needs, -1 for any
  const char* name;
};
// Opcodes 0x00 and 0x01 each serve several instructions, so reg picks the row: 0F 01 with ModRM
// 0x10 has reg 2, lgdt.
constexpr TwoByte kTwoByte[] = {
    {0x06, -1, "clts"},   {0x08, -1, "invd"},    {0x09, -1, "wbinvd"}, {0x30, -1, "wrmsr"},  {0x32, -1, "rdmsr"},
    {0x20, -1, "mov cr"}, {0x22, -1, "mov cr"},  {0x21, -1, "mov dr"}, {0x23, -1, "mov dr"}, {0x00, 2, "lldt"},
    {0x00, 3, "ltr"},     {0x01, 2, "lgdt"},     {0x01, 3, "lidt"},    {0x01, 6, "lmsw"},    {0x01, 7, "invlpg"},
    {0x07, -1, "sysret"}, {0x35, -1, "sysexit"},
};

bool isPrefix(std::uint8_t byte) {
  constexpr std::uint8_t kPrefixes[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65};
  if (std::ranges::find(kPrefixes, byte) != std::end(kPrefixes)) return true;
  // In 32-bit code 0x40 to 0x4F are whole inc and dec instructions, so they count as prefixes only
  // in a 64-bit build.
  return sizeof(void*) == 8 && (byte & 0xF0) == 0x40;  // REX
}

}  // namespace

std::optional<PrivilegedInstruction> privilegedInstruction(std::span<const std::uint8_t> code) {
  std::size_t at = 0;
  // At most the 15 bytes an instruction may have.
  while (at < code.size() && at < 14 && isPrefix(code[at])) ++at;
  if (at >= code.size()) return std::nullopt;
  if (const auto* one = std::ranges::find(kOneByte, code[at], &OneByte::opcode); one != std::end(kOneByte)) {
    // For F3 F4, `at` is 1 and the length 2, prefix included.
    return PrivilegedInstruction{one->name, one->opcode == 0xF4 ? at + 1 : 0};
  }
  if (code[at] != 0x0F || at + 1 >= code.size()) return std::nullopt;
  const std::uint8_t opcode = code[at + 1];
  // When the ModRM byte lies beyond `code`, -2 equals no row's reg, so only rows that accept any
  // can match.
  const int reg = at + 2 < code.size() ? (code[at + 2] >> 3) & 7 : -2;
  for (const TwoByte& two : kTwoByte) {
    if (two.opcode == opcode && (two.reg == -1 || two.reg == reg)) return PrivilegedInstruction{two.name, 0};
  }
  return std::nullopt;
}

}  // namespace host::isolation
