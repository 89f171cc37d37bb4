// One state of the machine packed against the state after it, for the
// rewind ring: the XOR of the two, the older state's length long (the
// newer one read as zeros past its end), as pairs of counts (a run of equal
// bytes, then a run of stored ones; each count 7 bits a byte, low first),
// the stored bytes after each pair, the last run of equal bytes left out.
// The bytes both states hold are compared 8 at a time and stored as whole
// words of 8 where they differ: a byte changed alone costs 8 stored, but
// the pass is a plain run of word compares (about 13 us for 139K); what
// older holds past newer's end or past the last whole word is one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// older packed against newer into out (grown as needed, never shrunk);
// returns the packed length.
size_t pack_difference(const uint8_t *older, size_t older_size, const uint8_t *newer,
                       size_t newer_size, std::vector<uint8_t> &out);

// Turns state (the newer state) into the older one, older_size long, from
// the packed bytes. False for bytes that do not describe a state of that
// length (state is then of no use).
bool unpack_difference(std::vector<uint8_t> &state, size_t older_size, const uint8_t *in,
                       size_t in_size);
