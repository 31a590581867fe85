// What a worker does to itself after its own set-up and before the first
// image instruction, so that image code reaches nothing beyond its command:
// resource limits, the descriptors below kFirstVolumeFd filled, no new
// privileges, Landlock (the volume readable, and writable unless it is
// read-only; nothing else of the file system, no TCP), the volume as the
// root directory and a seccomp allow-list of system calls. The ready worker
// does it once, for every line worker it forks, and each line worker takes
// back at its start what only the ready worker may do: make a process, and
// the rest of its own steps.
#ifndef HOST_ISOLATION_CONFINEMENT_H_
#define HOST_ISOLATION_CONFINEMENT_H_

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::isolation {

struct ConfinementSettings {
  std::filesystem::path volume;          // the one folder images may read
  bool writableVolume = false;           // and change
  std::optional<std::size_t> poolLimit;  // what the pool may take: the address space follows it
  std::uint64_t reservedBytes = 0;       // address space the machine's memory holds already
};

struct ReadyConfinement {
  // Notes for the run, each one line without the program name: a layer that
  // this kernel does not offer (or refuses) is named, and the worker runs
  // without it. Landlock offered but failing midway ends the worker loudly.
  std::vector<std::string> notes;
  bool filtered = false;  // the ready worker's seccomp filter is in place
  bool writableVolume = false;
};

// In the ready worker, once, before its first fork.
ReadyConfinement confineReadyWorker(const ConfinementSettings& settings);

// In each line worker, before it reads its job; failing, it ends loudly.
void confineLineWorker(const ReadyConfinement& ready);

// The layers, each reporting why it could not be applied.
std::expected<void, std::string> applyLandlock(const std::filesystem::path& volume, bool writableVolume);
std::expected<void, std::string> applyVolumeRoot(const std::filesystem::path& volume);
std::expected<void, std::string> applySeccomp(bool writableVolume);
// A line worker's own filter over the ready worker's; false when the kernel refused it.
bool applyLineSeccomp(bool writableVolume);

}  // namespace host::isolation

#endif
