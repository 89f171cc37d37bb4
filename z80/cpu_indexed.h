// The DD and FD groups (IX and IY in place of HL, their halves in place of H
// and L, (XY+d) in place of (HL)) and the DD CB / FD CB bit group. Internal
// to z80/: a part of the instruction loop in cpu.cpp, which includes it.
#pragma once

#include "z80/cpu_ops.h"
#include "z80/z80.h"

namespace cpu {

// The opcodes that have an indexed form (0xCB is the indexed bit group).
// Any other opcode after DD or FD runs as the unprefixed instruction, the
// prefix having cost one opcode fetch.
// clang-format off
static const bool has_indexed_form[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0,  // 0x20
    0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0x40
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0,  // 0x70
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0x80
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0x90
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0xA0
    0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0xF0
};
// clang-format on

// BIT n,(XY+d): the read and a cycle of working. All eight encodings of
// BIT n are one instruction; bits 5 and 3 come from MEMPTR's high byte
// (the address).
cpu_inline void indexed_bit(state &s, uint8_t opcode, uint16_t address) {
    uint8_t v = read(s, address);
    internal(s, address, 1);
    bit_test(s, (opcode >> 3) & 7, v, static_cast<uint8_t>(address >> 8));
}

cpu_inline void execute_indexed_cb(state &s, uint8_t opcode, uint16_t address) {
    unsigned group = opcode >> 6;    // 0 rotate/shift, 1 BIT, 2 RES, 3 SET
    unsigned n = (opcode >> 3) & 7;  // the bit, or the rotate/shift operation
    if (group == 1) {
        indexed_bit(s, opcode, address);
        return;
    }
    // Read, a cycle of working, write back.
    uint8_t v = read(s, address);
    internal(s, address, 1);
    switch (group) {
        case 0: v = rotate_shift(s, n, v); break;
        case 2: v &= static_cast<uint8_t>(~(1u << n)); break;
        default: v |= static_cast<uint8_t>(1u << n); break;
    }
    set8(s, opcode, v);  // the copy into a register (none for 6)
    write(s, address, v);
}

// The operand address of (XY+d): the displacement, then five cycles of
// adding with its address still on the bus. The sum is made in MEMPTR.
cpu_inline uint16_t indexed_address(state &s, const z80_pair &index) {
    uint8_t d = fetch_byte(s);
    internal(s, static_cast<uint16_t>(s.pc - 1), 5);
    return s.memptr = cpu::displaced(index.w, d);
}

cpu_inline void execute_indexed(state &s, z80_pair &index) {
    // The byte after the prefix decides whether the prefix takes effect. The
    // processor looks at it first: without an indexed form it is left for
    // the loop, which fetches it as an opcode of its own and runs it
    // unprefixed, so that the prefix on its own costs one opcode fetch (and
    // one count of R, as every M1 does).
    // A byte on the opcode fetch's fast path is read, and then fetched,
    // there: no wait and no refresh to report.
    const uint8_t *fast = cpu_memory.fast_fetch[bank_of(s.pc)];
    uint8_t opcode = fast != nullptr ? *at(fast, s.pc) : memory_peek(s, s.pc);
    if (!has_indexed_form[opcode]) {
        leave_for_interrupt(s, after_no_interrupt);  // none between a prefix and its opcode
        return;
    }
    if (fast != nullptr) [[likely]] {
        s.pc++;
        s.r++;
        s.tstates += 4;
    } else {
        fetch_opcode_seen(s);
    }

    uint8_t &xh = index.h;
    uint8_t &xl = index.l;
    switch (opcode) {
        case 0x09:
            internal_ir(s, 7);
            index.w = add16(s, index.w, s.bc.w);
            break;
        case 0x19:
            internal_ir(s, 7);
            index.w = add16(s, index.w, s.de.w);
            break;
        case 0x29:
            internal_ir(s, 7);
            index.w = add16(s, index.w, index.w);
            break;
        case 0x39:
            internal_ir(s, 7);
            index.w = add16(s, index.w, s.sp);
            break;
        case 0x21: index.w = fetch_word(s); break;
        case 0x22: write_word(s, fetch_word_memptr(s), index.w); break;
        case 0x2A: index.w = read_word(s, fetch_word_memptr(s)); break;
        case 0x23:
            internal_ir(s, 2);
            index.w++;
            break;
        case 0x2B:
            internal_ir(s, 2);
            index.w--;
            break;
        case 0x24: xh = inc8(s, xh); break;
        case 0x25: xh = dec8(s, xh); break;
        case 0x2C: xl = inc8(s, xl); break;
        case 0x2D: xl = dec8(s, xl); break;
        case 0x26: xh = fetch_byte(s); break;
        case 0x2E: xl = fetch_byte(s); break;
        case 0x34: {
            uint16_t address = indexed_address(s, index);
            uint8_t v = inc8(s, read(s, address));
            internal(s, address, 1);
            write(s, address, v);
            break;
        }
        case 0x35: {
            uint16_t address = indexed_address(s, index);
            uint8_t v = dec8(s, read(s, address));
            internal(s, address, 1);
            write(s, address, v);
            break;
        }
        case 0x36: {
            // LD (XY+d),n: the displacement comes first; the adding overlaps
            // the read of n, leaving two cycles.
            uint8_t d = fetch_byte(s);
            uint8_t n = fetch_byte(s);
            internal(s, static_cast<uint16_t>(s.pc - 1), 2);
            write(s, s.memptr = displaced(index.w, d), n);
            break;
        }

        // LD r,XYh / LD r,XYl
        case 0x44: s.bc.h = xh; break;
        case 0x45: s.bc.h = xl; break;
        case 0x4C: s.bc.l = xh; break;
        case 0x4D: s.bc.l = xl; break;
        case 0x54: s.de.h = xh; break;
        case 0x55: s.de.h = xl; break;
        case 0x5C: s.de.l = xh; break;
        case 0x5D: s.de.l = xl; break;
        case 0x7C: s.af.h = xh; break;
        case 0x7D: s.af.h = xl; break;
        // LD XYh,r / LD XYl,r
        case 0x60: xh = s.bc.h; break;
        case 0x61: xh = s.bc.l; break;
        case 0x62: xh = s.de.h; break;
        case 0x63: xh = s.de.l; break;
        case 0x64: break;  // LD XYh,XYh
        case 0x65: xh = xl; break;
        case 0x67: xh = s.af.h; break;
        case 0x68: xl = s.bc.h; break;
        case 0x69: xl = s.bc.l; break;
        case 0x6A: xl = s.de.h; break;
        case 0x6B: xl = s.de.l; break;
        case 0x6C: xl = xh; break;
        case 0x6D: break;  // LD XYl,XYl
        case 0x6F: xl = s.af.h; break;

        // LD r,(XY+d) and LD (XY+d),r: the real H and L
        case 0x46: s.bc.h = read(s, indexed_address(s, index)); break;
        case 0x4E: s.bc.l = read(s, indexed_address(s, index)); break;
        case 0x56: s.de.h = read(s, indexed_address(s, index)); break;
        case 0x5E: s.de.l = read(s, indexed_address(s, index)); break;
        case 0x66: s.hl.h = read(s, indexed_address(s, index)); break;
        case 0x6E: s.hl.l = read(s, indexed_address(s, index)); break;
        case 0x7E: s.af.h = read(s, indexed_address(s, index)); break;
        case 0x70: write(s, indexed_address(s, index), s.bc.h); break;
        case 0x71: write(s, indexed_address(s, index), s.bc.l); break;
        case 0x72: write(s, indexed_address(s, index), s.de.h); break;
        case 0x73: write(s, indexed_address(s, index), s.de.l); break;
        case 0x74: write(s, indexed_address(s, index), s.hl.h); break;
        case 0x75: write(s, indexed_address(s, index), s.hl.l); break;
        case 0x77: write(s, indexed_address(s, index), s.af.h); break;

        // The accumulator operations (bits 5-3) on XYh, XYl and (XY+d)
        case 0x84:
        case 0x8C:
        case 0x94:
        case 0x9C:
        case 0xA4:
        case 0xAC:
        case 0xB4:
        case 0xBC: alu_op(s, opcode >> 3, xh); break;
        case 0x85:
        case 0x8D:
        case 0x95:
        case 0x9D:
        case 0xA5:
        case 0xAD:
        case 0xB5:
        case 0xBD: alu_op(s, opcode >> 3, xl); break;
        case 0x86:
        case 0x8E:
        case 0x96:
        case 0x9E:
        case 0xA6:
        case 0xAE:
        case 0xB6:
        case 0xBE: alu_op(s, opcode >> 3, read(s, indexed_address(s, index))); break;

        case 0xCB: {
            // DD CB d op: neither the displacement nor the operation byte is an
            // opcode fetch, so R has advanced by 2 for the whole instruction;
            // the adding overlaps the read of op, leaving two cycles.
            uint8_t d = fetch_byte(s);
            uint8_t op = fetch_byte(s);
            internal(s, static_cast<uint16_t>(s.pc - 1), 2);
            uint16_t address = s.memptr = displaced(index.w, d);
            // BIT n,(IY+d) is how the ROM tests its flag bytes, in every
            // loop that waits for a key: in line here, without the call and
            // the saving of registers the other operations need.
            if ((op & 0xC0) == 0x40) {
                indexed_bit(s, op, address);
            } else {
                execute_indexed_cb(s, op, address);
            }
            break;
        }
        case 0xE1: index.w = pop(s); break;
        case 0xE3: index.w = exchange_stack_top(s, index.w); break;  // EX (SP),XY
        case 0xE5:
            internal_ir(s, 1);
            push(s, index.w);
            break;
        case 0xE9: s.pc = index.w; break;
        case 0xF9:
            internal_ir(s, 2);
            s.sp = index.w;
            break;
    }
}

}  // namespace cpu
