// A .sp snapshot made safe for libspectrum 1.5. The file gives the address
// its memory dump starts at (0x4000 for a whole 48K machine) and the dump's
// length; the library copies the dump into its 48K buffer of RAM at that
// address taken as an offset from the buffer's start, which is 0x4000, so a
// whole 48K dump runs 16K past the buffer's end; and it copies the length
// the header gives whether or not the file holds that many bytes; and it
// reads the header's last byte from a file one byte shorter. So the header
// and the dump are checked against the file here, and the library is given
// the dump's start as the offset into RAM it takes it for.
#include "media/library.h"

namespace {
constexpr size_t header_size = 38;  // "SP", length, start, registers, flags
constexpr uint32_t ram_start = 0x4000;
constexpr uint32_t memory_end = 0x10000;
}  // namespace

const char *media_sp_prepare(uint8_t *bytes, size_t size) {
    // The library checks for one byte less than it reads.
    if (size < header_size) return "the header is cut short";
    if (bytes[0] != 'S' || bytes[1] != 'P') return nullptr;  // the library says so
    const uint32_t length = bytes[2] | bytes[3] << 8;
    const uint32_t start = bytes[4] | bytes[5] << 8;
    if (start < ram_start) return "its memory starts in the ROM";
    if (start + length > memory_end) return "its memory runs past 0xFFFF";
    if (size - header_size < length) return "the file ends inside its memory";
    const uint32_t offset = start - ram_start;
    bytes[4] = static_cast<uint8_t>(offset & 0xFF);
    bytes[5] = static_cast<uint8_t>(offset >> 8);
    return nullptr;
}
