// What the Zilog chip keeps out of sight and programs still see: MEMPTR (the
// internal WZ register, shown by BIT n,(HL)), Q (which SCF and CCF look at),
// the flags of the block I/O instructions and of every block instruction
// while it repeats. The expected values are worked out by hand from the
// published descriptions of the NMOS Z80's behaviour.
#include <bit>

#include "tests/z80/z80_fixture.h"

using namespace z80_test;

namespace {

constexpr uint16_t memptr_before = 0x5A5A;  // a value no case leaves by chance

struct memptr_case {
    const char *name;
    std::vector<uint8_t> code;
    cpu_state before;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    uint16_t memptr;
};

// The fixture's registers unless a case says otherwise: BC 0102, DE 0304,
// HL 9000, IX A000, IY B000, SP F000.
const memptr_case memptr_cases[] = {
    // Loads and stores through (nn), (BC), (DE)
    {"LD A,(nn): nn + 1", {0x3A, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD (nn),A: A, then the low byte of nn + 1", {0x32, 0x34, 0x12}, {.af = 0x5600}, {}, 0x5635},
    {"LD (nn),A: the low byte wraps alone", {0x32, 0xFF, 0x12}, {.af = 0x5600}, {}, 0x5600},
    {"LD A,(BC)", {0x0A}, {.bc = 0x12FF}, {}, 0x1300},
    {"LD A,(DE)", {0x1A}, {}, {}, 0x0305},
    {"LD (BC),A", {0x02}, {.af = 0x5600, .bc = 0x12FF}, {}, 0x5600},
    {"LD (DE),A", {0x12}, {.af = 0x5600}, {}, 0x5605},
    {"LD HL,(nn)", {0x2A, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD (nn),HL at FFFF", {0x22, 0xFF, 0xFF}, {}, {}, 0x0000},
    {"LD DE,(nn)", {0xED, 0x5B, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD (nn),SP", {0xED, 0x73, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD IX,(nn)", {0xDD, 0x2A, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD (nn),IY", {0xFD, 0x22, 0x34, 0x12}, {}, {}, 0x1235},
    {"LD A,n leaves it", {0x3E, 0x12}, {}, {}, memptr_before},
    {"LD A,(HL) leaves it", {0x7E}, {}, {}, memptr_before},
    // Jumps, calls, returns, restarts
    {"JP nn", {0xC3, 0x34, 0x12}, {}, {}, 0x1234},
    {"JP Z,nn not taken: the target all the same", {0xCA, 0x34, 0x12}, {}, {}, 0x1234},
    {"CALL nn", {0xCD, 0x34, 0x12}, {}, {}, 0x1234},
    {"CALL C,nn not taken", {0xDC, 0x34, 0x12}, {}, {}, 0x1234},
    {"RET", {0xC9}, {}, {{0xF000, 0x34}, {0xF001, 0x12}}, 0x1234},
    {"RET NZ taken", {0xC0}, {}, {{0xF000, 0x34}, {0xF001, 0x12}}, 0x1234},
    {"RET Z not taken leaves it", {0xC8}, {}, {}, memptr_before},
    {"RETN", {0xED, 0x45}, {}, {{0xF000, 0x34}, {0xF001, 0x12}}, 0x1234},
    {"RST 28h", {0xEF}, {}, {}, 0x0028},
    {"JR +2", {0x18, 0x02}, {}, {}, 0x8004},
    {"JR NZ -2 taken", {0x20, 0xFE}, {}, {}, 0x8000},
    {"JR Z not taken leaves it", {0x28, 0x10}, {}, {}, memptr_before},
    {"DJNZ taken", {0x10, 0x05}, {.bc = 0x0202}, {}, 0x8007},
    {"DJNZ not taken leaves it", {0x10, 0x05}, {.bc = 0x0102}, {}, memptr_before},
    {"JP (HL) leaves it", {0xE9}, {}, {}, memptr_before},
    // 16-bit arithmetic: the destination before, plus one
    {"ADD HL,BC", {0x09}, {.hl = 0x12FF}, {}, 0x1300},
    {"ADC HL,DE", {0xED, 0x5A}, {}, {}, 0x9001},
    {"SBC HL,SP", {0xED, 0x72}, {.hl = 0xFFFF}, {}, 0x0000},
    {"ADD IX,BC", {0xDD, 0x09}, {}, {}, 0xA001},
    {"ADD IY,IY", {0xFD, 0x29}, {}, {}, 0xB001},
    {"INC HL leaves it", {0x23}, {}, {}, memptr_before},
    // RLD, RRD, EX (SP)
    {"RLD", {0xED, 0x6F}, {}, {}, 0x9001},
    {"RRD", {0xED, 0x67}, {.hl = 0xFFFF}, {}, 0x0000},
    {"EX (SP),HL: the new HL", {0xE3}, {}, {{0xF000, 0x34}, {0xF001, 0x12}}, 0x1234},
    {"EX (SP),IX", {0xDD, 0xE3}, {}, {{0xF000, 0x78}, {0xF001, 0x56}}, 0x5678},
    // Ports
    {"IN A,(n): A and n, plus one", {0xDB, 0xFE}, {.af = 0x1200}, {}, 0x12FF},
    {"IN A,(n) carries into the high byte", {0xDB, 0xFF}, {.af = 0x1200}, {}, 0x1300},
    {"OUT (n),A: A, then the low byte of n + 1", {0xD3, 0xFF}, {.af = 0x1200}, {}, 0x1200},
    {"IN E,(C)", {0xED, 0x58}, {.bc = 0x12FF}, {}, 0x1300},
    {"IN (C)", {0xED, 0x70}, {}, {}, 0x0103},
    {"OUT (C),A", {0xED, 0x79}, {}, {}, 0x0103},
    {"OUT (C),0", {0xED, 0x71}, {.bc = 0xFFFF}, {}, 0x0000},
    // Block instructions, one step or the last one
    {"LDI leaves it", {0xED, 0xA0}, {}, {}, memptr_before},
    {"LDIR's last step leaves it", {0xED, 0xB0}, {.bc = 0x0001}, {}, memptr_before},
    {"CPI counts up", {0xED, 0xA1}, {}, {}, memptr_before + 1},
    {"CPD counts down", {0xED, 0xA9}, {}, {}, memptr_before - 1},
    {"CPIR's last step counts", {0xED, 0xB1}, {.bc = 0x0001}, {}, memptr_before + 1},
    {"INI: BC before the count, plus one", {0xED, 0xA2}, {.bc = 0x02FF}, {}, 0x0300},
    {"IND: BC before the count, minus one", {0xED, 0xAA}, {.bc = 0x0200}, {}, 0x01FF},
    {"INIR's last step", {0xED, 0xB2}, {.bc = 0x0110}, {}, 0x0111},
    {"OUTI: BC after the count, plus one", {0xED, 0xA3}, {.bc = 0x02FF}, {}, 0x0200},
    {"OUTD: BC after the count, minus one", {0xED, 0xAB}, {.bc = 0x0200}, {}, 0x00FF},
    {"OTDR's last step", {0xED, 0xBB}, {.bc = 0x0110}, {}, 0x000F},
    // Repeating: the instruction's own address plus one
    {"LDIR repeating", {0xED, 0xB0}, {}, {}, 0x8001},
    {"LDDR repeating", {0xED, 0xB8}, {}, {}, 0x8001},
    {"CPIR repeating", {0xED, 0xB1}, {.af = 0x0100}, {}, 0x8001},
    {"INIR repeating", {0xED, 0xB2}, {.bc = 0x0210}, {}, 0x8001},
    {"OTIR repeating", {0xED, 0xB3}, {.bc = 0x0210}, {}, 0x8001},
    // Indexed addressing: the operand address
    {"LD A,(IX+5)", {0xDD, 0x7E, 0x05}, {}, {}, 0xA005},
    {"LD (IY-2),n", {0xFD, 0x36, 0xFE, 0x12}, {}, {}, 0xAFFE},
    {"INC (IX+127)", {0xDD, 0x34, 0x7F}, {}, {}, 0xA07F},
    {"RLC (IY-128)", {0xFD, 0xCB, 0x80, 0x06}, {}, {}, 0xAF80},
    {"BIT 0,(IX+1)", {0xDD, 0xCB, 0x01, 0x46}, {}, {}, 0xA001},
};

void run_one(const std::vector<uint8_t> &code, const cpu_state &before,
             const std::vector<std::pair<uint16_t, uint8_t>> &bytes, uint16_t at,
             uint8_t port = 0xFF) {
    reset_bus();
    port_input = port;
    poke(at, code);
    for (auto [address, value] : bytes) memory[address] = value;
    z80_registers.af.w = before.af;
    z80_registers.bc.w = before.bc;
    z80_registers.de.w = before.de;
    z80_registers.hl.w = before.hl;
    z80_registers.ix.w = before.ix;
    z80_registers.iy.w = before.iy;
    z80_registers.sp = before.sp;
    z80_registers.pc = at;
    z80_registers.memptr = memptr_before;
    run_for(1);
}

}  // namespace

TEST(memptr, after_each_instruction_group) {
    for (const memptr_case &c : memptr_cases) {
        SCOPED_TRACE(c.name);
        run_one(c.code, c.before, c.memory, code_address);
        EXPECT_EQ(z80_registers.memptr, c.memptr) << std::hex << z80_registers.memptr;
    }
}

TEST(memptr, interrupt_acceptance_leaves_the_routine_address) {
    for (uint8_t im : {1, 2}) {
        SCOPED_TRACE(int(im));
        reset_bus();
        z80_registers.iff1 = z80_registers.iff2 = 1;
        z80_registers.im = im;
        z80_registers.i = 0x90;
        poke(0x90FF, {0x78, 0x56});
        z80_registers.sp = 0xF000;
        cpu_interrupt();
        EXPECT_EQ(z80_registers.memptr, im == 1 ? 0x0038 : 0x5678);
    }
}

// BIT n,(HL) is how a program sees MEMPTR: bits 5 and 3 of F are bits 13
// and 11 of it, whatever the byte tested.
TEST(memptr, bit_n_hl_shows_it_in_bits_5_and_3) {
    struct {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t f;  // after the BIT
    } const cases[] = {
        // LD A,(2800h) leaves 2801: bits 13 and 11 set.
        {"after LD A,(2800h)", {0x3A, 0x00, 0x28, 0xCB, 0x46}, 0x28 | flag_h | flag_z | flag_pv},
        // JP 0805h: 0805 has bit 11 alone. The jump lands on the BIT.
        {"after JP 0805h", {0xC3, 0x05, 0x08}, flag_3 | flag_h | flag_z | flag_pv},
        // LD A,(HL) leaves MEMPTR alone: still 5A5A, bits 5 and 3 of 5A: 08.
        {"after LD A,(HL)", {0x7E, 0xCB, 0x46}, flag_3 | flag_h | flag_z | flag_pv},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_bus();
        poke(code_address, c.code);
        poke(0x0805, {0xCB, 0x46});
        memory[0x9000] = 0x28;  // the byte tested: its own bits 5 and 3 do not show
        z80_registers.hl.w = 0x9000;
        z80_registers.pc = code_address;
        z80_registers.memptr = memptr_before;
        run_for(1);
        run_for(1);
        EXPECT_EQ(z80_registers.af.l, c.f);
    }
}

// SCF and CCF: bits 5 and 3 from (Q xor F) or A, where Q is F as the last
// instruction left it when that instruction changed F, else 0. After a flag
// changing instruction they come from A alone; after one that keeps F, from
// F or A.
TEST(scf_ccf, bits_5_and_3_by_the_last_instruction) {
    struct {
        const char *name;
        std::vector<uint8_t> code;  // the instruction before, then SCF or CCF
        uint16_t af;                // before the first instruction
        uint8_t f;                  // after SCF or CCF
    } const cases[] = {
        {"NOP keeps F: SCF shows F's bits", {0x00, 0x37}, 0x0028, 0x29},
        {"NOP keeps F: SCF shows A's bits", {0x00, 0x37}, 0x2800, 0x29},
        {"NOP keeps F: CCF shows F's bits", {0x00, 0x3F}, 0x0029, 0x38},
        {"LD B,n keeps F", {0x06, 0x00, 0x37}, 0x0008, 0x09},
        {"POP AF sets F without the flag logic", {0xF1, 0x37}, 0x0000, 0x29},
        // CP 28h: F gets 5 and 3 from the operand, Q = F, so SCF takes A's.
        {"CP 28h changes F: SCF shows A's bits (none)", {0xFE, 0x28, 0x37}, 0x0000, 0x81},
        {"CP 28h changes F: CCF", {0xFE, 0x28, 0x3F}, 0x0000, 0x90},
        {"AND 28h with A 28h: A's bits", {0xE6, 0x28, 0x37}, 0x2800, 0x2D},
        {"XOR A: A 0, no bits", {0xAF, 0x37}, 0x2828, 0x45},
        {"SCF after SCF: the second from A alone", {0x37, 0x37}, 0x0028, 0x01},
        {"CCF after SCF", {0x37, 0x3F}, 0x0028, 0x10},
        // HL 9000 doubled is 2000 with a carry: F 21 with bit 5 from H.
        {"ADD HL,HL changes F: bit 5 from H goes", {0x29, 0x37}, 0x0000, 0x01},
        {"EX AF,AF' brings in a F untouched by the logic", {0x08, 0x37}, 0x0000, 0x29},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_bus();
        poke(code_address, c.code);
        poke(0xF000, {0x28, 0x00});  // for POP AF: F 28, A 00
        z80_registers.af.w = c.af;
        z80_registers.af_alt.w = 0x0028;
        z80_registers.sp = 0xF000;
        z80_registers.pc = code_address;
        run_for(1);
        run_for(1);
        EXPECT_EQ(z80_registers.af.l, c.f) << std::hex << int(z80_registers.af.l);
    }
}

// INI, IND, OUTI, OUTD: with v the byte through the port and k = v plus C + 1
// (INI), C - 1 (IND) or the new L (OUTI, OUTD): S, Z, 5, 3 from the new B; H
// and C the carry out of k; P/V the parity of (k AND 7) XOR B; N bit 7 of v.
TEST(block_io, flags_over_chosen_bytes) {
    struct {
        const char *name;
        uint8_t opcode;
        uint16_t bc, hl;
        uint8_t v;  // the port's byte (IN) or the byte at HL (OUT)
        uint8_t f;
    } const cases[] = {
        // 7F + 11 = 90: no carry; B 0; parity of 0
        {"INI to B 0", 0xA2, 0x0110, 0x9000, 0x7F, 0x44},
        // 81 + 00 (C + 1 wraps) = 81; B 7F; parity of 1 ^ 7F
        {"INI: C + 1 wraps, N from bit 7", 0xA2, 0x80FF, 0x9000, 0x81, 0x2E},
        // 01 + FF = 100: carry; B 0F; parity of 0 ^ 0F
        {"IND: C - 1 wraps and carries", 0xAA, 0x1000, 0x9000, 0x01, 0x1D},
        // FF + 03 = 102: carry; B 80: S; parity of 2 ^ 80
        {"INI: carry, B 80", 0xA2, 0x8102, 0x9000, 0xFF, 0x97},
        // 01 + new L 00 = 01; B 1; parity of 1 ^ 1
        {"OUTI: L wraps to 00", 0xA3, 0x0210, 0x90FF, 0x01, 0x04},
        // F0 + 11 = 101: carry; B 20: bit 5; parity of 1 ^ 20
        {"OUTI: carry, N, bit 5 from B", 0xA3, 0x2110, 0x9010, 0xF0, 0x37},
        // 80 + FF = 17F: carry; B 0; parity of 7
        {"OUTD: L wraps to FF", 0xAB, 0x0110, 0x9000, 0x80, 0x53},
        // 10 + 41 = 51; B 08: bit 3; parity of 1 ^ 08
        {"OUTD", 0xAB, 0x0910, 0x9042, 0x10, 0x0C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_bus();
        poke(code_address, {0xED, c.opcode});
        port_input = c.v;
        memory[c.hl] = c.v;
        z80_registers.bc.w = c.bc;
        z80_registers.hl.w = c.hl;
        z80_registers.pc = code_address;
        run_for(1);
        EXPECT_EQ(z80_registers.af.l, c.f) << std::hex << int(z80_registers.af.l);
    }
}

// A block instruction that repeats shows bits 13 and 11 of its own address
// (PC, stepped back onto it) in bits 5 and 3; the I/O repeats count B once
// more when k carried (down when N, else up), which gives H and goes into
// the parity. The step that ends keeps the flags of the single instruction.
TEST(block_repeat, flags_while_repeating) {
    struct {
        const char *name;
        uint16_t at;  // where the instruction sits
        uint8_t opcode;
        uint16_t af, bc, hl;
        uint8_t v;
        uint8_t f;
    } const cases[] = {
        // LDI's own flags: byte + A = 0, P/V for BC 1; then 28 from PC 28xx.
        {"LDIR at 2800", 0x2800, 0xB0, 0x0000, 0x0002, 0x9000, 0x00, 0x2C},
        {"LDDR at 2000", 0x2000, 0xB8, 0x0000, 0x0002, 0x9000, 0x00, 0x24},
        // Byte 22 alone would give bit 5; PC 08xx gives bit 3 in its place.
        {"LDIR at 0800 keeps S, Z and C", 0x0800, 0xB0, 0x00C1, 0x0002, 0x9000, 0x22, 0xCD},
        {"LDIR's last step: 5 and 3 from byte + A", 0x8000, 0xB0, 0x0000, 0x0001, 0x9000, 0x0A,
         0x28},
        // CPI: 01 - 00, no match; N and P/V; then 28 from PC.
        {"CPIR at 2800", 0x2800, 0xB1, 0x0100, 0x0002, 0x9000, 0x00, 0x2E},
        {"CPDR at 0800", 0x0800, 0xB9, 0x0100, 0x0002, 0x9000, 0x00, 0x0E},
        // INI: 7F + 11 = 90, no carry; B 1: P/V of (0 ^ 1 ^ 1).
        {"INIR without carry", 0x2800, 0xB2, 0x0000, 0x0210, 0x9000, 0x7F, 0x2C},
        // INI: 7F + 91 = 110, carry, N clear: B 0F counted up to 10, H from
        // 0F; P/V of (0 ^ 0F ^ 0).
        {"INIR with carry, counted up", 0x8000, 0xB2, 0x0000, 0x1090, 0x9000, 0x7F, 0x15},
        // OUTI: C0 + 51 = 111, carry, N set: B 2 counted down to 1, no H;
        // P/V of (1 ^ 2 ^ 1).
        {"OTIR with carry, counted down", 0x8000, 0xB3, 0x0000, 0x0300, 0x9050, 0xC0, 0x03},
        // B 10 counted down to 0F: the borrow gives H; P/V of (1 ^ 10 ^ 7).
        {"OTIR with carry, borrow", 0x8000, 0xB3, 0x0000, 0x1100, 0x9050, 0xC0, 0x13},
        {"INDR at 2000 without carry", 0x2000, 0xBA, 0x0000, 0x0212, 0x9000, 0x01, 0x20},
        {"OTIR's last step keeps OUTI's flags", 0x8000, 0xB3, 0x0000, 0x0100, 0x9050, 0xC0, 0x53},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpu_state before;
        before.af = c.af;
        before.bc = c.bc;
        before.hl = c.hl;
        before.de = 0xC000;
        run_one({0xED, c.opcode}, before, {{c.hl, c.v}}, c.at, c.v);
        EXPECT_EQ(z80_registers.af.l, c.f) << std::hex << int(z80_registers.af.l);
        bool repeats = (c.opcode & 0x03) >= 2 ? (c.bc >> 8) != 1 : c.bc != 1;
        EXPECT_EQ(z80_registers.pc, repeats ? c.at : c.at + 2);
    }
}

// INI and IND against the NMOS chip's documented rules, over a sweep of
// bytes and counts, and against the last step of INIR and INDR, which must
// leave the same machine: the port read at BC before the count, the byte
// stored at HL, B one less, HL stepped, MEMPTR BC plus or minus one, the
// flags from the byte and C plus or minus one, 16 T-states and two M1s.
TEST(block_io, ini_and_ind_as_the_repeats_last_step) {
    struct result {
        uint16_t bc, hl, memptr;
        uint8_t f, stored, r;
        uint32_t tstates;
        uint16_t port;
        bool operator==(const result &) const = default;
    };
    auto run = [](uint8_t opcode, uint16_t bc, uint16_t hl, uint8_t v) {
        reset_bus();
        poke(code_address, {0xED, opcode});
        port_input = v;
        z80_registers.bc.w = bc;
        z80_registers.hl.w = hl;
        z80_registers.af.w = 0xA5FF;
        z80_registers.pc = code_address;
        run_for(1);
        uint16_t port = accesses.empty() ? 0 : accesses[0].address;
        return result{
            z80_registers.bc.w, z80_registers.hl.w, z80_registers.memptr, z80_registers.af.l,
            memory[hl],         z80_registers.r,    cpu_tstates,          port};
    };
    for (int step : {1, -1}) {
        const uint8_t single = step > 0 ? 0xA2 : 0xAA;
        const uint8_t repeat = step > 0 ? 0xB2 : 0xBA;
        for (unsigned b : {0x01u, 0x00u, 0x80u, 0x29u}) {
            for (unsigned c : {0x00u, 0x01u, 0x7Fu, 0xFEu, 0xFFu}) {
                for (unsigned v = 0; v < 256; v += 17) {
                    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(single) << " B "
                                                    << b << " C " << c << " v " << v);
                    const uint16_t bc = static_cast<uint16_t>(b << 8 | c);
                    const uint16_t hl = step > 0 ? 0x90FF : 0x9000;
                    const uint8_t new_b = static_cast<uint8_t>(b - 1);
                    const unsigned k = v + ((c + step) & 0xFF);
                    const uint8_t f =
                        static_cast<uint8_t>((new_b & 0xA8) | (new_b == 0 ? flag_z : 0) |
                                             (k > 0xFF ? flag_h | flag_c : 0) |
                                             (std::popcount((k & 7) ^ new_b) % 2 ? 0 : flag_pv) |
                                             (v & 0x80 ? flag_n : 0));
                    const result expected = {static_cast<uint16_t>(new_b << 8 | c),
                                             static_cast<uint16_t>(hl + step),
                                             static_cast<uint16_t>(bc + step),
                                             f,
                                             static_cast<uint8_t>(v),
                                             2,
                                             16,
                                             bc};
                    const result seen = run(single, bc, hl, static_cast<uint8_t>(v));
                    EXPECT_TRUE(seen == expected)
                        << std::hex << "BC " << seen.bc << " HL " << seen.hl << " WZ "
                        << seen.memptr << " F " << int(seen.f) << " stored " << int(seen.stored);
                    if (b == 1) {
                        EXPECT_TRUE(run(repeat, bc, hl, static_cast<uint8_t>(v)) == seen);
                    }
                }
            }
        }
    }
}
