// The disassembler. Opcodes are decoded by their fields, as the Z80 decodes
// them: x = bits 7-6, y = bits 5-3, z = bits 2-0, p = bits 5-4, q = bit 3.
// The T-states are those of the Zilog NMOS Z80 without contention.
#include "monitor/disassemble.h"

#include <cstdio>

namespace {

// Indexed by the y field of RET, JP and CALL. JR has only the first four conditions and reaches
// them with y - 4.
const char *const cc_names[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// The names end in their own separator, so the operand follows directly: "ADD A," + "B", but "SUB
// " + "B".
const char *const alu_names[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,",
                                  "AND ",   "XOR ",   "OR ",  "CP "};
const char *const rotate_names[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
// Row y - 4, column z. ED B0 has y = 6 and z = 0, which is row 2, LDIR.
const char *const block_names[4][4] = {
    {"LDI", "CPI", "INI", "OUTI"},
    {"LDD", "CPD", "IND", "OUTD"},
    {"LDIR", "CPIR", "INIR", "OTIR"},
    {"LDDR", "CPDR", "INDR", "OTDR"},
};
const char *const accumulator_names[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};

std::string hex8(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFF);
    return text;
}

// Decodes one instruction. decode picks the group by the first byte and sets index, the group
// function builds the text from the fields, and set stores the result in out. Because index is set
// first, the helpers for registers and operands name IX or IY without being told.
struct decoder {
    const uint8_t *bytes;
    uint16_t address;
    const z80_label_lookup &label;
    int index;  // 0: HL, 1: IX (DD), 2: IY (FD)
    z80_instruction out;

    const char *pair_name() const { return index == 0 ? "HL" : index == 1 ? "IX" : "IY"; }
    // (HL), or (IX+d) with the displacement at bytes[2].
    std::string memory_operand() const {
        if (index == 0) return "(HL)";
        // The displacement is signed: $05 gives (IX+$05) and $FB, which is -5, gives (IX-$05). d
        // is an int, so -128 can be negated and prints as -$80.
        const int d = static_cast<int8_t>(bytes[2]);
        return std::string("(") + pair_name() + (d < 0 ? "-" : "+") + hex8(d < 0 ? -d : d) + ")";
    }
    // Register r of the 8-bit field; with_memory: the instruction also has
    // (IX+d), so H and L stay themselves.
    std::string r(int field, bool with_memory = false) const {
        static const char *const names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
        if (field == 6) return memory_operand();
        // DD 65 is LD IXH,IXL, but DD 66 05 is LD H,(IX+$05): the prefix acts on the memory
        // operand there, and H keeps its name.
        if (index != 0 && !with_memory && (field == 4 || field == 5))
            return std::string(pair_name()) + (field == 4 ? "H" : "L");
        return names[field];
    }
    // Field 3 is SP here and AF in rp2, which serves PUSH and POP. For the ED group index is still
    // 0, so field 2 stays HL.
    std::string rp(int p) const {
        static const char *const names[4] = {"BC", "DE", "HL", "SP"};
        return p == 2 ? pair_name() : names[p];
    }
    std::string rp2(int p) const {
        static const char *const names[4] = {"BC", "DE", "HL", "AF"};
        return p == 2 ? pair_name() : names[p];
    }
    // The 16-bit operand at bytes[at].
    std::string word(int at) const {
        // The low byte comes first in memory: 00 80 is $8000.
        return z80_word_text(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8), label);
    }
    std::string relative_target(int at) const {
        // The displacement counts from the next instruction, which starts just after the operand
        // byte. JR at 8000 with FE: 8000 + 1 + 1 - 2 = 8000, a jump to itself. The cast wraps the
        // target at 64K.
        const uint16_t target =
            static_cast<uint16_t>(address + at + 1 + static_cast<int8_t>(bytes[at]));
        return z80_word_text(target, label);
    }
    // tstates is the time when a condition fails or a repeat ends; taken is the time when it jumps
    // or repeats, and 0 where there is just one time.
    void set(int length, int tstates, std::string text, int taken = 0,
             z80_flow flow = z80_flow::plain) {
        out.length = length;
        out.tstates = tstates;
        out.tstates_taken = taken;
        out.text = std::move(text);
        out.flow = flow;
    }

    // Whether an opcode after DD or FD uses the index register: it names H,
    // L, HL or (HL) (EX DE,HL, EXX and HALT excepted), or is the bit group.
    static bool has_indexed_form(uint8_t op) {
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        auto hl_register = [](int field) { return field == 4 || field == 5 || field == 6; };
        switch (x) {
            case 0:
                if (z == 1) return (y >> 1) == 2 || (y & 1);  // LD HL,nn; ADD HL,rr
                if (z == 2) return y == 4 || y == 5;          // LD (nn),HL; LD HL,(nn)
                if (z == 3) return (y >> 1) == 2;             // INC HL, DEC HL
                if (z >= 4 && z <= 6) return hl_register(y);  // INC, DEC, LD r,n
                return false;
            // 0x76 sits where LD (HL),(HL) would be, but is HALT and names no register.
            case 1: return op != 0x76 && (hl_register(y) || hl_register(z));
            case 2: return hl_register(z);
            default:
                return op == 0xCB || op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 ||
                       op == 0xF9;
        }
    }

    // An unprefixed opcode, or one after DD/FD with the index register in
    // place of HL. `at` is where the opcode sits (0, or 1 after a prefix).
    void main_group(int at) {
        const uint8_t op = bytes[at];
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        // Each case writes the unprefixed length and adds these. Cases without them are reached
        // only with index 0, because has_indexed_form has turned back prefixes that change
        // nothing.
        const int extra = index == 0 ? 0 : 1;   // the prefix byte
        const int memory = index == 0 ? 0 : 1;  // the displacement after (IX+d)
        const int prefix_tstates = index == 0 ? 0 : 4;
        const int n = at + 1;  // the first operand byte
        switch (x) {
            case 0:
                switch (z) {
                    case 0:
                        if (y == 0) return set(1, 4, "NOP");
                        if (y == 1) return set(1, 4, "EX AF,AF'");
                        // Marked as repeating, so command_next runs the whole loop instead of
                        // following the jump back.
                        if (y == 2)
                            return set(2, 8, "DJNZ " + relative_target(n), 13, z80_flow::repeats);
                        if (y == 3) return set(2, 12, "JR " + relative_target(n));
                        // y runs from 4 to 7 here: 28 has y = 5, so its condition is entry 1, Z.
                        // It takes 7 T-states, or 12 when the jump is made.
                        return set(2, 7,
                                   std::string("JR ") + cc_names[y - 4] + "," + relative_target(n),
                                   12);
                    case 1:
                        if (q == 0)
                            return set(3 + extra, 10 + prefix_tstates,
                                       "LD " + rp(p) + "," + word(n));
                        // rp also yields the index register, so DD 29 is ADD IX,IX; no form mixes
                        // IX with HL.
                        return set(1 + extra, 11 + prefix_tstates,
                                   std::string("ADD ") + pair_name() + "," + rp(p));
                    case 2:
                        switch (y) {
                            case 0: return set(1, 7, "LD (BC),A");
                            case 1: return set(1, 7, "LD A,(BC)");
                            case 2: return set(1, 7, "LD (DE),A");
                            case 3: return set(1, 7, "LD A,(DE)");
                            case 4:
                                return set(3 + extra, 16 + prefix_tstates,
                                           "LD (" + word(n) + ")," + pair_name());
                            case 5:
                                return set(3 + extra, 16 + prefix_tstates,
                                           std::string("LD ") + pair_name() + ",(" + word(n) + ")");
                            case 6: return set(3, 13, "LD (" + word(n) + "),A");
                            default: return set(3, 13, "LD A,(" + word(n) + ")");
                        }
                    case 3:
                        return set(1 + extra, 6 + prefix_tstates,
                                   std::string(q == 0 ? "INC " : "DEC ") + rp(p));
                    case 4:
                    case 5: {
                        const std::string name = z == 4 ? "INC " : "DEC ";
                        // Indexed times are written out, since they exceed the plain ones by more
                        // than the prefix: 11 becomes 23, with 4 for the prefix and 8 for the
                        // displacement.
                        if (y == 6) return set(1 + extra + memory, index ? 23 : 11, name + r(6));
                        return set(1 + extra, 4 + prefix_tstates, name + r(y));
                    }
                    case 6:
                        // For (IX+d) the displacement comes before the value: DD 36 05 2A is LD
                        // (IX+$05),$2A, with the value at bytes[3] and a length of 4.
                        if (y == 6)
                            return set(2 + extra + memory, index ? 19 : 10,
                                       "LD " + r(6) + "," + hex8(bytes[n + memory]));
                        return set(2 + extra, 7 + prefix_tstates,
                                   "LD " + r(y) + "," + hex8(bytes[n]));
                    default: return set(1, 4, accumulator_names[y]);
                }
            case 1:
                if (op == 0x76) return set(1, 4, "HALT");
                if (y == 6 || z == 6)
                    return set(1 + extra + memory, index ? 19 : 7,
                               "LD " + r(y, true) + "," + r(z, true));
                return set(1 + extra, 4 + prefix_tstates, "LD " + r(y) + "," + r(z));
            case 2:
                if (z == 6) return set(1 + extra + memory, index ? 19 : 7, alu_names[y] + r(6));
                return set(1 + extra, 4 + prefix_tstates, alu_names[y] + r(z));
            default: break;
        }
        switch (z) {
            case 0: return set(1, 5, std::string("RET ") + cc_names[y], 11, z80_flow::returns);
            case 1:
                if (q == 0) return set(1 + extra, 10 + prefix_tstates, "POP " + rp2(p));
                switch (p) {
                    case 0: return set(1, 10, "RET", 0, z80_flow::returns);
                    case 1: return set(1, 4, "EXX");
                    // Despite the brackets it jumps to the address in the register itself and
                    // reads no memory, hence the 4 T-states.
                    case 2: return set(1 + extra, 4 + prefix_tstates, "JP (" + rp(2) + ")");
                    default: return set(1 + extra, 6 + prefix_tstates, "LD SP," + rp(2));
                }
            case 2: return set(3, 10, std::string("JP ") + cc_names[y] + "," + word(n));
            case 3:
                switch (y) {
                    case 0: return set(3, 10, "JP " + word(n));
                    case 2: return set(2, 11, "OUT (" + hex8(bytes[n]) + "),A");
                    case 3: return set(2, 11, "IN A,(" + hex8(bytes[n]) + ")");
                    case 4: return set(1 + extra, 19 + prefix_tstates, "EX (SP)," + rp(2));
                    case 5: return set(1, 4, "EX DE,HL");
                    case 6: return set(1, 4, "DI");
                    case 7: return set(1, 4, "EI");
                    default: return;  // CB: a prefix, handled by the caller
                }
            case 4:
                return set(3, 10, std::string("CALL ") + cc_names[y] + "," + word(n), 17,
                           z80_flow::call);
            case 5:
                if (q == 0) return set(1 + extra, 11 + prefix_tstates, "PUSH " + rp2(p));
                return set(3, 17, "CALL " + word(n), 0,
                           z80_flow::call);  // p 0; others are prefixes
            case 6: return set(2, 7, alu_names[y] + hex8(bytes[n]));
            // y times 8 is the target: EF gives $28. It pushes a return address like CALL and so
            // is marked as one.
            default: return set(1, 11, "RST " + hex8(op & 0x38), 0, z80_flow::call);
        }
    }

    // CB op (index 0), or DD CB d op with the operation in bytes[3].
    void bit_group() {
        // After DD CB the displacement comes before the operation, so the operation is the fourth
        // byte and memory_operand still finds d in bytes[2].
        const uint8_t op = index == 0 ? bytes[1] : bytes[3];
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        static const char *const names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
        if (index == 0) {
            const std::string operand = names[z];
            // On (HL), BIT takes 12 T-states because it writes nothing back; the others read and
            // write, which takes 15.
            const int t = z == 6 ? (x == 1 ? 12 : 15) : 8;
            switch (x) {
                case 0: return set(2, t, std::string(rotate_names[y]) + " " + operand);
                case 1: return set(2, t, "BIT " + std::to_string(y) + "," + operand);
                case 2: return set(2, t, "RES " + std::to_string(y) + "," + operand);
                default: return set(2, t, "SET " + std::to_string(y) + "," + operand);
            }
        }
        // Every encoding works on (IX+d); all but z = 6 also copy the result
        // into register z (BIT, which writes nothing, has no copy).
        const std::string operand = memory_operand();
        // DD CB 05 C0 is SET 0,(IX+$05),B: z = 0 names the register that gets the copy.
        const std::string copy = z == 6 ? "" : std::string(",") + names[z];
        switch (x) {
            case 0: return set(4, 23, std::string(rotate_names[y]) + " " + operand + copy);
            case 1: return set(4, 20, "BIT " + std::to_string(y) + "," + operand);
            case 2: return set(4, 23, "RES " + std::to_string(y) + "," + operand + copy);
            default: return set(4, 23, "SET " + std::to_string(y) + "," + operand + copy);
        }
    }

    void ed_group() {
        const uint8_t op = bytes[1];
        const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        static const char *const names[8] = {"B", "C", "D", "E", "H", "L", "", "A"};
        if (x == 1) {
            switch (z) {
                case 0:
                    return set(2, 12, y == 6 ? "IN (C)" : std::string("IN ") + names[y] + ",(C)");
                case 1:
                    return set(2, 12, y == 6 ? "OUT (C),0" : std::string("OUT (C),") + names[y]);
                case 2: return set(2, 15, std::string(q == 0 ? "SBC HL," : "ADC HL,") + rp(p));
                case 3:
                    if (q == 0) return set(4, 20, "LD (" + word(2) + ")," + rp(p));
                    return set(4, 20, "LD " + rp(p) + ",(" + word(2) + ")");
                // y isn't looked at, so all eight encodings with z = 4 decode as NEG, not just ED
                // 44.
                case 4: return set(2, 8, "NEG");
                // ED 4D is the one RETI; the other seven values of y decode as RETN.
                case 5: return set(2, 14, y == 1 ? "RETI" : "RETN", 0, z80_flow::returns);
                case 6: {
                    static const char *const modes[8] = {"0", "0", "1", "2", "0", "0", "1", "2"};
                    return set(2, 8, std::string("IM ") + modes[y]);
                }
                default: {
                    static const char *const texts[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R",
                                                         "RRD",    "RLD",    "",       ""};
                    static const int tstates[8] = {9, 9, 9, 9, 18, 18, 8, 8};
                    // Leaves the switch, not the function, so ED 77 and ED 7F end at the DEFB line
                    // below.
                    if (y >= 6) break;
                    return set(2, tstates[y], texts[y]);
                }
            }
        } else if (x == 2 && z <= 3 && y >= 4) {
            // Rows 2 and 3 of the table repeat: 21 T-states for each pass that goes round again,
            // 16 for the last.
            const bool repeats = y >= 6;
            return set(2, 16, block_names[y - 4][z], repeats ? 21 : 0,
                       repeats ? z80_flow::repeats : z80_flow::plain);
        }
        // A second byte with no instruction: 8 T-states that change nothing.
        set(2, 8, "DEFB $ED," + hex8(op));
    }

    void decode() {
        const uint8_t first = bytes[0];
        if (first == 0xCB) return bit_group();
        if (first == 0xED) return ed_group();
        if (first == 0xDD || first == 0xFD) {
            // A prefix with no effect on the next opcode is shown as a byte of its own, so that
            // opcode is left for the next call. DD 78 gives DEFB $DD and then LD A,B. Chains of
            // prefixes come apart in the same way.
            if (!has_indexed_form(bytes[1])) return set(1, 4, "DEFB " + hex8(first));
            index = first == 0xDD ? 1 : 2;
            if (bytes[1] == 0xCB) return bit_group();
            return main_group(1);
        }
        main_group(0);
    }
};

}  // namespace

std::string z80_word_text(uint16_t value, const z80_label_lookup &label) {
    // The lookup may be empty, and it may return an empty name for a value without a label; both
    // end in plain hex.
    if (label) {
        std::string name = label(value);
        if (!name.empty()) return name;
    }
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value);
    return text;
}

// Four bytes are wanted whatever the instruction, as the longest, such as ED 43 with its address,
// use all of them.
z80_instruction disassemble(const uint8_t bytes[4], uint16_t address,
                            const z80_label_lookup &label) {
    decoder d{bytes, address, label, 0, {}};
    d.decode();
    return d.out;
}
