// The memory map that every model shares: the RAM pages, the one rule that
// says which page each bank holds, and the processor's bank tables built
// from it.
//
// Every model maps the same way: ROM rom_page in bank 0, RAM pages 5 and 2 in
// banks 1 and 2, RAM page ram_page in bank 3; the 48K simply never changes
// its paging fields from their reset values. The +3 can instead switch to one
// of four all-RAM configurations. The displayed screen is page screen_page (5
// or 7), through whichever bank holds it.
#include "audio/audio.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

uint8_t ram_pages[ram_page_count * ram_page_size];
uint8_t **rom_pages = nullptr;
machine_state_record machine_state;

namespace {

// Writes to a ROM bank land here; nothing reads it.
uint8_t rom_write_discard[ram_page_size];

// RAM pages of banks 0 to 3 in the +3's all-RAM configurations 0 to 3.
constexpr int all_ram_pages[4][4] = {
    // bank 0  1  2  3
    {0, 1, 2, 3},  // configuration 0
    {4, 5, 6, 7},  // configuration 1
    {4, 5, 6, 3},  // configuration 2
    {4, 7, 6, 3},  // configuration 3
};

// A write into the bank that holds the displayed page: the screen's 6912
// bytes are reported before the byte lands.
void screen_bank_write(uint16_t offset, uint8_t value) {
    if (offset < screen_size) screen_write_check(static_cast<uint16_t>(0x4000 + offset), value);
}

}  // namespace

int machine_bank_ram_page(int bank) {
    bank &= 3;
    if (machine_state.special_paging) return all_ram_pages[machine_state.special_config][bank];
    switch (bank) {
        case 0: return -1;  // ROM
        case 1: return 5;
        case 2: return 2;
        default: return machine_state.ram_page;
    }
}

// Every model resets alike: the paging fields to the values below (the 48K,
// which has no paging port, keeps them for good), then the processor, the
// AY chip and the idle loop known. last_7ffd and last_1ffd keep their values.
int machine_model_reset() {
    machine_state.paging_locked = 0;
    machine_state.ram_page = 0;
    machine_state.rom_page = 0;
    machine_state.screen_page = 5;
    machine_state.special_paging = 0;
    machine_state.special_config = 0;
    cpu_reset();
    ay_reset();
    machine_idle_forget();  // whatever the last program waited in says nothing of the next
    memory_map_refresh();
    return 0;
}

int memory_map_refresh() {
    if (machine_current == nullptr || rom_pages == nullptr) return 1;
    for (int bank = 0; bank < 4; bank++) {
        int page = machine_bank_ram_page(bank);
        if (page < 0) {
            cpu_memory.read[bank] = rom_pages[machine_state.rom_page];
            cpu_memory.write[bank] = rom_write_discard;
            cpu_memory.screen[bank] = false;
        } else {
            uint8_t *ram = ram_pages + page * ram_page_size;
            cpu_memory.read[bank] = ram;
            cpu_memory.write[bank] = ram;
            cpu_memory.screen[bank] = page == machine_state.screen_page;
        }
    }
    cpu_screen_write = screen_bank_write;
    // Only where I can point into memory the ULA shares (cpu_contention.ir:
    // the 48K, 128K and +2; never the +3's gate array) is it called.
    cpu_refresh = ula_refresh_collision;
    contention_refresh();
    cpu_memory_refresh();
    return 0;
}

int memory_map_clear() {
    cpu_memory = cpu_memory_map{};
    cpu_contention = cpu_contention_state{};
    return 0;
}

uint8_t machine_memory_read(uint16_t address) {
    return cpu_memory.read[address >> 14][address & (ram_page_size - 1)];
}

void machine_memory_write(uint16_t address, uint8_t value) {
    int bank = address >> 14;
    uint16_t offset = address & (ram_page_size - 1);
    if (cpu_memory.screen[bank]) cpu_screen_write(offset, value);
    cpu_memory.write[bank][offset] = value;
}
