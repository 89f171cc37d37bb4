// The maskable interrupt as the Spectrum's ULA drives it: INT held for 32
// T-states from the frame start on the 48K and 36 on the 128K models, looked
// at between instructions, never between EI (or a prefix) and the next
// instruction, and taken in its real number of T-states.
#include "tests/z80/z80_fixture.h"

using namespace z80_test;

namespace {

// Code at 0x8000 that reaches `at` T-states from 0: NOPs, and one LD A,n
// (7 T) when `at` is 3 past a multiple of 4.
std::vector<uint8_t> filler_to(uint32_t at) {
    std::vector<uint8_t> code;
    if (at % 4 == 3) {
        code.push_back(0x3E);
        code.push_back(0x00);
        at -= 7;
    }
    for (uint32_t t = 0; t < at; t += 4) code.push_back(0x00);
    return code;
}

// The processor at the frame start: INT raised for `pulse` T-states.
void frame_start(uint32_t pulse, uint32_t at = 0) {
    cpu_tstates = at;
    cpu_interrupt_line(pulse);
}

// When the interrupt was taken: the T-state of the boundary (the push starts
// 7 T-states after it) and the address pushed; -1 when it was not.
struct taken_at {
    long boundary = -1;
    int pushed = -1;
};
taken_at interrupt_taken() {
    std::vector<bus_access> seen = writes();
    if (seen.size() < 2 || seen[0].address != 0x6FFF) return {};
    return {static_cast<long>(seen[0].tstates) - 7, seen[0].value << 8 | seen[1].value};
}

void prepare(const std::vector<uint8_t> &code, uint8_t im = 1) {
    reset_bus();
    poke(code_address, code);
    z80_registers.pc = code_address;
    z80_registers.sp = 0x7000;
    z80_registers.im = im;
}

}  // namespace

// EI at the last T-states the pulse allows: EI, then the instruction after
// it, and the boundary after that must fall inside the pulse.
TEST(interrupt_line, ei_at_the_edges_of_the_pulse) {
    struct {
        uint32_t pulse;  // 32 on the 48K, 36 on the 128K, +2 and +3
        uint32_t ei_at;
        long taken;  // boundary, or -1: the interrupt is missed this frame
    } const cases[] = {
        {32, 23, 31}, {32, 24, -1}, {36, 27, 35}, {36, 28, -1}, {32, 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << c.pulse << ", EI at " << c.ei_at);
        std::vector<uint8_t> code = filler_to(c.ei_at);
        uint16_t ei_address = static_cast<uint16_t>(code_address + code.size());
        code.push_back(0xFB);  // EI
        code.push_back(0x00);  // NOP: the interrupt waits for its end
        prepare(code);
        frame_start(c.pulse);
        run_for(80);
        taken_at seen = interrupt_taken();
        EXPECT_EQ(seen.boundary, c.taken);
        if (c.taken >= 0) {
            EXPECT_EQ(seen.pushed, ei_address + 2);
        } else {
            EXPECT_EQ(z80_registers.iff1, 1);  // still enabled, nothing pending
            EXPECT_GE(z80_registers.pc, ei_address + 2);
        }
    }
}

// With interrupts enabled, the first boundary inside the pulse takes it; a
// DI that starts at or after the pulse's end is run instead.
TEST(interrupt_line, first_boundary_inside_the_pulse) {
    struct {
        uint32_t pulse, boundary;
        bool taken;
    } const cases[] = {{32, 31, true}, {32, 32, false}, {36, 35, true}, {36, 36, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << c.pulse << ", boundary " << c.boundary);
        prepare({0xF3});  // DI
        z80_registers.iff1 = z80_registers.iff2 = 1;
        frame_start(c.pulse, c.boundary);
        run_for(1);
        EXPECT_EQ(interrupt_taken().boundary, c.taken ? long(c.boundary) : -1);
        EXPECT_EQ(z80_registers.pc, c.taken ? 0x0038 : 0x8001);
        EXPECT_EQ(z80_registers.iff1, 0);
    }
}

// EI after EI, or a prefix that the next opcode overrides, holds the
// interrupt off for one more instruction each.
TEST(interrupt_line, held_off_after_ei_and_prefixes) {
    struct {
        const char *name;
        std::vector<uint8_t> code;
        long taken;
        int pushed;
    } const cases[] = {
        {"EI; NOP", {0xFB, 0x00}, 8, 0x8002},
        {"EI; EI; NOP", {0xFB, 0xFB, 0x00}, 12, 0x8003},
        {"EI; DD; NOP: the DD, without effect, still holds it off", {0xFB, 0xDD, 0x00}, 12, 0x8003},
        {"EI; DD 21 nn: one instruction", {0xFB, 0xDD, 0x21, 0x00, 0x00}, 18, 0x8005},
        {"EI; HALT: HALT left at once, PC past it", {0xFB, 0x76}, 8, 0x8002},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.code);
        frame_start(32);
        run_for(30);
        taken_at seen = interrupt_taken();
        EXPECT_EQ(seen.boundary, c.taken);
        EXPECT_EQ(seen.pushed, c.pushed);
        EXPECT_EQ(z80_registers.halted, 0);
    }
}

// EI as the last instruction of a frame: the frame event moves the time base
// back at the boundary right after it, which still may not take the
// interrupt; the instruction after EI runs first.
TEST(interrupt_line, ei_that_ends_the_frame_still_holds_off) {
    prepare({0xFB, 0x00, 0x00});  // EI; NOP; NOP
    cpu_tstates = 69886;
    next_event_tstates = 69888;  // the frame's end
    cpu_run();                   // EI, to 69890
    ASSERT_EQ(cpu_tstates, 69890u);
    cpu_time_back(69888);
    frame_start(32, cpu_tstates);
    run_for(20);
    EXPECT_EQ(interrupt_taken().boundary, 2 + 4);
    EXPECT_EQ(interrupt_taken().pushed, 0x8002);
}

// Out of HALT at the frame start: the response's own length, 13 T-states in
// IM 0 and IM 1, 19 in IM 2.
TEST(interrupt_line, acceptance_takes_its_cycles) {
    for (uint8_t im : {0, 1, 2}) {
        SCOPED_TRACE(int(im));
        prepare({0xFB, 0x76}, im);  // EI; HALT
        z80_registers.i = 0x90;
        poke(0x90FF, {0x00, 0x60});
        run_for(8);
        ASSERT_NE(z80_registers.halted, 0);
        run_for(100);  // no INT: the HALT goes on
        ASSERT_NE(z80_registers.halted, 0);
        frame_start(im == 0 ? 32 : 36, 2);
        next_event_tstates = 3;  // one step: the response alone
        cpu_run();
        EXPECT_EQ(cpu_tstates, 2u + (im == 2 ? 19 : 13));
        EXPECT_EQ(z80_registers.pc, im == 2 ? 0x6000 : 0x0038);
        EXPECT_EQ(z80_registers.halted, 0);
        EXPECT_EQ(interrupt_taken().pushed, 0x8002);
    }
}

// LD A,I and LD A,R copy IFF2 into P/V; an interrupt taken right after them
// leaves P/V reading 0, as the copy is made as the response clears IFF2.
TEST(interrupt_line, ld_a_i_and_r_read_0_when_interrupted) {
    for (uint8_t op : {0x57, 0x5F}) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "ED " << std::hex << int(op) << (held ? ", INT" : ""));
            prepare({0xFB, 0xED, op});  // EI; LD A,I or LD A,R
            z80_registers.i = 0x80;
            frame_start(held ? 32 : 0);
            run_for(4 + 9 + 1);  // to the boundary after LD A,I, and one step on
            EXPECT_EQ(z80_registers.pc, held ? 0x0038 : 0x8004);
            EXPECT_EQ(z80_registers.af.l & flag_pv, held ? 0 : flag_pv);
        }
    }
}

// R counts every M1 cycle: the NOPs the processor performs while halted,
// one every 4 T-states, and the interrupt's acknowledge cycle. Read by
// LD A,R as the interrupt routine's first instruction, after HALTs of
// different lengths and in each mode.
TEST(interrupt_line, r_counts_the_halt_and_the_acknowledge) {
    // 8000: LD A,0; LD R,A; HALT    (R is 0 after LD R,A, 1 after HALT;
    //                                 the HALT ends at T-state 20)
    // routine (0x0038, or 0x6000 in IM 2): LD A,R; HALT
    const std::vector<uint8_t> code = {0x3E, 0x00, 0xED, 0x4F, 0x76};
    const std::vector<uint8_t> routine = {0xED, 0x5F, 0x76};
    struct {
        uint32_t halted_for;  // T-states from the HALT's end to the INT
        unsigned nops;        // NOPs done by then (the last ends at or past it)
    } const lengths[] = {{1, 1}, {4, 1}, {5, 2}, {8, 2}, {401, 101}, {512, 128}, {69000, 17250}};
    for (uint8_t im : {0, 1, 2}) {
        for (const auto &l : lengths) {
            SCOPED_TRACE(testing::Message() << "IM " << int(im) << ", " << l.halted_for << " T");
            prepare(code, im);
            z80_registers.iff1 = z80_registers.iff2 = 1;
            z80_registers.i = 0x90;
            poke(0x90FF, {0x00, 0x60});
            poke(0x0038, routine);
            poke(0x6000, routine);
            run_for(20 + l.halted_for);
            ASSERT_NE(z80_registers.halted, 0);
            EXPECT_EQ(cpu_tstates, 20 + l.nops * 4);
            cpu_interrupt_line(cpu_tstates + 32);  // the ULA raises INT now
            run_for((im == 2 ? 19 : 13) + 9);
            // HALT's own fetch, the NOPs, the acknowledge, LD A,R's two fetches.
            EXPECT_EQ(z80_registers.af.h, (1 + l.nops + 1 + 2) & 0x7F);
        }
    }
}
