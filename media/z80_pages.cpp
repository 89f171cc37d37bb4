// Checks of a .z80 file before libspectrum decodes it: its header, and its
// memory pages.
//
// libspectrum 1.5 reads the length of the extended header (bytes 30 and 31,
// from version 2 on) and the extended header itself without checking that
// they lie within the file, so a file cut inside its header would be decoded
// from whatever memory follows it.
//
// From version 2 on, a .z80 file holds each 16 KB page as its own block: a
// 16-bit length (0xFFFF for a page stored plain), the page number, then the
// bytes, compressed with the format's run-length code (ED ED count byte
// stands for count copies of byte). libspectrum 1.5 hands back a page as
// long as its block unpacks to, without checking that it makes 16384 bytes,
// so a damaged block would leave a short page for the machine to copy from.
//
// Version 1 keeps the 48K's memory as one run-length coded stream ending in
// 00 ED ED 00. libspectrum refuses a stream that unpacks to less than 48 KB,
// but leaks its work buffer doing so; the check refuses it first.
#include "media/library.h"

namespace {

constexpr size_t z80_v1_header = 30;
constexpr size_t page_bytes = 0x4000;
constexpr uint16_t stored_plain = 0xFFFF;

// The number of bytes a compressed block unpacks to, the whole block read
// (a fault may lie past the page's end). libspectrum takes two
// ED bytes as a run wherever they stand, even one or two bytes before the
// block's end, and then reads the run's count and byte past the block (past
// the file, for the last block: found by fuzzing the library built with the
// address checks); such a block counts as no page at all.
size_t unpacked_length(const uint8_t *block, size_t length) {
    size_t out = 0;
    size_t i = 0;
    while (i < length) {
        if (i + 1 < length && block[i] == 0xED && block[i + 1] == 0xED) {
            if (length - i < 4) return 0;
            out += block[i + 2];
            i += 4;
        } else {
            out += 1;
            i += 1;
        }
    }
    return out;
}

// The number of bytes a version 1 stream unpacks to, up to its end marker
// (stopping once it is past 48 KB).
size_t unpacked_v1_length(const uint8_t *stream, size_t length) {
    size_t out = 0;
    size_t i = 0;
    while (i < length && out <= 3 * page_bytes) {
        if (i + 3 < length && stream[i] == 0x00 && stream[i + 1] == 0xED && stream[i + 2] == 0xED &&
            stream[i + 3] == 0x00) {
            break;
        }
        if (i + 3 < length && stream[i] == 0xED && stream[i + 1] == 0xED) {
            out += stream[i + 2];
            i += 4;
        } else {
            out += 1;
            i += 1;
        }
    }
    return out;
}

constexpr uint8_t v1_compressed = 0x20;  // byte 12, bit 5: the memory is run-length coded

}  // namespace

bool media_z80_header_short(const uint8_t *bytes, size_t size) {
    if (size < z80_v1_header) return true;
    // Version 1 keeps PC in bytes 6 and 7; a zero PC marks an extended header.
    if (bytes[6] != 0 || bytes[7] != 0) return false;
    if (size < z80_v1_header + 2) return true;
    const size_t extended = bytes[z80_v1_header] | (bytes[z80_v1_header + 1] << 8);
    // Whatever the extended header's length, the library reads its bytes up
    // to 51 (a version 2 header has 23: the rest are the first page's), so a
    // file must reach that far too (found by fuzzing).
    constexpr size_t bytes_read_always = 52;
    return size < z80_v1_header + 2 + (extended > bytes_read_always ? extended : bytes_read_always);
}

bool media_z80_pages_short(const uint8_t *bytes, size_t size) {
    if (size < z80_v1_header + 2) return false;
    // Version 1 keeps PC in bytes 6 and 7 and has no page blocks.
    if (bytes[6] != 0 || bytes[7] != 0) {
        // As libspectrum reads it: bit 5 alone decides (it does not take a
        // byte of 255 as 1, as the format's description asks).
        if (!(bytes[12] & v1_compressed)) return false;
        return unpacked_v1_length(bytes + z80_v1_header, size - z80_v1_header) < 3 * page_bytes;
    }
    size_t at = z80_v1_header + 2 + (bytes[z80_v1_header] | (bytes[z80_v1_header + 1] << 8));
    while (at < size) {
        // The library reads a block's three header bytes without checking
        // that they are there.
        if (size - at < 3) return true;
        const uint16_t length = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 3;
        if (length == stored_plain) {
            at += page_bytes;  // a cut-off plain page is the library's to refuse
            continue;
        }
        const size_t available = size - at < length ? size - at : length;
        if (unpacked_length(bytes + at, available) < page_bytes) return true;
        at += length;
    }
    return false;
}

bool media_z80_page_repeated(const uint8_t *bytes, size_t size) {
    if (size < z80_v1_header + 2 || bytes[6] != 0 || bytes[7] != 0) return false;
    bool seen[256] = {};
    size_t at = z80_v1_header + 2 + (bytes[z80_v1_header] | (bytes[z80_v1_header + 1] << 8));
    while (at <= size && size - at >= 3) {
        const uint16_t length = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        const uint8_t page = bytes[at + 2];
        if (seen[page]) return true;
        seen[page] = true;
        at += 3 + (length == stored_plain ? page_bytes : length);
    }
    return false;
}
