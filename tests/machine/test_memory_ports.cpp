// Memory maps, paging ports, the port tables and the keyboard matrix.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "tests/machine/test_bus.h"
#include "z80/z80.h"

namespace {

uint8_t *page(int p) {
    return ram_pages + p * 0x4000;
}

}  // namespace

using memory_map = machine_test;

TEST_F(memory_map, spec48_rom_ram_and_screen_reports) {
    select(machine_type_48k);
    uint8_t rom_byte = machine_current->roms[0][0x1234];
    machine_write_byte(0x1234, 0x55);
    EXPECT_EQ(machine_read_byte(0x1234), rom_byte);
    EXPECT_EQ(machine_current->roms[0][0x1234], rom_byte);

    page(0)[0] = 0x9C;
    page(2)[0x10] = 0x3D;
    EXPECT_EQ(machine_read_byte(0xC000), 0x9C);
    EXPECT_EQ(machine_read_byte(0x8010), 0x3D);

    screen_marks_clear();
    machine_write_byte(0x5AFF, 0x47);  // the last attribute: its cell's 8 bytes
    machine_write_byte(0x5B00, 0x47);  // past the screen: nothing
    EXPECT_EQ(screen_marked_count(), 8);
    EXPECT_TRUE(screen_marked(0x57FF));
    EXPECT_EQ(page(5)[0x1AFF], 0x47);
    EXPECT_EQ(machine_read_screen_byte(0x1AFF), 0x47);
    EXPECT_EQ(machine_read_screen_byte(0x4000), 0);
}

TEST_F(memory_map, spec128_paging_port) {
    select(machine_type_128k);
    machine_write_port(0x7FFD, 0x17);  // RAM 7, ROM 1, screen 5
    page(7)[0] = 0xE1;
    EXPECT_EQ(machine_read_byte(0xC000), 0xE1);
    EXPECT_EQ(machine_read_byte(0x0000), machine_current->roms[1][0]);
    EXPECT_EQ(machine_state.screen_page, 5);
    EXPECT_EQ(screen_marked_count(), 0);

    // Shadow screen: the ULA fetches page 7 from now on, and the bytes where
    // it differs from page 5 are marked as they are fetched.
    std::memcpy(page(7), page(5), 0x1B00);
    page(7)[0x0101] = 0x81;
    page(7)[0x1800] = 0x47;
    machine_write_port(0x7FFD, 0x08);
    EXPECT_EQ(machine_state.screen_page, 7);
    EXPECT_TRUE(screen_marked(0x4101));
    EXPECT_EQ(screen_marked_count(), 8 + 1);  // the cell's 8 bytes and 0x4101 (beside it)
    screen_marks_clear();
    machine_write_port(0x7FFD, 0x08);
    EXPECT_EQ(screen_marked_count(), 0);
    EXPECT_EQ(machine_state.last_7ffd, 0x08);
    page(7)[0x0100] = 0x82;
    EXPECT_EQ(machine_read_screen_byte(0x0100), 0x82);
}

TEST_F(memory_map, spec128_screen_reports_follow_the_displayed_page) {
    select(machine_type_128k);
    machine_write_port(0x7FFD, 0x0F);  // RAM 7 in bank 3, screen 7
    screen_marks_clear();
    machine_write_byte(0xC123, 0x42);  // page 7 through bank 3
    machine_write_byte(0x4123, 0x42);  // page 5, not displayed
    machine_write_byte(0xDB00, 0x42);  // page 7 past the screen
    EXPECT_EQ(screen_marked_count(), 1);
    EXPECT_TRUE(screen_marked(0x4123));
    EXPECT_EQ(page(7)[0x0123], 0x42);
    EXPECT_EQ(page(5)[0x0123], 0x42);

    machine_write_port(0x7FFD, 0x05);  // RAM 5 in bank 3, screen 5
    screen_marks_clear();
    machine_write_byte(0xC000, 0x01);  // page 5 through bank 3
    EXPECT_EQ(screen_marked_count(), 1);
    EXPECT_TRUE(screen_marked(0x4000));
}

TEST_F(memory_map, the_lock_bit_holds_until_reset) {
    for (int type : {machine_type_128k, machine_type_plus3}) {
        SCOPED_TRACE(type);
        select(type);
        machine_write_port(0x7FFD, 0x23);  // RAM 3 and lock
        machine_write_port(0x7FFD, 0x0E);
        EXPECT_EQ(machine_state.ram_page, 3);
        EXPECT_EQ(machine_state.screen_page, 5);
        EXPECT_EQ(machine_state.last_7ffd, 0x23);
        if (type == machine_type_plus3) {
            machine_write_port(0x1FFD, 0x07);  // ignored, bit 0 too
            EXPECT_EQ(machine_state.special_paging, 0);
        }
        machine_current->reset();
        machine_write_port(0x7FFD, 0x06);
        EXPECT_EQ(machine_state.ram_page, 6);
    }
}

TEST_F(memory_map, plus3_rom_selection_and_all_ram_configurations) {
    select(machine_type_plus3);
    machine_write_port(0x1FFD, 0x04);
    machine_write_port(0x7FFD, 0x10);
    EXPECT_EQ(machine_state.rom_page, 3);
    EXPECT_EQ(machine_read_byte(0x0000), machine_current->roms[3][0]);

    // Each configuration's banks, written through the map and found in the
    // pages the table names.
    const int pages[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
    for (int config = 0; config < 4; config++) {
        SCOPED_TRACE(config);
        machine_write_port(0x1FFD, static_cast<uint8_t>(0x01 | (config << 1)));
        EXPECT_EQ(machine_state.special_paging, 1);
        for (int bank = 0; bank < 4; bank++) {
            uint8_t mark = static_cast<uint8_t>(0x10 * config + bank + 1);
            machine_write_byte(static_cast<uint16_t>(bank * 0x4000 + 0x2222), mark);
            EXPECT_EQ(page(pages[config][bank])[0x2222], mark);
            EXPECT_EQ(machine_read_byte(static_cast<uint16_t>(bank * 0x4000 + 0x2222)), mark);
            EXPECT_EQ(machine_bank_ram_page(bank), pages[config][bank]);
        }
    }
    // Leaving all-RAM paging brings back the ROM chosen before.
    machine_write_port(0x1FFD, 0x04);
    EXPECT_EQ(machine_state.special_paging, 0);
    EXPECT_EQ(machine_state.rom_page, 3);
    machine_write_port(0x1FFD, 0x00);
    EXPECT_EQ(machine_state.rom_page, 1);
}

TEST_F(memory_map, plus3_special_bank_holding_the_screen_reports) {
    select(machine_type_plus3);
    machine_write_port(0x1FFD, 0x03);  // configuration 1: page 5 in bank 1
    screen_marks_clear();
    machine_write_byte(0x4010, 0x99);
    EXPECT_EQ(screen_marked_count(), 1);
    EXPECT_TRUE(screen_marked(0x4010));
    screen_marks_clear();
    machine_write_port(0x1FFD, 0x07);  // configuration 3: page 7 in bank 1, screen 5
    machine_write_byte(0x4010, 0x99);
    EXPECT_EQ(screen_marked_count(), 0);
}

using ports = machine_test;

TEST_F(ports, ula_keyboard_and_tape_input) {
    machine_write_port(0x00FE, 0x00);  // bit 4 clear
    EXPECT_EQ(machine_read_port(0xFEFE), 0xBF);
    machine_write_port(0x00FE, 0x17);
    EXPECT_EQ(border_colour, 7);
    EXPECT_EQ(ula_input_bits, 0xFF);
    EXPECT_EQ(machine_read_port(0xFEFE), 0xFF);
    tape_ear_level = 1;
    EXPECT_EQ(machine_read_port(0xFEFE), 0xBF);
    machine_write_port(0x00FE, 0x00);
    EXPECT_EQ(machine_read_port(0xFEFE), 0xFF);
    tape_ear_level = 0;

    key_press('a');
    EXPECT_EQ(machine_read_port(0xFDFE), 0xBE);
    EXPECT_EQ(machine_read_port(0xFEFE), 0xBF);  // other half-row
    key_press('p');
    EXPECT_EQ(machine_read_port(0x00FE), 0xBE);
    key_release('a');
    EXPECT_EQ(machine_read_port(0xFDFE), 0xBF);
    EXPECT_EQ(machine_read_port(0xDFFE), 0xBE);
    EXPECT_EQ(machine_read_port(0xFFFE), 0xBF);  // no half-row chosen
    key_release('p');

    uint8_t before[8];
    std::memcpy(before, key_matrix, 8);
    key_press(300);
    key_press(0);
    EXPECT_EQ(std::memcmp(before, key_matrix, 8), 0);
    // Pressing twice needs one release.
    key_press(key_enter);
    key_press(key_enter);
    EXPECT_EQ(key_matrix[6], 0xFE);
    key_release(key_enter);
    EXPECT_EQ(key_matrix[6], 0xFF);
}

TEST_F(ports, every_key_of_the_map_is_in_its_place) {
    // Half-row i is read through port (0xFF - (1 << i)) * 256 + 0xFE.
    const char *rows[8] = {"\x01zxcv", "asdfg", "qwert",    "12345",
                           "09876",    "poiuy", "\x02lkjh", " \x03mnb"};
    for (int row = 0; row < 8; row++) {
        for (int bit = 0; bit < 5; bit++) {
            char c = rows[row][bit];
            int code = c == 1 ? key_caps_shift : c == 2 ? key_enter : c == 3 ? key_symbol_shift : c;
            SCOPED_TRACE(code);
            key_press(code);
            uint16_t port = static_cast<uint16_t>(((0xFF ^ (1 << row)) << 8) | 0xFE);
            EXPECT_EQ(keyboard_read(port >> 8) & 0x1F, 0x1F ^ (1 << bit));
            EXPECT_EQ(keyboard_read(static_cast<uint8_t>(1 << row)) & 0x1F, 0x1F);
            key_release(code);
        }
    }
}

TEST_F(ports, kempston_and_shared_decoding) {
    EXPECT_EQ(machine_read_port(0x001F), 0xFF);  // not attached
    machine_options.kempston = 1;
    EXPECT_EQ(machine_read_port(0x001F), 0x00);
    kempston_lines = 0x18;  // up and fire, as the host sets them
    EXPECT_EQ(machine_read_port(0x001F), 0x18);
    // 0x1E is both the ULA and the Kempston port: the bytes are ANDed.
    EXPECT_EQ(machine_read_port(0x001E), 0x18 & keyboard_read(0x00));
}

// The tape input: bit 6 of the ULA port follows the EAR level, and each
// read of the port counts once until the count is taken.
TEST_F(ports, tape_input_level_and_reads) {
    tape_input_reads_take();
    tape_ear_level = 0;
    const uint8_t low = machine_read_port(0x7FFE);
    tape_ear_level = 1;
    EXPECT_EQ(machine_read_port(0x7FFE), low ^ 0x40);
    machine_read_port(0x001F);  // another port: no read of the tape
    EXPECT_EQ(tape_input_reads_take(), 2u);
    EXPECT_EQ(tape_input_reads_take(), 0u);
    tape_ear_level = 0;
}

TEST_F(ports, ay_registers_on_the_128k) {
    select(machine_type_128k);
    cpu_tstates = 1234;
    machine_write_port(0xFFFD, 0x11);  // selects register 1
    EXPECT_EQ(machine_state.ay_selected, 1);
    machine_write_port(0xBFFD, 0xAB);
    EXPECT_EQ(machine_state.ay_registers[1], 0xAB);
    EXPECT_EQ(machine_read_port(0xFFFD), 0xAB);
    EXPECT_EQ(machine_read_port(0xBFFD), 0xFF);

    // Registers 14 and 15 read 0xFF while register 7 makes them inputs.
    machine_write_port(0xFFFD, 7);
    machine_write_port(0xBFFD, 0x00);
    machine_write_port(0xFFFD, 14);
    machine_write_port(0xBFFD, 0x5A);
    EXPECT_EQ(machine_read_port(0xFFFD), 0xFF);
    machine_write_port(0xFFFD, 15);
    machine_write_port(0xBFFD, 0x3C);
    EXPECT_EQ(machine_read_port(0xFFFD), 0xFF);
    machine_write_port(0xFFFD, 7);
    machine_write_port(0xBFFD, 0x40);
    machine_write_port(0xFFFD, 14);
    EXPECT_EQ(machine_read_port(0xFFFD), 0x5A);
    machine_write_port(0xFFFD, 15);
    EXPECT_EQ(machine_read_port(0xFFFD), 0xFF);
    // A reset keeps them.
    machine_current->reset();
    EXPECT_EQ(machine_state.ay_registers[14], 0x5A);
    EXPECT_EQ(machine_state.ay_selected, 15);
}

TEST_F(ports, the_48k_has_no_ay_and_no_paging) {
    select(machine_type_48k);
    machine_write_port(0xFFFD, 0x07);
    machine_write_port(0xBFFD, 0x3F);
    machine_write_port(0x7FFD, 0x17);
    EXPECT_EQ(machine_state.ay_registers[7], 0);
    EXPECT_EQ(machine_state.ram_page, 0);
    EXPECT_EQ(machine_read_port(0xFFFD), 0xFF);
    EXPECT_EQ(machine_read_port(0x7FFD), 0xFF);
}

TEST_F(ports, the_plus3_port_is_only_on_the_plus3) {
    select(machine_type_128k);
    machine_write_port(0x1FFD, 0x04);
    EXPECT_EQ(machine_state.rom_page, 0);
    select(machine_type_plus3);
    machine_write_port(0x1FFD, 0x04);
    EXPECT_EQ(machine_state.rom_page, 2);
    EXPECT_EQ(machine_state.last_1ffd, 0x04);
}

// A read that no device answers (no row, or only a write-only one) sees the
// ULA's bus on the 48K, 128K and +2. The +3 shows it, with bit 0 set, only
// through the printer port's addresses (A0 set, A1 and A12-A15 clear) and
// only while paging is not locked; elsewhere it reads 0xFF. A device that
// answers hides the bus.
TEST_F(ports, unanswered_reads_see_the_floating_bus) {
    enum seen { bus, bus_bit_0, high, device };
    struct bus_case {
        int model;
        uint16_t port;
        bool locked;
        seen expected;
    };
    const bus_case cases[] = {
        {machine_type_48k, 0x00FF, false, bus},
        {machine_type_48k, 0xFFFD, false, bus},
        {machine_type_48k, 0x7FFD, false, bus},
        {machine_type_48k, 0x0FFD, false, bus},
        {machine_type_48k, 0xFEFE, false, device},
        {machine_type_48k, 0x001F, false, device},
        {machine_type_128k, 0x00FF, false, bus},
        {machine_type_128k, 0x7FFD, false, bus},
        {machine_type_128k, 0xBFFD, false, bus},
        {machine_type_128k, 0x00FF, true, bus},
        {machine_type_128k, 0xFFFD, false, device},
        {machine_type_plus2, 0x40FF, false, bus},
        {machine_type_plus3, 0x00FF, false, high},
        {machine_type_plus3, 0x7FFD, false, high},
        {machine_type_plus3, 0x0FFD, false, bus_bit_0},
        {machine_type_plus3, 0x0FF9, false, bus_bit_0},
        {machine_type_plus3, 0x0FFF, false, high},
        {machine_type_plus3, 0x0FFD, true, high},
        // The +2A has the +3's gate array without its disk controller.
        {machine_type_plus2a, 0x2FFD, false, high},
        {machine_type_plus2a, 0x3FFD, false, high},
        {machine_type_plus2a, 0x0FFD, false, bus_bit_0},
        {machine_type_plus3, 0x2FFD, false, device},
    };
    machine_options.kempston = 1;
    for (const bus_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "model " << c.model << " port " << c.port << (c.locked ? " locked" : ""));
        select(c.model);
        if (c.locked) machine_write_port(0x7FFD, 0x20);
        // The paper's first line, bitmap and attributes, all 0x5A: whatever
        // fetch of it the read samples (an uncontended port at the bitmap
        // byte of 0x4000, a contended one after the ULA's waits inside the
        // cycle at an attribute) reads 0x5A.
        std::memset(page(5), 0x5A, 0x20);
        std::memset(page(5) + 0x1800, 0x5A, 0x20);
        cpu_tstates = c.model == machine_type_48k ? 14335 : 14361;
        uint8_t value = machine_read_port(c.port);
        if (c.expected == bus) {
            EXPECT_EQ(value, 0x5A);
        } else if (c.expected == bus_bit_0) {
            EXPECT_EQ(value, 0x5B);
        } else if (c.expected == high) {
            EXPECT_EQ(value, 0xFF);
        } else {
            EXPECT_NE(value, 0x5A);  // a device's byte
        }
        // In the top border the bus reads 0xFF wherever it shows.
        cpu_tstates = 1000;
        if (c.expected != device) {
            EXPECT_EQ(machine_read_port(c.port), 0xFF);
        }
        cpu_tstates = 0;
    }
    // Without the Kempston interface its port is one that nothing answers.
    select(machine_type_48k);
    machine_options.kempston = 0;
    page(5)[0] = 0x5A;
    cpu_tstates = 14336;
    EXPECT_EQ(machine_read_port(0x001F), 0x5A);
    cpu_tstates = 0;
    machine_options.kempston = 1;
}

// The AY's ports share A1 = 0 with the paging port; only A15 (and on the +3
// A14) tells them apart. Selecting and writing AY registers, whatever the
// value, leaves the memory map, the screen and the ROM as they were.
TEST_F(ports, the_ay_ports_leave_the_paging_alone) {
    for (int type : {machine_type_128k, machine_type_plus2, machine_type_plus3}) {
        SCOPED_TRACE(type);
        select(type);
        page(0)[0] = 0x5E;
        const machine_state_record before = machine_state;
        for (uint16_t port : {uint16_t{0xFFFD}, uint16_t{0xBFFD}}) {
            machine_write_port(port, 0x3F);  // as 0x7FFD: RAM 7, ROM 1, shadow screen, lock
            machine_write_port(port, 0x07);  // as 0x1FFD: all-RAM configuration 3
        }
        EXPECT_EQ(machine_state.last_7ffd, before.last_7ffd);
        EXPECT_EQ(machine_state.last_1ffd, before.last_1ffd);
        EXPECT_EQ(machine_state.paging_locked, 0);
        EXPECT_EQ(machine_state.ram_page, 0);
        EXPECT_EQ(machine_state.rom_page, 0);
        EXPECT_EQ(machine_state.screen_page, 5);
        EXPECT_EQ(machine_read_byte(0xC000), 0x5E);
        EXPECT_EQ(machine_read_byte(0x0000), machine_current->roms[0][0]);
        // And the paging port still pages: the lock bit was never set.
        machine_write_port(0x7FFD, 0x07);
        EXPECT_EQ(machine_state.ram_page, 7);
    }
}
