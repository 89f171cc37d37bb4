// The CB group (rotates, shifts and bit operations) and the ED group
// (extended instructions). Internal to z80/: a part of the instruction loop
// in cpu.cpp, which includes it, so that they work on the loop's state in
// the host's registers.
#pragma once

#include "z80/cpu_ops.h"
#include "z80/z80.h"

namespace cpu {

// One operation of the CB group on a value, by bits 7-3 of the opcode (the
// row): the group in bits 7-6 (0 rotate/shift, 1 BIT, 2 RES, 3 SET) and in
// bits 5-3 the bit or the rotate/shift. BIT leaves the value as it was;
// `xy` is what bits 5 and 3 of F show for it.
template <unsigned row>
cpu_inline uint8_t cb_operation(state &s, uint8_t v, uint8_t xy) {
    constexpr unsigned group = row >> 3;
    constexpr unsigned n = row & 7;
    if constexpr (group == 0) return rotate_shift(s, n, v);
    if constexpr (group == 1) bit_test(s, n, v, xy);
    if constexpr (group == 2) return static_cast<uint8_t>(v & ~(1u << n));
    if constexpr (group == 3) return static_cast<uint8_t>(v | 1u << n);
    return v;
}

// CB on (HL): read, a cycle of working, write back; BIT only reads, and
// shows MEMPTR's high byte in bits 5 and 3.
template <unsigned row>
cpu_inline void cb_memory(state &s) {
    uint16_t address = s.hl.w;
    uint8_t v = read(s, address);
    internal(s, address, 1);
    v = cb_operation<(row)>(s, v, static_cast<uint8_t>(s.memptr >> 8));
    if constexpr (row >> 3 != 1) write(s, address, v);
}

// All 256 opcodes as cases of one switch: the operation, the bit and the
// register are known in each, so the group costs one jump.
cpu_inline void execute_cb(state &s, unsigned opcode) {
    switch (opcode) {
#define CB_ROW(row)                                                           \
    case (row)*8 + 0: s.bc.h = cb_operation<(row)>(s, s.bc.h, s.bc.h); break; \
    case (row)*8 + 1: s.bc.l = cb_operation<(row)>(s, s.bc.l, s.bc.l); break; \
    case (row)*8 + 2: s.de.h = cb_operation<(row)>(s, s.de.h, s.de.h); break; \
    case (row)*8 + 3: s.de.l = cb_operation<(row)>(s, s.de.l, s.de.l); break; \
    case (row)*8 + 4: s.hl.h = cb_operation<(row)>(s, s.hl.h, s.hl.h); break; \
    case (row)*8 + 5: s.hl.l = cb_operation<(row)>(s, s.hl.l, s.hl.l); break; \
    case (row)*8 + 6: cb_memory<(row)>(s); break;                             \
    case (row)*8 + 7:                                                         \
        s.af.h = cb_operation<(row)>(s, s.af.h, s.af.h);                      \
        break;
#define CB_ROWS(first) \
    CB_ROW(first + 0)  \
    CB_ROW(first + 1)  \
    CB_ROW(first + 2)  \
    CB_ROW(first + 3)  \
    CB_ROW(first + 4)  \
    CB_ROW(first + 5)  \
    CB_ROW(first + 6)  \
    CB_ROW(first + 7)
        CB_ROWS(0)   // rotates and shifts
        CB_ROWS(8)   // BIT
        CB_ROWS(16)  // RES
        CB_ROWS(24)  // SET
#undef CB_ROWS
#undef CB_ROW
    }
}

// --- ED group ------------------------------------------------------------------

// LDI / LDD, one step: read at HL, write at DE, two cycles of working.
// MEMPTR is left alone.
cpu_inline void block_transfer(state &s, int step) {
    uint8_t v = read(s, s.hl.w);
    s.bc.w--;
    write(s, s.de.w, v);
    internal(s, s.de.w, 2);
    s.de.w = static_cast<uint16_t>(s.de.w + step);
    s.hl.w = static_cast<uint16_t>(s.hl.w + step);
    // Bits 5 and 3 come from the byte plus A: bit 1 of it shows as bit 5.
    uint8_t n = static_cast<uint8_t>(v + s.af.h);
    set_flags(s, (s.af.l & (flag_s | flag_z | flag_c)) | (n & flag_3) | ((n & 0x02) ? flag_5 : 0) |
                     (s.bc.w ? flag_pv : 0));
}

// CPI / CPD, one step: read at HL and five cycles of comparing; MEMPTR
// counts with HL. Returns true when the byte matched A.
cpu_inline bool block_compare(state &s, int step) {
    uint8_t v = read(s, s.hl.w);
    internal(s, s.hl.w, 5);
    s.hl.w = static_cast<uint16_t>(s.hl.w + step);
    s.memptr = static_cast<uint16_t>(s.memptr + step);
    s.bc.w--;
    uint8_t a = s.af.h;
    uint8_t r = static_cast<uint8_t>(a - v);
    uint8_t half = static_cast<uint8_t>(half_carry(a, v, r));
    uint8_t f = static_cast<uint8_t>(half | (s.af.l & flag_c) | (r & flag_s) |
                                     (r == 0 ? flag_z : 0) | flag_n | (s.bc.w ? flag_pv : 0));
    uint8_t n = half ? static_cast<uint8_t>(r - 1) : r;
    set_flags(s, f | (n & flag_3) | ((n & 0x02) ? flag_5 : 0));
    return r == 0;
}

// The flags of the block I/O instructions, from the byte v that went
// through the port and k, v plus the low byte of the other address the
// step used (C + 1 for INI, C - 1 for IND, the new L for OUTI and OUTD):
// S, Z, 5 and 3 from the decremented B; H and C from the carry out of k;
// P/V the parity of (k AND 7) XOR B; N bit 7 of v.
cpu_inline uint8_t block_io_flags(state &s, uint8_t v, unsigned k) {
    uint8_t b = s.bc.h;
    return static_cast<uint8_t>(flags_szxy[b] | (k > 0xFF ? flag_h | flag_c : 0) |
                                flags_parity[(k & 7) ^ b] | ((v & 0x80) ? flag_n : 0));
}

// INI / IND, one step: a cycle of working, the port read (with B not yet
// decremented), the write at HL. MEMPTR is BC before the decrement, plus or
// minus one. Returns the byte.
cpu_inline uint8_t block_input(state &s, int step) {
    internal_ir(s, 1);
    uint8_t v = port_in(s, s.bc.w);
    s.memptr = static_cast<uint16_t>(s.bc.w + step);
    write(s, s.hl.w, v);
    s.bc.h--;
    s.hl.w = static_cast<uint16_t>(s.hl.w + step);
    set_flags(s, block_io_flags(s, v, v + ((s.bc.l + step) & 0xFF)));
    return v;
}

// OUTI / OUTD, one step: a cycle of working, the read at HL, the port
// write, which sees B already decremented; MEMPTR is that BC plus or minus
// one. Returns the byte.
cpu_inline uint8_t block_output(state &s, int step) {
    internal_ir(s, 1);
    uint8_t v = read(s, s.hl.w);
    s.bc.h--;
    s.hl.w = static_cast<uint16_t>(s.hl.w + step);
    port_out(s, s.bc.w, v);
    s.memptr = static_cast<uint16_t>(s.bc.w + step);
    set_flags(s, block_io_flags(s, v, v + s.hl.l));
    return v;
}

// A repeating block instruction that goes on: 5 more cycles of working with
// the given address on the bus, and PC steps back onto the ED prefix so that
// the next fetch runs the next step (after any event that has fallen due).
// The step back goes through MEMPTR (which is left at the instruction's
// address + 1), and bits 5 and 3 of F show bits 13 and 11 of that PC.
cpu_inline void block_repeat(state &s, uint16_t address) {
    internal(s, address, 5);
    s.pc = static_cast<uint16_t>(s.pc - 2);
    s.memptr = static_cast<uint16_t>(s.pc + 1);
    set_flags(s, (s.af.l & ~(flag_5 | flag_3)) | ((s.pc >> 8) & (flag_5 | flag_3)));
}

// The next pass of a repeating LDIR, LDDR, CPIR or CPDR (`opcode`, PC back
// on its ED prefix) run without leaving the instruction: its two opcode
// fetches made here, when nothing could tell the difference. That is while
// no event is due and INT is not held (the loop would look at either
// between the passes), and both bytes still hold the instruction (a block
// move may write over itself) in banks on the fast path, whose fetches
// neither wait nor call out. False: the loop fetches the next pass itself.
cpu_inline bool repeat_in_place(state &s, uint8_t opcode) {
    if (s.tstates >= next_event_tstates || s.tstates < cpu_interrupt_until) return false;
    uint16_t second = static_cast<uint16_t>(s.pc + 1);
    // Fetches on their fast path: no wait, no hook, no refresh reported.
    const uint8_t *prefix_bank = cpu_memory.fast_fetch[bank_of(s.pc)];
    const uint8_t *opcode_bank = cpu_memory.fast_fetch[bank_of(second)];
    if (prefix_bank == nullptr || opcode_bank == nullptr) return false;
    if (*at(prefix_bank, s.pc) != 0xED || *at(opcode_bank, second) != opcode) return false;
    s.pc = static_cast<uint16_t>(s.pc + 2);
    s.r = static_cast<uint8_t>(s.r + 2);
    s.tstates += 8;
    return true;
}

// The I/O repeats work on in the repeat cycles: with a carry out of k, B is
// counted once more (down when N is set, else up), which gives H (the half
// carry or borrow of that count) and adds its low three bits into the
// parity; without one, the low three bits of B itself.
cpu_inline void block_io_repeat_flags(state &s, uint8_t v, unsigned k) {
    uint8_t f = s.af.l;
    uint8_t b = s.bc.h;
    unsigned counted = b;
    if (f & flag_c) {
        f &= static_cast<uint8_t>(~flag_h);
        if (v & 0x80) {
            counted = b - 1u;
            if ((b & 0x0F) == 0x00) f |= flag_h;
        } else {
            counted = b + 1u;
            if ((b & 0x0F) == 0x0F) f |= flag_h;
        }
    }
    f = static_cast<uint8_t>((f & ~flag_pv) | flags_parity[((k & 7) ^ b ^ (counted & 7)) & 0xFF]);
    set_flags(s, f);
}

cpu_inline void execute_ed(state &s, unsigned opcode) {
    switch (opcode) {
        case 0x40:  // IN r,(C)
        case 0x48:
        case 0x50:
        case 0x58:
        case 0x60:
        case 0x68:
        case 0x78: {
            uint8_t v = port_in(s, s.bc.w);
            s.memptr = static_cast<uint16_t>(s.bc.w + 1);
            set8(s, opcode >> 3, v);
            set_flags(s, (s.af.l & flag_c) | flags_szxyp[v]);
            break;
        }
        case 0x70: {  // IN (C): flags only
            uint8_t v = port_in(s, s.bc.w);
            s.memptr = static_cast<uint16_t>(s.bc.w + 1);
            set_flags(s, (s.af.l & flag_c) | flags_szxyp[v]);
            break;
        }
        case 0x41:  // OUT (C),r
        case 0x49:
        case 0x51:
        case 0x59:
        case 0x61:
        case 0x69:
        case 0x79:
            port_out(s, s.bc.w, get8(s, opcode >> 3));
            s.memptr = static_cast<uint16_t>(s.bc.w + 1);
            break;
        case 0x71:  // OUT (C),0
            port_out(s, s.bc.w, 0);
            s.memptr = static_cast<uint16_t>(s.bc.w + 1);
            break;
        case 0x42:  // SBC HL,rr
        case 0x52:
        case 0x62:
        case 0x72:
            internal_ir(s, 7);
            sbc16(s, get16(s, opcode));
            break;
        case 0x4A:  // ADC HL,rr
        case 0x5A:
        case 0x6A:
        case 0x7A:
            internal_ir(s, 7);
            adc16(s, get16(s, opcode));
            break;
        case 0x43:  // LD (nn),rr
        case 0x53:
        case 0x63:
        case 0x73: {
            uint16_t address = fetch_word_memptr(s);
            write_word(s, address, get16(s, opcode));
            break;
        }
        case 0x4B:  // LD rr,(nn)
        case 0x5B:
        case 0x6B:
        case 0x7B: {
            uint16_t address = fetch_word_memptr(s);
            set16(s, opcode, read_word(s, address));
            break;
        }
        case 0x44:  // NEG (and its seven copies)
        case 0x4C:
        case 0x54:
        case 0x5C:
        case 0x64:
        case 0x6C:
        case 0x74:
        case 0x7C: {
            uint8_t v = s.af.h;
            s.af.h = 0;
            alu_sub(s, v);
            break;
        }
        case 0x45:  // RETN; 0x4D is RETI, which behaves alike here
        case 0x4D:
        case 0x55:
        case 0x5D:
        case 0x65:
        case 0x6D:
        case 0x75:
        case 0x7D:
            s.iff1 = s.iff2;
            s.pc = s.memptr = pop(s);
            break;
        case 0x46:
        case 0x4E:
        case 0x66:
        case 0x6E: s.im = 0; break;
        case 0x56:
        case 0x76: s.im = 1; break;
        case 0x5E:
        case 0x7E: s.im = 2; break;
        case 0x47:  // LD I,A
            internal_ir(s, 1);
            s.i = s.af.h;
            cpu_contention_ir_set(s.i);
            break;
        case 0x4F:  // LD R,A: bit 7 is kept apart, the counter runs on from A
            internal_ir(s, 1);
            cpu_r_jumps = static_cast<uint8_t>(cpu_r_jumps + s.r - s.af.h);
            s.r = s.r_top_bit = s.af.h;
            break;
        case 0x57:  // LD A,I: P/V is IFF2
            internal_ir(s, 1);
            s.af.h = s.i;
            set_flags(s, (s.af.l & flag_c) | flags_szxy[s.af.h] | (s.iff2 ? flag_pv : 0));
            leave_for_interrupt(s, after_ld_a_ir);
            break;
        case 0x5F:  // LD A,R
            internal_ir(s, 1);
            s.af.h = static_cast<uint8_t>((s.r & 0x7F) | (s.r_top_bit & 0x80));
            set_flags(s, (s.af.l & flag_c) | flags_szxy[s.af.h] | (s.iff2 ? flag_pv : 0));
            leave_for_interrupt(s, after_ld_a_ir);
            break;
        case 0x67: {  // RRD
            uint8_t m = read(s, s.hl.w);
            internal(s, s.hl.w, 4);
            uint8_t a = s.af.h;
            write(s, s.hl.w, static_cast<uint8_t>(a << 4 | m >> 4));
            s.memptr = static_cast<uint16_t>(s.hl.w + 1);
            s.af.h = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
            set_flags(s, (s.af.l & flag_c) | flags_szxyp[s.af.h]);
            break;
        }
        case 0x6F: {  // RLD
            uint8_t m = read(s, s.hl.w);
            internal(s, s.hl.w, 4);
            uint8_t a = s.af.h;
            write(s, s.hl.w, static_cast<uint8_t>(m << 4 | (a & 0x0F)));
            s.memptr = static_cast<uint16_t>(s.hl.w + 1);
            s.af.h = static_cast<uint8_t>((a & 0xF0) | m >> 4);
            set_flags(s, (s.af.l & flag_c) | flags_szxyp[s.af.h]);
            break;
        }

        case 0xA0: block_transfer(s, 1); break;   // LDI
        case 0xA8: block_transfer(s, -1); break;  // LDD
        case 0xA1: block_compare(s, 1); break;    // CPI
        case 0xA9: block_compare(s, -1); break;   // CPD
        case 0xA2: block_input(s, 1); break;      // INI
        case 0xAA: block_input(s, -1); break;     // IND
        case 0xA3: block_output(s, 1); break;     // OUTI
        case 0xAB: block_output(s, -1); break;    // OUTD

        case 0xB0:  // LDIR / LDDR
        case 0xB8:
            do {
                uint16_t destination = s.de.w;
                block_transfer(s, opcode == 0xB0 ? 1 : -1);
                if (s.bc.w == 0) break;
                block_repeat(s, destination);
            } while (repeat_in_place(s, opcode));
            break;
        case 0xB1:  // CPIR / CPDR
        case 0xB9:
            do {
                uint16_t source = s.hl.w;
                if (block_compare(s, opcode == 0xB1 ? 1 : -1) || s.bc.w == 0) break;
                block_repeat(s, source);
            } while (repeat_in_place(s, opcode));
            break;
        case 0xB2:  // INIR / INDR
        case 0xBA: {
            uint16_t destination = s.hl.w;
            int step = opcode == 0xB2 ? 1 : -1;
            uint8_t v = block_input(s, step);
            if (s.bc.h != 0) {
                block_repeat(s, destination);
                block_io_repeat_flags(s, v, v + ((s.bc.l + step) & 0xFF));
            }
            break;
        }
        case 0xB3:  // OTIR / OTDR
        case 0xBB: {
            uint8_t v = block_output(s, opcode == 0xB3 ? 1 : -1);
            if (s.bc.h != 0) {
                block_repeat(s, s.bc.w);
                block_io_repeat_flags(s, v, v + s.hl.l);
            }
            break;
        }

        default:  // the undefined second bytes: an 8 T-state no-operation
            break;
    }
}

}  // namespace cpu
