// The DD and FD groups (IX and IY in place of HL, their halves in place of H
// and L, (XY+d) in place of (HL)) and the DD CB / FD CB bit group.
#include <utility>

#include "z80/cpu_ops.h"
#include "z80/z80.h"

using cpu::regs;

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

// The destination registers of the DD CB / FD CB copies, by bits 2-0 (the
// real H and L; 6 means none).
static uint8_t *copy_register(unsigned index) {
    switch (index & 7) {
        case 0: return &regs.bc.h;
        case 1: return &regs.bc.l;
        case 2: return &regs.de.h;
        case 3: return &regs.de.l;
        case 4: return &regs.hl.h;
        case 5: return &regs.hl.l;
        case 6: return nullptr;
        default: return &regs.af.h;
    }
}

// BIT n,(XY+d): the read and a cycle of working. All eight encodings of
// BIT n are one instruction; bits 5 and 3 come from MEMPTR's high byte
// (the address).
cpu_inline static void indexed_bit(uint8_t opcode, uint16_t address) {
    uint8_t v = cpu::read(address);
    cpu::internal(address, 1);
    cpu::bit_test((opcode >> 3) & 7, v, static_cast<uint8_t>(address >> 8));
}

void cpu_execute_indexed_cb(uint8_t opcode, uint16_t address) {
    unsigned group = opcode >> 6;    // 0 rotate/shift, 1 BIT, 2 RES, 3 SET
    unsigned n = (opcode >> 3) & 7;  // the bit, or the rotate/shift operation
    if (group == 1) {
        indexed_bit(opcode, address);
        return;
    }
    // Read, a cycle of working, write back.
    uint8_t v = cpu::read(address);
    cpu::internal(address, 1);
    switch (group) {
        case 0: v = cpu::rotate_shift(n, v); break;
        case 2: v &= static_cast<uint8_t>(~(1u << n)); break;
        default: v |= static_cast<uint8_t>(1u << n); break;
    }
    if (uint8_t *copy = copy_register(opcode)) *copy = v;
    cpu::write(address, v);
}

// The operand address of (XY+d): the displacement, then five cycles of
// adding with its address still on the bus. The sum is made in MEMPTR.
cpu_inline static uint16_t indexed_address(const z80_pair &index) {
    uint8_t d = cpu::fetch_byte();
    cpu::internal(static_cast<uint16_t>(cpu::regs.pc - 1), 5);
    return regs.memptr = cpu::displaced(index.w, d);
}

void cpu_execute_indexed(z80_pair &index) {
    using namespace cpu;
    // The byte after the prefix decides whether the prefix takes effect. The
    // processor looks at it first: without an indexed form it is left for
    // the loop, which fetches it again and runs it unprefixed (R counts both
    // fetches), so that the prefix on its own costs one opcode fetch.
    uint8_t opcode = memory_peek(regs.pc);
    if (!has_indexed_form[opcode]) {
        regs.r++;
        leave_for_interrupt(after_no_interrupt);  // none between a prefix and its opcode
        return;
    }
    fetch_opcode_seen();

    uint8_t &xh = index.h;
    uint8_t &xl = index.l;
    switch (opcode) {
        case 0x09:
            internal_ir(7);
            index.w = add16(index.w, regs.bc.w);
            break;
        case 0x19:
            internal_ir(7);
            index.w = add16(index.w, regs.de.w);
            break;
        case 0x29:
            internal_ir(7);
            index.w = add16(index.w, index.w);
            break;
        case 0x39:
            internal_ir(7);
            index.w = add16(index.w, regs.sp);
            break;
        case 0x21: index.w = fetch_word(); break;
        case 0x22: write_word(fetch_word_memptr(), index.w); break;
        case 0x2A: index.w = read_word(fetch_word_memptr()); break;
        case 0x23:
            internal_ir(2);
            index.w++;
            break;
        case 0x2B:
            internal_ir(2);
            index.w--;
            break;
        case 0x24: xh = inc8(xh); break;
        case 0x25: xh = dec8(xh); break;
        case 0x2C: xl = inc8(xl); break;
        case 0x2D: xl = dec8(xl); break;
        case 0x26: xh = fetch_byte(); break;
        case 0x2E: xl = fetch_byte(); break;
        case 0x34: {
            uint16_t address = indexed_address(index);
            uint8_t v = inc8(read(address));
            internal(address, 1);
            write(address, v);
            break;
        }
        case 0x35: {
            uint16_t address = indexed_address(index);
            uint8_t v = dec8(read(address));
            internal(address, 1);
            write(address, v);
            break;
        }
        case 0x36: {
            // LD (XY+d),n: the displacement comes first; the adding overlaps
            // the read of n, leaving two cycles.
            uint8_t d = fetch_byte();
            uint8_t n = fetch_byte();
            internal(static_cast<uint16_t>(regs.pc - 1), 2);
            write(regs.memptr = displaced(index.w, d), n);
            break;
        }

        // LD r,XYh / LD r,XYl
        case 0x44: regs.bc.h = xh; break;
        case 0x45: regs.bc.h = xl; break;
        case 0x4C: regs.bc.l = xh; break;
        case 0x4D: regs.bc.l = xl; break;
        case 0x54: regs.de.h = xh; break;
        case 0x55: regs.de.h = xl; break;
        case 0x5C: regs.de.l = xh; break;
        case 0x5D: regs.de.l = xl; break;
        case 0x7C: regs.af.h = xh; break;
        case 0x7D: regs.af.h = xl; break;
        // LD XYh,r / LD XYl,r
        case 0x60: xh = regs.bc.h; break;
        case 0x61: xh = regs.bc.l; break;
        case 0x62: xh = regs.de.h; break;
        case 0x63: xh = regs.de.l; break;
        case 0x64: break;  // LD XYh,XYh
        case 0x65: xh = xl; break;
        case 0x67: xh = regs.af.h; break;
        case 0x68: xl = regs.bc.h; break;
        case 0x69: xl = regs.bc.l; break;
        case 0x6A: xl = regs.de.h; break;
        case 0x6B: xl = regs.de.l; break;
        case 0x6C: xl = xh; break;
        case 0x6D: break;  // LD XYl,XYl
        case 0x6F: xl = regs.af.h; break;

        // LD r,(XY+d) and LD (XY+d),r: the real H and L
        case 0x46: regs.bc.h = read(indexed_address(index)); break;
        case 0x4E: regs.bc.l = read(indexed_address(index)); break;
        case 0x56: regs.de.h = read(indexed_address(index)); break;
        case 0x5E: regs.de.l = read(indexed_address(index)); break;
        case 0x66: regs.hl.h = read(indexed_address(index)); break;
        case 0x6E: regs.hl.l = read(indexed_address(index)); break;
        case 0x7E: regs.af.h = read(indexed_address(index)); break;
        case 0x70: write(indexed_address(index), regs.bc.h); break;
        case 0x71: write(indexed_address(index), regs.bc.l); break;
        case 0x72: write(indexed_address(index), regs.de.h); break;
        case 0x73: write(indexed_address(index), regs.de.l); break;
        case 0x74: write(indexed_address(index), regs.hl.h); break;
        case 0x75: write(indexed_address(index), regs.hl.l); break;
        case 0x77: write(indexed_address(index), regs.af.h); break;

        // The accumulator operations (bits 5-3) on XYh, XYl and (XY+d)
        case 0x84:
        case 0x8C:
        case 0x94:
        case 0x9C:
        case 0xA4:
        case 0xAC:
        case 0xB4:
        case 0xBC: alu_op(opcode >> 3, xh); break;
        case 0x85:
        case 0x8D:
        case 0x95:
        case 0x9D:
        case 0xA5:
        case 0xAD:
        case 0xB5:
        case 0xBD: alu_op(opcode >> 3, xl); break;
        case 0x86:
        case 0x8E:
        case 0x96:
        case 0x9E:
        case 0xA6:
        case 0xAE:
        case 0xB6:
        case 0xBE: alu_op(opcode >> 3, read(indexed_address(index))); break;

        case 0xCB: {
            // DD CB d op: neither the displacement nor the operation byte is an
            // opcode fetch, so R has advanced by 2 for the whole instruction;
            // the adding overlaps the read of op, leaving two cycles.
            uint8_t d = fetch_byte();
            uint8_t op = fetch_byte();
            internal(static_cast<uint16_t>(regs.pc - 1), 2);
            uint16_t address = regs.memptr = displaced(index.w, d);
            // BIT n,(IY+d) is how the ROM tests its flag bytes, in every
            // loop that waits for a key: in line here, without the call and
            // the saving of registers the other operations need.
            if ((op & 0xC0) == 0x40) {
                indexed_bit(op, address);
            } else {
                cpu_execute_indexed_cb(op, address);
            }
            break;
        }
        case 0xE1: index.w = pop(); break;
        case 0xE3: index.w = exchange_stack_top(index.w); break;  // EX (SP),XY
        case 0xE5:
            internal_ir(1);
            push(index.w);
            break;
        case 0xE9: regs.pc = index.w; break;
        case 0xF9:
            internal_ir(2);
            regs.sp = index.w;
            break;
    }
}
