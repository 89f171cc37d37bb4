// Whole-group comparisons of the index prefixes: every opcode without an
// indexed form behaves after DD or FD exactly as unprefixed (4 T-states and
// one R count more), and FD with IY behaves as DD with IX.
#include <cstring>

#include "tests/z80/z80_fixture.h"

using namespace z80_test;

namespace {

// The opcodes that have an indexed form (0xCB is the indexed bit group).
bool has_indexed_form(int op) {
    static const int listed[] = {
        0x09, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x34,
        0x35, 0x36, 0x39, 0x44, 0x45, 0x46, 0x4C, 0x4D, 0x4E, 0x54, 0x55, 0x56, 0x5C, 0x5D, 0x5E,
        0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E,
        0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77, 0x7C, 0x7D, 0x7E, 0x84, 0x85, 0x86, 0x8C,
        0x8D, 0x8E, 0x94, 0x95, 0x96, 0x9C, 0x9D, 0x9E, 0xA4, 0xA5, 0xA6, 0xAC, 0xAD, 0xAE, 0xB4,
        0xB5, 0xB6, 0xBC, 0xBD, 0xBE, 0xCB, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9};
    for (int x : listed)
        if (x == op) return true;
    return false;
}

struct snapshot {
    z80_register_file registers;
    uint32_t tstates;
    std::vector<bus_access> accesses;
};

// Runs one instruction (the prefix fallback included) from a fixed state
// with code at 0x8000 and a pattern in the rest of memory.
snapshot run_code(const std::vector<uint8_t> &code, uint16_t ix, uint16_t iy) {
    reset_bus();
    for (int i = 0x4000; i < 0x10000; i++) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    poke(code_address, code);
    poke(static_cast<uint16_t>(code_address + code.size()), {0x12, 0x34, 0x56});
    z80_registers.af.w = 0x5AC3;
    z80_registers.bc.w = 0x1234;
    z80_registers.de.w = 0x5678;
    z80_registers.hl.w = 0x9ABC;
    z80_registers.ix.w = ix;
    z80_registers.iy.w = iy;
    z80_registers.sp = 0xC000;
    z80_registers.i = 0x3F;
    z80_registers.af_alt.w = 0x1111;
    z80_registers.bc_alt.w = 0x2222;
    z80_registers.de_alt.w = 0x3333;
    z80_registers.hl_alt.w = 0x4444;
    z80_registers.pc = code_address;
    // Stop at the first instruction boundary past the prefix.
    uint16_t past_prefix =
        static_cast<uint16_t>(code_address + (code[0] == 0xDD || code[0] == 0xFD ? 1 : 0));
    next_event_tstates = 1;
    cpu_run();
    if (z80_registers.pc == past_prefix && (code[0] == 0xDD || code[0] == 0xFD)) {
        next_event_tstates = cpu_tstates + 1;
        cpu_run();
    }
    return {z80_registers, cpu_tstates, accesses};
}

}  // namespace

TEST(prefix_equivalence, opcodes_without_an_indexed_form_run_unprefixed) {
    for (int op = 0; op < 256; op++) {
        if (has_indexed_form(op)) continue;
        // DD DD and DD FD hand over to the next prefix: covered by the tables.
        if (op == 0xDD || op == 0xFD) continue;
        SCOPED_TRACE(op);
        for (uint8_t prefix : {uint8_t{0xDD}, uint8_t{0xFD}}) {
            snapshot plain = run_code({static_cast<uint8_t>(op)}, 0xA000, 0xB000);
            snapshot prefixed = run_code({prefix, static_cast<uint8_t>(op)}, 0xA000, 0xB000);
            // The prefix moves everything that follows on by one byte: the
            // next instruction and relative jump targets (all near the code)
            // but not absolute targets, return addresses or restarts.
            bool near = plain.registers.pc >= 0x7F00 && plain.registers.pc < 0x8100;
            EXPECT_EQ(prefixed.registers.pc, plain.registers.pc + (near ? 1 : 0));
            EXPECT_EQ(prefixed.registers.af.w, plain.registers.af.w);
            EXPECT_EQ(prefixed.registers.bc.w, plain.registers.bc.w);
            EXPECT_EQ(prefixed.registers.de.w, plain.registers.de.w);
            EXPECT_EQ(prefixed.registers.hl.w, plain.registers.hl.w);
            EXPECT_EQ(prefixed.registers.ix.w, plain.registers.ix.w);
            EXPECT_EQ(prefixed.registers.iy.w, plain.registers.iy.w);
            EXPECT_EQ(prefixed.registers.sp, plain.registers.sp);
            EXPECT_EQ(prefixed.registers.af_alt.w, plain.registers.af_alt.w);
            EXPECT_EQ(prefixed.registers.hl_alt.w, plain.registers.hl_alt.w);
            EXPECT_EQ(prefixed.registers.halted, plain.registers.halted);
            EXPECT_EQ(prefixed.tstates, plain.tstates + 4);
            EXPECT_EQ(prefixed.registers.r, plain.registers.r + 1);  // the prefix's own M1
            // The same writes and port accesses; a pushed return address is one
            // byte further on.
            ASSERT_EQ(prefixed.accesses.size(), plain.accesses.size());
            for (size_t i = 0; i < plain.accesses.size(); i++) {
                EXPECT_EQ(prefixed.accesses[i].kind, plain.accesses[i].kind);
                EXPECT_EQ(prefixed.accesses[i].address, plain.accesses[i].address);
            }
        }
    }
}

TEST(prefix_equivalence, fd_with_iy_acts_as_dd_with_ix) {
    for (int op = 0; op < 256; op++) {
        if (!has_indexed_form(op)) continue;
        std::vector<std::vector<uint8_t>> forms;
        if (op == 0xCB) {
            for (int cb = 0; cb < 256; cb++)
                forms.push_back({0xCB, 0x05, static_cast<uint8_t>(cb)});
        } else {
            forms.push_back({static_cast<uint8_t>(op), 0x05, 0x77});
        }
        for (const auto &tail : forms) {
            SCOPED_TRACE(op * 256 + tail.back());
            std::vector<uint8_t> dd = {0xDD}, fd = {0xFD};
            dd.insert(dd.end(), tail.begin(), tail.end());
            fd.insert(fd.end(), tail.begin(), tail.end());
            snapshot with_ix = run_code(dd, 0xA123, 0x0000);
            snapshot with_iy = run_code(fd, 0x0000, 0xA123);
            EXPECT_EQ(with_iy.registers.iy.w, with_ix.registers.ix.w);
            EXPECT_EQ(with_iy.registers.ix.w, with_ix.registers.iy.w);
            EXPECT_EQ(with_iy.registers.af.w, with_ix.registers.af.w);
            EXPECT_EQ(with_iy.registers.bc.w, with_ix.registers.bc.w);
            EXPECT_EQ(with_iy.registers.de.w, with_ix.registers.de.w);
            EXPECT_EQ(with_iy.registers.hl.w, with_ix.registers.hl.w);
            EXPECT_EQ(with_iy.registers.sp, with_ix.registers.sp);
            EXPECT_EQ(with_iy.registers.pc, with_ix.registers.pc);
            EXPECT_EQ(with_iy.registers.r, with_ix.registers.r);
            EXPECT_EQ(with_iy.tstates, with_ix.tstates);
            EXPECT_EQ(with_iy.accesses, with_ix.accesses);
        }
    }
}
