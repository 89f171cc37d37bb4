// The register families of the unprefixed group, opcode by opcode: each
// member moves the right operand, takes the right time and leaves every
// other register alone.
#include "tests/z80/z80_fixture.h"

using namespace z80_test;

namespace {

// B, C, D, E, H, L, (HL), A in opcode order, as set up by load_registers.
constexpr uint8_t register_values[8] = {0x11, 0x22, 0x33, 0x44, 0x95, 0x66, 0xAB, 0x77};

// The values here and in register_values must stay in step, since the tests compare against that
// array. They all differ, so an instruction that picks the wrong operand shows up. HL serves
// twice: its halves are the values of H and L, and as a whole it is the address of the 0xAB byte.
// F starts at 0, so a test that needs other flags sets them after this call.
void load_registers() {
    z80_registers.bc.w = 0x1122;
    z80_registers.de.w = 0x3344;
    z80_registers.hl.w = 0x9566;
    z80_registers.af.w = 0x7700;
    z80_registers.sp = 0xC000;
    memory[0x9566] = 0xAB;
}

// The index is the three-bit operand field of an opcode. Index 6 reads the fixed address 0x9566
// and not the byte HL points to now, so the check still looks at the right byte after an
// instruction such as LD H,B has changed HL.
uint8_t register_value(int index) {
    switch (index) {
        case 0: return z80_registers.bc.h;
        case 1: return z80_registers.bc.l;
        case 2: return z80_registers.de.h;
        case 3: return z80_registers.de.l;
        case 4: return z80_registers.hl.h;
        case 5: return z80_registers.hl.l;
        case 6: return memory[0x9566];
        default: return z80_registers.af.h;
    }
}

// Runs the code at 0x8000 for one instruction; returns the T-states.
uint32_t run_once(const std::vector<uint8_t> &code) {
    // Registers and stack are left as they are, so a test can call this twice and have the second
    // instruction continue from the first, as PUSH and then POP do.
    poke(code_address, code);
    z80_registers.pc = code_address;
    uint32_t before = cpu_tstates;
    // A budget of one T-state is enough to start an instruction, which then runs to its end. The
    // full cost is therefore read from the counter and not from the argument.
    run_for(1);
    return cpu_tstates - before;
}

}  // namespace

TEST(families, ld_r_r) {
    for (int op = 0x40; op < 0x80; op++) {
        if (op == 0x76) continue;  // HALT
        SCOPED_TRACE(op);
        // The opcode is 01 ddd sss. For example 0x46 gives dst 0 and src 6, which is LD B,(HL) and
        // takes 7 T-states because of the memory read.
        int dst = (op >> 3) & 7, src = op & 7;
        reset_bus();
        load_registers();
        EXPECT_EQ(run_once({static_cast<uint8_t>(op)}), dst == 6 || src == 6 ? 7u : 4u);
        // The expected value comes from the starting table, not from live registers. That covers
        // LD H,(HL), opcode 0x66: the address must be formed before H is replaced, so H ends as
        // 0xAB.
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(register_value(r), r == dst ? register_values[src] : register_values[r]) << r;
        EXPECT_EQ(z80_registers.af.l, 0x00);
        EXPECT_EQ(z80_registers.pc, 0x8001);
        EXPECT_EQ(z80_registers.r, 1);
    }
}

// ADD, ADC, SUB, SBC, AND, XOR, OR, CP on each register act exactly as the
// immediate form with the register's value.
TEST(families, accumulator_operations_on_registers) {
    for (int op = 0x80; op < 0xC0; op++) {
        SCOPED_TRACE(op);
        int src = op & 7;
        // The two starting values of F give ADC and SBC both carries, and would reveal an old flag
        // bit surviving in the result.
        for (uint8_t f : {uint8_t{0x00}, uint8_t{0xFF}}) {
            reset_bus();
            load_registers();
            z80_registers.af.l = f;
            EXPECT_EQ(run_once({static_cast<uint8_t>(op)}), src == 6 ? 7u : 4u);
            // A and F are saved as one word, so the comparison below covers the result and all
            // eight flag bits.
            uint16_t from_register = z80_registers.af.w;
            // The loop stops before index 7 because A is the destination of these operations.
            for (int r = 0; r < 7; r++) EXPECT_EQ(register_value(r), register_values[r]) << r;

            reset_bus();
            load_registers();
            z80_registers.af.l = f;
            if (src == 7) z80_registers.af.h = register_values[7];
            // Bits 3 to 5 select the operation in both forms. For example SUB C is 0x91, 0x91 &
            // 0x38 is 0x10, and 0xC6 | 0x10 is 0xD6, which is SUB n, run here with C's value 0x22.
            EXPECT_EQ(run_once({static_cast<uint8_t>(0xC6 | (op & 0x38)), register_values[src]}),
                      7u);
            EXPECT_EQ(z80_registers.af.w, from_register);
        }
    }
}

TEST(families, inc_dec_and_ld_n) {
    for (int index = 0; index < 8; index++) {
        SCOPED_TRACE(index);
        // The destination sits in bits 3 to 5, and the shift binds tighter than the OR. Index 6
        // gives 0x34, INC (HL).
        const uint8_t inc = static_cast<uint8_t>(0x04 | index << 3);
        const uint8_t dec = static_cast<uint8_t>(0x05 | index << 3);
        const uint8_t ld = static_cast<uint8_t>(0x06 | index << 3);
        // The (HL) form reads the byte and writes it back, hence 11 T-states in place of 4.
        const uint32_t alu_time = index == 6 ? 11 : 4;
        reset_bus();
        load_registers();
        EXPECT_EQ(run_once({inc}), alu_time);
        EXPECT_EQ(register_value(index), static_cast<uint8_t>(register_values[index] + 1));
        reset_bus();
        load_registers();
        EXPECT_EQ(run_once({dec}), alu_time);
        EXPECT_EQ(register_value(index), static_cast<uint8_t>(register_values[index] - 1));
        // DEC must set N, which load_registers left clear.
        EXPECT_NE(z80_registers.af.l & flag_n, 0);
        reset_bus();
        load_registers();
        // 0x5C is none of the starting values, so a store to the wrong place cannot pass
        // unnoticed.
        EXPECT_EQ(run_once({ld, 0x5C}), index == 6 ? 10u : 7u);
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(register_value(r), r == index ? 0x5C : register_values[r]) << r;
    }
}

TEST(families, push_and_pop_pairs) {
    const uint8_t push[] = {0xC5, 0xD5, 0xE5, 0xF5};
    const uint8_t pop[] = {0xC1, 0xD1, 0xE1, 0xF1};
    for (int pair = 0; pair < 4; pair++) {
        SCOPED_TRACE(pair);
        reset_bus();
        load_registers();
        // With F nonzero the pair AF is 0x77D7, so the push is checked for the flags half as well
        // as for A.
        z80_registers.af.l = 0xD7;
        uint16_t values[4] = {z80_registers.bc.w, z80_registers.de.w, z80_registers.hl.w,
                              z80_registers.af.w};
        EXPECT_EQ(run_once({push[pair]}), 11u);
        EXPECT_EQ(z80_registers.sp, 0xBFFE);
        // The high byte goes to the higher address: PUSH BC leaves 0x11 at 0xBFFF and 0x22 at
        // 0xBFFE.
        EXPECT_EQ(memory[0xBFFF] << 8 | memory[0xBFFE], values[pair]);
        // The pushed word is replaced before the pop. Without this, a POP that did nothing would
        // pass, since the pair still holds what was pushed.
        poke(0xBFFE, {0xEF, 0xBE});
        EXPECT_EQ(run_once({pop[pair]}), 10u);
        EXPECT_EQ(z80_registers.sp, 0xC000);
        uint16_t popped[4] = {z80_registers.bc.w, z80_registers.de.w, z80_registers.hl.w,
                              z80_registers.af.w};
        EXPECT_EQ(popped[pair], 0xBEEF);
    }
}

// JP cc, CALL cc, RET cc and JR cc over all eight conditions, each with its
// flag set and clear: NZ, Z, NC, C, PO, PE, P, M.
TEST(families, conditions) {
    const uint8_t flag[8] = {flag_z, flag_z, flag_c, flag_c, flag_pv, flag_pv, flag_s, flag_s};
    for (int cc = 0; cc < 8; cc++) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(cc * 2 + set);
            // Even conditions (NZ, NC, PO, P) hold when the flag is clear, odd ones when it is
            // set. For cc 3, which is C, taken equals set.
            bool taken = (cc & 1) ? set : !set;
            uint8_t f = set ? flag[cc] : 0;

            reset_bus();
            z80_registers.sp = 0xC000;
            z80_registers.af.l = f;
            // JP cc reads both address bytes whatever the condition, so its time is 10 either way.
            // Not taken, it continues after its three bytes at 0x8003.
            EXPECT_EQ(run_once({static_cast<uint8_t>(0xC2 | cc << 3), 0x34, 0x12}), 10u);
            EXPECT_EQ(z80_registers.pc, taken ? 0x1234 : 0x8003);

            reset_bus();
            z80_registers.sp = 0xC000;
            z80_registers.af.l = f;
            EXPECT_EQ(run_once({static_cast<uint8_t>(0xC4 | cc << 3), 0x34, 0x12}),
                      taken ? 17u : 10u);
            EXPECT_EQ(z80_registers.pc, taken ? 0x1234 : 0x8003);
            // The stack pointer moves by two for a taken call and must not move otherwise.
            EXPECT_EQ(z80_registers.sp, taken ? 0xBFFE : 0xC000);

            reset_bus();
            z80_registers.sp = 0xC000;
            // The return address lies low byte first at the top of the stack. A return that is not
            // taken goes on to 0x8001, just past the one-byte opcode.
            poke(0xC000, {0x34, 0x12});
            z80_registers.af.l = f;
            EXPECT_EQ(run_once({static_cast<uint8_t>(0xC0 | cc << 3)}), taken ? 11u : 5u);
            EXPECT_EQ(z80_registers.pc, taken ? 0x1234 : 0x8001);

            // JR exists for the first four conditions only. Its displacement counts from the
            // address after the two-byte instruction: 0x8002 + 0x10 = 0x8012.
            if (cc < 4) {
                reset_bus();
                z80_registers.af.l = f;
                EXPECT_EQ(run_once({static_cast<uint8_t>(0x20 | cc << 3), 0x10}), taken ? 12u : 7u);
                EXPECT_EQ(z80_registers.pc, taken ? 0x8012 : 0x8002);
            }
        }
    }
}

TEST(families, restarts) {
    for (int n = 0; n < 8; n++) {
        reset_bus();
        z80_registers.sp = 0xC000;
        EXPECT_EQ(run_once({static_cast<uint8_t>(0xC7 | n << 3)}), 11u);
        // The number in bits 3 to 5 times 8 is the target: n 5 is opcode 0xEF and jumps to 0x28.
        // The pushed word is the address after the one-byte instruction.
        EXPECT_EQ(z80_registers.pc, n * 8);
        EXPECT_EQ(memory[0xBFFF] << 8 | memory[0xBFFE], 0x8001);
    }
}

// Every CB opcode: the register forms, the (HL) form and the DD CB form
// (with its register copy) compute the same result and flags from the same
// value, in 8, 15 (12 for BIT) and 23 (20 for BIT) T-states. BIT on memory
// takes bits 5 and 3 from MEMPTR, which differs between the forms.
TEST(families, cb_group_operands_agree) {
    const uint8_t samples[] = {0x00, 0x01, 0x28, 0x7F, 0x80, 0x81, 0xD7, 0xFF};
    for (int op = 0; op < 256; op++) {
        int operand = op & 7;
        // The top two bits 01 mark BIT, opcodes 0x40 to 0x7F, which writes nothing back.
        bool bit_test = (op & 0xC0) == 0x40;
        for (uint8_t v : samples) {
            for (uint8_t f : {uint8_t{0x00}, uint8_t{0xFF}}) {
                // The number identifies the case, because v * 2 plus the carry bit is at most 511.
                // For example 70003 is op 70, v 1 and F 0xFF.
                SCOPED_TRACE(op * 1000 + v * 2 + (f & 1));
                // The (HL) form with v at HL.
                reset_bus();
                load_registers();
                memory[0x9566] = v;
                z80_registers.af.l = f;
                // Forcing the low three bits to 6 turns any opcode into its (HL) form, so 0x10 (RL
                // B) becomes 0x16. Its result and flags are the reference for the two forms below.
                EXPECT_EQ(run_once({0xCB, static_cast<uint8_t>((op & 0xF8) | 6)}),
                          bit_test ? 12u : 15u);
                uint8_t result = memory[0x9566];
                uint8_t flags = z80_registers.af.l;
                // The CB prefix and the opcode after it are both opcode fetches, so R advances by
                // two.
                EXPECT_EQ(z80_registers.r, 2);

                // The register form with v in the register.
                if (operand != 6) {
                    reset_bus();
                    load_registers();
                    z80_registers.af.l = f;
                    // The pointers follow opcode order. The null at index 6 is never followed,
                    // because operand 6 does not enter this block.
                    uint8_t *target[8] = {&z80_registers.bc.h,
                                          &z80_registers.bc.l,
                                          &z80_registers.de.h,
                                          &z80_registers.de.l,
                                          &z80_registers.hl.h,
                                          &z80_registers.hl.l,
                                          nullptr,
                                          &z80_registers.af.h};
                    *target[operand] = v;
                    EXPECT_EQ(run_once({0xCB, static_cast<uint8_t>(op)}), 8u);
                    EXPECT_EQ(*target[operand], result);
                    // For BIT, bits 5 and 3 are masked out of both sides. For the other operations
                    // the mask removes nothing and F must match in full.
                    EXPECT_EQ(z80_registers.af.l & ~(bit_test ? 0x28 : 0),
                              flags & ~(bit_test ? 0x28 : 0));
                }

                // DD CB d op: the same on (IX+d), copied to the register unless
                // operand 6 or BIT.
                reset_bus();
                load_registers();
                z80_registers.ix.w = 0xA000;
                // The displacement byte 0xFE is -2, so the operand is at 0xA000 - 2 = 0x9FFE.
                memory[0x9FFE] = v;
                z80_registers.af.l = f;
                EXPECT_EQ(run_once({0xDD, 0xCB, 0xFE, static_cast<uint8_t>(op)}),
                          bit_test ? 20u : 23u);
                EXPECT_EQ(memory[0x9FFE], result);
                EXPECT_EQ(z80_registers.af.l & ~(bit_test ? 0x28 : 0),
                          flags & ~(bit_test ? 0x28 : 0));
                // R counts the DD and CB fetches; the displacement and the final opcode byte do
                // not advance it.
                EXPECT_EQ(z80_registers.r, 2);
                for (int r = 0; r < 8; r++) {
                    if (r == 6) continue;
                    // For example DD CB FE 10 rotates the byte at 0x9FFE and also leaves the
                    // result in B. H and L are the plain registers here, not halves of IX.
                    bool copied = !bit_test && r == operand;
                    uint8_t expected = copied ? result : register_values[r];
                    if (r == 7 && !copied) expected = 0x77;
                    EXPECT_EQ(register_value(r), expected) << r;
                }
            }
        }
    }
}

TEST(families, ed_port_transfers_through_each_register) {
    for (int index = 0; index < 8; index++) {
        // Operand 6 stands for no register in this group, so there is no value to compare.
        if (index == 6) continue;
        SCOPED_TRACE(index);
        reset_bus();
        load_registers();
        EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x41 | index << 3)}), 12u);
        // This is an ASSERT because the lines below index the first entry, which must exist.
        ASSERT_EQ(accesses.size(), 1u);
        EXPECT_EQ(accesses[0].kind, 'o');
        // The whole of BC goes out as the port address, B in the high half, and not just C.
        EXPECT_EQ(accesses[0].address, 0x1122);
        EXPECT_EQ(accesses[0].value, register_values[index]);

        reset_bus();
        load_registers();
        port_input = 0x5A;
        EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x40 | index << 3)}), 12u);
        for (int r = 0; r < 8; r++) {
            if (r == 6) continue;
            EXPECT_EQ(register_value(r), r == index ? 0x5A : register_values[r]) << r;
        }
        EXPECT_EQ(z80_registers.af.l, 0x0C);  // 0x5A: bit 3 and even parity
    }
}

TEST(families, ed_pair_loads_and_arithmetic_for_each_pair) {
    for (int pair = 0; pair < 4; pair++) {
        SCOPED_TRACE(pair);
        // The lambda reads the live registers at each call, so it gives the pair's value both
        // before and after an instruction. Pair 3 is SP here, unlike in PUSH and POP, where it is
        // AF.
        auto pair_value = [&]() -> uint16_t {
            switch (pair) {
                case 0: return z80_registers.bc.w;
                case 1: return z80_registers.de.w;
                case 2: return z80_registers.hl.w;
                default: return z80_registers.sp;
            }
        };
        reset_bus();
        load_registers();
        uint16_t value = pair_value();
        EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x43 | pair << 4), 0x00, 0x70}), 20u);
        EXPECT_EQ(memory[0x7000] | memory[0x7001] << 8, value);
        // New bytes replace the stored ones, so the load has to change the pair to pass.
        poke(0x7000, {0xEF, 0xBE});
        EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x4B | pair << 4), 0x00, 0x70}), 20u);
        EXPECT_EQ(pair_value(), 0xBEEF);

        // SBC HL,rr and then ADC HL,rr with carry clear bring HL back.
        reset_bus();
        load_registers();
        value = pair_value();
        EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x42 | pair << 4)}), 15u);
        // The difference wraps at 16 bits. With SP it is 0x9566 - 0xC000 = 0xD566, leaving a
        // borrow in C.
        uint16_t expected = pair == 2 ? 0 : static_cast<uint16_t>(0x9566 - value);
        EXPECT_EQ(z80_registers.hl.w, expected);
        // That borrow would be added by ADC: 0xD566 + 0xC000 gives 0x9566 with C clear, but 0x9567
        // with C set.
        z80_registers.af.l = 0;
        // HL minus itself is 0, and adding HL to that stays 0, so the way back does not exist for
        // pair 2.
        if (pair != 2) {
            EXPECT_EQ(run_once({0xED, static_cast<uint8_t>(0x4A | pair << 4)}), 15u);
            EXPECT_EQ(z80_registers.hl.w, 0x9566);
        }
    }
}
