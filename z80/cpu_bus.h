// The processor's bus cycles. Internal to z80/.
//
// An instruction is a string of machine cycles, and each function below is
// one of them: it makes its access at the T-state the cycle begins
// (cpu_tstates as the function is entered) and then moves cpu_tstates on by
// the cycle's length. So every memory and port access of an instruction
// happens at its own T-state, and an instruction's total is the sum of its
// cycles:
//
//   fetch_opcode   M1, the opcode fetch      4 T   R counts it
//   read           memory read               3 T
//   write          memory write              3 T
//   port_in        I/O read                  4 T
//   port_out       I/O write                 4 T
//   internal       cycles that only take time, n T, with an address still
//                  on the bus (the one the hardware leaves there: IR after
//                  an opcode fetch, HL while INC (HL) works, and so on)
//
// These are the only places where time passes inside an instruction: a
// machine that slows the processor down (the ULA holding the clock while it
// reads the screen) adds its wait states here, before the access, from the
// address on the bus. The internal cycles take that address for the same
// reason.
#pragma once

#include <cstdint>

#include "z80/z80.h"

// Every step below is a handful of instructions inside the interpreter's
// loop; a call for any of them would cost more than the step itself.
#define cpu_inline [[gnu::always_inline]] inline

namespace cpu {

inline constexpr z80_register_file &regs = z80_registers;

// --- Memory: where a byte is read or stored (no time passes) -----------------

// A write that is more than a store: into the displayed screen, or into a
// bank without a table entry.
void memory_write_slow(uint16_t address, uint8_t value);

cpu_inline uint8_t memory_read(uint16_t address) {
    const uint8_t *bank = cpu_memory.read[address >> 14];
    if (bank != nullptr) [[likely]]
        return bank[address & (cpu_bank_size - 1)];
    return machine_read_byte(address);
}
cpu_inline void memory_write(uint16_t address, uint8_t value) {
    unsigned bank = address >> 14;
    uint8_t *page = cpu_memory.write[bank];
    if (page != nullptr && !cpu_memory.screen[bank]) [[likely]] {
        page[address & (cpu_bank_size - 1)] = value;
        return;
    }
    memory_write_slow(address, value);
}

// --- Machine cycles ----------------------------------------------------------

cpu_inline uint8_t fetch_opcode() {
    uint8_t opcode = memory_read(regs.pc);
    regs.pc++;
    regs.r++;
    cpu_tstates += 4;
    return opcode;
}
// The M1 cycle of a byte the processor has already looked at (the byte after
// a DD or FD prefix, which decides whether the prefix takes effect): the
// same cycle as fetch_opcode without reading the byte once more.
cpu_inline void fetch_opcode_seen() {
    regs.pc++;
    regs.r++;
    cpu_tstates += 4;
}
cpu_inline uint8_t read(uint16_t address) {
    uint8_t value = memory_read(address);
    cpu_tstates += 3;
    return value;
}
cpu_inline void write(uint16_t address, uint8_t value) {
    memory_write(address, value);
    cpu_tstates += 3;
}
cpu_inline uint8_t port_in(uint16_t port) {
    uint8_t value = machine_read_port(port);
    cpu_tstates += 4;
    return value;
}
cpu_inline void port_out(uint16_t port, uint8_t value) {
    machine_write_port(port, value);
    cpu_tstates += 4;
}
cpu_inline void internal(uint16_t address, unsigned tstates) {
    static_cast<void>(address);
    cpu_tstates += tstates;
}

// The address the refresh cycle leaves on the bus after an opcode fetch: I in
// the high byte, R in the low one.
cpu_inline uint16_t ir_address() {
    return static_cast<uint16_t>(regs.i << 8 | (regs.r & 0x7F) | (regs.r_top_bit & 0x80));
}
// Internal cycles right after an opcode fetch (INC rr, ADD HL,rr, PUSH, ...).
cpu_inline void internal_ir(unsigned tstates) {
    internal(ir_address(), tstates);
}

// --- Built on the cycles -----------------------------------------------------

// An operand byte at PC; operand bytes never advance R.
cpu_inline uint8_t fetch_byte() {
    return read(regs.pc++);
}
// A 16-bit operand: low byte first.
cpu_inline uint16_t fetch_word() {
    uint8_t low = read(regs.pc++);
    uint8_t high = read(regs.pc++);
    return static_cast<uint16_t>(low | high << 8);
}
// A signed displacement added to a base address, wrapping at 0xFFFF.
cpu_inline uint16_t displaced(uint16_t base, uint8_t d) {
    return static_cast<uint16_t>(base + static_cast<int8_t>(d));
}
cpu_inline uint16_t read_word(uint16_t address) {
    uint8_t low = read(address);
    uint8_t high = read(static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | high << 8);
}
cpu_inline void write_word(uint16_t address, uint16_t value) {
    write(address, static_cast<uint8_t>(value));
    write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
// Push: high byte first, at SP - 1; then the low byte at SP - 2. Callers put
// the internal cycle that comes before it (PUSH, CALL, RST) themselves.
cpu_inline void push(uint16_t value) {
    write(--regs.sp, static_cast<uint8_t>(value >> 8));
    write(--regs.sp, static_cast<uint8_t>(value));
}
cpu_inline uint16_t pop() {
    uint8_t low = read(regs.sp++);
    uint8_t high = read(regs.sp++);
    return static_cast<uint16_t>(low | high << 8);
}

}  // namespace cpu
