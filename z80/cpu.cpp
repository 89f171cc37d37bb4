// The processor's state, flag tables, reset, interrupt and the instruction
// loop with the unprefixed instructions.
#include <cstdio>
#include <utility>

#include "z80/core_hooks.h"
#include "z80/cpu_ops.h"
#include "z80/z80.h"

z80_register_file z80_registers;
uint32_t cpu_tstates;

uint8_t flags_szxy[256];
uint8_t flags_parity[256];
uint8_t flags_szxyp[256];

// Indexed by (bit 3 of r) << 2 | (bit 3 of v) << 1 | (bit 3 of a): whether
// the operation carries out of (or borrows into) bit 3.
const uint8_t half_carry_add_flags[8] = {0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00, 0x10};
const uint8_t half_carry_sub_flags[8] = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x10};
// The same with bit 7: signed overflow of the addition or subtraction.
const uint8_t overflow_add_flags[8] = {0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00};
const uint8_t overflow_sub_flags[8] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};

// A bus with nothing on it until a machine model installs its operations:
// reads see the pulled-up data lines, writes go nowhere.
static uint8_t bus_read_none(uint16_t) {
    return 0xFF;
}
static void bus_write_none(uint16_t, uint8_t) {}

memory_read_hook machine_read_byte = bus_read_none;
memory_write_hook machine_write_byte = bus_write_none;
port_read_hook machine_read_port = bus_read_none;
port_write_hook machine_write_port = bus_write_none;

cpu_memory_map cpu_memory;
static void screen_write_none(uint16_t, uint8_t) {}
screen_write_hook cpu_screen_write = screen_write_none;

void cpu::memory_write_slow(uint16_t address, uint8_t value) {
    unsigned bank = address >> 14;
    uint8_t *page = cpu_memory.write[bank];
    if (page == nullptr) {
        machine_write_byte(address, value);
        return;
    }
    uint16_t offset = address & (cpu_bank_size - 1);
    cpu_screen_write(offset, value);
    page[offset] = value;
}

using cpu::regs;

void cpu_init() {
    for (unsigned i = 0; i < 256; i++) {
        unsigned ones = 0;
        for (unsigned bit = 0; bit < 8; bit++) ones ^= (i >> bit) & 1;
        flags_szxy[i] = static_cast<uint8_t>(i & 0xA8);
        flags_parity[i] = ones == 0 ? flag_pv : 0;
        flags_szxyp[i] = static_cast<uint8_t>(flags_szxy[i] | flags_parity[i]);
    }
    flags_szxy[0] |= flag_z;
    flags_szxyp[0] |= flag_z;
}

void cpu_reset() {
    regs.af.w = regs.bc.w = regs.de.w = regs.hl.w = 0;
    regs.af_alt.w = regs.bc_alt.w = regs.de_alt.w = regs.hl_alt.w = 0;
    regs.ix.w = regs.iy.w = 0;
    regs.r_top_bit = regs.r = regs.i = 0;
    regs.pc = regs.sp = 0;
    regs.im = regs.iff1 = regs.iff2 = 0;
    regs.halted = 0;
}

void cpu_interrupt() {
    if (!regs.iff1) return;  // not remembered: the request is lost
    regs.halted = 0;
    regs.iff2 = regs.iff1 = 0;
    if (regs.im > 2) {
        // A mode the processor does not have (only a snapshot can store one):
        // PC is pushed as by any response, and the response ends there
        // without taking time.
        cpu::memory_write(--regs.sp, static_cast<uint8_t>(regs.pc >> 8));
        cpu::memory_write(--regs.sp, static_cast<uint8_t>(regs.pc));
        std::fprintf(stderr, "%s: Unknown interrupt mode %d\n", program_name, regs.im);
        core_abort_hook(regs.im);
        return;
    }
    // The acknowledge cycle (an M1 with IORQ in place of MREQ, PC on the
    // bus) and its wait states: 7 T-states, one less in IM 0, where the data
    // bus reads 0xFF, which the processor runs as RST 38h. Then PC is pushed;
    // when halted, PC already points past the HALT, so the return resumes
    // after it.
    cpu::internal(regs.pc, regs.im == 0 ? 6 : 7);
    cpu::push(regs.pc);
    if (regs.im == 2) {
        // The vector's low byte comes from I * 256 + 0xFF (the idle bus).
        regs.pc = cpu::read_word(static_cast<uint16_t>(regs.i << 8 | 0xFF));
    } else {
        regs.pc = 0x0038;
    }
}

// Addresses just past the two ROM instructions that the tape traps replace.
constexpr uint16_t save_trap_pc = 0x04D1;  // EX AF,AF' at 0x04D0 in SA-BYTES
constexpr uint16_t load_trap_pc = 0x056C;  // RET NZ at 0x056B in LD-BYTES

// The condition of JR/JP/CALL/RET cc, from bits 5-3 of the opcode:
// NZ, Z, NC, C, PO, PE, P, M.
static inline bool condition(unsigned op) {
    uint8_t f = regs.af.l;
    switch ((op >> 3) & 7) {
        case 0: return !(f & flag_z);
        case 1: return f & flag_z;
        case 2: return !(f & flag_c);
        case 3: return f & flag_c;
        case 4: return !(f & flag_pv);
        case 5: return f & flag_pv;
        case 6: return !(f & flag_s);
        default: return f & flag_s;
    }
}

// A relative jump taken: 5 T-states of adding, with the displacement's
// address still on the bus.
static inline void jump_relative(uint8_t d) {
    cpu::internal(static_cast<uint16_t>(regs.pc - 1), 5);
    regs.pc = cpu::displaced(regs.pc, d);
}

// DAA, from the state that the last addition or subtraction left in A, H, N
// and C: the correction 0x06 fixes the low digit, 0x60 the high one.
static void decimal_adjust() {
    uint8_t a = regs.af.h;
    uint8_t f = regs.af.l;
    uint8_t carry = f & flag_c;
    uint8_t correction = 0;
    if ((f & flag_h) || (a & 0x0F) > 9) correction = 0x06;
    // A value above 0x99 needs the high correction whichever way the last
    // operation went, and always carries. The chip does this for 0x9A to
    // 0x9F after a subtraction too (0x9A with N set becomes 0x34), which
    // instruction exercisers check against real hardware.
    if (carry || a > 0x99) correction |= 0x60;
    if (a > 0x99) carry = flag_c;
    if (f & flag_n) {
        cpu::alu_sub(correction);
    } else {
        cpu::alu_add(correction);
    }
    regs.af.l =
        static_cast<uint8_t>((regs.af.l & ~(flag_c | flag_pv)) | flags_parity[regs.af.h] | carry);
}

// The HALT state: the processor executes NOPs without fetching, 4 T-states
// a pass, until the event time. Nothing else happens meanwhile (only an
// interrupt, a reset or a snapshot load, all outside the loop, end it), so
// the passes up to the event are counted at once.
static void halt_until_event() {
    if (cpu_tstates >= next_event_tstates) return;
    uint64_t passes = (uint64_t{next_event_tstates} - cpu_tstates + 3) / 4;
    uint64_t end = cpu_tstates + passes * 4;
    cpu_tstates = end > 0xFFFFFFFF ? next_event_tstates : static_cast<uint32_t>(end);
}

// The code of opcode n starts at the label OPCODE(n); OPCODE_ROW(r) lists
// the labels of 0xr0 to 0xrF for the table.
#define OPCODE(n) op_##n
#define OPCODE_ADDRESS(row, column) &&op_0x##row##column
#define OPCODE_ROW(r)                                                                           \
    OPCODE_ADDRESS(r, 0), OPCODE_ADDRESS(r, 1), OPCODE_ADDRESS(r, 2), OPCODE_ADDRESS(r, 3),     \
        OPCODE_ADDRESS(r, 4), OPCODE_ADDRESS(r, 5), OPCODE_ADDRESS(r, 6), OPCODE_ADDRESS(r, 7), \
        OPCODE_ADDRESS(r, 8), OPCODE_ADDRESS(r, 9), OPCODE_ADDRESS(r, A), OPCODE_ADDRESS(r, B), \
        OPCODE_ADDRESS(r, C), OPCODE_ADDRESS(r, D), OPCODE_ADDRESS(r, E), OPCODE_ADDRESS(r, F)
// The end of every instruction: stop at the event time, or fetch the next
// opcode and jump to its code.
#define NEXT                                           \
    do {                                               \
        if (cpu_tstates >= next_event_tstates) return; \
        op = fetch_opcode();                           \
        goto *opcodes[op];                             \
    } while (0)

void cpu_run() {
    using namespace cpu;
    uint8_t &a = regs.af.h;
    uint8_t &f = regs.af.l;
    uint8_t &b = regs.bc.h;
    uint8_t &c = regs.bc.l;
    uint8_t &d = regs.de.h;
    uint8_t &e = regs.de.l;
    uint8_t &h = regs.hl.h;
    uint8_t &l = regs.hl.l;
    uint16_t &hl = regs.hl.w;

    if (regs.halted) {
        halt_until_event();
        return;
    }
    // Threaded dispatch: each instruction ends by fetching the next opcode
    // and jumping straight to its code through the table (NEXT), so that
    // every instruction has a jump of its own for the host's branch
    // predictor to learn, not one jump shared by all as in a switch.
    static void *const opcodes[256] = {
        OPCODE_ROW(0), OPCODE_ROW(1), OPCODE_ROW(2), OPCODE_ROW(3), OPCODE_ROW(4), OPCODE_ROW(5),
        OPCODE_ROW(6), OPCODE_ROW(7), OPCODE_ROW(8), OPCODE_ROW(9), OPCODE_ROW(A), OPCODE_ROW(B),
        OPCODE_ROW(C), OPCODE_ROW(D), OPCODE_ROW(E), OPCODE_ROW(F),
    };
    uint8_t op;
    NEXT;

    // clang-format off
    {
        // --- 0x00 - 0x3F ----------------------------------------------------
        OPCODE(0x00): NEXT;  // NOP
        OPCODE(0x01): regs.bc.w = fetch_word(); NEXT;
        OPCODE(0x02): write(regs.bc.w, a); NEXT;
        OPCODE(0x03):
            internal_ir(2);
            regs.bc.w++;
            NEXT;
        OPCODE(0x04): b = inc8(b); NEXT;
        OPCODE(0x05): b = dec8(b); NEXT;
        OPCODE(0x06): b = fetch_byte(); NEXT;
        OPCODE(0x07):  // RLCA
            a = static_cast<uint8_t>(a << 1 | a >> 7);
            f = (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3 | flag_c));
            NEXT;
        OPCODE(0x08):  // EX AF,AF'
            if (regs.pc == save_trap_pc && core_hooks.tape_save_trap() == 0) NEXT;
            std::swap(regs.af.w, regs.af_alt.w);
            NEXT;
        OPCODE(0x09):
            internal_ir(7);
            hl = add16(hl, regs.bc.w);
            NEXT;
        OPCODE(0x0A): a = read(regs.bc.w); NEXT;
        OPCODE(0x0B):
            internal_ir(2);
            regs.bc.w--;
            NEXT;
        OPCODE(0x0C): c = inc8(c); NEXT;
        OPCODE(0x0D): c = dec8(c); NEXT;
        OPCODE(0x0E): c = fetch_byte(); NEXT;
        OPCODE(0x0F):  // RRCA
            f = (f & (flag_s | flag_z | flag_pv)) | (a & flag_c);
            a = static_cast<uint8_t>(a >> 1 | a << 7);
            f |= a & (flag_5 | flag_3);
            NEXT;

        OPCODE(0x10): {  // DJNZ
            internal_ir(1);
            uint8_t offset = fetch_byte();
            if (--b != 0) jump_relative(offset);
            NEXT;
        }
        OPCODE(0x11): regs.de.w = fetch_word(); NEXT;
        OPCODE(0x12): write(regs.de.w, a); NEXT;
        OPCODE(0x13):
            internal_ir(2);
            regs.de.w++;
            NEXT;
        OPCODE(0x14): d = inc8(d); NEXT;
        OPCODE(0x15): d = dec8(d); NEXT;
        OPCODE(0x16): d = fetch_byte(); NEXT;
        OPCODE(0x17): {  // RLA
            uint8_t carry = a >> 7;
            a = static_cast<uint8_t>(a << 1 | (f & flag_c));
            f = (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3)) | carry;
            NEXT;
        }
        OPCODE(0x18): jump_relative(fetch_byte()); NEXT;  // JR
        OPCODE(0x19):
            internal_ir(7);
            hl = add16(hl, regs.de.w);
            NEXT;
        OPCODE(0x1A): a = read(regs.de.w); NEXT;
        OPCODE(0x1B):
            internal_ir(2);
            regs.de.w--;
            NEXT;
        OPCODE(0x1C): e = inc8(e); NEXT;
        OPCODE(0x1D): e = dec8(e); NEXT;
        OPCODE(0x1E): e = fetch_byte(); NEXT;
        OPCODE(0x1F): {  // RRA
            uint8_t carry = a & flag_c;
            a = static_cast<uint8_t>(a >> 1 | (f & flag_c) << 7);
            f = (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3)) | carry;
            NEXT;
        }

        OPCODE(0x20):  // JR NZ / Z / NC / C
        OPCODE(0x28):
        OPCODE(0x30):
        OPCODE(0x38): {
            uint8_t offset = fetch_byte();
            if (condition(op - 0x20)) jump_relative(offset);
            NEXT;
        }
        OPCODE(0x21): hl = fetch_word(); NEXT;
        OPCODE(0x22): write_word(fetch_word(), hl); NEXT;
        OPCODE(0x23):
            internal_ir(2);
            hl++;
            NEXT;
        OPCODE(0x24): h = inc8(h); NEXT;
        OPCODE(0x25): h = dec8(h); NEXT;
        OPCODE(0x26): h = fetch_byte(); NEXT;
        OPCODE(0x27): decimal_adjust(); NEXT;
        OPCODE(0x29):
            internal_ir(7);
            hl = add16(hl, hl);
            NEXT;
        OPCODE(0x2A): hl = read_word(fetch_word()); NEXT;
        OPCODE(0x2B):
            internal_ir(2);
            hl--;
            NEXT;
        OPCODE(0x2C): l = inc8(l); NEXT;
        OPCODE(0x2D): l = dec8(l); NEXT;
        OPCODE(0x2E): l = fetch_byte(); NEXT;
        OPCODE(0x2F):  // CPL
            a = static_cast<uint8_t>(~a);
            f = (f & (flag_s | flag_z | flag_pv | flag_c)) | (a & (flag_5 | flag_3)) | flag_h |
                flag_n;
            NEXT;

        OPCODE(0x31): regs.sp = fetch_word(); NEXT;
        OPCODE(0x32): write(fetch_word(), a); NEXT;
        OPCODE(0x33):
            internal_ir(2);
            regs.sp++;
            NEXT;
        OPCODE(0x34): {  // INC (HL): read, one cycle of working, write back
            uint8_t v = inc8(read(hl));
            internal(hl, 1);
            write(hl, v);
            NEXT;
        }
        OPCODE(0x35): {
            uint8_t v = dec8(read(hl));
            internal(hl, 1);
            write(hl, v);
            NEXT;
        }
        OPCODE(0x36): write(hl, fetch_byte()); NEXT;
        OPCODE(0x37):  // SCF
            f = (f & (flag_s | flag_z | flag_5 | flag_3 | flag_pv)) | flag_c;
            NEXT;
        OPCODE(0x39):
            internal_ir(7);
            hl = add16(hl, regs.sp);
            NEXT;
        OPCODE(0x3A): a = read(fetch_word()); NEXT;
        OPCODE(0x3B):
            internal_ir(2);
            regs.sp--;
            NEXT;
        OPCODE(0x3C): a = inc8(a); NEXT;
        OPCODE(0x3D): a = dec8(a); NEXT;
        OPCODE(0x3E): a = fetch_byte(); NEXT;
        OPCODE(0x3F):  // CCF
            f = (f & (flag_s | flag_z | flag_pv)) | ((f & flag_c) ? flag_h : flag_c) |
                (a & (flag_5 | flag_3));
            NEXT;

        // --- 0x40 - 0x7F: LD r,r' (rows: destination; columns: source) --
        OPCODE(0x40): b = b; NEXT;
        OPCODE(0x41): b = c; NEXT;
        OPCODE(0x42): b = d; NEXT;
        OPCODE(0x43): b = e; NEXT;
        OPCODE(0x44): b = h; NEXT;
        OPCODE(0x45): b = l; NEXT;
        OPCODE(0x46): b = read(hl); NEXT;
        OPCODE(0x47): b = a; NEXT;
        OPCODE(0x48): c = b; NEXT;
        OPCODE(0x49): c = c; NEXT;
        OPCODE(0x4A): c = d; NEXT;
        OPCODE(0x4B): c = e; NEXT;
        OPCODE(0x4C): c = h; NEXT;
        OPCODE(0x4D): c = l; NEXT;
        OPCODE(0x4E): c = read(hl); NEXT;
        OPCODE(0x4F): c = a; NEXT;
        OPCODE(0x50): d = b; NEXT;
        OPCODE(0x51): d = c; NEXT;
        OPCODE(0x52): d = d; NEXT;
        OPCODE(0x53): d = e; NEXT;
        OPCODE(0x54): d = h; NEXT;
        OPCODE(0x55): d = l; NEXT;
        OPCODE(0x56): d = read(hl); NEXT;
        OPCODE(0x57): d = a; NEXT;
        OPCODE(0x58): e = b; NEXT;
        OPCODE(0x59): e = c; NEXT;
        OPCODE(0x5A): e = d; NEXT;
        OPCODE(0x5B): e = e; NEXT;
        OPCODE(0x5C): e = h; NEXT;
        OPCODE(0x5D): e = l; NEXT;
        OPCODE(0x5E): e = read(hl); NEXT;
        OPCODE(0x5F): e = a; NEXT;
        OPCODE(0x60): h = b; NEXT;
        OPCODE(0x61): h = c; NEXT;
        OPCODE(0x62): h = d; NEXT;
        OPCODE(0x63): h = e; NEXT;
        OPCODE(0x64): h = h; NEXT;
        OPCODE(0x65): h = l; NEXT;
        OPCODE(0x66): h = read(hl); NEXT;
        OPCODE(0x67): h = a; NEXT;
        OPCODE(0x68): l = b; NEXT;
        OPCODE(0x69): l = c; NEXT;
        OPCODE(0x6A): l = d; NEXT;
        OPCODE(0x6B): l = e; NEXT;
        OPCODE(0x6C): l = h; NEXT;
        OPCODE(0x6D): l = l; NEXT;
        OPCODE(0x6E): l = read(hl); NEXT;
        OPCODE(0x6F): l = a; NEXT;
        OPCODE(0x78): a = b; NEXT;
        OPCODE(0x79): a = c; NEXT;
        OPCODE(0x7A): a = d; NEXT;
        OPCODE(0x7B): a = e; NEXT;
        OPCODE(0x7C): a = h; NEXT;
        OPCODE(0x7D): a = l; NEXT;
        OPCODE(0x7E): a = read(hl); NEXT;
        OPCODE(0x7F): a = a; NEXT;
        OPCODE(0x70): write(hl, b); NEXT;
        OPCODE(0x71): write(hl, c); NEXT;
        OPCODE(0x72): write(hl, d); NEXT;
        OPCODE(0x73): write(hl, e); NEXT;
        OPCODE(0x74): write(hl, h); NEXT;
        OPCODE(0x75): write(hl, l); NEXT;
        OPCODE(0x76):  // HALT: PC is already past it
            regs.halted = 1;
            halt_until_event();
            return;
        OPCODE(0x77):
            write(hl, a);
            NEXT;

        // --- 0x80 - 0xBF: accumulator operations on r ------------------
        OPCODE(0x80): alu_add(b); NEXT;
        OPCODE(0x81): alu_add(c); NEXT;
        OPCODE(0x82): alu_add(d); NEXT;
        OPCODE(0x83): alu_add(e); NEXT;
        OPCODE(0x84): alu_add(h); NEXT;
        OPCODE(0x85): alu_add(l); NEXT;
        OPCODE(0x86): alu_add(read(hl)); NEXT;
        OPCODE(0x87): alu_add(a); NEXT;
        OPCODE(0x88): alu_adc(b); NEXT;
        OPCODE(0x89): alu_adc(c); NEXT;
        OPCODE(0x8A): alu_adc(d); NEXT;
        OPCODE(0x8B): alu_adc(e); NEXT;
        OPCODE(0x8C): alu_adc(h); NEXT;
        OPCODE(0x8D): alu_adc(l); NEXT;
        OPCODE(0x8E): alu_adc(read(hl)); NEXT;
        OPCODE(0x8F): alu_adc(a); NEXT;
        OPCODE(0x90): alu_sub(b); NEXT;
        OPCODE(0x91): alu_sub(c); NEXT;
        OPCODE(0x92): alu_sub(d); NEXT;
        OPCODE(0x93): alu_sub(e); NEXT;
        OPCODE(0x94): alu_sub(h); NEXT;
        OPCODE(0x95): alu_sub(l); NEXT;
        OPCODE(0x96): alu_sub(read(hl)); NEXT;
        OPCODE(0x97): alu_sub(a); NEXT;
        OPCODE(0x98): alu_sbc(b); NEXT;
        OPCODE(0x99): alu_sbc(c); NEXT;
        OPCODE(0x9A): alu_sbc(d); NEXT;
        OPCODE(0x9B): alu_sbc(e); NEXT;
        OPCODE(0x9C): alu_sbc(h); NEXT;
        OPCODE(0x9D): alu_sbc(l); NEXT;
        OPCODE(0x9E): alu_sbc(read(hl)); NEXT;
        OPCODE(0x9F): alu_sbc(a); NEXT;
        OPCODE(0xA0): alu_and(b); NEXT;
        OPCODE(0xA1): alu_and(c); NEXT;
        OPCODE(0xA2): alu_and(d); NEXT;
        OPCODE(0xA3): alu_and(e); NEXT;
        OPCODE(0xA4): alu_and(h); NEXT;
        OPCODE(0xA5): alu_and(l); NEXT;
        OPCODE(0xA6): alu_and(read(hl)); NEXT;
        OPCODE(0xA7): alu_and(a); NEXT;
        OPCODE(0xA8): alu_xor(b); NEXT;
        OPCODE(0xA9): alu_xor(c); NEXT;
        OPCODE(0xAA): alu_xor(d); NEXT;
        OPCODE(0xAB): alu_xor(e); NEXT;
        OPCODE(0xAC): alu_xor(h); NEXT;
        OPCODE(0xAD): alu_xor(l); NEXT;
        OPCODE(0xAE): alu_xor(read(hl)); NEXT;
        OPCODE(0xAF): alu_xor(a); NEXT;
        OPCODE(0xB0): alu_or(b); NEXT;
        OPCODE(0xB1): alu_or(c); NEXT;
        OPCODE(0xB2): alu_or(d); NEXT;
        OPCODE(0xB3): alu_or(e); NEXT;
        OPCODE(0xB4): alu_or(h); NEXT;
        OPCODE(0xB5): alu_or(l); NEXT;
        OPCODE(0xB6): alu_or(read(hl)); NEXT;
        OPCODE(0xB7): alu_or(a); NEXT;
        OPCODE(0xB8): alu_cp(b); NEXT;
        OPCODE(0xB9): alu_cp(c); NEXT;
        OPCODE(0xBA): alu_cp(d); NEXT;
        OPCODE(0xBB): alu_cp(e); NEXT;
        OPCODE(0xBC): alu_cp(h); NEXT;
        OPCODE(0xBD): alu_cp(l); NEXT;
        OPCODE(0xBE): alu_cp(read(hl)); NEXT;
        OPCODE(0xBF): alu_cp(a); NEXT;

        // --- 0xC0 - 0xFF ----------------------------------------------------
        OPCODE(0xC0):  // RET NZ, the instruction the load trap replaces
            internal_ir(1);
            if (regs.pc == load_trap_pc && core_hooks.tape_load_trap() == 0) NEXT;
            if (!(f & flag_z)) regs.pc = pop();
            NEXT;
        OPCODE(0xC8):  // RET Z / NC / C / PO / PE / P / M
        OPCODE(0xD0):
        OPCODE(0xD8):
        OPCODE(0xE0):
        OPCODE(0xE8):
        OPCODE(0xF0):
        OPCODE(0xF8):
            internal_ir(1);
            if (condition(op)) regs.pc = pop();
            NEXT;
        OPCODE(0xC1): regs.bc.w = pop(); NEXT;
        OPCODE(0xD1): regs.de.w = pop(); NEXT;
        OPCODE(0xE1): hl = pop(); NEXT;
        OPCODE(0xF1): regs.af.w = pop(); NEXT;
        OPCODE(0xC2):  // JP cc,nn: 10 T-states either way
        OPCODE(0xCA):
        OPCODE(0xD2):
        OPCODE(0xDA):
        OPCODE(0xE2):
        OPCODE(0xEA):
        OPCODE(0xF2):
        OPCODE(0xFA): {
            uint16_t target = fetch_word();
            if (condition(op)) regs.pc = target;
            NEXT;
        }
        OPCODE(0xC3): regs.pc = fetch_word(); NEXT;
        OPCODE(0xC4):  // CALL cc,nn
        OPCODE(0xCC):
        OPCODE(0xD4):
        OPCODE(0xDC):
        OPCODE(0xE4):
        OPCODE(0xEC):
        OPCODE(0xF4):
        OPCODE(0xFC): {
            uint16_t target = fetch_word();
            if (condition(op)) {
                internal(static_cast<uint16_t>(regs.pc - 1), 1);
                push(regs.pc);
                regs.pc = target;
            }
            NEXT;
        }
        OPCODE(0xC5):
            internal_ir(1);
            push(regs.bc.w);
            NEXT;
        OPCODE(0xD5):
            internal_ir(1);
            push(regs.de.w);
            NEXT;
        OPCODE(0xE5):
            internal_ir(1);
            push(hl);
            NEXT;
        OPCODE(0xF5):
            internal_ir(1);
            push(regs.af.w);
            NEXT;
        OPCODE(0xC6): alu_add(fetch_byte()); NEXT;
        OPCODE(0xCE): alu_adc(fetch_byte()); NEXT;
        OPCODE(0xD6): alu_sub(fetch_byte()); NEXT;
        OPCODE(0xDE): alu_sbc(fetch_byte()); NEXT;
        OPCODE(0xE6): alu_and(fetch_byte()); NEXT;
        OPCODE(0xEE): alu_xor(fetch_byte()); NEXT;
        OPCODE(0xF6): alu_or(fetch_byte()); NEXT;
        OPCODE(0xFE): alu_cp(fetch_byte()); NEXT;
        OPCODE(0xC7):  // RST n
        OPCODE(0xCF):
        OPCODE(0xD7):
        OPCODE(0xDF):
        OPCODE(0xE7):
        OPCODE(0xEF):
        OPCODE(0xF7):
        OPCODE(0xFF):
            internal_ir(1);
            push(regs.pc);
            regs.pc = op & 0x38;
            NEXT;
        OPCODE(0xC9): regs.pc = pop(); NEXT;
        OPCODE(0xCD): {
            uint16_t target = fetch_word();
            internal(static_cast<uint16_t>(regs.pc - 1), 1);
            push(regs.pc);
            regs.pc = target;
            NEXT;
        }
        OPCODE(0xD3): {  // OUT (n),A: A drives the high address lines
            uint8_t port = fetch_byte();
            port_out(static_cast<uint16_t>(a << 8 | port), a);
            NEXT;
        }
        OPCODE(0xDB): {  // IN A,(n)
            uint8_t port = fetch_byte();
            a = port_in(static_cast<uint16_t>(a << 8 | port));
            NEXT;
        }
        OPCODE(0xD9):  // EXX
            std::swap(regs.bc.w, regs.bc_alt.w);
            std::swap(regs.de.w, regs.de_alt.w);
            std::swap(hl, regs.hl_alt.w);
            NEXT;
        OPCODE(0xE3):  // EX (SP),HL
            hl = exchange_stack_top(hl);
            NEXT;
        OPCODE(0xE9): regs.pc = hl; NEXT;
        OPCODE(0xEB): std::swap(regs.de.w, hl); NEXT;
        OPCODE(0xF3): regs.iff1 = regs.iff2 = 0; NEXT;
        OPCODE(0xF9):
            internal_ir(2);
            regs.sp = hl;
            NEXT;
        OPCODE(0xFB):
            regs.iff1 = regs.iff2 = 1;
            NEXT;  // no delay in this core

        // --- Prefixes: the second byte is an opcode fetch too ---------------
        OPCODE(0xCB): cpu_execute_cb(fetch_opcode()); NEXT;
        OPCODE(0xED): cpu_execute_ed(fetch_opcode()); NEXT;
        OPCODE(0xDD): cpu_execute_indexed(regs.ix); NEXT;
        OPCODE(0xFD): cpu_execute_indexed(regs.iy); NEXT;
    }
    // clang-format on
}
#undef NEXT
#undef OPCODE_ROW
#undef OPCODE_ADDRESS
#undef OPCODE
