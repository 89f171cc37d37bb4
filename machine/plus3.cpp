// The +3 and the +2A: one board, the 128K's map with four ROMs, plus the
// port 0x1FFD, which chooses the high bit of the ROM number or switches to
// one of four all-RAM maps, and drives the disk motor. The +3 carries the
// uPD765A disk controller (machine/fdc765.cpp) and its drive; the +2A is the
// same board without them, its disk ports answered by nothing.
#include "machine/disk.h"
#include "machine/machine.h"

namespace {

int plus3_reset() {
    fdc_reset();
    return machine_model_reset();
}

int plus3_board_init(machine_info *record, int32_t type, const port_handler *ports) {
    record->type = type;
    record->reset = plus3_reset;
    machine_set_timings(record, 3546900, 24, 128, 24, 52, 311);
    // INT is held for 36 T-states; pages 4 to 7 are contended, memory
    // requests only, and no port is.
    record->interrupt_length = 36;
    if (machine_set_contention(record, &plus3_contention) != 0) return 1;
    record->paper_fetch_start = 14362;  // as the 128K
    record->floating_bus = floating_bus_plus3;
    record->read_screen_byte = plus3_read_screen_byte;
    record->tape_rom = 3;  // ROM 3, the 48K BASIC
    if (machine_alloc_roms(record, 4) != 0) return 1;
    static const char *const names[4] = {"plus3-0.rom", "plus3-1.rom", "plus3-2.rom",
                                         "plus3-3.rom"};
    for (int i = 0; i < 4; i++)
        if (machine_load_rom(record, i, names[i]) != 0) return 1;
    record->ay_present = 1;
    record->port_table = ports;
    return 0;
}

}  // namespace

int plus3_init(machine_info *record) {
    return plus3_board_init(record, machine_type_plus3, plus3_port_table);
}

int plus2a_init(machine_info *record) {
    return plus3_board_init(record, machine_type_plus2a, plus2a_port_table);
}

uint8_t plus3_read_screen_byte(uint16_t offset) {
    // Offsets stay within the 6912 screen bytes in practice; the mask keeps
    // any other offset inside the page.
    return ram_pages[machine_state.screen_page * ram_page_size + (offset & 0x3FFF)];
}

// Port 0x1FFD (A15-A12 = 0001, A1 = 0):
//   bit 0     all-RAM paging on
//   bits 1-2  with bit 0 set: the all-RAM configuration
//   bit 2     with bit 0 clear: high bit of the ROM number
//   bit 3     the disk drive's motor
// The paging bits are locked, like 0x7FFD, by bit 5 of 0x7FFD; the motor
// line is a latch of its own, which +3DOS switches whatever the paging.
void plus3_write_1ffd(uint16_t, uint8_t value) {
    if (machine_current->type == machine_type_plus3) fdc_set_motor((value & 0x08) != 0);
    if (machine_state.paging_locked) return;
    machine_state.last_1ffd = value;
    if (value & 0x01) {
        machine_state.special_paging = 1;
        machine_state.special_config = (value >> 1) & 3;
    } else {
        machine_state.special_paging = 0;
        machine_state.rom_page = ((value >> 1) & 2) | (machine_state.rom_page & 1);
    }
    memory_map_refresh();
}
