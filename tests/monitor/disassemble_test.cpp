// The disassembler's table against the processor: every opcode of every
// prefix is run on a flat bus, and its length (how far PC moved when it did
// not jump) and T-states (taken and not) must be what the table says.
#include "monitor/disassemble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/z80/z80_fixture.h"
#include "z80/z80.h"

namespace {

using namespace z80_test;

struct outcome {
    uint16_t pc;
    uint32_t tstates;
};

// One instruction at code_address from the given registers: one pass of the
// loop up to the next boundary.
outcome run_one(const std::vector<uint8_t> &code, uint8_t f, uint16_t bc) {
    reset_bus();
    poke(code_address, code);
    z80_registers.pc = code_address;
    z80_registers.af.w = static_cast<uint16_t>(0x5500 | f);  // A never matches the zeros CPIR reads
    z80_registers.bc.w = bc;
    z80_registers.hl.w = 0x9000;
    z80_registers.de.w = 0x9100;
    z80_registers.sp = 0xF000;
    z80_registers.ix.w = 0xA000;
    z80_registers.iy.w = 0xB000;
    next_event_tstates = cpu_tstates + 1;
    cpu_run();
    return {z80_registers.pc, cpu_tstates};
}

struct table_row {
    std::vector<uint8_t> code;
    z80_instruction instruction;
};

// Every opcode of every prefix, with operands 0x05 0x80 (a displacement of
// +5, an address of 0x8005) and the fourth byte of DD CB d op.
std::vector<table_row> every_opcode() {
    std::vector<table_row> rows;
    auto add = [&](std::vector<uint8_t> code) {
        while (code.size() < 4) code.push_back(code.size() == 1 ? 0x05 : 0x80);
        rows.push_back({code, disassemble(code.data(), code_address)});
    };
    for (int op = 0; op < 256; op++) {
        if (op != 0xCB && op != 0xED && op != 0xDD && op != 0xFD) add({static_cast<uint8_t>(op)});
        add({0xCB, static_cast<uint8_t>(op)});
        add({0xED, static_cast<uint8_t>(op)});
        for (uint8_t prefix : {uint8_t{0xDD}, uint8_t{0xFD}}) {
            // The byte after the prefix; 0x05 0x80 follow it as operands.
            add({prefix, static_cast<uint8_t>(op)});
            add({prefix, 0xCB, 0x05, static_cast<uint8_t>(op)});
        }
    }
    return rows;
}

TEST(Disassembler, EveryOpcodeHasTheProcessorsLengthAndTiming) {
    int checked = 0;
    for (const table_row &row : every_opcode()) {
        const z80_instruction &in = row.instruction;
        char name[64];
        std::snprintf(name, sizeof name, "%02X %02X %02X %02X %s", row.code[0], row.code[1],
                      row.code[2], row.code[3], in.text.c_str());
        SCOPED_TRACE(name);
        ASSERT_FALSE(in.text.empty());
        bool saw_fallthrough = false, saw_jump = false;
        // Flags clear with B = 1 (INIR and OTIR end, DJNZ falls through)
        // and with BC = 1 (LDIR and CPIR end), then flags set and B = C = 2
        // (everything repeats, DJNZ jumps): every condition goes both ways.
        for (auto [f, bc] :
             {std::pair<uint8_t, uint16_t>{0x00, 0x0101}, {0x00, 0x0001}, {0xFF, 0x0202}}) {
            const outcome o = run_one(row.code, f, bc);
            if (o.pc == static_cast<uint16_t>(code_address + in.length)) {
                saw_fallthrough = true;
                EXPECT_EQ(o.tstates, static_cast<uint32_t>(in.tstates)) << "falling through";
            } else {
                saw_jump = true;
                const int taken = in.tstates_taken != 0 ? in.tstates_taken : in.tstates;
                EXPECT_EQ(o.tstates, static_cast<uint32_t>(taken)) << "jumping to " << o.pc;
            }
        }
        // A branch with two timings goes both ways; a plain instruction's
        // length is only proven where it falls through.
        if (in.tstates_taken != 0) {
            EXPECT_TRUE(saw_fallthrough && saw_jump);
        } else if (in.flow == z80_flow::plain && in.text.rfind("JP", 0) != 0 &&
                   in.text.rfind("JR", 0) != 0) {
            EXPECT_TRUE(saw_fallthrough) << "the length is wrong";
        }
        checked++;
    }
    // 252 unprefixed, 256 CB, 256 ED, 2 x (256 DD/FD + 256 DD CB/FD CB).
    EXPECT_EQ(checked, 252 + 256 + 256 + 4 * 256);
}

TEST(Disassembler, Texts) {
    struct text_case {
        std::vector<uint8_t> code;
        uint16_t address;
        const char *text;
    } cases[] = {
        {{0x3E, 0x01}, 0x8000, "LD A,$01"},
        {{0xCD, 0x10, 0x80}, 0x8000, "CALL $8010"},
        {{0x18, 0xFE}, 0x8000, "JR $8000"},
        {{0x10, 0x80}, 0x8000, "DJNZ $7F82"},
        {{0xDD, 0x7E, 0xFB}, 0, "LD A,(IX-$05)"},
        {{0xFD, 0x36, 0x80, 0x2A}, 0, "LD (IY-$80),$2A"},
        {{0xDD, 0x66, 0x03}, 0, "LD H,(IX+$03)"},
        {{0xDD, 0x74, 0x03}, 0, "LD (IX+$03),H"},
        {{0xDD, 0x65}, 0, "LD IXH,IXL"},
        {{0xFD, 0x84}, 0, "ADD A,IYH"},
        {{0xDD, 0xCB, 0x02, 0x00}, 0, "RLC (IX+$02),B"},
        {{0xDD, 0xCB, 0x02, 0x46}, 0, "BIT 0,(IX+$02)"},
        {{0xFD, 0xCB, 0xFF, 0xFF}, 0, "SET 7,(IY-$01),A"},
        {{0xCB, 0x37}, 0, "SLL A"},
        {{0xED, 0x70}, 0, "IN (C)"},
        {{0xED, 0x71}, 0, "OUT (C),0"},
        {{0xED, 0x4E}, 0, "IM 0"},
        {{0xED, 0x7E}, 0, "IM 2"},
        {{0xED, 0x63, 0x34, 0x12}, 0, "LD ($1234),HL"},
        {{0xED, 0x00}, 0, "DEFB $ED,$00"},
        {{0xDD, 0x00}, 0, "DEFB $DD"},
        {{0xDD, 0xE9}, 0, "JP (IX)"},
        {{0xE3}, 0, "EX (SP),HL"},
        {{0xFF}, 0, "RST $38"},
        {{0x08}, 0, "EX AF,AF'"},
    };
    for (const text_case &c : cases) {
        std::vector<uint8_t> code = c.code;
        code.resize(4, 0);
        EXPECT_EQ(disassemble(code.data(), c.address).text, c.text);
    }
    const uint8_t call[4] = {0xCD, 0x10, 0x80, 0};
    auto label = [](uint16_t a) { return a == 0x8010 ? std::string("print") : std::string(); };
    EXPECT_EQ(disassemble(call, 0x8000, label).text, "CALL print");
}

}  // namespace
