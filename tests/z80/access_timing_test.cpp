// The T-state of every bus access within an instruction, group by group: an
// opcode fetch takes 4 T-states, a memory read or write 3, a port access 4,
// and the cycles that only take time sit between them where the chip has
// them. Each hook sees the T-state at which its cycle begins.
//
// The log reads "r8001@4": a memory read (r), write (w), port input (i) or
// output (o) at an address, and the T-state of its cycle.
#include <cstdio>
#include <string>

#include "tests/z80/z80_fixture.h"

using namespace z80_test;

namespace {

struct timing_case {
    const char *name;
    std::vector<uint8_t> code;
    const char *log;
    uint32_t tstates;  // the instruction's total
    cpu_state before = {};
};

std::string access_log() {
    std::string text;
    for (const bus_access &a : accesses) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%s%c%04X@%u", text.empty() ? "" : " ", a.kind,
                      a.address, a.tstates);
        text += entry;
    }
    return text;
}

// Registers as cpu_state gives them (HL 9000, IX A000, IY B000, SP F000,
// BC 0102, DE 0304, flags clear, so NZ, NC, PO and P hold), code at 8000.
void check_timing(const timing_case &c) {
    SCOPED_TRACE(c.name);
    reset_bus();
    poke(code_address, c.code);
    z80_registers.af.w = c.before.af;
    z80_registers.bc.w = c.before.bc;
    z80_registers.de.w = c.before.de;
    z80_registers.hl.w = c.before.hl;
    z80_registers.ix.w = c.before.ix;
    z80_registers.iy.w = c.before.iy;
    z80_registers.sp = c.before.sp;
    z80_registers.pc = code_address;
    log_reads = true;
    // The loop stops at the first boundary at or past the total: a shorter
    // instruction would show the next one's accesses in the log.
    run_for(c.tstates);
    EXPECT_EQ(access_log(), c.log);
    EXPECT_EQ(cpu_tstates, c.tstates);
}

// clang-format off
const timing_case unprefixed_cases[] = {
    {"NOP", {0x00}, "r8000@0", 4},
    {"LD A,n", {0x3E, 0x12}, "r8000@0 r8001@4", 7},
    {"LD A,(HL)", {0x7E}, "r8000@0 r9000@4", 7},
    {"LD (HL),n", {0x36, 0x12}, "r8000@0 r8001@4 w9000@7", 10},
    {"LD A,(nn)", {0x3A, 0x00, 0x91}, "r8000@0 r8001@4 r8002@7 r9100@10", 13},
    {"LD (nn),HL", {0x22, 0x00, 0x91}, "r8000@0 r8001@4 r8002@7 w9100@10 w9101@13", 16},
    {"INC BC: two cycles after the fetch", {0x03}, "r8000@0", 6},
    {"ADD HL,BC: seven", {0x09}, "r8000@0", 11},
    {"INC (HL): a cycle between read and write", {0x34}, "r8000@0 r9000@4 w9000@8", 11},
    {"PUSH BC: a cycle before the writes", {0xC5}, "r8000@0 wEFFF@5 wEFFE@8", 11},
    {"POP BC", {0xC1}, "r8000@0 rF000@4 rF001@7", 10},
    {"EX (SP),HL: the high byte written first", {0xE3}, "r8000@0 rF000@4 rF001@7 wF001@11 wF000@14", 19},
    {"LD SP,HL", {0xF9}, "r8000@0", 6},
    {"JR", {0x18, 0x02}, "r8000@0 r8001@4", 12},
    {"JR NZ taken", {0x20, 0x02}, "r8000@0 r8001@4", 12},
    {"JR Z not taken", {0x28, 0x02}, "r8000@0 r8001@4", 7},
    {"DJNZ ending: a cycle before the displacement", {0x10, 0xFE}, "r8000@0 r8001@5", 8},
    {"DJNZ looping", {0x10, 0xFE}, "r8000@0 r8001@5", 13, {.bc = 0x0202}},
    {"JP nn", {0xC3, 0x00, 0x91}, "r8000@0 r8001@4 r8002@7", 10},
    {"CALL nn: a cycle before the push", {0xCD, 0x00, 0x91}, "r8000@0 r8001@4 r8002@7 wEFFF@11 wEFFE@14", 17},
    {"CALL Z not taken", {0xCC, 0x00, 0x91}, "r8000@0 r8001@4 r8002@7", 10},
    {"RET", {0xC9}, "r8000@0 rF000@4 rF001@7", 10},
    {"RET NZ taken: a cycle before the pops", {0xC0}, "r8000@0 rF000@5 rF001@8", 11},
    {"RET Z not taken", {0xC8}, "r8000@0", 5},
    {"RST 38h", {0xFF}, "r8000@0 wEFFF@5 wEFFE@8", 11},
    {"OUT (n),A", {0xD3, 0xFE}, "r8000@0 r8001@4 o12FE@7", 11, {.af = 0x1200}},
    {"IN A,(n)", {0xDB, 0xFE}, "r8000@0 r8001@4 i12FE@7", 11, {.af = 0x1200}},
};

const timing_case cb_ed_cases[] = {
    {"RLC B", {0xCB, 0x00}, "r8000@0 r8001@4", 8},
    {"RLC (HL)", {0xCB, 0x06}, "r8000@0 r8001@4 r9000@8 w9000@12", 15},
    {"BIT 0,(HL)", {0xCB, 0x46}, "r8000@0 r8001@4 r9000@8", 12},
    {"IN B,(C)", {0xED, 0x40}, "r8000@0 r8001@4 i0102@8", 12},
    {"OUT (C),B", {0xED, 0x41}, "r8000@0 r8001@4 o0102@8", 12},
    {"SBC HL,BC", {0xED, 0x42}, "r8000@0 r8001@4", 15},
    {"LD (nn),BC", {0xED, 0x43, 0x00, 0x91}, "r8000@0 r8001@4 r8002@8 r8003@11 w9100@14 w9101@17", 20},
    {"LD A,I", {0xED, 0x57}, "r8000@0 r8001@4", 9},
    {"RLD: four cycles between read and write", {0xED, 0x6F}, "r8000@0 r8001@4 r9000@8 w9000@15", 18},
    {"RETN", {0xED, 0x45}, "r8000@0 r8001@4 rF000@8 rF001@11", 14},
    {"IM 1", {0xED, 0x56}, "r8000@0 r8001@4", 8},
    {"undefined ED 00", {0xED, 0x00}, "r8000@0 r8001@4", 8},
    {"LDI", {0xED, 0xA0}, "r8000@0 r8001@4 r9000@8 w0304@11", 16},
    {"LDIR repeating", {0xED, 0xB0}, "r8000@0 r8001@4 r9000@8 w0304@11", 21},
    {"CPI", {0xED, 0xA1}, "r8000@0 r8001@4 r9000@8", 16},
    {"CPIR repeating", {0xED, 0xB1}, "r8000@0 r8001@4 r9000@8", 21, {.af = 0x5500}},
    {"INI: a cycle, the port, the write", {0xED, 0xA2}, "r8000@0 r8001@4 i0102@9 w9000@13", 16},
    {"INIR repeating", {0xED, 0xB2}, "r8000@0 r8001@4 i0202@9 w9000@13", 21, {.bc = 0x0202}},
    {"OUTI: a cycle, the read, the port", {0xED, 0xA3}, "r8000@0 r8001@4 r9000@9 o0002@12", 16},
    {"OTIR repeating", {0xED, 0xB3}, "r8000@0 r8001@4 r9000@9 o0102@12", 21, {.bc = 0x0202}},
};

const timing_case indexed_cases[] = {
    {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, "r8000@0 r8001@4 r8002@8 r8003@11", 14},
    {"INC IXh", {0xDD, 0x24}, "r8000@0 r8001@4", 8},
    {"ADD IX,BC", {0xDD, 0x09}, "r8000@0 r8001@4", 15},
    {"INC IX", {0xDD, 0x23}, "r8000@0 r8001@4", 10},
    {"LD (nn),IY", {0xFD, 0x22, 0x00, 0x91}, "r8000@0 r8001@4 r8002@8 r8003@11 w9100@14 w9101@17", 20},
    {"LD B,(IX+d): five cycles after the displacement", {0xDD, 0x46, 0x05}, "r8000@0 r8001@4 r8002@8 rA005@16", 19},
    {"LD (IX+d),B", {0xDD, 0x70, 0x05}, "r8000@0 r8001@4 r8002@8 wA005@16", 19},
    {"ADD A,(IY-2)", {0xFD, 0x86, 0xFE}, "r8000@0 r8001@4 r8002@8 rAFFE@16", 19},
    {"INC (IX+d)", {0xDD, 0x34, 0x05}, "r8000@0 r8001@4 r8002@8 rA005@16 wA005@20", 23},
    {"LD (IX+d),n: two cycles after n", {0xDD, 0x36, 0x05, 0x99}, "r8000@0 r8001@4 r8002@8 r8003@11 wA005@16", 19},
    {"PUSH IX", {0xDD, 0xE5}, "r8000@0 r8001@4 wEFFF@9 wEFFE@12", 15},
    {"POP IY", {0xFD, 0xE1}, "r8000@0 r8001@4 rF000@8 rF001@11", 14},
    {"EX (SP),IX", {0xDD, 0xE3}, "r8000@0 r8001@4 rF000@8 rF001@11 wF001@15 wF000@18", 23},
    {"LD SP,IX", {0xDD, 0xF9}, "r8000@0 r8001@4", 10},
    {"JP (IX)", {0xDD, 0xE9}, "r8000@0 r8001@4", 8},
    // The byte after a prefix without effect is looked at, then fetched again
    // as an opcode, both at T-state 4.
    {"DD before NOP", {0xDD, 0x00}, "r8000@0 r8001@4 r8001@4", 8},
    {"DD before LD A,(BC)", {0xDD, 0x0A}, "r8000@0 r8001@4 r8001@4 r0102@8", 11},
    {"RLC (IX+d)", {0xDD, 0xCB, 0x05, 0x06}, "r8000@0 r8001@4 r8002@8 r8003@11 rA005@16 wA005@20", 23},
    {"SET 0,(IY+d),A", {0xFD, 0xCB, 0x05, 0xC7}, "r8000@0 r8001@4 r8002@8 r8003@11 rB005@16 wB005@20", 23},
    {"BIT 0,(IY+d)", {0xFD, 0xCB, 0x05, 0x46}, "r8000@0 r8001@4 r8002@8 r8003@11 rB005@16", 20},
};
// clang-format on

}  // namespace

TEST(access_timing, unprefixed) {
    for (const timing_case &c : unprefixed_cases) check_timing(c);
}

TEST(access_timing, cb_and_ed) {
    for (const timing_case &c : cb_ed_cases) check_timing(c);
}

TEST(access_timing, indexed) {
    for (const timing_case &c : indexed_cases) check_timing(c);
}

// An instruction's accesses come at the T-states counted from wherever the
// counter stands, across the calls of the loop.
TEST(access_timing, counted_from_the_running_counter) {
    reset_bus();
    poke(code_address, {0x00, 0x34});  // NOP; INC (HL)
    z80_registers.pc = code_address;
    z80_registers.hl.w = 0x9000;
    cpu_tstates = 1000;
    log_reads = true;
    run_for(4);
    run_for(11);
    EXPECT_EQ(access_log(), "r8000@1000 r8001@1004 r9000@1008 w9000@1012");
    EXPECT_EQ(cpu_tstates, 1015u);
}
