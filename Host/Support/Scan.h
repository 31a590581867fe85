// A scan that UCS-2 text in host memory goes through on every call: where the
// plain part of it ends.
#ifndef HOST_SUPPORT_SCAN_H_
#define HOST_SUPPORT_SCAN_H_

namespace host {

// The first code unit in [at, end) that is at most `floor`, or `end`: with a
// floor of 0, the first NUL. Eight units a step; it reads nothing past `end`.
const char16_t* firstAtMost(const char16_t* at, const char16_t* end, char16_t floor);

}  // namespace host

#endif
