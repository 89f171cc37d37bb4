// Contention on every model, with the real processor on the real memory
// maps: one instruction started at a chosen T-state of the frame, and the
// T-states it took. Each expected figure is worked out by hand, cycle by
// cycle, from the published timing of the ULA (48K: 14,335 the first
// delayed T-state, 224 a line, delays 6,5,4,3,2,1,0,0; 128K and +2: 14,361,
// 228 a line, the same delays; +3: 14,361, delays 1,0,7,6,5,4,3,2, memory
// requests only) and the instruction's machine cycles (pc:4 for a fetch at
// PC, hl:3 for a read or write at HL, ir:1 an internal T-state with IR on
// the bus, IO the port cycle).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

constexpr uint32_t first48 = 14335;
constexpr uint32_t first128 = 14361;

void start_machine(int type) {
    static bool started = false;
    if (!started) {
        started = true;
        machine_bring_up();
    }
    ASSERT_EQ(machine_select_type(type), 0);
}

struct timing_case {
    const char *name;
    int model;
    std::vector<uint8_t> code;  // at `pc`
    uint32_t start;             // the T-state the instruction starts at
    uint32_t tstates;           // what it takes
    uint16_t hl = 0x4000, bc = 0x0000;
    uint8_t i = 0x00;
    uint8_t page = 0;  // RAM page at 0xC000 on the 128K models
    uint16_t pc = 0x8000;
};

// The T-states one instruction takes from `c.start`.
uint32_t run_case(const timing_case &c) {
    start_machine(c.model);
    if (c.model != machine_type_48k) machine_write_port(0x7FFD, c.page);
    for (size_t n = 0; n < c.code.size(); n++)
        machine_write_byte(static_cast<uint16_t>(c.pc + n), c.code[n]);
    z80_registers.pc = c.pc;
    z80_registers.hl.w = c.hl;
    z80_registers.bc.w = c.bc;
    z80_registers.i = c.i;
    z80_registers.iff1 = 0;
    cpu_tstates = c.start;
    uint32_t pending = next_event_tstates;
    next_event_tstates = c.start + 1;  // one instruction
    cpu_run();
    next_event_tstates = pending;
    return cpu_tstates - c.start;
}

const std::vector<uint8_t> ld_a_hl = {0x7E};        // pc:4 hl:3
const std::vector<uint8_t> inc_hl = {0x34};         // pc:4 hl:3 hl:1 hl:3
const std::vector<uint8_t> inc_bc = {0x03};         // pc:4 ir:1 ir:1
const std::vector<uint8_t> nop = {0x00};            // pc:4
const std::vector<uint8_t> out_c_a = {0xED, 0x79};  // pc:4 pc+1:4 IO

constexpr int m48 = machine_type_48k, m128 = machine_type_128k, m2 = machine_type_plus2,
              m3 = machine_type_plus3;

const timing_case cases[] = {
    // LD A,(HL) with its read at the first delayed T-state and the seven
    // after it: 7 T-states plus the delay at the read.
    {"48K read at +0", m48, ld_a_hl, first48 - 4 + 0, 7 + 6},
    {"48K read at +1", m48, ld_a_hl, first48 - 4 + 1, 7 + 5},
    {"48K read at +2", m48, ld_a_hl, first48 - 4 + 2, 7 + 4},
    {"48K read at +3", m48, ld_a_hl, first48 - 4 + 3, 7 + 3},
    {"48K read at +4", m48, ld_a_hl, first48 - 4 + 4, 7 + 2},
    {"48K read at +5", m48, ld_a_hl, first48 - 4 + 5, 7 + 1},
    {"48K read at +6", m48, ld_a_hl, first48 - 4 + 6, 7 + 0},
    {"48K read at +7", m48, ld_a_hl, first48 - 4 + 7, 7 + 0},
    {"48K read at +8: the next group", m48, ld_a_hl, first48 - 4 + 8, 7 + 6},
    {"48K read one before", m48, ld_a_hl, first48 - 4 - 1, 7},
    {"48K read at the paper's last T-state", m48, ld_a_hl, first48 - 4 + 127, 7},
    {"48K read in the right border", m48, ld_a_hl, first48 - 4 + 128, 7},
    {"48K read at line 1's first", m48, ld_a_hl, first48 - 4 + 224, 7 + 6},
    {"48K read at line 191's first", m48, ld_a_hl, first48 - 4 + 191 * 224, 7 + 6},
    {"48K read where line 192 would be", m48, ld_a_hl, first48 - 4 + 192 * 224, 7},
    {"48K read above 0x8000", m48, ld_a_hl, first48 - 4, 7, 0x8000},
    {"48K read of the ROM", m48, ld_a_hl, first48 - 4, 7, 0x0000},
    // The fetch itself at a contended address.
    {"48K NOP fetched at 0x6000", m48, nop, first48, 4 + 6, 0x4000, 0, 0, 0, 0x6000},
    // INC (HL): read at +0 waits 6 and ends at +9; the internal T-state at
    // +9 waits 5 and ends at +15; the write at +15 waits 0.
    {"48K INC (HL)", m48, inc_hl, first48 - 4, 11 + 6 + 5},
    // IR on the bus: I = 0x40 puts the internal T-states in contended
    // memory; the first at +0 waits 6, the second at +7 none.
    {"48K INC BC with I 40", m48, inc_bc, first48 - 4, 6 + 6, 0x4000, 0, 0x40},
    {"48K INC BC with I 3F", m48, inc_bc, first48 - 4, 6, 0x4000, 0, 0x3F},
    // Port cycles beginning at +0, by the port's high byte (40: contended)
    // and A0:
    //   00FE  N:1 C:3          1, then at +1 wait 5, 3        9
    //   00FF  N:4                                             4
    //   40FE  C:1 C:3          wait 6, 1; at +7 wait 0, 3     10
    //   40FF  C:1 C:1 C:1 C:1  wait 6, 1; +7: 1; +8: 6, 1; +15: 1   16
    {"48K OUT (C) to 00FE", m48, out_c_a, first48 - 8, 8 + 9, 0x4000, 0x00FE},
    {"48K OUT (C) to 00FF", m48, out_c_a, first48 - 8, 8 + 4, 0x4000, 0x00FF},
    {"48K OUT (C) to 40FE", m48, out_c_a, first48 - 8, 8 + 10, 0x4000, 0x40FE},
    {"48K OUT (C) to 40FF", m48, out_c_a, first48 - 8, 8 + 16, 0x4000, 0x40FF},
    {"48K OUT (C) to 80FF", m48, out_c_a, first48 - 8, 8 + 4, 0x4000, 0x80FF},

    // 128K and +2: the same delays from 14,361, 228 T-states a line; pages 1,
    // 3, 5 and 7 contended wherever they are mapped.
    {"128K read at +0", m128, ld_a_hl, first128 - 4 + 0, 7 + 6},
    {"128K read at +1", m128, ld_a_hl, first128 - 4 + 1, 7 + 5},
    {"128K read at +6", m128, ld_a_hl, first128 - 4 + 6, 7 + 0},
    {"128K read one before", m128, ld_a_hl, first128 - 4 - 1, 7},
    {"128K read 224 on: still the border", m128, ld_a_hl, first128 - 4 + 224, 7},
    {"128K read at line 1's first", m128, ld_a_hl, first128 - 4 + 228, 7 + 6},
    {"128K page 1 at 0xC000", m128, ld_a_hl, first128 - 4, 7 + 6, 0xC000, 0, 0, 1},
    {"128K page 7 at 0xC000", m128, ld_a_hl, first128 - 4, 7 + 6, 0xC000, 0, 0, 7},
    {"128K page 4 at 0xC000", m128, ld_a_hl, first128 - 4, 7, 0xC000, 0, 0, 4},
    {"128K page 2 at 0x8000", m128, ld_a_hl, first128 - 4, 7, 0x8000},
    {"128K INC (HL)", m128, inc_hl, first128 - 4, 11 + 6 + 5},
    {"128K INC BC with I 40", m128, inc_bc, first128 - 4, 6 + 6, 0x4000, 0, 0x40},
    {"128K OUT (C) to 40FF", m128, out_c_a, first128 - 8, 8 + 16, 0x4000, 0x40FF},
    {"128K OUT (C) to 00FE", m128, out_c_a, first128 - 8, 8 + 9, 0x4000, 0x00FE},
    {"+2 read at +2", m2, ld_a_hl, first128 - 4 + 2, 7 + 4},
    {"+2 page 3 at 0xC000", m2, ld_a_hl, first128 - 4, 7 + 6, 0xC000, 0, 0, 3},
    {"+2 OUT (C) to 40FE", m2, out_c_a, first128 - 8, 8 + 10, 0x4000, 0x40FE},

    // +3: delays 1,0,7,6,5,4,3,2 on pages 4 to 7, memory requests only.
    {"+3 read at +0", m3, ld_a_hl, first128 - 4 + 0, 7 + 1},
    {"+3 read at +1", m3, ld_a_hl, first128 - 4 + 1, 7 + 0},
    {"+3 read at +2", m3, ld_a_hl, first128 - 4 + 2, 7 + 7},
    {"+3 read at +3", m3, ld_a_hl, first128 - 4 + 3, 7 + 6},
    {"+3 read at +4", m3, ld_a_hl, first128 - 4 + 4, 7 + 5},
    {"+3 read at +5", m3, ld_a_hl, first128 - 4 + 5, 7 + 4},
    {"+3 read at +6", m3, ld_a_hl, first128 - 4 + 6, 7 + 3},
    {"+3 read at +7", m3, ld_a_hl, first128 - 4 + 7, 7 + 2},
    {"+3 read one before", m3, ld_a_hl, first128 - 4 - 1, 7},
    {"+3 page 4 at 0xC000", m3, ld_a_hl, first128 - 4, 7 + 1, 0xC000, 0, 0, 4},
    {"+3 page 1 at 0xC000", m3, ld_a_hl, first128 - 4, 7, 0xC000, 0, 0, 1},
    // INC (HL): read at +0 waits 1, ends at +4; the internal T-state is not
    // delayed; the write at +5 waits 4.
    {"+3 INC (HL)", m3, inc_hl, first128 - 4, 11 + 1 + 4},
    {"+3 INC BC with I 40: internal cycles never wait", m3, inc_bc, first128 - 4, 6, 0x4000, 0,
     0x40},
    {"+3 OUT (C) to 40FF: no port waits", m3, out_c_a, first128 - 8, 12, 0x4000, 0x40FF},
};

}  // namespace

TEST(contention, one_instruction_at_chosen_tstates) {
    for (const timing_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_case(c), c.tstates);
    }
}

// A HALT in contended memory: each pass waits like an opcode fetch at PC,
// which moves the T-state where the passes (and so the next interrupt) fall.
TEST(contention, halt_in_contended_memory_waits_at_each_pass) {
    struct {
        uint16_t at;
        uint32_t end;  // where the passes reach first48 + 200
    } const cases[] = {
        // HALT fetched at first48 - 5, then passes of 4 from first48 - 1:
        // 51 of them reach first48 + 203.
        {0x8000, first48 + 203},
        // At 0x6000: passes at -1 (4 T), +3 (waits 3), then at +10, +18, ...,
        // +122 (each waits 4, 8 T a pass) to +130, past the paper; then 18
        // passes of 4 to +202.
        {0x6000, first48 + 202},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        start_machine(m48);
        machine_write_byte(c.at, 0x76);  // HALT
        z80_registers.pc = c.at;
        z80_registers.iff1 = 0;
        cpu_tstates = first48 - 5;
        uint32_t pending = next_event_tstates;
        next_event_tstates = first48 + 200;
        cpu_run();
        next_event_tstates = pending;
        EXPECT_NE(z80_registers.halted, 0);
        EXPECT_EQ(cpu_tstates, c.end);
    }
}

// The late 48K ULA: every wait one T-state later; the 48K running when the
// timing is chosen goes on at it (its waits and its beam), and back to early
// as before.
TEST(contention, late_48k_ula_waits_one_t_state_later) {
    struct {
        bool late;
        uint32_t start;  // LD A,(HL) of 0x4000 begun here: its read at start + 4
        uint32_t tstates;
    } const cases[] = {
        {false, first48 - 4, 7 + 6},    {false, first48 - 5, 7},
        {true, first48 - 4, 7},         {true, first48 - 3, 7 + 6},
        {true, first48 - 3 + 6, 7 + 0}, {true, first48 - 3 + 7, 7 + 0},
        {true, first48 - 3 + 8, 7 + 6}, {true, first48 - 3 + 224, 7 + 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.late ? "late" : "early") << " at " << c.start);
        ASSERT_EQ(machine_set_ula_late(c.late), 0);
        EXPECT_EQ(run_case({"", m48, ld_a_hl, c.start, 0}), c.tstates);
    }
    start_machine(m48);
    for (bool late : {true, false}) {
        ASSERT_EQ(machine_set_ula_late(late), 0);
        EXPECT_EQ(cpu_contention.delay[first48], late ? 0 : 6);
        EXPECT_EQ(cpu_contention.delay[first48 + 1], late ? 6 : 5);
        EXPECT_EQ(beam_timing.first_fetch, first48 + 1 + (late ? 1 : 0));
    }
}
