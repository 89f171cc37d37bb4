// The 128K and the +2: ROM rom_page in bank 0, RAM pages 5 and 2 in banks 1
// and 2, RAM page ram_page in bank 3; the paging port 0x7FFD chooses the bank
// 3 page, the displayed screen (page 5 or 7) and the ROM, and can lock itself
// until the next reset.
#include "audio/audio.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// 24 + 128 + 24 + 52 = 228 T-states a line, 311 lines; the first display line
// starts 8865 T-states into the frame.
int spec128_common_init(machine_info *record, int32_t type, const char *rom0, const char *rom1) {
    record->type = type;
    record->reset = spec128_reset;
    machine_set_timings(record, 3546900, 24, 128, 24, 52, 311, 8865);
    // INT is held for 36 T-states; the odd pages 1, 3, 5 and 7 are contended.
    record->interrupt_length = 36;
    if (machine_set_contention(record, &spec128_contention) != 0) return 1;
    record->read_screen_byte = spec128_read_screen_byte;
    record->write_byte = spec128_write_byte;
    record->read_byte = spec128_read_byte;
    if (machine_alloc_roms(record, 2) != 0) return 1;
    if (machine_load_rom(record, 0, rom0) != 0) return 1;
    if (machine_load_rom(record, 1, rom1) != 0) return 1;
    record->ay_present = 1;
    record->port_table = spec128_port_table;
    return 0;
}

// The RAM page behind banks 1 to 3 (bank 0 is ROM).
inline int spec128_bank_page(int bank) {
    if (bank == 1) return 5;
    if (bank == 2) return 2;
    return machine_current->ram_page;
}

}  // namespace

int spec128_init(machine_info *record) {
    return spec128_common_init(record, machine_type_128k, "128-0.rom", "128-1.rom");
}

int plus2_init(machine_info *record) {
    return spec128_common_init(record, machine_type_plus2, "plus2-0.rom", "plus2-1.rom");
}

int spec128_reset() {
    machine_current->paging_locked = 0;
    machine_current->ram_page = 0;
    machine_current->rom_page = 0;
    machine_current->screen_page = 5;
    cpu_reset();
    ay_reset();
    memory_map_refresh();
    return 0;
}

// Reads go through the bank table, which the paging port keeps up to date.
uint8_t spec128_read_byte(uint16_t address) {
    return memory_read_banks[address >> 14][address & 0x3FFF];
}

void spec128_write_byte(uint16_t address, uint8_t value) {
    int bank = address >> 14;
    if (bank == 0) return;  // ROM
    uint16_t offset = address & 0x3FFF;
    int page = spec128_bank_page(bank);
    // Whichever bank the displayed page is reached through, a store into its
    // first 6912 bytes is reported before it lands.
    if (page == machine_current->screen_page && offset < 0x1B00)
        screen_write_check(0x4000 + offset, value);
    ram_pages[page * ram_page_size + offset] = value;
}

uint8_t spec128_read_screen_byte(uint16_t offset) {
    if (offset >= 0x4000) return 0;
    return ram_pages[machine_current->screen_page * ram_page_size + offset];
}

// Port 0x7FFD (A15 = 0, A1 = 0):
//   bits 0-2  RAM page in bank 3
//   bit 3     displayed screen: page 7 when set, else page 5
//   bit 4     low bit of the ROM number (the +3's port 0x1FFD gives the high bit)
//   bit 5     locks both paging ports until reset
void spec128_write_7ffd(uint16_t, uint8_t value) {
    machine_info *m = machine_current;
    if (m->paging_locked) return;
    int old_screen = m->screen_page;
    m->last_7ffd = value;
    m->ram_page = value & 0x07;
    m->screen_page = (value & 0x08) ? 7 : 5;
    m->rom_page = (m->rom_page & 2) | ((value >> 4) & 1);
    m->paging_locked = value & 0x20;
    memory_map_refresh();
    if (m->screen_page != old_screen) redraw_screen();
}
