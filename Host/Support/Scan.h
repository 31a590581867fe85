// A scan that UCS-2 text in host memory goes through on every call: where the
// plain part of it ends.
#ifndef HOST_SUPPORT_SCAN_H_
#define HOST_SUPPORT_SCAN_H_

namespace host {

// The first code unit in [at, end) that is at most `floor`, or `end`: with a
// floor of 0, the first NUL. Eight units a step; it reads nothing past `end`.
const char16_t* firstAtMost(const char16_t* at, const char16_t* end, char16_t floor);

// Copies the run of ASCII text other than the NUL (U+0001..U+007F) at `at`
// into `out`, one byte a unit, eight units a step while `out` has room for
// eight: where the run stopped (a unit outside it, or the end of the room).
// A step reads 16 bytes within the page its first unit lies in, so text that
// ends at a NUL is never read past the page the NUL lies in.
const char16_t* copyAsciiRun(const char16_t* at, char*& out, const char* outEnd);

}  // namespace host

#endif
