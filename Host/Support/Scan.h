// A scan that UCS-2 text in host memory goes through on every call: where the
// plain part of it ends.
#ifndef HOST_SUPPORT_SCAN_H_
#define HOST_SUPPORT_SCAN_H_

namespace host {

// The first code unit in [at, end) that is at most `floor`, or `end`: with a
// floor of 0, the first NUL. Eight units a step; it reads nothing past `end`.
const char16_t* firstAtMost(const char16_t* at, const char16_t* end, char16_t floor);

// The first code unit in [at, end) that is `one` or `other`, or `end`;
// eight units a step, reading nothing past `end`.
const char16_t* firstOfEither(const char16_t* at, const char16_t* end, char16_t one, char16_t other);

// Where copyAsciiRun stopped, and a place up to which every unit from where
// it began is above '\r', the text that moves a cursor on by its length: the
// first unit its steps read that is at most '\r' or, sooner, one from 0x8000
// up, which they take for a NUL. It never lies past the NUL.
struct AsciiRun {
  const char16_t* end;
  const char16_t* aboveCr;
};

// Copies the run of ASCII text other than the NUL (U+0001..U+007F) at `at`
// into `out`, one byte a unit (so that the run's bytes end at `out` plus its
// length), eight units a step while `out` has room for eight: it stops at a
// unit outside the run, where the room ended, or where a step would leave the
// page, for the caller to go on a unit at a time. A step reads 16 bytes
// within one page, so text that ends at a NUL is never read past the page
// the NUL lies in.
AsciiRun copyAsciiRun(const char16_t* at, char* out, const char* outEnd);

}  // namespace host

#endif
