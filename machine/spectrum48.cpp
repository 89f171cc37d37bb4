// The 48K: ROM in bank 0, RAM pages 5, 2 and 0 in banks 1 to 3, no paging.
#include "audio/audio.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

int spec48_init(machine_info *record) {
    record->type = machine_type_48k;
    record->reset = spec48_reset;
    // 224 T-states a line (24 + 128 + 24 + 48), 312 lines; the first display
    // line starts 8936 T-states into the frame.
    machine_set_timings(record, 3500000, 24, 128, 24, 48, 312, 8936);
    // INT is held for 32 T-states; page 5 (0x4000-0x7FFF) is contended.
    record->interrupt_length = 32;
    if (machine_set_contention(record, &spec48_contention) != 0) return 1;
    record->read_screen_byte = spec48_read_screen_byte;
    record->write_byte = spec48_write_byte;
    record->read_byte = spec48_read_byte;
    if (machine_alloc_roms(record, 1) != 0) return 1;
    if (machine_load_rom(record, 0, "48.rom") != 0) return 1;
    record->ay_present = 0;
    record->port_table = spec48_port_table;
    return 0;
}

int spec48_reset() {
    cpu_reset();
    ay_reset();
    memory_map_refresh();
    return 0;
}

// Bank n (address bits 15 and 14) to the RAM page it holds.
static constexpr int spec48_bank_page[4] = {-1, 5, 2, 0};

uint8_t spec48_read_byte(uint16_t address) {
    return memory_read_banks[address >> 14][address & 0x3FFF];
}

void spec48_write_byte(uint16_t address, uint8_t value) {
    // The 48K's screen is always page 5 at 0x4000; the check ignores
    // addresses below 0x4000, so ROM writes never reach the display.
    if (address < 0x5B00) screen_write_check(address, value);
    int bank = address >> 14;
    if (bank == 0) return;  // ROM
    ram_pages[spec48_bank_page[bank] * ram_page_size + (address & 0x3FFF)] = value;
}

uint8_t spec48_read_screen_byte(uint16_t offset) {
    if (offset >= 0x4000) return 0;
    return ram_pages[5 * ram_page_size + offset];
}
