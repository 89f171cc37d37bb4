// The real 48K ROM run on the processor alone: flat memory with the ROM
// write-protected, every port reading 0xFF (no key, no tape signal), one
// interrupt per 69888 T-state frame. After start-up the ROM has tested and
// cleared the RAM, set up its system variables and printed its copyright
// line at the bottom of the screen, which is read back through the ROM's
// own character set.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/z80/z80_fixture.h"

namespace {

uint8_t boot_memory[0x10000];

uint8_t boot_read(uint16_t address) {
    return boot_memory[address];
}
void boot_write(uint16_t address, uint8_t value) {
    if (address >= 0x4000) boot_memory[address] = value;  // the ROM is read-only
}
// Keys held down: eight half-rows, bit clear = key down. Half-row i is read
// when address line A8 + i is low; bit 6 (no tape signal) and 5, 7 stay set.
uint8_t held_keys[8] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};

uint8_t boot_port_read(uint16_t port) {
    uint8_t value = 0xFF;
    if ((port & 0x01) == 0) {  // the ULA answers even ports
        for (int row = 0; row < 8; row++)
            if ((port & (0x100 << row)) == 0) value &= static_cast<uint8_t>(held_keys[row] | 0xE0);
    }
    return value;
}
void boot_port_write(uint16_t, uint8_t) {}

bool load_rom() {
    std::FILE *file = std::fopen("48.rom", "rb");
    if (file == nullptr) return false;
    size_t got = std::fread(boot_memory, 1, 0x4000, file);
    std::fclose(file);
    return got == 0x4000;
}

// The text on character row `row` of the Spectrum screen, matched against
// the ROM's character set at 0x3D00 (0x20 to 0x7F; 0x7F is the copyright
// sign, shown here as '@'); '?' for a cell that matches nothing.
std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < 32; column++) {
        uint8_t cell[8];
        for (int line = 0; line < 8; line++) {
            int y = row * 8 + line;
            // Display file layout: third, pixel line in the cell, cell row.
            uint16_t address = static_cast<uint16_t>(0x4000 | (y & 0xC0) << 5 | (y & 7) << 8 |
                                                     (y & 0x38) << 2 | column);
            cell[line] = boot_memory[address];
        }
        char found = '?';
        for (int code = 0x20; code < 0x80; code++) {
            const uint8_t *glyph = &boot_memory[0x3D00 + (code - 0x20) * 8];
            bool same = true;
            for (int line = 0; line < 8; line++) same = same && glyph[line] == cell[line];
            if (same) {
                found = code == 0x7F ? '@' : static_cast<char>(code);
                break;
            }
        }
        text += found;
    }
    return text;
}

void run_frames(int count) {
    constexpr uint32_t frame = 69888;
    for (int i = 0; i < count; i++) {
        next_event_tstates = frame;
        cpu_run();
        cpu_tstates -= frame;
        cpu_interrupt();
    }
}

struct key {
    int row;
    int bit;
};

void start_rom() {
    z80_test::reset_bus();
    machine_read_byte = boot_read;
    machine_write_byte = boot_write;
    machine_read_port = boot_port_read;
    machine_write_port = boot_port_write;
    for (uint8_t &row : held_keys) row = 0x1F;
    cpu_reset();
}

}  // namespace

TEST(rom_boot, the_48k_rom_starts_and_prints_its_copyright) {
    if (!load_rom()) GTEST_SKIP() << "48.rom is not in the program folder";
    start_rom();
    run_frames(200);
    EXPECT_EQ(screen_row(23), "@ 1982 Sinclair Research Ltd    ");
    // RAMTOP (23730) at the top of 48K of RAM, and interrupts in mode 1.
    EXPECT_EQ(boot_memory[23730] | boot_memory[23731] << 8, 0xFF57);
    EXPECT_EQ(z80_registers.im, 1);
    EXPECT_EQ(z80_registers.iy.w, 0x5C3A);
}

// Typing PRINT 2+2 and ENTER runs the ROM's keyboard scan, editor, parser
// and floating-point calculator.
TEST(rom_boot, print_2_plus_2) {
    if (!load_rom()) GTEST_SKIP() << "48.rom is not in the program folder";
    start_rom();
    run_frames(200);
    const key p = {5, 0}, two = {3, 1}, symbol_shift = {7, 1}, k = {6, 2}, enter = {6, 0};
    const std::vector<std::vector<key>> typing = {
        {p}, {two}, {symbol_shift, k}, {two}, {enter}};  // P is PRINT in K mode
    for (const auto &keys : typing) {
        for (const key &pressed : keys) held_keys[pressed.row] &= ~(1 << pressed.bit);
        run_frames(6);
        for (uint8_t &row : held_keys) row = 0x1F;
        run_frames(6);
    }
    run_frames(20);
    EXPECT_EQ(screen_row(0), "4                               ");
    EXPECT_EQ(screen_row(23).substr(0, 9), "0 OK, 0:1");
}
