// A check of a .pzx file's blocks before libspectrum 1.5 reads it, which it
// does with faults found by fuzzing the library built with the address
// checks: after a PAUS, STOP or DATA block it goes on where its reading of
// the block ended, not where the block's length says it ends (so a block
// longer or shorter than its fields is read as other blocks, or past the
// file); a PULS block of no pulses leaks the buffers it built; and a DATA
// block with bits but no pulses for one of the two bit values has no signal
// to play. So each of those blocks must be exactly as long as its fields.
// (A string reaching its block's end unterminated is read one byte further;
// tape_open_bytes gives the bytes a zero after them.)
#include <cstring>

#include "media/library.h"

namespace {
constexpr size_t block_header = 8;  // the tag and a 32-bit length

uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool tag_is(const uint8_t *block, const char *tag) {
    return std::memcmp(block, tag, 4) == 0;
}
}  // namespace

const char *media_pzx_damaged(const uint8_t *bytes, size_t size) {
    size_t at = 0;
    while (at < size) {
        if (size - at < block_header) return nullptr;  // the library refuses a cut header
        const uint8_t *block = bytes + at;
        const uint32_t length = get32(block + 4);
        if (length > size - at - block_header) return nullptr;  // and a block past the end
        const uint8_t *body = block + block_header;
        if (tag_is(block, "PULS") && length == 0) return "a pulse block holds no pulses";
        if (tag_is(block, "PAUS") && length != 4) return "a pause block is not 4 bytes long";
        if (tag_is(block, "STOP") && length != 2) return "a stop block is not 2 bytes long";
        if (tag_is(block, "DATA")) {
            if (length < 8) return "a data block is cut short";
            const uint32_t bits = get32(body) & 0x7FFFFFFF;
            if (bits > 0 && (body[6] == 0 || body[7] == 0))
                return "a data block has bits but no pulses for them";
            const uint64_t fields =
                8 + 2 * (uint64_t{body[6]} + body[7]) + (uint64_t{bits} + 7) / 8;
            if (fields != length) return "a data block's length is not that of its bits and pulses";
        }
        at += block_header + length;
    }
    return nullptr;
}
