// The flag rules that every instruction group builds on, with the bus
// cycles of cpu_bus.h. Internal to z80/.
#pragma once

#include <cstdint>

#include "z80/cpu_bus.h"
#include "z80/z80.h"

// --- Flag tables --------------------------------------------------------------
// Built by cpu_init, read-only afterwards.
extern core_local uint8_t flags_szxy[256];    // S, 5, 3 copied from i; Z for i = 0
extern core_local uint8_t flags_parity[256];  // P/V for even parity
extern core_local uint8_t flags_szxyp[256];   // the two above together
// INC and DEC by their result: every flag but C, which they keep.
extern core_local uint8_t flags_inc[256];
extern core_local uint8_t flags_dec[256];

namespace cpu {

// A (nn) operand of the loads through memory: nn + 1 goes to MEMPTR.
cpu_inline uint16_t fetch_word_memptr(state &s) {
    uint16_t address = fetch_word(s);
    s.memptr = static_cast<uint16_t>(address + 1);
    return address;
}

// --- Operands by their bits in the opcode ------------------------------------
// Values, never references: a register picked at run time through a pointer
// would take the whole working state out of the host's registers.

// The eight 8-bit operands (bits 2-0 or 5-3): B, C, D, E, H, L, (HL), A. 6,
// the memory operand, is the callers' own and reads as 0 here.
cpu_inline uint8_t get8(const state &s, unsigned index) {
    switch (index & 7) {
        case 0: return s.bc.h;
        case 1: return s.bc.l;
        case 2: return s.de.h;
        case 3: return s.de.l;
        case 4: return s.hl.h;
        case 5: return s.hl.l;
        case 6: return 0;
        default: return s.af.h;
    }
}
cpu_inline void set8(state &s, unsigned index, uint8_t v) {
    switch (index & 7) {
        case 0: s.bc.h = v; break;
        case 1: s.bc.l = v; break;
        case 2: s.de.h = v; break;
        case 3: s.de.l = v; break;
        case 4: s.hl.h = v; break;
        case 5: s.hl.l = v; break;
        case 6: break;
        default: s.af.h = v; break;
    }
}
// The pair operand of the 16-bit instructions (bits 5-4): BC, DE, HL, SP.
cpu_inline uint16_t get16(const state &s, unsigned opcode) {
    switch ((opcode >> 4) & 3) {
        case 0: return s.bc.w;
        case 1: return s.de.w;
        case 2: return s.hl.w;
        default: return s.sp;
    }
}
cpu_inline void set16(state &s, unsigned opcode, uint16_t v) {
    switch ((opcode >> 4) & 3) {
        case 0: s.bc.w = v; break;
        case 1: s.de.w = v; break;
        case 2: s.hl.w = v; break;
        default: s.sp = v; break;
    }
}

// --- Flag rules --------------------------------------------------------------

// Every instruction that changes F goes through here, after its last
// operand fetch, so that Q (the flags latch SCF and CCF look at) is known
// to hold F at the address where it ends.
cpu_inline void set_flags(state &s, unsigned f) {
    s.af.l = static_cast<uint8_t>(f);
    s.q_pc = s.pc;
}
// Half carry and overflow straight from the operands and the result: bit 4
// of a ^ v ^ r is the carry into bit 4 (the borrow, for a subtraction); an
// addition overflows where both operands differ in sign from the result, a
// subtraction where the operands differ in sign and the result differs from
// the first. The two land on H (bit 4) and P/V (bit 2).
cpu_inline unsigned half_carry(unsigned a, unsigned v, unsigned r) {
    return (a ^ v ^ r) & flag_h;
}
cpu_inline unsigned overflow_add(unsigned a, unsigned v, unsigned r) {
    return ((a ^ r) & (v ^ r) & 0x80) >> 5;
}
cpu_inline unsigned overflow_sub(unsigned a, unsigned v, unsigned r) {
    return ((a ^ v) & (a ^ r) & 0x80) >> 5;
}

// ADD A / ADC A (carry is 0 or 1).
cpu_inline void alu_add(state &s, uint8_t v, unsigned carry) {
    unsigned a = s.af.h;
    unsigned r = a + v + carry;
    s.af.h = static_cast<uint8_t>(r);
    set_flags(s, overflow_add(a, v, r) | half_carry(a, v, r) | flags_szxy[r & 0xFF] | (r >> 8));
}
// SUB / SBC A.
cpu_inline void alu_sub(state &s, uint8_t v, unsigned carry) {
    unsigned a = s.af.h;
    unsigned r = a - v - carry;
    s.af.h = static_cast<uint8_t>(r);
    set_flags(s, overflow_sub(a, v, r) | half_carry(a, v, r) | flags_szxy[r & 0xFF] |
                     ((r >> 8) & flag_c) | flag_n);
}
// CP: bits 5 and 3 come from the operand, not from the result.
cpu_inline void alu_cp(state &s, uint8_t v) {
    unsigned a = s.af.h;
    unsigned r = a - v;
    set_flags(s, overflow_sub(a, v, r) | half_carry(a, v, r) |
                     (flags_szxy[r & 0xFF] & (flag_s | flag_z)) | (v & (flag_5 | flag_3)) |
                     ((r >> 8) & flag_c) | flag_n);
}
cpu_inline void alu_and(state &s, uint8_t v) {
    s.af.h &= v;
    set_flags(s, flags_szxyp[s.af.h] | flag_h);
}
cpu_inline void alu_xor(state &s, uint8_t v) {
    s.af.h ^= v;
    set_flags(s, flags_szxyp[s.af.h]);
}
cpu_inline void alu_or(state &s, uint8_t v) {
    s.af.h |= v;
    set_flags(s, flags_szxyp[s.af.h]);
}
cpu_inline void alu_add(state &s, uint8_t v) {
    alu_add(s, v, 0);
}
cpu_inline void alu_adc(state &s, uint8_t v) {
    alu_add(s, v, s.af.l & flag_c);
}
cpu_inline void alu_sub(state &s, uint8_t v) {
    alu_sub(s, v, 0);
}
cpu_inline void alu_sbc(state &s, uint8_t v) {
    alu_sub(s, v, s.af.l & flag_c);
}
// The eight accumulator operations in opcode order (bits 5-3 of the opcode):
// ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
cpu_inline void alu_op(state &s, unsigned op, uint8_t v) {
    switch (op & 7) {
        case 0: alu_add(s, v, 0); break;
        case 1: alu_add(s, v, s.af.l & flag_c); break;
        case 2: alu_sub(s, v, 0); break;
        case 3: alu_sub(s, v, s.af.l & flag_c); break;
        case 4: alu_and(s, v); break;
        case 5: alu_xor(s, v); break;
        case 6: alu_or(s, v); break;
        default: alu_cp(s, v); break;
    }
}

cpu_inline uint8_t inc8(state &s, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v + 1);
    set_flags(s, (s.af.l & flag_c) | flags_inc[r]);
    return r;
}
cpu_inline uint8_t dec8(state &s, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v - 1);
    set_flags(s, (s.af.l & flag_c) | flags_dec[r]);
    return r;
}

// The 16-bit additions and subtractions leave the destination's old value
// plus one in MEMPTR. Their H and P/V come from the high bytes (the carry
// into bit 12, the overflow out of bit 15).
// ADD HL/IX/IY,rr: S, Z and P/V are kept.
cpu_inline uint16_t add16(state &s, uint16_t d, uint16_t v) {
    s.memptr = static_cast<uint16_t>(d + 1);
    unsigned r = static_cast<unsigned>(d) + v;
    set_flags(s, (s.af.l & (flag_s | flag_z | flag_pv)) | half_carry(d >> 8, v >> 8, r >> 8) |
                     ((r >> 8) & (flag_5 | flag_3)) | (r >> 16));
    return static_cast<uint16_t>(r);
}
cpu_inline void adc16(state &s, uint16_t v) {
    unsigned d = s.hl.w;
    s.memptr = static_cast<uint16_t>(d + 1);
    unsigned r = d + v + (s.af.l & flag_c);
    s.hl.w = static_cast<uint16_t>(r);
    set_flags(s, overflow_add(d >> 8, v >> 8, r >> 8) | half_carry(d >> 8, v >> 8, r >> 8) |
                     ((r >> 8) & (flag_s | flag_5 | flag_3)) | ((r & 0xFFFF) == 0 ? flag_z : 0) |
                     (r >> 16));
}
cpu_inline void sbc16(state &s, uint16_t v) {
    unsigned d = s.hl.w;
    s.memptr = static_cast<uint16_t>(d + 1);
    unsigned r = d - v - (s.af.l & flag_c);
    s.hl.w = static_cast<uint16_t>(r);
    set_flags(s, overflow_sub(d >> 8, v >> 8, r >> 8) | half_carry(d >> 8, v >> 8, r >> 8) |
                     ((r >> 8) & (flag_s | flag_5 | flag_3)) | ((r & 0xFFFF) == 0 ? flag_z : 0) |
                     ((r >> 16) & flag_c) | flag_n);
}

// The CB-group rotates and shifts in opcode order (bits 5-3): RLC, RRC, RL,
// RR, SLA, SRA, SLL, SRL. Sets F (szxyp of the result, shifted-out bit as C).
cpu_inline uint8_t rotate_shift(state &s, unsigned op, uint8_t v) {
    unsigned r;
    unsigned carry;
    switch (op & 7) {
        case 0:
            r = (v << 1) | (v >> 7);
            carry = v >> 7;
            break;
        case 1:
            r = (v >> 1) | (v << 7);
            carry = v & 1;
            break;
        case 2:
            r = (v << 1) | (s.af.l & flag_c);
            carry = v >> 7;
            break;
        case 3:
            r = (v >> 1) | ((s.af.l & flag_c) << 7);
            carry = v & 1;
            break;
        case 4:
            r = v << 1;
            carry = v >> 7;
            break;
        case 5:
            r = (v >> 1) | (v & 0x80);
            carry = v & 1;
            break;
        case 6:
            r = (v << 1) | 1;
            carry = v >> 7;
            break;
        default:
            r = v >> 1;
            carry = v & 1;
            break;
    }
    r &= 0xFF;
    set_flags(s, flags_szxyp[r] | carry);
    return static_cast<uint8_t>(r);
}

// BIT n: bits 5 and 3 from `xy`: the tested register for BIT n,r, the high
// byte of MEMPTR for BIT n,(HL) and BIT n,(IX/IY+d) (the chip shows the
// internal address register there, not the byte).
cpu_inline void bit_test(state &s, unsigned n, uint8_t v, uint8_t xy) {
    uint8_t f = (s.af.l & flag_c) | (xy & (flag_5 | flag_3));
    if ((v & (1u << n)) == 0) {
        f |= flag_z | flag_pv | flag_h;
    } else if (n == 7) {
        f |= flag_s | flag_h;
    } else {
        f |= flag_h;
    }
    set_flags(s, f);
}

// EX (SP),HL / IX / IY: the two reads, a cycle of working, the two writes
// (the high byte at SP + 1 first, as the chip does) and two more cycles.
// MEMPTR takes the new value of the register.
cpu_inline uint16_t exchange_stack_top(state &s, uint16_t value) {
    uint16_t top = read_word(s, s.sp);
    internal(s, static_cast<uint16_t>(s.sp + 1), 1);
    write(s, static_cast<uint16_t>(s.sp + 1), static_cast<uint8_t>(value >> 8));
    write(s, s.sp, static_cast<uint8_t>(value));
    internal(s, s.sp, 2);
    s.memptr = top;
    return top;
}

}  // namespace cpu
