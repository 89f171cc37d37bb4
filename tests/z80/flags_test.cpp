// The flag tables and rules. Besides the table entries, each arithmetic
// instruction is run over all its operands and compared with a plain
// reference written from the Z80's documented behaviour (nibble sums for
// half carry, signed sums for overflow), which shares nothing with the
// table lookups of the processor.
#include <cstdio>

#include "tests/z80/z80_fixture.h"
#include "z80/cpu_ops.h"  // the flag tables, internal to the processor

using namespace z80_test;

TEST(flag_tables, entries) {
    cpu_init();
    // The literal entries fix the layout of F: S in bit 7, Z in bit 6, and bits 5 and 3 copied
    // from the value. So 0x00 gives just Z, 0x40, and 0xFF gives 0xFF & 0xA8 = 0xA8.
    EXPECT_EQ(flags_szxy[0x00], 0x40);
    EXPECT_EQ(flags_szxy[0x28], 0x28);
    EXPECT_EQ(flags_szxy[0x80], 0x80);
    EXPECT_EQ(flags_szxy[0xFF], 0xA8);
    EXPECT_EQ(flags_parity[0x00], 0x04);
    EXPECT_EQ(flags_parity[0x01], 0x00);
    EXPECT_EQ(flags_parity[0x03], 0x04);
    EXPECT_EQ(flags_parity[0x07], 0x00);
    EXPECT_EQ(flags_szxyp[0x00], 0x44);
    EXPECT_EQ(flags_szxyp[0xFF], 0xAC);
    for (int i = 0; i < 256; i++) {
        // The parity flag is set for an even number of ones: 0x03 has two and gives 0x04, 0x07 has
        // three and gives 0. The combined table must be the OR of the other two, as in 0xA8 | 0x04
        // = 0xAC for 0xFF.
        int ones = __builtin_popcount(static_cast<unsigned>(i));
        EXPECT_EQ(flags_parity[i], ones % 2 == 0 ? 0x04 : 0x00) << i;
        EXPECT_EQ(flags_szxyp[i], flags_szxy[i] | flags_parity[i]) << i;
    }
}

namespace {

// Runs the one instruction at 0x8000 with A, F and the operand in B (or HL
// and BC for the 16-bit ones).
void run_at_start() {
    // Nothing but PC is set here. The caller puts the instruction in memory and loads the
    // registers first, and the loops below call this again and again without resetting the bus in
    // between.
    z80_registers.pc = code_address;
    run_for(1);
}

uint8_t sz53(unsigned r) {
    // The argument may be wider than a byte, so it is cut first. A sum of 0x100 counts as zero and
    // gives Z, 0x40.
    r &= 0xFF;
    return static_cast<uint8_t>((r & 0xA8) | (r == 0 ? 0x40 : 0));
}

// Reference 8-bit arithmetic: kind 0 ADD/ADC, 1 SUB/SBC, 2 CP.
uint16_t reference_alu(int kind, uint8_t a, uint8_t v, int carry) {
    // Three views of the same operation are kept in int, so that none of them wraps: result shows
    // carry or borrow, half the step across bit 3, and wide the signed value. For 0x7F + 0x01 half
    // is 1 and wide is 128, so F is 0x80 | 0x10 | 0x04 = 0x94 and the return value 0x8094.
    int result;
    int half;
    int wide;
    if (kind == 0) {
        result = a + v + carry;
        half = (a & 0x0F) + (v & 0x0F) + carry > 0x0F;
        wide = static_cast<int8_t>(a) + static_cast<int8_t>(v) + carry;
    } else {
        result = a - v - carry;
        // A borrow from the high nibble shows as a negative difference of the low nibbles. For
        // 0x00 - 0x01 the result is -1, half is 1 and F becomes 0xA8 | 0x10 | 0x02 | 0x01 = 0xBB.
        half = (a & 0x0F) - (v & 0x0F) - carry < 0;
        wide = static_cast<int8_t>(a) - static_cast<int8_t>(v) - carry;
    }
    // A negative result converts to unsigned modulo a power of two, so its low byte is the one the
    // processor would hold.
    uint8_t f = sz53(static_cast<unsigned>(result));
    if (half) f |= 0x10;
    if (wide < -128 || wide > 127) f |= 0x04;
    if (kind != 0) f |= 0x02;
    if (result < 0 || result > 0xFF) f |= 0x01;
    if (kind == 2) {
        // CP drops the difference: A comes back unchanged, and bits 5 and 3 are those of the
        // operand. With A 0 and v 0x28 the difference 0xD8 has bit 5 clear, yet F is 0xBB with
        // both bits set.
        f = static_cast<uint8_t>((f & ~0x28) | (v & 0x28));
        return static_cast<uint16_t>(a << 8 | f);
    }
    return static_cast<uint16_t>((result & 0xFF) << 8 | f);
}

}  // namespace

TEST(flag_rules, accumulator_arithmetic_over_all_operands) {
    struct {
        const char *name;
        uint8_t opcode;
        int kind;
        bool uses_carry;
    } const operations[] = {
        {"ADD A,B", 0x80, 0, false}, {"ADC A,B", 0x88, 0, true}, {"SUB B", 0x90, 1, false},
        {"SBC A,B", 0x98, 1, true},  {"CP B", 0xB8, 2, false},
    };
    for (const auto &op : operations) {
        // One reset and one opcode write serve all 131072 runs of an operation, since these
        // instructions write no memory.
        reset_bus();
        memory[code_address] = op.opcode;
        int failures = 0;
        for (int carry = 0; carry < 2; carry++) {
            for (int a = 0; a < 256; a++) {
                for (int v = 0; v < 256; v++) {
                    // F's other bits are set to show that nothing leaks through.
                    z80_registers.af.w = static_cast<uint16_t>(a << 8 | (carry ? 0xFF : 0xFE));
                    z80_registers.bc.h = static_cast<uint8_t>(v);
                    run_at_start();
                    // ADD, SUB and CP get a carry of 0 in the reference even when C is set in F,
                    // which proves that they ignore it.
                    uint16_t expected =
                        reference_alu(op.kind, static_cast<uint8_t>(a), static_cast<uint8_t>(v),
                                      op.uses_carry ? carry : 0);
                    // The counter is reached only on a mismatch, because && stops at the first
                    // false part. The first five mismatches are printed and the rest just counted,
                    // which keeps a broken operation from flooding the log.
                    if (z80_registers.af.w != expected && failures++ < 5)
                        ADD_FAILURE()
                            << op.name << " A=" << a << " v=" << v << " carry=" << carry << ": AF "
                            << std::hex << z80_registers.af.w << " expected " << expected;
                }
            }
        }
        EXPECT_EQ(failures, 0) << op.name;
    }
}

TEST(flag_rules, logic_increment_decrement_over_all_operands) {
    reset_bus();
    int failures = 0;
    for (int v = 0; v < 256; v++) {
        for (int carry = 0; carry < 2; carry++) {
            // All of F is set or clear, not C alone. The expected value takes over just the carry,
            // so another old bit left in F would fail.
            uint8_t f_before = carry ? 0xFF : 0x00;
            // INC B and DEC B keep C; H and P/V follow the nibble and signed limits.
            memory[code_address] = 0x04;
            z80_registers.af.w = f_before;
            z80_registers.bc.h = static_cast<uint8_t>(v);
            run_at_start();
            uint8_t r = static_cast<uint8_t>(v + 1);
            // Overflow happens at one value, 0x7F going to 0x80. There F is 0x80 | 0x10 | 0x04 =
            // 0x94, plus the carry that was there before.
            uint8_t expected = static_cast<uint8_t>(sz53(r) | ((v & 0x0F) == 0x0F ? 0x10 : 0) |
                                                    (v == 0x7F ? 0x04 : 0) | carry);
            if ((z80_registers.bc.h != r || z80_registers.af.l != expected) && failures++ < 5)
                ADD_FAILURE() << "INC " << v;
            memory[code_address] = 0x05;
            z80_registers.af.w = f_before;
            z80_registers.bc.h = static_cast<uint8_t>(v);
            run_at_start();
            r = static_cast<uint8_t>(v - 1);
            // The mirror case is 0x80 going to 0x7F: bits 5 and 3 give 0x28, the borrow from a
            // zero low nibble 0x10, overflow 0x04 and N 0x02, together 0x3E plus the old carry.
            expected = static_cast<uint8_t>(sz53(r) | ((v & 0x0F) == 0x00 ? 0x10 : 0) |
                                            (v == 0x80 ? 0x04 : 0) | 0x02 | carry);
            if ((z80_registers.bc.h != r || z80_registers.af.l != expected) && failures++ < 5)
                ADD_FAILURE() << "DEC " << v;
        }
        // A takes 37 values, from 0 to 252 in steps of 7, each against all 256 values of B. This
        // loop is outside the carry loop, as the result does not depend on C.
        for (int a = 0; a < 256; a += 7) {
            struct {
                uint8_t opcode;
                uint8_t result;
                // AND sets H, while XOR and OR clear it.
                uint8_t half;
            } const logic[] = {{0xA0, static_cast<uint8_t>(a & v), 0x10},
                               {0xA8, static_cast<uint8_t>(a ^ v), 0},
                               {0xB0, static_cast<uint8_t>(a | v), 0}};
            for (const auto &op : logic) {
                memory[code_address] = op.opcode;
                // Starting from a full F shows that N and C are cleared, since the expected value
                // contains neither.
                z80_registers.af.w = static_cast<uint16_t>(a << 8 | 0xFF);
                z80_registers.bc.h = static_cast<uint8_t>(v);
                run_at_start();
                // For the logic operations the P/V bit means parity, unlike in INC and DEC above,
                // where it means overflow.
                int ones = __builtin_popcount(op.result);
                uint8_t expected =
                    static_cast<uint8_t>(sz53(op.result) | op.half | (ones % 2 == 0 ? 0x04 : 0));
                if ((z80_registers.af.h != op.result || z80_registers.af.l != expected) &&
                    failures++ < 5)
                    ADD_FAILURE() << "logic " << int(op.opcode) << " " << a << " " << v;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(flag_rules, sixteen_bit_arithmetic_over_many_operands) {
    reset_bus();
    int failures = 0;
    // Operands that cross every nibble and sign boundary that matters.
    const uint16_t samples[] = {0x0000, 0x0001, 0x00FF, 0x0100, 0x07FF, 0x0800, 0x0FFF,
                                0x1000, 0x2800, 0x3FFF, 0x7FFF, 0x8000, 0x8001, 0x8FFF,
                                0xA5A5, 0xD7FF, 0xF000, 0xF800, 0xFFFE, 0xFFFF};
    for (uint16_t d : samples) {
        for (uint16_t s : samples) {
            for (int carry = 0; carry < 2; carry++) {
                // ADD HL,BC keeps S, Z and P/V; C and H come from bits 15 and 11.
                poke(code_address, {0x09});
                // Both values have S, Z and P/V set, so the kept part is 0xC4 in either case. The
                // first also has C set, which ADD HL,BC must not add to the sum.
                z80_registers.af.w = carry ? 0x00FF : 0x00C4;
                z80_registers.hl.w = d;
                z80_registers.bc.w = s;
                run_at_start();
                // The sum is unsigned and wider than 16 bits, so the carry out remains visible as
                // a value above 0xFFFF.
                unsigned sum = unsigned{d} + s;
                uint8_t kept = carry ? 0xC4 : 0xC4;
                // Half carry is taken from the low 12 bits, and bits 5 and 3 from the high byte of
                // the sum. For 0x0FFF + 0x0001 the sum is 0x1000 and F is 0xC4 | 0x10 = 0xD4.
                uint8_t expected =
                    static_cast<uint8_t>(kept | (((d & 0xFFF) + (s & 0xFFF)) > 0xFFF ? 0x10 : 0) |
                                         ((sum >> 8) & 0x28) | (sum > 0xFFFF ? 1 : 0));
                if ((z80_registers.hl.w != (sum & 0xFFFF) || z80_registers.af.l != expected) &&
                    failures++ < 5)
                    ADD_FAILURE() << "ADD HL " << d << "," << s;

                // ADC HL,BC and SBC HL,BC.
                for (int subtract = 0; subtract < 2; subtract++) {
                    // This overwrites the ADD opcode, which is why the ADD is written again at the
                    // top of each round. HL has to be reloaded as well, because each of the three
                    // instructions replaces it.
                    poke(code_address, {0xED, static_cast<uint8_t>(subtract ? 0x42 : 0x4A)});
                    z80_registers.af.w = static_cast<uint16_t>(carry ? 0x00FF : 0x00FE);
                    z80_registers.hl.w = d;
                    z80_registers.bc.w = s;
                    run_at_start();
                    int result;
                    int half;
                    int wide;
                    if (subtract) {
                        result = d - s - carry;
                        half = (d & 0xFFF) - (s & 0xFFF) - carry < 0;
                        // The signed difference shows overflow. For 0x8000 - 0x0001 it is -32769,
                        // so P/V is set; with 0x28 from the result 0x7FFF, the half borrow and N,
                        // F is 0x3E.
                        wide = static_cast<int16_t>(d) - static_cast<int16_t>(s) - carry;
                    } else {
                        result = d + s + carry;
                        half = (d & 0xFFF) + (s & 0xFFF) + carry > 0xFFF;
                        wide = static_cast<int16_t>(d) + static_cast<int16_t>(s) + carry;
                    }
                    uint16_t r16 = static_cast<uint16_t>(result);
                    // S and bits 5 and 3 come from the high byte alone, but Z needs all 16 bits to
                    // be zero: a result of 0x0001 has a zero high byte and still leaves Z clear.
                    uint8_t f = static_cast<uint8_t>(
                        ((r16 >> 8) & 0xA8) | (r16 == 0 ? 0x40 : 0) | (half ? 0x10 : 0) |
                        (wide < -32768 || wide > 32767 ? 0x04 : 0) | (subtract ? 0x02 : 0) |
                        (result < 0 || result > 0xFFFF ? 1 : 0));
                    if ((z80_registers.hl.w != r16 || z80_registers.af.l != f) && failures++ < 5)
                        ADD_FAILURE()
                            << (subtract ? "SBC" : "ADC") << " HL " << d << "," << s << " carry "
                            << carry << ": F " << int(z80_registers.af.l) << " expected " << int(f);
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// DAA against the Z80's correction table: the correction depends on C, H and
// the two digits; N chooses adding or subtracting it.
TEST(flag_rules, daa_over_all_inputs) {
    reset_bus();
    memory[code_address] = 0x27;
    int failures = 0;
    for (int a = 0; a < 256; a++) {
        for (int flags = 0; flags < 8; flags++) {
            // The counter packs the three inputs that matter into its low bits: C, N and H. They
            // are moved to their real places in F, bits 0, 1 and 4, when AF is loaded below.
            int c = flags & 1, n = (flags >> 1) & 1, h = (flags >> 2) & 1;
            int low = a & 0x0F;
            int correction = 0;
            // The two digits are judged on the original A, before any correction is applied. For A
            // 0x9A with the flags clear both parts apply: 0x9A + 0x66 wraps to 0x00, and F is 0x40
            // | 0x10 | 0x04 | 0x01 = 0x55.
            if (h || low > 9) correction |= 0x06;
            // This also becomes the new C. A carry coming in is thus never lost, which lets a
            // program chain corrections over several bytes.
            bool high_fix = c || a > 0x99;
            if (high_fix) correction |= 0x60;
            int result = (n ? a - correction : a + correction) & 0xFF;
            // After a subtraction H stays set only if it was set and taking 6 from the low digit
            // borrows again. After an addition it reports that the low digit was above 9, whatever
            // H was before.
            int half = n ? (h && low < 6) : (low > 9);
            int ones = __builtin_popcount(static_cast<unsigned>(result));
            uint8_t expected = static_cast<uint8_t>(sz53(static_cast<unsigned>(result)) |
                                                    (half ? 0x10 : 0) | (ones % 2 == 0 ? 0x04 : 0) |
                                                    (n ? 0x02 : 0) | (high_fix ? 0x01 : 0));
            z80_registers.af.w = static_cast<uint16_t>(a << 8 | c | n << 1 | h << 4);
            run_at_start();
            if ((z80_registers.af.h != result || z80_registers.af.l != expected) && failures++ < 5)
                ADD_FAILURE() << "DAA A=" << a << " C=" << c << " N=" << n << " H=" << h << ": AF "
                              << std::hex << z80_registers.af.w << " expected "
                              << (result << 8 | expected);
        }
    }
    EXPECT_EQ(failures, 0);
}

// A short BCD sum worked the way a program would: 0x19 + 0x28 = 0x47 and
// 0x91 - 0x19 = 0x72, each corrected by DAA.
TEST(flag_rules, daa_in_bcd_arithmetic) {
    reset_bus();
    // LD A,19h; ADD A,28h; DAA; LD B,A; LD A,91h; SUB 19h; DAA
    poke(code_address, {0x3E, 0x19, 0xC6, 0x28, 0x27, 0x47, 0x3E, 0x91, 0xD6, 0x19, 0x27});
    z80_registers.pc = code_address;
    // The budget is the exact sum of the seven instructions, 40 T-states, so execution ends after
    // the second DAA. The raw results are 0x41 and 0x78, both with H set, and the 6 added or
    // subtracted gives 0x47 and 0x72.
    run_for(7 + 7 + 4 + 4 + 7 + 7 + 4);
    EXPECT_EQ(z80_registers.bc.h, 0x47);
    EXPECT_EQ(z80_registers.af.h, 0x72);
    // DAA must leave N as SUB set it, and the second result needs no borrow, so C is clear.
    EXPECT_EQ(z80_registers.af.l & (flag_c | flag_n), flag_n);
}

TEST(flag_rules, neg_over_all_values) {
    reset_bus();
    poke(code_address, {0xED, 0x44});
    int failures = 0;
    for (int a = 0; a < 256; a++) {
        z80_registers.af.w = static_cast<uint16_t>(a << 8 | 0xFF);
        run_at_start();
        // NEG is 0 - A, with the C set beforehand ignored. The edges are A 0, which gives Z and N
        // without carry, 0x0042, and A 0x80, which negates to itself with overflow, 0x8087.
        uint16_t expected = reference_alu(1, 0, static_cast<uint8_t>(a), 0);
        if (z80_registers.af.w != expected && failures++ < 5)
            ADD_FAILURE() << "NEG " << a << ": " << std::hex << z80_registers.af.w;
    }
    EXPECT_EQ(failures, 0);
}

// The CB rotates and shifts on B and the four accumulator rotates, over all
// values with both carries.
TEST(flag_rules, rotates_and_shifts_over_all_values) {
    reset_bus();
    int failures = 0;
    for (int v = 0; v < 256; v++) {
        for (int carry = 0; carry < 2; carry++) {
            for (int op = 0; op < 8; op++) {
                // Both end bits are taken from the original value, before anything moves.
                int bit7 = v >> 7, bit0 = v & 1;
                int result;
                // This is the bit that leaves the byte, and it becomes C. For RL with v 0x80 and
                // carry set, the result is 0x101, cut to 0x01 below, and out is 1.
                int out;
                switch (op) {
                    case 0: result = v << 1 | bit7, out = bit7; break;        // RLC
                    case 1: result = v >> 1 | bit0 << 7, out = bit0; break;   // RRC
                    case 2: result = v << 1 | carry, out = bit7; break;       // RL
                    case 3: result = v >> 1 | carry << 7, out = bit0; break;  // RR
                    case 4: result = v << 1, out = bit7; break;               // SLA
                    case 5: result = v >> 1 | (v & 0x80), out = bit0; break;  // SRA
                    case 6: result = v << 1 | 1, out = bit7; break;           // SLL
                    default: result = v >> 1, out = bit0; break;              // SRL
                }
                // The left shifts leave the old bit 7 in bit 8, so the result is cut to a byte
                // before the flags are worked out.
                result &= 0xFF;
                int ones = __builtin_popcount(static_cast<unsigned>(result));
                uint8_t expected = static_cast<uint8_t>(sz53(static_cast<unsigned>(result)) |
                                                        (ones % 2 == 0 ? 0x04 : 0) | out);
                // The operation goes in bits 3 to 5 and the low three bits stay 0 for B, so op 3
                // is CB 18, RR B.
                poke(code_address, {0xCB, static_cast<uint8_t>(op << 3)});
                // H and N are set beforehand in both cases and must come out clear, as the
                // expected value has neither.
                z80_registers.af.w = static_cast<uint16_t>(carry ? 0x00FF : 0x00FE);
                z80_registers.bc.h = static_cast<uint8_t>(v);
                run_at_start();
                if ((z80_registers.bc.h != result || z80_registers.af.l != expected) &&
                    failures++ < 5)
                    ADD_FAILURE() << "CB op " << op << " v=" << v << " carry=" << carry;

                // The four rotates alone have a one-byte accumulator form; the shifts do not.
                if (op < 4) {
                    // RLCA, RRCA, RLA, RRA: the same result in A; S, Z and P/V kept,
                    // H and N cleared, bits 5 and 3 from the result.
                    poke(code_address, {static_cast<uint8_t>(0x07 | op << 3)});
                    uint8_t f = carry ? 0xFF : 0xFE;
                    z80_registers.af.w = static_cast<uint16_t>(v << 8 | f);
                    run_at_start();
                    // S, Z and P/V come from the old F, not from the result. RLCA on 0x80 with F
                    // 0xFF gives A 0x01 and F 0xC4 | 0x00 | 0x01 = 0xC5, with Z still set although
                    // A is not zero.
                    uint8_t expected_a = static_cast<uint8_t>((f & 0xC4) | (result & 0x28) | out);
                    if ((z80_registers.af.h != result || z80_registers.af.l != expected_a) &&
                        failures++ < 5)
                        ADD_FAILURE() << "accumulator rotate " << op << " v=" << v;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}
