// The CB group (rotates, shifts and bit operations) and the ED group
// (extended instructions).
#include "z80/cpu_ops.h"
#include "z80/z80.h"

using cpu::regs;

// The eight operands of the CB group and of most other register families,
// by bits 2-0 of the opcode; 6 is (HL) and is handled by the callers.
// A table rather than a switch: the switch compiled to an indirect jump of
// its own in every instruction of these families. 6 never reaches it.
static uint8_t *const register8_address[8] = {
    &regs.bc.h, &regs.bc.l, &regs.de.h, &regs.de.l, &regs.hl.h, &regs.hl.l, nullptr, &regs.af.h,
};
static uint8_t &register8(unsigned index) {
    return *register8_address[index & 7];
}

// CB on (HL): read, a cycle of working, write back; BIT only reads. Apart
// from the register forms, which then need no registers of the host saved.
[[gnu::noinline]] static void cb_memory(unsigned group, unsigned n) {
    uint16_t address = regs.hl.w;
    uint8_t v = cpu::read(address);
    cpu::internal(address, 1);
    if (group == 1) {
        cpu::bit_test(n, v, static_cast<uint8_t>(regs.memptr >> 8));
        return;
    }
    switch (group) {
        case 0: v = cpu::rotate_shift(n, v); break;
        case 2: v &= static_cast<uint8_t>(~(1u << n)); break;
        default: v |= static_cast<uint8_t>(1u << n); break;
    }
    cpu::write(address, v);
}

void cpu_execute_cb(uint8_t opcode) {
    unsigned group = opcode >> 6;    // 0 rotate/shift, 1 BIT, 2 RES, 3 SET
    unsigned n = (opcode >> 3) & 7;  // the bit, or the rotate/shift operation
    unsigned operand = opcode & 7;
    if (operand == 6) {
        cb_memory(group, n);
        return;
    }
    uint8_t &r = register8(operand);
    switch (group) {
        case 0: r = cpu::rotate_shift(n, r); break;
        case 1: cpu::bit_test(n, r, r); break;
        case 2: r &= static_cast<uint8_t>(~(1u << n)); break;
        default: r |= static_cast<uint8_t>(1u << n); break;
    }
}

// --- ED group ------------------------------------------------------------------

// The pair operand of the 16-bit ED instructions (bits 5-4): BC, DE, HL, SP.
static uint16_t &pair16(unsigned opcode) {
    switch ((opcode >> 4) & 3) {
        case 0: return regs.bc.w;
        case 1: return regs.de.w;
        case 2: return regs.hl.w;
        default: return regs.sp;
    }
}

// LDI / LDD, one step: read at HL, write at DE, two cycles of working.
// MEMPTR is left alone.
static void block_transfer(int step) {
    uint8_t v = cpu::read(regs.hl.w);
    regs.bc.w--;
    cpu::write(regs.de.w, v);
    cpu::internal(regs.de.w, 2);
    regs.de.w = static_cast<uint16_t>(regs.de.w + step);
    regs.hl.w = static_cast<uint16_t>(regs.hl.w + step);
    // Bits 5 and 3 come from the byte plus A: bit 1 of it shows as bit 5.
    uint8_t n = static_cast<uint8_t>(v + regs.af.h);
    cpu::set_flags((regs.af.l & (flag_s | flag_z | flag_c)) | (n & flag_3) |
                   ((n & 0x02) ? flag_5 : 0) | (regs.bc.w ? flag_pv : 0));
}

// CPI / CPD, one step: read at HL and five cycles of comparing; MEMPTR
// counts with HL. Returns true when the byte matched A.
static bool block_compare(int step) {
    uint8_t v = cpu::read(regs.hl.w);
    cpu::internal(regs.hl.w, 5);
    regs.hl.w = static_cast<uint16_t>(regs.hl.w + step);
    regs.memptr = static_cast<uint16_t>(regs.memptr + step);
    regs.bc.w--;
    uint8_t a = regs.af.h;
    uint8_t r = static_cast<uint8_t>(a - v);
    uint8_t half = half_carry_sub_flags[cpu::lookup_index(a, v, r) & 7];
    uint8_t f = static_cast<uint8_t>(half | (regs.af.l & flag_c) | (r & flag_s) |
                                     (r == 0 ? flag_z : 0) | flag_n | (regs.bc.w ? flag_pv : 0));
    uint8_t n = half ? static_cast<uint8_t>(r - 1) : r;
    cpu::set_flags(f | (n & flag_3) | ((n & 0x02) ? flag_5 : 0));
    return r == 0;
}

// The flags of the block I/O instructions, from the byte v that went
// through the port and k, v plus the low byte of the other address the
// step used (C + 1 for INI, C - 1 for IND, the new L for OUTI and OUTD):
// S, Z, 5 and 3 from the decremented B; H and C from the carry out of k;
// P/V the parity of (k AND 7) XOR B; N bit 7 of v.
static uint8_t block_io_flags(uint8_t v, unsigned k) {
    uint8_t b = regs.bc.h;
    return static_cast<uint8_t>(flags_szxy[b] | (k > 0xFF ? flag_h | flag_c : 0) |
                                flags_parity[(k & 7) ^ b] | ((v & 0x80) ? flag_n : 0));
}

// INI / IND, one step: a cycle of working, the port read (with B not yet
// decremented), the write at HL. MEMPTR is BC before the decrement, plus or
// minus one. Returns the byte.
static uint8_t block_input(int step) {
    cpu::internal_ir(1);
    uint8_t v = cpu::port_in(regs.bc.w);
    regs.memptr = static_cast<uint16_t>(regs.bc.w + step);
    cpu::write(regs.hl.w, v);
    regs.bc.h--;
    regs.hl.w = static_cast<uint16_t>(regs.hl.w + step);
    cpu::set_flags(block_io_flags(v, v + ((regs.bc.l + step) & 0xFF)));
    return v;
}

// OUTI / OUTD, one step: a cycle of working, the read at HL, the port
// write, which sees B already decremented; MEMPTR is that BC plus or minus
// one. Returns the byte.
static uint8_t block_output(int step) {
    cpu::internal_ir(1);
    uint8_t v = cpu::read(regs.hl.w);
    regs.bc.h--;
    regs.hl.w = static_cast<uint16_t>(regs.hl.w + step);
    cpu::port_out(regs.bc.w, v);
    regs.memptr = static_cast<uint16_t>(regs.bc.w + step);
    cpu::set_flags(block_io_flags(v, v + regs.hl.l));
    return v;
}

// A repeating block instruction that goes on: 5 more cycles of working with
// the given address on the bus, and PC steps back onto the ED prefix so that
// the next fetch runs the next step (after any event that has fallen due).
// The step back goes through MEMPTR (which is left at the instruction's
// address + 1), and bits 5 and 3 of F show bits 13 and 11 of that PC.
static void block_repeat(uint16_t address) {
    cpu::internal(address, 5);
    regs.pc = static_cast<uint16_t>(regs.pc - 2);
    regs.memptr = static_cast<uint16_t>(regs.pc + 1);
    cpu::set_flags((regs.af.l & ~(flag_5 | flag_3)) | ((regs.pc >> 8) & (flag_5 | flag_3)));
}

// The I/O repeats work on in the repeat cycles: with a carry out of k, B is
// counted once more (down when N is set, else up), which gives H (the half
// carry or borrow of that count) and adds its low three bits into the
// parity; without one, the low three bits of B itself.
static void block_io_repeat_flags(uint8_t v, unsigned k) {
    uint8_t f = regs.af.l;
    uint8_t b = regs.bc.h;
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
    cpu::set_flags(f);
}

void cpu_execute_ed(uint8_t opcode) {
    switch (opcode) {
        case 0x40:  // IN r,(C)
        case 0x48:
        case 0x50:
        case 0x58:
        case 0x60:
        case 0x68:
        case 0x78: {
            uint8_t v = cpu::port_in(regs.bc.w);
            regs.memptr = static_cast<uint16_t>(regs.bc.w + 1);
            register8(opcode >> 3) = v;
            cpu::set_flags((regs.af.l & flag_c) | flags_szxyp[v]);
            break;
        }
        case 0x70: {  // IN (C): flags only
            uint8_t v = cpu::port_in(regs.bc.w);
            regs.memptr = static_cast<uint16_t>(regs.bc.w + 1);
            cpu::set_flags((regs.af.l & flag_c) | flags_szxyp[v]);
            break;
        }
        case 0x41:  // OUT (C),r
        case 0x49:
        case 0x51:
        case 0x59:
        case 0x61:
        case 0x69:
        case 0x79:
            cpu::port_out(regs.bc.w, register8(opcode >> 3));
            regs.memptr = static_cast<uint16_t>(regs.bc.w + 1);
            break;
        case 0x71:  // OUT (C),0
            cpu::port_out(regs.bc.w, 0);
            regs.memptr = static_cast<uint16_t>(regs.bc.w + 1);
            break;
        case 0x42:  // SBC HL,rr
        case 0x52:
        case 0x62:
        case 0x72:
            cpu::internal_ir(7);
            cpu::sbc16(pair16(opcode));
            break;
        case 0x4A:  // ADC HL,rr
        case 0x5A:
        case 0x6A:
        case 0x7A:
            cpu::internal_ir(7);
            cpu::adc16(pair16(opcode));
            break;
        case 0x43:  // LD (nn),rr
        case 0x53:
        case 0x63:
        case 0x73: {
            uint16_t address = cpu::fetch_word_memptr();
            cpu::write_word(address, pair16(opcode));
            break;
        }
        case 0x4B:  // LD rr,(nn)
        case 0x5B:
        case 0x6B:
        case 0x7B: {
            uint16_t address = cpu::fetch_word_memptr();
            pair16(opcode) = cpu::read_word(address);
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
            uint8_t v = regs.af.h;
            regs.af.h = 0;
            cpu::alu_sub(v);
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
            regs.iff1 = regs.iff2;
            regs.pc = regs.memptr = cpu::pop();
            break;
        case 0x46:
        case 0x4E:
        case 0x66:
        case 0x6E: regs.im = 0; break;
        case 0x56:
        case 0x76: regs.im = 1; break;
        case 0x5E:
        case 0x7E: regs.im = 2; break;
        case 0x47:  // LD I,A
            cpu::internal_ir(1);
            regs.i = regs.af.h;
            cpu_contention_ir_refresh();
            break;
        case 0x4F:  // LD R,A: bit 7 is kept apart, the counter runs on from A
            cpu::internal_ir(1);
            regs.r = regs.r_top_bit = regs.af.h;
            break;
        case 0x57:  // LD A,I: P/V is IFF2
            cpu::internal_ir(1);
            regs.af.h = regs.i;
            cpu::set_flags((regs.af.l & flag_c) | flags_szxy[regs.af.h] |
                           (regs.iff2 ? flag_pv : 0));
            cpu::leave_for_interrupt(after_ld_a_ir);
            break;
        case 0x5F:  // LD A,R
            cpu::internal_ir(1);
            regs.af.h = static_cast<uint8_t>((regs.r & 0x7F) | (regs.r_top_bit & 0x80));
            cpu::set_flags((regs.af.l & flag_c) | flags_szxy[regs.af.h] |
                           (regs.iff2 ? flag_pv : 0));
            cpu::leave_for_interrupt(after_ld_a_ir);
            break;
        case 0x67: {  // RRD
            uint8_t m = cpu::read(regs.hl.w);
            cpu::internal(regs.hl.w, 4);
            uint8_t a = regs.af.h;
            cpu::write(regs.hl.w, static_cast<uint8_t>(a << 4 | m >> 4));
            regs.memptr = static_cast<uint16_t>(regs.hl.w + 1);
            regs.af.h = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
            cpu::set_flags((regs.af.l & flag_c) | flags_szxyp[regs.af.h]);
            break;
        }
        case 0x6F: {  // RLD
            uint8_t m = cpu::read(regs.hl.w);
            cpu::internal(regs.hl.w, 4);
            uint8_t a = regs.af.h;
            cpu::write(regs.hl.w, static_cast<uint8_t>(m << 4 | (a & 0x0F)));
            regs.memptr = static_cast<uint16_t>(regs.hl.w + 1);
            regs.af.h = static_cast<uint8_t>((a & 0xF0) | m >> 4);
            cpu::set_flags((regs.af.l & flag_c) | flags_szxyp[regs.af.h]);
            break;
        }

        case 0xA0: block_transfer(1); break;   // LDI
        case 0xA8: block_transfer(-1); break;  // LDD
        case 0xA1: block_compare(1); break;    // CPI
        case 0xA9: block_compare(-1); break;   // CPD
        case 0xA2: block_input(1); break;      // INI
        case 0xAA: block_input(-1); break;     // IND
        case 0xA3: block_output(1); break;     // OUTI
        case 0xAB: block_output(-1); break;    // OUTD

        case 0xB0:  // LDIR / LDDR
        case 0xB8: {
            uint16_t destination = regs.de.w;
            block_transfer(opcode == 0xB0 ? 1 : -1);
            if (regs.bc.w != 0) block_repeat(destination);
            break;
        }
        case 0xB1:  // CPIR / CPDR
        case 0xB9: {
            uint16_t source = regs.hl.w;
            if (!block_compare(opcode == 0xB1 ? 1 : -1) && regs.bc.w != 0) block_repeat(source);
            break;
        }
        case 0xB2:  // INIR / INDR
        case 0xBA: {
            uint16_t destination = regs.hl.w;
            int step = opcode == 0xB2 ? 1 : -1;
            uint8_t v = block_input(step);
            if (regs.bc.h != 0) {
                block_repeat(destination);
                block_io_repeat_flags(v, v + ((regs.bc.l + step) & 0xFF));
            }
            break;
        }
        case 0xB3:  // OTIR / OTDR
        case 0xBB: {
            uint8_t v = block_output(opcode == 0xB3 ? 1 : -1);
            if (regs.bc.h != 0) {
                block_repeat(regs.bc.w);
                block_io_repeat_flags(v, v + regs.hl.l);
            }
            break;
        }

        default:  // the undefined second bytes: an 8 T-state no-operation
            break;
    }
}
