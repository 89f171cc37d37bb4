// A check of a .tzx file's generalised data blocks before libspectrum reads
// it.
//
// A generalised data block (ID 0x19) describes its signal with two symbol
// tables (each symbol a flag byte and up to NP pulse lengths) and two
// streams: the pilot (TOTP runs of a symbol byte and a 16-bit repeat count)
// and the data (TOTD symbols of ceil(log2(AS)) bits each). libspectrum 1.5
// reads the tables and the streams checking their sizes against a length
// that its own arithmetic lets grow past the block, so a block whose parts
// do not fit is read past its end, and past the file (found by fuzzing the
// library built with the address checks). The check walks the blocks as the
// library does and refuses any generalised data block whose parts do not
// add up to its length within the file.
#include "media/library.h"

namespace {

constexpr size_t tzx_header = 10;  // "ZXTape!", 0x1A, the version's two bytes

uint32_t read_le(const uint8_t *at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) value = value << 8 | at[i];
    return value;
}

// The bytes a list of `count` entries takes, each `before` bytes and then a
// string of a length byte and its text; 0 with *known false when the list
// runs past the data.
uint64_t string_list(const uint8_t *list, size_t available, size_t count, size_t before,
                     bool *known) {
    uint64_t at = 0;
    for (size_t i = 0; i < count; i++) {
        if (at + before + 1 > available) return 0;
        at += before + 1 + list[at + before];
    }
    *known = true;
    return at;
}

// The length of a block's body (after its ID byte) as the library reads
// it, from the body's first bytes; 0 with *known false for an ID the
// library does not read (it refuses the file), or when the bytes that give
// the length are missing. Where the library passes over a block's own
// length field (the stop, signal level, select and archive blocks), so
// does this: the walk must stay where the library's reading is.
uint64_t body_length(uint8_t id, const uint8_t *body, size_t available, bool *known) {
    *known = false;
    if (id == 0x28 || id == 0x32) {
        // Select: a length, a count, then offsets and strings; archive
        // information: a length, a count, then ids and strings.
        if (available < 3) return 0;
        const uint64_t list =
            string_list(body + 3, available - 3, body[2], id == 0x28 ? 2 : 1, known);
        return 3 + list;
    }
    struct rule {
        uint8_t id;
        uint8_t fixed;      // bytes before any counted part
        uint8_t at, bytes;  // where the count is, and its size (0: none)
        uint8_t unit;       // bytes per counted item
    };
    static constexpr rule rules[] = {
        {0x10, 4, 2, 2, 1},  {0x11, 18, 15, 3, 1}, {0x12, 4, 0, 0, 0}, {0x13, 1, 0, 1, 2},
        {0x14, 10, 7, 3, 1}, {0x15, 8, 5, 3, 1},   {0x19, 4, 0, 4, 1}, {0x20, 2, 0, 0, 0},
        {0x21, 1, 0, 1, 1},  {0x22, 0, 0, 0, 0},   {0x23, 2, 0, 0, 0}, {0x24, 2, 0, 0, 0},
        {0x25, 0, 0, 0, 0},  {0x27, 0, 0, 0, 0},   {0x2A, 4, 0, 0, 0}, {0x2B, 5, 0, 0, 0},
        {0x30, 1, 0, 1, 1},  {0x31, 2, 1, 1, 1},   {0x33, 1, 0, 1, 3}, {0x35, 20, 16, 4, 1},
        {0x5A, 9, 0, 0, 0},
    };
    for (const rule &r : rules) {
        if (r.id != id) continue;
        if (r.bytes == 0) {
            *known = true;
            return r.fixed;
        }
        if (available < size_t(r.at) + r.bytes) return 0;
        *known = true;
        return r.fixed + uint64_t(read_le(body + r.at, r.bytes)) * r.unit;
    }
    return 0;
}

// The bytes a generalised data block's parts take, from its 14-byte
// parameters: pause, TOTP, NPP, ASP, TOTD, NPD, ASD (an alphabet of 0 is
// 256 when the stream has symbols, as the library reads it).
uint64_t generalised_parts(const uint8_t *p) {
    const uint64_t pilot_runs = read_le(p + 2, 4), pilot_pulses = p[6];
    const uint64_t data_symbols = read_le(p + 8, 4), data_pulses = p[12];
    const uint64_t pilot_alphabet = p[7] == 0 && pilot_runs ? 256 : p[7];
    const uint64_t data_alphabet = p[13] == 0 && data_symbols ? 256 : p[13];
    uint64_t bits = 0;
    while ((uint64_t{1} << bits) < data_alphabet) bits++;
    uint64_t parts = 14;
    if (pilot_runs) parts += pilot_alphabet * (1 + 2 * pilot_pulses) + 3 * pilot_runs;
    if (data_symbols) parts += data_alphabet * (1 + 2 * data_pulses);
    parts += (bits * data_symbols + 7) / 8;
    return parts;
}

}  // namespace

bool media_tzx_generalised_damaged(const uint8_t *bytes, size_t size) {
    size_t at = tzx_header;
    while (at < size) {
        const uint8_t id = bytes[at++];
        bool known = false;
        const uint64_t length = body_length(id, bytes + at, size - at, &known);
        if (!known) return false;  // the library refuses it, or the walk ends here
        if (id == 0x19) {
            const uint64_t declared = length - 4;
            if (declared < 14 || length > size - at) return false;  // the library refuses these
            if (generalised_parts(bytes + at + 4) != declared) return true;
        }
        if (length > size - at) return false;
        at += size_t(length);
    }
    return false;
}
