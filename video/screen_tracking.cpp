// Screen memory tracking: the dirty bitmap, its lookup tables and the flash
// phase.
#include <cstring>

#include "video/video.h"
#include "z80/z80.h"

// --- Tracking state ---------------------------------------------------------
uint16_t line_offset[screen_lines];
uint16_t line_attr_offset[screen_lines];
uint16_t byte_line[screen_bitmap_size];
uint16_t byte_column[screen_bitmap_size];
uint16_t attr_first_line[screen_attribute_count];
uint16_t attr_column[screen_attribute_count];
uint32_t dirty_lines[screen_lines];
int flash_frames;
bool flash_state;

namespace {
// No machine yet: the screen reads as zeros.
uint8_t read_no_screen(uint16_t) {
    return 0;
}
}  // namespace

screen_read_operation machine_read_screen_byte = read_no_screen;

namespace {
constexpr uint16_t screen_start = 0x4000;  // first byte of the bitmap
constexpr uint16_t screen_end = 0x5B00;    // first byte past the attributes
constexpr uint8_t attribute_flash = 0x80;  // bit 7: the cell flashes
constexpr int flash_half_cycle = 16;       // frames per flash phase
}  // namespace

int screen_tables_init() {
    // The bitmap is laid out in three thirds of 2048 bytes; inside a third the
    // first line of each of the 8 character rows comes first (32 bytes
    // apart), then their second lines 256 bytes on, and so on.
    int y = 0;
    for (int third = 0; third < 3; ++third) {
        for (int row = 0; row < 8; ++row) {
            for (int pixel = 0; pixel < 8; ++pixel) {
                line_offset[y++] = static_cast<uint16_t>(2048 * third + 32 * row + 256 * pixel);
            }
        }
    }
    for (int line = 0; line < screen_lines; ++line) {
        dirty_lines[line] = 0xFFFFFFFF;
        line_attr_offset[line] = static_cast<uint16_t>((line / 8 + 192) * 32);
        for (int column = 0; column < screen_columns; ++column) {
            byte_line[line_offset[line] + column] = static_cast<uint16_t>(line);
            byte_column[line_offset[line] + column] = static_cast<uint16_t>(column);
        }
    }
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            attr_first_line[32 * row + column] = static_cast<uint16_t>(8 * row);
            attr_column[32 * row + column] = static_cast<uint16_t>(column);
        }
    }
    picture_reset();
    flash_frames = 0;
    flash_state = false;
    return 0;
}

// Runs before the store, so rewriting the value a byte already holds changes
// nothing, and the catch-up still reads memory as it was before this store.
void screen_write_check(uint16_t address, uint8_t value) {
    if (address < screen_start || address >= screen_end) return;
    if (value == machine_read_screen_byte(address - screen_start)) return;
    screen_catch_up(cpu_tstates);
    screen_fetch_pending(address);
}

// The picture's attributes, line by line: a multicolour screen can flash on
// some lines of a cell and not on others.
void mark_flashing_cells() {
    for (int line = 0; line < screen_lines; ++line) {
        // Eight attributes at a time: most lines have no flashing cell.
        uint64_t any = 0;
        for (int column = 0; column < screen_columns; column += 8) {
            uint64_t eight;
            memcpy(&eight, &picture_attribute[line][column], sizeof eight);
            any |= eight;
        }
        if (!(any & 0x8080808080808080u)) continue;
        uint32_t flashing = 0;
        for (int column = 0; column < screen_columns; ++column) {
            if (picture_attribute[line][column] & attribute_flash) flashing |= 1u << column;
        }
        dirty_lines[line] |= flashing;
    }
}

// The first inversion comes with the 16th frame after start-up; the phase
// then changes every 16 frames. It stands still while the emulation does not
// run, since only the frame event calls this.
int screen_frame_tick() {
    ++flash_frames;
    if (flash_frames == flash_half_cycle) {
        flash_state = true;
        mark_flashing_cells();
    } else if (flash_frames == 2 * flash_half_cycle) {
        flash_state = false;
        mark_flashing_cells();
        flash_frames = 0;
    }
    return 0;
}
