// The worker's descriptors: those it holds, which it checks at its start
// against those it was given, and the layout it confines itself to, in which
// every descriptor opened once image code runs is at or above
// kFirstVolumeFd, where the filter lets image code read or change a file.
#ifndef HOST_ISOLATION_DESCRIPTORS_H_
#define HOST_ISOLATION_DESCRIPTORS_H_

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace host::isolation {

// The descriptors this process holds, in order, from /proc/self/fd.
std::expected<std::vector<int>, std::string> heldDescriptors();

// Refuses, naming it, a descriptor held that is none of `given`; one of them missing is no fault.
std::expected<void, std::string> holdsOnly(std::span<const int> given);

// Fills every free descriptor below kFirstVolumeFd with the read end of an
// empty pipe whose write end is closed: it reads as the end of a file and
// nothing changes through it. Refuses when any descriptor at or above
// kFirstVolumeFd is open, for it would be taken for one of the volume's.
std::expected<void, std::string> fillBelowVolumeFds();

}  // namespace host::isolation

#endif
