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
// These are the only places where time passes inside an instruction, and
// where the machine's contention (cpu_contention) adds its wait states:
// before a memory cycle whose address is in a contended bank, and before
// each T-state of an internal cycle whose address is (on the 48K and 128K,
// whose ULA looks at the address lines alone). A bank that is not contended
// costs one test of its flag. A hook sees the T-state at which its cycle
// begins after those waits.
#pragma once

#include <cstdint>

#include "z80/z80.h"

namespace cpu {

inline constexpr z80_register_file &regs = z80_registers;

// --- Memory: where a byte is read or stored (no time passes) -----------------

inline uint8_t memory_read(uint16_t address) {
    return machine_read_byte(address);
}
inline void memory_write(uint16_t address, uint8_t value) {
    machine_write_byte(address, value);
}

// --- Contention ----------------------------------------------------------------

// The wait states for a cycle that would begin now.
inline unsigned contention_delay() {
    return cpu_tstates < cpu_contention.length ? cpu_contention.delay[cpu_tstates] : 0;
}
// Before a memory cycle (fetch, read, write) at an address.
inline void contend_memory(uint16_t address) {
    if (cpu_contention.memory[address >> 14]) [[unlikely]]
        cpu_tstates += contention_delay();
}
// An internal cycle of n T-states with an address on the bus: contended
// T-state by T-state where the machine says so.
inline void contend_internal(uint16_t address, unsigned tstates) {
    if (cpu_contention.internal[address >> 14]) [[unlikely]] {
        for (unsigned t = 0; t < tstates; t++) cpu_tstates += contention_delay() + 1;
        return;
    }
    cpu_tstates += tstates;
}
// A port cycle on the ULA's I/O rule. By the high byte (contended when the
// port address falls in 0x4000-0x7FFF and the page shown there is
// contended) and A0 (clear: the ULA itself answers), the cycle's 4 T-states
// run as
//   not contended, A0 0:  N:1 C:3        contended, A0 0:  C:1 C:3
//   not contended, A0 1:  N:4            contended, A0 1:  C:1 C:1 C:1 C:1
// where C:n waits for the ULA first and N:n does not. The access is made
// after the first wait, where the cycle begins.
inline bool port_high_contended(uint16_t port) {
    return (port & 0xC000) == 0x4000 && cpu_contention.memory[1];
}
inline void contend_port_start(uint16_t port) {
    if (port_high_contended(port)) cpu_tstates += contention_delay();
}
inline void contend_port_rest(uint16_t port) {
    cpu_tstates += 1;
    if (port & 0x0001) {
        if (!port_high_contended(port)) {
            cpu_tstates += 3;
            return;
        }
        for (int t = 0; t < 3; t++) cpu_tstates += contention_delay() + 1;
        return;
    }
    cpu_tstates += contention_delay() + 3;
}

// --- Machine cycles ----------------------------------------------------------

inline uint8_t fetch_opcode() {
    contend_memory(regs.pc);
    uint8_t opcode = memory_read(regs.pc);
    regs.pc++;
    regs.r++;
    cpu_tstates += 4;
    return opcode;
}
// The M1 cycle of a byte the processor has already looked at (the byte after
// a DD or FD prefix, which decides whether the prefix takes effect): the
// same cycle as fetch_opcode without reading the byte once more.
inline void fetch_opcode_seen() {
    contend_memory(regs.pc);
    regs.pc++;
    regs.r++;
    cpu_tstates += 4;
}
inline uint8_t read(uint16_t address) {
    contend_memory(address);
    uint8_t value = memory_read(address);
    cpu_tstates += 3;
    return value;
}
inline void write(uint16_t address, uint8_t value) {
    contend_memory(address);
    memory_write(address, value);
    cpu_tstates += 3;
}
inline uint8_t port_in(uint16_t port) {
    if (!cpu_contention.io) {
        uint8_t value = machine_read_port(port);
        cpu_tstates += 4;
        return value;
    }
    contend_port_start(port);
    uint8_t value = machine_read_port(port);
    contend_port_rest(port);
    return value;
}
inline void port_out(uint16_t port, uint8_t value) {
    if (!cpu_contention.io) {
        machine_write_port(port, value);
        cpu_tstates += 4;
        return;
    }
    contend_port_start(port);
    machine_write_port(port, value);
    contend_port_rest(port);
}
inline void internal(uint16_t address, unsigned tstates) {
    contend_internal(address, tstates);
}

// The address the refresh cycle leaves on the bus after an opcode fetch: I in
// the high byte, R in the low one.
inline uint16_t ir_address() {
    return static_cast<uint16_t>(regs.i << 8 | (regs.r & 0x7F) | (regs.r_top_bit & 0x80));
}
// Internal cycles right after an opcode fetch (INC rr, ADD HL,rr, PUSH, ...).
inline void internal_ir(unsigned tstates) {
    internal(ir_address(), tstates);
}

// --- Built on the cycles -----------------------------------------------------

// An operand byte at PC; operand bytes never advance R.
inline uint8_t fetch_byte() {
    return read(regs.pc++);
}
// A 16-bit operand: low byte first.
inline uint16_t fetch_word() {
    uint8_t low = read(regs.pc++);
    uint8_t high = read(regs.pc++);
    return static_cast<uint16_t>(low | high << 8);
}
// A signed displacement added to a base address, wrapping at 0xFFFF.
inline uint16_t displaced(uint16_t base, uint8_t d) {
    return static_cast<uint16_t>(base + static_cast<int8_t>(d));
}
inline uint16_t read_word(uint16_t address) {
    uint8_t low = read(address);
    uint8_t high = read(static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | high << 8);
}
inline void write_word(uint16_t address, uint16_t value) {
    write(address, static_cast<uint8_t>(value));
    write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
// Push: high byte first, at SP - 1; then the low byte at SP - 2. Callers put
// the internal cycle that comes before it (PUSH, CALL, RST) themselves.
inline void push(uint16_t value) {
    write(--regs.sp, static_cast<uint8_t>(value >> 8));
    write(--regs.sp, static_cast<uint8_t>(value));
}
inline uint16_t pop() {
    uint8_t low = read(regs.sp++);
    uint8_t high = read(regs.sp++);
    return static_cast<uint16_t>(low | high << 8);
}

}  // namespace cpu
