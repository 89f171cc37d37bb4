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

namespace {
// The program folder as core_hooks.program_folder reports it.
std::string program_folder;
}  // namespace

using machine_table_test = machine_test;

TEST_F(machine_table_test, five_models_in_table_order_with_their_timing) {
    ASSERT_EQ(machine_count, 5);
    struct expected {
        int32_t type;
        int roms;
        uint32_t clock, frame, line_start_0, line_start_240;
        uint16_t line, lines;
        int ay;
        const port_handler *ports;
    };
    const expected table[] = {
        {machine_type_48k, 1, 3500000, 69888, 8936, 62696, 224, 312, 0, spec48_port_table},
        {machine_type_128k, 2, 3546900, 70908, 8865, 63585, 228, 311, 1, spec128_port_table},
        {machine_type_plus2, 2, 3546900, 70908, 8865, 63585, 228, 311, 1, spec128_port_table},
        {machine_type_plus3, 4, 3546900, 70908, 8865, 63585, 228, 311, 1, plus3_port_table},
        {machine_type_plus2a, 4, 3546900, 70908, 8865, 63585, 228, 311, 1, plus2a_port_table},
    };
    for (int i = 0; i < 5; i++) {
        const machine_info *m = machine_table[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m->type, table[i].type);
        EXPECT_EQ(m->rom_count, table[i].roms);
        EXPECT_EQ(m->clock, table[i].clock);
        EXPECT_EQ(m->frame, table[i].frame);
        EXPECT_EQ(m->line, table[i].line);
        EXPECT_EQ(m->lines, table[i].lines);
        EXPECT_EQ(m->line_start[0], table[i].line_start_0);
        EXPECT_EQ(m->line_start[1], table[i].line_start_0 + table[i].line);
        EXPECT_EQ(m->line_start[240], table[i].line_start_240);
        EXPECT_EQ(m->ay_present, table[i].ay);
        EXPECT_EQ(m->port_table, table[i].ports);
        for (int r = 0; r < m->rom_count; r++) EXPECT_NE(m->roms[r], nullptr);
    }
    // The +2's ROMs are its own, not the 128K's; the +2A runs the +3's.
    EXPECT_NE(std::memcmp(machine_table[1]->roms[0], machine_table[2]->roms[0], 0x4000), 0);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(std::memcmp(machine_table[3]->roms[r], machine_table[4]->roms[r], 0x4000), 0);
}

TEST_F(machine_table_test, select_by_type) {
    ASSERT_EQ(machine_select_type(2), 0);
    EXPECT_EQ(machine_current, machine_table[2]);
    EXPECT_EQ(machine_current_index, 2);
    EXPECT_EQ(machine_read_byte, machine_memory_read);
    ASSERT_EQ(machine_select_type(1), 0);
    EXPECT_EQ(machine_current, machine_table[1]);

    testing::internal::CaptureStderr();
    EXPECT_EQ(machine_select_type(6), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: Machine type `6' unavailable\n");
    EXPECT_EQ(machine_current, machine_table[1]);
}

TEST_F(machine_table_test, reselecting_resets_but_keeps_ram) {
    select(machine_type_128k);
    spec128_write_7ffd(0x7FFD, 0x3F);  // page 7, screen 7, ROM 1, locked
    machine_write_byte(0x8000, 0xA5);
    z80_registers.pc = 0x1234;
    cpu_tstates = 30000;
    test_bus_reset();
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    EXPECT_EQ(test_bus.machine_selections, 1);  // what plays against it (the tape) stops
    EXPECT_EQ(z80_registers.pc, 0);
    EXPECT_EQ(cpu_tstates, 0u);
    EXPECT_EQ(machine_state.paging_locked, 0);
    EXPECT_EQ(machine_state.ram_page, 0);
    EXPECT_EQ(machine_state.rom_page, 0);
    EXPECT_EQ(machine_state.screen_page, 5);
    EXPECT_EQ(machine_state.last_7ffd, 0x3F);  // kept for snapshots
    EXPECT_EQ(ram_pages[2 * 0x4000], 0xA5);
}

TEST_F(machine_table_test, plus3_after_selection) {
    select(machine_type_plus3);
    plus3_write_1ffd(0x1FFD, 0x01);
    select(machine_type_plus3);
    EXPECT_EQ(machine_state.special_paging, 0);
    EXPECT_EQ(machine_state.screen_page, 5);
    EXPECT_EQ(machine_state.rom_page, 0);
    EXPECT_EQ(machine_read_byte(0x0001), machine_current->roms[0][1]);
}

// ROM lookup in its three places, from a scratch folder as working
// directory, with the real images copied in where each case wants them.
class rom_lookup_test : public ::testing::Test {
   protected:
    fs::path home;
    fs::path scratch;
    void SetUp() override {
        test_bus_reset();
        event_init();
        home = fs::current_path();
        scratch = fs::temp_directory_path() / ("sw_rom_lookup_" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "roms");
        fs::create_directories(scratch / "program");
        fs::current_path(scratch);
        program_folder.clear();
        core_hooks.program_folder = [] { return program_folder.c_str(); };
    }
    void TearDown() override {
        machine_table_end();
        event_end();
        fs::current_path(home);
        fs::remove_all(scratch);
        core_hooks_reset();
    }
    void place(const char *name, const fs::path &folder) {
        fs::copy_file(home / name, folder / name, fs::copy_options::overwrite_existing);
    }
    void place_all_but(const char *missing) {
        for (const char *name : {"48.rom", "128-0.rom", "128-1.rom", "plus2-0.rom", "plus2-1.rom",
                                 "plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"})
            if (std::strcmp(name, missing) != 0) place(name, scratch);
    }
};

TEST_F(rom_lookup_test, a_missing_rom_stops_the_table_after_the_ones_before_it) {
    place_all_but("plus3-2.rom");
    testing::internal::CaptureStderr();
    EXPECT_NE(machine_table_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't find ROM `plus3-2.rom'\n");
    ASSERT_EQ(machine_count, 4);
    EXPECT_NE(machine_table[0]->roms[0], nullptr);
    EXPECT_NE(machine_table[2]->roms[1], nullptr);
    EXPECT_NE(machine_table[3]->roms[0], nullptr);
    EXPECT_NE(machine_table[3]->roms[1], nullptr);
    EXPECT_EQ(machine_table[3]->roms[2], nullptr);
    EXPECT_EQ(machine_table[3]->roms[3], nullptr);
    EXPECT_EQ(machine_table[3]->port_table, nullptr);  // set only when all ROMs are in
}

TEST_F(rom_lookup_test, found_in_the_roms_folder_and_in_the_program_folder) {
    place_all_but("48.rom");
    fs::remove(scratch / "128-0.rom");
    place("48.rom", scratch / "roms");
    place("128-0.rom", scratch / "program");
    program_folder = (scratch / "program").string();
    ASSERT_EQ(machine_table_init(), 0);
    EXPECT_EQ(machine_count, 5);
    std::ifstream rom(home / "48.rom", std::ios::binary);
    std::vector<char> bytes(0x4000);
    rom.read(bytes.data(), 0x4000);
    EXPECT_EQ(std::memcmp(machine_table[0]->roms[0], bytes.data(), 0x4000), 0);
}

TEST_F(rom_lookup_test, a_rom_file_of_the_wrong_size_is_refused) {
    struct bad_rom {
        size_t size;
        const char *message;
    };
    const bad_rom cases[] = {
        {0, "spindlewick: ROM `128-1.rom' is 0 bytes long"},
        {16383, "spindlewick: ROM `128-1.rom' is 16383 bytes long"},
        {1048576, "spindlewick: `128-1.rom' is too large (1048576 bytes"},
    };
    place_all_but("128-1.rom");
    for (const bad_rom &c : cases) {
        SCOPED_TRACE(c.size);
        {
            std::ofstream rom(scratch / "128-1.rom", std::ios::binary | std::ios::trunc);
            std::string bytes(c.size, '\x11');
            rom << bytes;
        }
        testing::internal::CaptureStderr();
        EXPECT_NE(machine_table_init(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(machine_count, 2);  // the 128K failed; nothing after it was built
        EXPECT_EQ(machine_table[1]->roms[1], nullptr);
        machine_table_end();
    }
}
