// The ROM routines the core steps into, one row per ROM image that holds
// them: the tape traps replace two instructions of LD-BYTES and SA-BYTES and
// return through their final RETs, and the idle-loop detection never counts
// a pass through the trapped instructions. Every model's tape routines are
// the 48K BASIC ROM's, at the same addresses in each image that carries it.
#include <cstring>

#include "machine/machine.h"

namespace {

// RET NZ at the trap site in LD-BYTES, EX AF,AF' at the one in SA-BYTES: the
// bytes an image must hold there for its row to apply.
constexpr uint8_t ret_nz = 0xC0;
constexpr uint8_t ex_af_af = 0x08;

constexpr rom_entry_points basic48 = {
    0x056B,  // LD-BYTES: RET NZ after the first edge test
    0x04D0,  // SA-BYTES: EX AF,AF' before the leader
    0x05E2,  // LD-BYTES' final RET
    0x053E,  // SA-BYTES' final RET
};

struct rom_row {
    const char *image;
    rom_entry_points points;
};
constexpr rom_row rom_rows[] = {
    {"48.rom", basic48},      {"128-1.rom", basic48},   {"plus2-1.rom", basic48},
    {"plus3-3.rom", basic48}, {free_rom_name, basic48},
};

}  // namespace

const rom_entry_points rom_no_entry_points = {0, 0, 0, 0};

const rom_entry_points *rom_entry_points_of(const char *image, const uint8_t *bytes) {
    for (const rom_row &row : rom_rows) {
        if (std::strcmp(row.image, image) != 0) continue;
        // An image of that name that is some other ROM gets no traps: they
        // would replace whatever instructions it has there.
        if (bytes[row.points.ld_bytes_trap] != ret_nz ||
            bytes[row.points.sa_bytes_trap] != ex_af_af)
            return &rom_no_entry_points;
        return &row.points;
    }
    return &rom_no_entry_points;
}
