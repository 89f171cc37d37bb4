// The load and save traps against the ROM itself: one tape loaded through the
// traps and then in real time, with the traps off, must leave the machine in
// the same state. The tape is a BASIC loader, a CODE block and the data
// blocks of ld_bytes_probe.asm, which calls LD-BYTES and SA-BYTES directly
// and records the registers each call leaves.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {
constexpr uint8_t token_clear = 0xFD;
constexpr uint8_t token_load = 0xEF;
constexpr uint8_t token_code = 0xAF;
constexpr uint8_t token_if = 0xFA;
constexpr uint8_t token_usr = 0xC0;
constexpr uint8_t token_not_equal = 0xC9;
constexpr uint8_t token_then = 0xCB;
constexpr uint8_t token_stop = 0xE2;

constexpr uint16_t ppc_sysvar = 0x5C45;     // PPC: the line last run
constexpr uint16_t subppc_sysvar = 0x5C47;  // SUBPPC: its statement
constexpr uint16_t records_address = 0xB000;
constexpr int record_size = 12;  // F A C B E D L H IXl IXh F' A'
constexpr int load_records = 9;  // then one of SA-BYTES
constexpr uint16_t loaded_address = 0xA000;
constexpr uint16_t loaded_size = 0x310;  // 0xA000 to 0xA30F, where the probe loads

uint8_t peek(uint16_t address) {
    return machine_read_byte(address);
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 10 CLEAR 32767: LOAD ""CODE
// 20 IF USR 32768<>40968 THEN STOP
// The probe returns where IX stood after its second load, 0xA008 when IX
// moved on over the bytes of the first.
bytes loader_program() {
    const bytes line10 =
        concat({{token_clear}, basic_number(32767), {':', token_load, '"', '"', token_code}});
    const bytes line20 = concat({{token_if, token_usr},
                                 basic_number(32768),
                                 {token_not_equal},
                                 basic_number(40968),
                                 {token_then, token_stop}});
    return concat({basic_line(10, line10), basic_line(20, line20)});
}

std::string probe_tape() {
    const bytes program = loader_program();
    const bytes code = assembled("ld_bytes_probe.bin");
    const auto length = static_cast<uint16_t>(program.size());
    std::vector<tape_block> blocks = {
        {tape_block::rom, rom_block(0x00, header_payload(0, "probe", length, 10, length))},
        {tape_block::rom, rom_block(0xFF, program)},
        {tape_block::rom,
         rom_block(0x00,
                   header_payload(3, "probe", static_cast<uint16_t>(code.size()), 32768, 32768))},
        {tape_block::rom, rom_block(0xFF, code)},
        // One block for each call of the probe, in its order.
        {tape_block::rom, rom_block(0xFF, {1, 2, 3, 4})},
        {tape_block::rom, rom_block(0xFF, {5, 6, 7, 8})},
        {tape_block::rom, rom_block(0xFF, {9, 9, 9, 9}, false)},
        {tape_block::rom, rom_block(0xFF, {1, 2, 3, 4})},
        {tape_block::rom, rom_block(0xFF, {1, 2, 3, 4})},
        {tape_block::rom, rom_block(0xFF, {1, 2, 9, 4})},
        {tape_block::rom, {0x00, 0x00}},
        {tape_block::rom, {0xFF, 0xFF}},
        {tape_block::rom, rom_block(0xFF, {1, 2, 3})},
    };
    // Short pauses keep the real-time load short; the ROM needs none.
    for (tape_block &block : blocks) block.pause_ms = 200;
    return write_tape("probe.tzx", blocks, LIBSPECTRUM_ID_TAPE_TZX);
}

struct end_state {
    std::string report;
    uint16_t ppc = 0;
    uint8_t subppc = 0;
    bytes records;
    bytes loaded;
    int border = 0;
};

// LOAD "" (the 128K's Tape Loader), through the traps or in real time, and
// what the machine holds when the loader has ended.
end_state load_probe(int machine_type, bool traps) {
    boot_to_basic(machine_type);
    EXPECT_EQ(tape_open(probe_tape().c_str()), 0);
    machine_options.tape_traps = traps;
    if (machine_type == machine_type_48k) {
        press({'j'});
        press({key_symbol_shift, 'p'});
        press({key_symbol_shift, 'p'});
    }
    press({key_enter});
    if (!traps) {
        EXPECT_EQ(tape_play(), 0);
        for (int f = 0; f < 5000 && tape_playing; ++f) run_frames(1);
        EXPECT_EQ(tape_playing, 0) << "the tape has not played to its end";
    }
    run_frames(250);  // the probe's save: a pilot of two seconds and the bytes

    end_state end;
    end.report = report_text();
    end.ppc = static_cast<uint16_t>(peek(ppc_sysvar) | peek(ppc_sysvar + 1) << 8);
    end.subppc = peek(subppc_sysvar);
    for (int i = 0; i < (load_records + 1) * record_size; ++i)
        end.records.push_back(peek(records_address + i));
    for (int i = 0; i < loaded_size; ++i) end.loaded.push_back(peek(loaded_address + i));
    end.border = border_colour;
    return end;
}

// What LD-BYTES leaves in C and AF' follows the levels of the signal it read
// (C holds the last level and the border colour); the trap reads no signal.
bytes comparable(bytes records) {
    for (int r = 0; r < load_records; ++r) {
        records[r * record_size + 2] = 0;
        records[r * record_size + 10] = 0;
        records[r * record_size + 11] = 0;
    }
    return records;
}

std::string hex(const bytes &b, int per_line) {
    std::string s;
    char text[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X ", b[i]);
        s += text;
        if ((i + 1) % per_line == 0) s += '\n';
    }
    return s;
}

class TrapsAgainstRom : public testing::TestWithParam<int> {};

TEST_P(TrapsAgainstRom, LoaderEndsAsInRealTime) {
    const end_state real = load_probe(GetParam(), false);
    const end_state trapped = load_probe(GetParam(), true);

    // The ROM's own load runs the loader to its end: IX moved on over the
    // first load's bytes, so line 20 does not stop.
    EXPECT_NE(real.report.find("0 OK, 20:"), std::string::npos) << real.report;
    EXPECT_EQ(real.ppc, 20);
    EXPECT_EQ(trapped.report, real.report);
    EXPECT_EQ(trapped.ppc, real.ppc);
    EXPECT_EQ(trapped.subppc, real.subppc);
    EXPECT_EQ(hex(comparable(trapped.records), record_size),
              hex(comparable(real.records), record_size))
        << "F A C B E D L H IXl IXh F' A' after each call (C, F' and A' of the loads not compared)";
    EXPECT_EQ(trapped.loaded, real.loaded);
    EXPECT_EQ(trapped.border, real.border);
}

INSTANTIATE_TEST_SUITE_P(Models, TrapsAgainstRom,
                         testing::Values(machine_type_48k, machine_type_128k),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param == machine_type_48k ? std::string("Spectrum48")
                                                                   : std::string("Spectrum128");
                         });

}  // namespace
