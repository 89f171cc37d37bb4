// The 48K: ROM in bank 0, RAM pages 5, 2 and 0 in banks 1 to 3, no paging.
#include "machine/machine.h"

int spec48_init(machine_info *record) {
    record->type = machine_type_48k;
    record->reset = machine_model_reset;
    // 224 T-states a line (24 + 128 + 24 + 48), 312 lines.
    machine_set_timings(record, 3500000, 24, 128, 24, 48, 312);
    // INT is held for 32 T-states; page 5 (0x4000-0x7FFF) is contended.
    record->interrupt_length = 32;
    // Early or late ULA: the contention table and the paper's first fetch.
    if (spec48_set_ula_timing(record) != 0) return 1;
    record->floating_bus = floating_bus_ula;
    record->read_screen_byte = spec48_read_screen_byte;
    record->tape_rom = 0;
    if (machine_alloc_roms(record, 1) != 0) return 1;
    if (machine_load_rom(record, 0, "48.rom") != 0) return 1;
    record->ay_present = 0;
    record->port_table = spec48_port_table;
    return 0;
}

uint8_t spec48_read_screen_byte(uint16_t offset) {
    if (offset >= 0x4000) return 0;
    return ram_pages[5 * ram_page_size + offset];
}
