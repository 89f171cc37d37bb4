// The +3: the 128K's map with four ROMs, plus the port 0x1FFD, which chooses
// the high bit of the ROM number or switches to one of four all-RAM maps.
// The disk controller is not emulated.
#include "audio/audio.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// RAM pages of banks 0 to 3 in the all-RAM configurations 0 to 3.
constexpr int plus3_special_pages[4][4] = {
    // bank 0  1  2  3
    {0, 1, 2, 3},  // configuration 0
    {4, 5, 6, 7},  // configuration 1
    {4, 5, 6, 3},  // configuration 2
    {4, 7, 6, 3},  // configuration 3
};

// The RAM page behind a bank, or -1 when the bank holds ROM.
inline int plus3_bank_page(int bank) {
    const machine_info *m = machine_current;
    if (m->special_paging) return plus3_special_pages[m->special_config][bank];
    if (bank == 0) return -1;
    if (bank == 1) return 5;
    if (bank == 2) return 2;
    return m->ram_page;
}

}  // namespace

int plus3_init(machine_info *record) {
    record->type = machine_type_plus3;
    record->reset = plus3_reset;
    machine_set_timings(record, 3546900, 24, 128, 24, 52, 311, 8865);
    // INT is held for 36 T-states; pages 4 to 7 are contended, memory
    // requests only, and no port is.
    record->interrupt_length = 36;
    if (machine_set_contention(record, &plus3_contention) != 0) return 1;
    record->read_screen_byte = plus3_read_screen_byte;
    record->write_byte = plus3_write_byte;
    record->read_byte = plus3_read_byte;
    if (machine_alloc_roms(record, 4) != 0) return 1;
    static const char *const names[4] = {"plus3-0.rom", "plus3-1.rom", "plus3-2.rom",
                                         "plus3-3.rom"};
    for (int i = 0; i < 4; i++)
        if (machine_load_rom(record, i, names[i]) != 0) return 1;
    record->ay_present = 1;
    record->port_table = plus3_port_table;
    return 0;
}

int plus3_reset() {
    machine_info *m = machine_current;
    m->ram_page = 0;
    m->rom_page = 0;
    m->screen_page = 5;
    m->paging_locked = 0;
    m->special_paging = 0;
    m->special_config = 0;
    cpu_reset();
    ay_reset();
    memory_map_refresh();
    return 0;
}

uint8_t plus3_read_byte(uint16_t address) {
    return memory_read_banks[address >> 14][address & 0x3FFF];
}

void plus3_write_byte(uint16_t address, uint8_t value) {
    int page = plus3_bank_page(address >> 14);
    if (page < 0) return;  // ROM
    uint16_t offset = address & 0x3FFF;
    if (page == machine_current->screen_page && offset < 0x1B00)
        screen_write_check(0x4000 + offset, value);
    ram_pages[page * ram_page_size + offset] = value;
}

uint8_t plus3_read_screen_byte(uint16_t offset) {
    // Offsets stay within the 6912 screen bytes in practice; the mask keeps
    // any other offset inside the page.
    return ram_pages[machine_current->screen_page * ram_page_size + (offset & 0x3FFF)];
}

// Port 0x1FFD (A15-A12 = 0001, A1 = 0):
//   bit 0     all-RAM paging on
//   bits 1-2  with bit 0 set: the all-RAM configuration
//   bit 2     with bit 0 clear: high bit of the ROM number
// Locked, like 0x7FFD, by bit 5 of 0x7FFD.
void plus3_write_1ffd(uint16_t, uint8_t value) {
    machine_info *m = machine_current;
    if (m->paging_locked) return;
    m->last_1ffd = value;
    if (value & 0x01) {
        m->special_paging = 1;
        m->special_config = (value >> 1) & 3;
    } else {
        m->special_paging = 0;
        m->rom_page = ((value >> 1) & 2) | (m->rom_page & 1);
    }
    memory_map_refresh();
}

int machine_bank_ram_page(int bank) {
    bank &= 3;
    switch (machine_current->type) {
        case machine_type_48k: return bank == 0 ? -1 : (bank == 1 ? 5 : (bank == 2 ? 2 : 0));
        case machine_type_plus3: return plus3_bank_page(bank);
        default:
            return bank == 0 ? -1 : (bank == 1 ? 5 : (bank == 2 ? 2 : machine_current->ram_page));
    }
}
