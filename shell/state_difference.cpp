// Packing one state against the next (state_difference.h).
#include "shell/state_difference.h"

#include <algorithm>
#include <cstring>

namespace {

// A count, 7 bits a byte, low first.
uint8_t *put_count(uint8_t *out, size_t value) {
    // Each byte but the last has its top bit set: 300 goes out as 0xAC, 0x02, and 0 as a single
    // zero byte.
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
    return out;
}

// Moves at past the count it reads. False when the input ends inside a count, or when ten bytes
// pass without one whose top bit is clear.
bool get_count(const uint8_t *in, size_t in_size, size_t &at, size_t &value) {
    value = 0;
    for (int shift = 0; at < in_size && shift < 64; shift += 7) {
        const uint8_t byte = in[at++];
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// Copied with memcpy because the states need not be aligned to 8 bytes.
uint64_t word_at(const uint8_t *bytes, size_t word) {
    uint64_t value;
    std::memcpy(&value, bytes + 8 * word, 8);
    return value;
}

}  // namespace

size_t pack_difference(const uint8_t *older, size_t older_size, const uint8_t *newer,
                       size_t newer_size, std::vector<uint8_t> &out) {
    // Each stored run of n bytes takes n + 20 bytes at most, and runs of
    // words are separated by an equal word.
    if (out.size() < 2 * older_size + 64) out.resize(2 * older_size + 64);
    // Taken after the resize, which may move the buffer.
    uint8_t *const first = out.data();
    uint8_t *put = first;
    const size_t words = std::min(older_size, newer_size) / 8;
    size_t done = 0;  // bytes of older covered by the pairs so far
    for (size_t w = 0; w < words;) {
        // Equal stretches, most of a state, 64 bytes at a time.
        if ((w & 7) == 0 && w + 8 <= words && std::memcmp(older + 8 * w, newer + 8 * w, 64) == 0) {
            w += 8;
            continue;
        }
        if (word_at(older, w) == word_at(newer, w)) {
            w++;
            continue;
        }
        const size_t from = w;
        while (w < words && word_at(older, w) != word_at(newer, w)) w++;
        // The first count is the gap since the last stored run, not an offset from the start: if
        // only word 2 differs, the counts are 16 and 8, and done becomes 24.
        put = put_count(put, 8 * from - done);
        put = put_count(put, 8 * (w - from));
        for (size_t k = from; k < w; k++) {
            const uint64_t x = word_at(older, k) ^ word_at(newer, k);
            std::memcpy(put, &x, 8);
            put += 8;
        }
        done = 8 * w;
    }
    // tail_end stops after the last differing byte, so equal bytes before it are stored as zeros
    // and equal ones after it are dropped.
    size_t tail = 8 * words, tail_end = tail;
    for (size_t i = tail; i < older_size; i++)
        if (older[i] != (i < newer_size ? newer[i] : 0)) tail_end = i + 1;
    if (tail_end > tail) {
        put = put_count(put, tail - done);
        put = put_count(put, tail_end - tail);
        for (size_t i = tail; i < tail_end; i++)
            *put++ = static_cast<uint8_t>(older[i] ^ (i < newer_size ? newer[i] : 0));
    }
    return static_cast<size_t>(put - first);
}

bool unpack_difference(std::vector<uint8_t> &state, size_t older_size, const uint8_t *in,
                       size_t in_size) {
    // Cuts or zero-fills the newer state to the older length, matching how the packer read it.
    // Empty input then leaves just this.
    state.resize(older_size, 0);
    size_t at = 0, position = 0;
    while (at < in_size) {
        size_t zeros = 0, stored = 0;
        if (!get_count(in, in_size, at, zeros) || !get_count(in, in_size, at, stored)) return false;
        position += zeros;
        // position is tested first, so that older_size - position cannot wrap.
        if (position > older_size || stored > older_size - position || stored > in_size - at)
            return false;
        for (size_t k = 0; k < stored; k++) state[position + k] ^= in[at + k];
        position += stored;
        at += stored;
    }
    return true;
}
