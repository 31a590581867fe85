// The I/O ports of the PC devices the hosted machine lacks, as a legacy-free
// PC lacks them: the interval timer (0x40-0x43) and its gate and speaker
// control (0x61), which programs read to time short delays or calibrate the
// TSC, and the four serial ports (COM1-COM4), which they probe for a console.
// A read there finds no device and gives all ones, a write goes nowhere, and
// the program goes on to what the firmware offers instead (Stall, SetTimer,
// the consoles), as it does on such a machine. Every other port stays a
// privileged instruction that ends the image, named: a program that drives
// a device it expects to be there is told it is not.
#ifndef HOST_ISOLATION_LEGACY_PORTS_H_
#define HOST_ISOLATION_LEGACY_PORTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace host::isolation {

struct PortAccess {
  bool read;  // in; else out
  std::uint16_t port;
  unsigned width;      // bytes moved: 1, 2 or 4
  std::size_t length;  // of the instruction, its prefixes included
};

// The in or out `code` starts with, when it moves data between the
// accumulator and a port of a device the machine lacks; `dx` is the port an
// instruction without an immediate one names. Reads no further than `code`
// reaches. Safe in a signal handler.
std::optional<PortAccess> absentDevicePortAccess(std::span<const std::uint8_t> code, std::uint16_t dx);

// The accumulator after a read of `width` bytes that no device answered.
std::uint64_t afterAbsentRead(std::uint64_t accumulator, unsigned width);

}  // namespace host::isolation

#endif
