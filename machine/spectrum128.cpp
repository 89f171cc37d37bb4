// The 128K and the +2: ROM rom_page in bank 0, RAM pages 5 and 2 in banks 1
// and 2, RAM page ram_page in bank 3; the paging port 0x7FFD chooses the bank
// 3 page, the displayed screen (page 5 or 7) and the ROM, and can lock itself
// until the next reset.
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// 24 + 128 + 24 + 52 = 228 T-states a line, 311 lines.
int spec128_common_init(machine_info *record, int32_t type, const char *rom0, const char *rom1) {
    record->type = type;
    record->reset = machine_model_reset;
    machine_set_timings(record, 3546900, 24, 128, 24, 52, 311);
    // INT is held for 36 T-states; the odd pages 1, 3, 5 and 7 are contended.
    record->interrupt_length = 36;
    if (machine_set_contention(record, &spec128_contention) != 0) return 1;
    record->paper_fetch_start = 14362;  // one after the first contended T-state
    record->floating_bus = floating_bus_ula;
    record->read_screen_byte = spec128_read_screen_byte;
    record->tape_rom = 1;  // ROM 1, the 48K BASIC
    if (machine_alloc_roms(record, 2) != 0) return 1;
    if (machine_load_rom(record, 0, rom0) != 0) return 1;
    if (machine_load_rom(record, 1, rom1) != 0) return 1;
    record->ay_present = 1;
    record->port_table = spec128_port_table;
    return 0;
}

}  // namespace

int spec128_init(machine_info *record) {
    return spec128_common_init(record, machine_type_128k, "128-0.rom", "128-1.rom");
}

int plus2_init(machine_info *record) {
    return spec128_common_init(record, machine_type_plus2, "plus2-0.rom", "plus2-1.rom");
}

uint8_t spec128_read_screen_byte(uint16_t offset) {
    if (offset >= 0x4000) return 0;
    return ram_pages[machine_state.screen_page * ram_page_size + offset];
}

// Port 0x7FFD (A15 = 0, A1 = 0):
//   bits 0-2  RAM page in bank 3
//   bit 3     displayed screen: page 7 when set, else page 5
//   bit 4     low bit of the ROM number (the +3's port 0x1FFD gives the high bit)
//   bit 5     locks both paging ports until reset
void spec128_write_7ffd(uint16_t, uint8_t value) {
    if (machine_state.paging_locked) return;
    int screen_page = (value & 0x08) ? 7 : 5;
    // The ULA reads the new page from this T-state on.
    if (screen_page != machine_state.screen_page) screen_source_changing();
    machine_state.last_7ffd = value;
    machine_state.ram_page = value & 0x07;
    machine_state.screen_page = screen_page;
    machine_state.rom_page = (machine_state.rom_page & 2) | ((value >> 4) & 1);
    machine_state.paging_locked = value & 0x20;
    memory_map_refresh();
}
