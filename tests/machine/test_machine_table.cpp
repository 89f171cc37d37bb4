// The machine table, ROM loading and model selection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "tests/machine/test_bus.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

using machine_table_test = machine_test;

// Checks the table of models against fixed expectations, then what selecting a model does to the
// shared machine state. Selection goes by type, sets machine_current and its index, and resets the
// processor and the paging while RAM stays. The last test follows the tape routine addresses from
// a ROM image through the selected model to the processor's trap sites.
TEST_F(machine_table_test, five_models_in_table_order_with_their_timing) {
    // Fatal on a mismatch, because the loop below indexes both tables up to 4.
    ASSERT_EQ(machine_count, 5);
    struct expected {
        int32_t type;
        int roms;
        uint32_t clock, frame;
        uint16_t line;
        int ay;
        const port_handler *ports;
    };
    // The frame is a whole number of lines: 69888 / 224 = 312 on the 48K and 70908 / 228 = 311 on
    // the others.
    const expected table[] = {
        {machine_type_48k, 1, 3500000, 69888, 224, 0, spec48_port_table},
        {machine_type_128k, 2, 3546900, 70908, 228, 1, spec128_port_table},
        {machine_type_plus2, 2, 3546900, 70908, 228, 1, spec128_port_table},
        {machine_type_plus3, 4, 3546900, 70908, 228, 1, plus3_port_table},
        {machine_type_plus2a, 4, 3546900, 70908, 228, 1, plus2a_port_table},
    };
    for (int i = 0; i < 5; i++) {
        const machine_info *m = machine_table[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m->type, table[i].type);
        EXPECT_EQ(m->rom_count, table[i].roms);
        EXPECT_EQ(m->clock, table[i].clock);
        EXPECT_EQ(m->frame, table[i].frame);
        EXPECT_EQ(m->line, table[i].line);
        EXPECT_EQ(m->ay_present, table[i].ay);
        EXPECT_EQ(m->port_table, table[i].ports);
        for (int r = 0; r < m->rom_count; r++) EXPECT_NE(m->roms[r], nullptr);
    }
    // The +2's ROMs are its own, not the 128K's; the +2A runs the +3's.
    EXPECT_NE(std::memcmp(machine_table[1]->roms[0], machine_table[2]->roms[0], 0x4000), 0);
    // Compared by content, so it does not matter whether the two models share one image or hold a
    // copy each.
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(std::memcmp(machine_table[3]->roms[r], machine_table[4]->roms[r], 0x4000), 0);
}

TEST_F(machine_table_test, select_by_type) {
    // Types 2 and 1 sit at the same positions in the table, so type and index agree here.
    ASSERT_EQ(machine_select_type(2), 0);
    EXPECT_EQ(machine_current, machine_table[2]);
    EXPECT_EQ(machine_current_index, 2);
    EXPECT_EQ(machine_read_byte, machine_memory_read);
    ASSERT_EQ(machine_select_type(1), 0);
    EXPECT_EQ(machine_current, machine_table[1]);

    // A type that is not in the table returns 1, writes one line to stderr and leaves the earlier
    // selection in force, here still entry 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(machine_select_type(6), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: Machine type `6' unavailable\n");
    EXPECT_EQ(machine_current, machine_table[1]);
}

TEST_F(machine_table_test, reselecting_resets_but_keeps_ram) {
    select(machine_type_128k);
    // 0x3F sets bits 0-5: 7 in bits 0-2 is the RAM page, bit 3 the screen, bit 4 the ROM and bit 5
    // the lock. Every paging field checked below therefore starts away from its reset value.
    spec128_write_7ffd(0x7FFD, 0x3F);  // page 7, screen 7, ROM 1, locked
    // Address 0x8000 is the start of page 2, whatever page bank 3 shows, so the byte is looked up
    // at 2 * 0x4000 afterwards.
    machine_write_byte(0x8000, 0xA5);
    z80_registers.pc = 0x1234;
    cpu_tstates = 30000;
    // Zeroes the selection count, so the 1 expected below comes from the reselection alone.
    test_bus_reset();
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    EXPECT_EQ(test_bus.machine_selections, 1);  // what plays against it (the tape) stops
    EXPECT_EQ(z80_registers.pc, 0);
    EXPECT_EQ(cpu_tstates, 0u);
    EXPECT_EQ(machine_state.paging_locked, 0);
    EXPECT_EQ(machine_state.ram_page, 0);
    EXPECT_EQ(machine_state.rom_page, 0);
    EXPECT_EQ(machine_state.screen_page, 5);
    // After a reset this value no longer describes the map in force: it still says page 7 while
    // ram_page is 0.
    EXPECT_EQ(machine_state.last_7ffd, 0x3F);  // kept for snapshots
    EXPECT_EQ(ram_pages[2 * 0x4000], 0xA5);
}

TEST_F(machine_table_test, plus3_after_selection) {
    select(machine_type_plus3);
    // Bit 0 turns on all-RAM paging, configuration 0, which puts RAM page 0 where the ROM was. The
    // read of 0x0001 below shows that the map itself went back to ROM, not just the state fields.
    plus3_write_1ffd(0x1FFD, 0x01);
    select(machine_type_plus3);
    EXPECT_EQ(machine_state.special_paging, 0);
    EXPECT_EQ(machine_state.screen_page, 5);
    EXPECT_EQ(machine_state.rom_page, 0);
    EXPECT_EQ(machine_read_byte(0x0001), machine_current->roms[0][1]);
}

// Each model's tape routines come from the ROM table, found in the image
// that holds the 48K BASIC, and are handed to the processor's traps.
TEST_F(machine_table_test, tape_routines_from_the_rom_table) {
    // Index of the image with the 48K BASIC: the only one on the 48K, the second of two on the
    // 128K and +2, the last of four on the +3.
    const int tape_roms[] = {0, 1, 1, 3};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        select(machine_table[i]->type);
        const machine_info *m = machine_current;
        EXPECT_EQ(m->tape_rom, tape_roms[i]);
        EXPECT_EQ(m->tape_routines->ld_bytes_trap, 0x056B);
        EXPECT_EQ(m->tape_routines->sa_bytes_trap, 0x04D0);
        EXPECT_EQ(m->tape_routines->ld_bytes_return, 0x05E2);
        EXPECT_EQ(m->tape_routines->sa_bytes_return, 0x053E);
        EXPECT_EQ(cpu_trap_sites.load, 0x056Bu);
        EXPECT_EQ(cpu_trap_sites.save, 0x04D0u);
    }
    // An image of a known name whose bytes at the sites are other
    // instructions, and an unknown image, get no traps.
    std::vector<uint8_t> other(machine_table[0]->roms[0], machine_table[0]->roms[0] + 0x4000);
    // The unchanged copy is recognised first, which shows that the changed byte alone causes the
    // refusal after it. Having no traps is told by the address of rom_no_entry_points, not by its
    // contents.
    EXPECT_NE(rom_entry_points_of("48.rom", other.data()), &rom_no_entry_points);
    other[0x056B] = 0xC9;
    EXPECT_EQ(rom_entry_points_of("48.rom", other.data()), &rom_no_entry_points);
    EXPECT_EQ(rom_entry_points_of("128-0.rom", machine_table[1]->roms[0]), &rom_no_entry_points);
}
