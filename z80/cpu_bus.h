// The processor's bus cycles and its working state. Internal to z80/.
//
// An instruction is a string of machine cycles, and each function below is
// one of them: it makes its access at the T-state the cycle begins
// (s.tstates as the function is entered) and then moves s.tstates on by the
// cycle's length. So every memory and port access of an instruction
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
// where the machine's contention adds its wait states: before a memory cycle
// whose address is in a contended bank (cpu_memory.contended), and before
// each T-state of an internal cycle whose address is (cpu_contention, on the
// 48K and 128K, whose ULA looks at the address lines alone). A bank that is
// not contended costs one test of its flag. A hook sees the T-state at which
// its cycle begins after those waits.
#pragma once

#include <cstdint>

#include "z80/z80.h"

// Every step below is a handful of instructions inside the interpreter's
// loop; a call for any of them would cost more than the step itself.
#define cpu_inline [[gnu::always_inline]] inline

namespace cpu {

// --- The working state ----------------------------------------------------------
// The register file and the T-state counter as cpu_run works on them: a
// local copy, so that the compiler keeps them in host registers. In the
// globals (z80_registers, cpu_tstates) any byte the processor stores could
// be one of them, and every register would be read again after each memory
// write. The copy goes back to the globals around every call that can look
// at them: a port handler, a tape trap, a bus hook, the screen hook; cpu_run
// publishes it when it returns.
//
// A and F are two bytes of their own here, not the halves of a pair: the
// compiler keeps a union's halves in memory, and these two take part in
// nearly every instruction. The pair's word is put together only where an
// instruction moves AF whole (PUSH, POP, EX AF,AF') and where the state
// goes out and comes back.
struct byte_pair {
    uint8_t l;  // F
    uint8_t h;  // A
    uint16_t word() const { return static_cast<uint16_t>(h << 8 | l); }
    void set(uint16_t w) {
        l = static_cast<uint8_t>(w);
        h = static_cast<uint8_t>(w >> 8);
    }
};
struct state : z80_register_file {
    byte_pair af;  // hides the register file's af, which the loop never reads
    uint32_t tstates;
};

// The whole state, for the calls that may read or change the registers
// (port handlers, traps, the abort report).
cpu_inline void publish(const state &s) {
    z80_registers = s;
    z80_registers.af.w = s.af.word();
    cpu_tstates = s.tstates;
}
cpu_inline void take_back(state &s) {
    static_cast<z80_register_file &>(s) = z80_registers;
    s.af.set(z80_registers.af.w);
    s.tstates = cpu_tstates;
}

// A refresh cycle whose T3 is at T-state t, with I pointing where the ULA
// fetches: IR as the bus shows it (R's own seven bits and its kept bit 7,
// before the count), out of line.
void refresh_report(uint32_t t, uint16_t address);
cpu_inline void refresh_collides(const state &s, uint32_t t) {
    refresh_report(t, static_cast<uint16_t>(s.i << 8 | (s.r & 0x7F) | (s.r_top_bit & 0x80)));
}

// The bank an address falls in: its top two bits. Worked out on the full
// register so that the compiler needs no mask after a 16-bit shift.
cpu_inline unsigned bank_of(uint16_t address) {
    return static_cast<uint32_t>(address) >> 14;
}

// The byte for a whole address in a fast-path page (cpu_memory.fast_read and
// fast_write are moved back by their bank's start), in integers.
template <class byte>
cpu_inline byte *at(byte *fast, uint16_t address) {
    return reinterpret_cast<byte *>(reinterpret_cast<uintptr_t>(fast) + address);
}

// --- Memory: the access at the start of a memory cycle -----------------------
// A bank on the fast path is a plain load or store. Anything else (a
// contended bank, whose cycle first waits for the ULA; the screen's bank,
// whose writes are reported; a bank without a table entry, reached through
// the hooks) goes out of line to cpu_bus.cpp, so that an uncontended access
// costs no more than one test of its pointer. The out-of-line side works on
// cpu_tstates, which the bus hooks read: the time goes there and back.

uint8_t memory_read_slow(uint16_t address);
void memory_write_slow(uint16_t address, uint8_t value);
// The byte at an address without a memory cycle (no wait): the processor
// looking again at the byte after a prefix.
cpu_inline uint8_t memory_peek(state &s, uint16_t address) {
    const uint8_t *page = cpu_memory.read[bank_of(address)];
    if (page != nullptr) [[likely]]
        return page[address & (cpu_bank_size - 1)];
    cpu_tstates = s.tstates;
    return machine_read_byte(address);
}

// The wait states for a cycle that would begin at T-state t (contended
// banks only).
cpu_inline unsigned contention_delay(uint32_t t) {
    return t < cpu_contention.length ? cpu_contention.delay[t] : 0;
}

// A contended bank with a page (the 48K's 0x4000-0x7FFF, where BASIC and its
// variables live) waits and reads in line: a call would cost more than the
// wait itself.
cpu_inline uint8_t memory_read(state &s, uint16_t address) {
    unsigned bank = bank_of(address);
    if (const uint8_t *fast = cpu_memory.fast_read[bank]) [[likely]]
        return *at(fast, address);
    const uint8_t *page = cpu_memory.read[bank];
    if (page != nullptr && cpu_memory.contended[bank]) [[likely]] {
        s.tstates += contention_delay(s.tstates);
        return page[address & (cpu_bank_size - 1)];
    }
    cpu_tstates = s.tstates;
    uint8_t value = memory_read_slow(address);
    s.tstates = cpu_tstates;
    return value;
}
// A write into a contended page waits and lands in line too; only a write
// into the screen's bytes, which the video hears of, and a bank without a
// page go out of line.
cpu_inline void memory_write(state &s, uint16_t address, uint8_t value) {
    unsigned bank = bank_of(address);
    if (uint8_t *fast = cpu_memory.fast_write[bank]) [[likely]] {
        *at(fast, address) = value;
        return;
    }
    uint8_t *page = cpu_memory.write[bank];
    uint16_t offset = address & (cpu_bank_size - 1);
    if (page != nullptr && (!cpu_memory.screen[bank] || offset >= cpu_screen_bytes)) [[likely]] {
        if (cpu_memory.contended[bank]) s.tstates += contention_delay(s.tstates);
        page[offset] = value;
        return;
    }
    cpu_tstates = s.tstates;
    memory_write_slow(address, value);
    s.tstates = cpu_tstates;
}

// --- Contention ----------------------------------------------------------------
// The tests of the flags are inline; the waiting itself, which only contended
// cycles reach, is in cpu_bus.cpp.

// An internal cycle of n T-states beginning at t, each T-state waited for:
// the T-state after it.
uint32_t contended_internal(uint32_t t, unsigned tstates);
// A port cycle on the ULA's I/O rule (see cpu_bus.cpp), on cpu_tstates.
uint8_t contended_port_in(uint16_t port);
void contended_port_out(uint16_t port, uint8_t value);

// Before a memory cycle that makes no access (the M1 of a byte already seen).
cpu_inline void contend_memory(state &s, uint16_t address) {
    if (cpu_memory.contended[bank_of(address)]) [[unlikely]]
        s.tstates += contention_delay(s.tstates);
}

// --- Machine cycles ----------------------------------------------------------

// Opcode fetches have a fast path of their own (cpu_memory.fast_fetch),
// which is empty while refresh cycles are reported: so only a fetch that
// waits or goes through a hook looks at whether its refresh is reported.
// The opcode comes back widened, as the switches on it take it.
cpu_inline unsigned fetch_opcode(state &s) {
    unsigned opcode;
    if (const uint8_t *fast = cpu_memory.fast_fetch[bank_of(s.pc)]) [[likely]] {
        opcode = *at(fast, s.pc);
    } else {
        opcode = memory_read(s, s.pc);
        if (cpu_contention.ir) [[unlikely]]
            refresh_collides(s, s.tstates + 2);
    }
    s.pc++;
    s.r++;
    s.tstates += 4;
    return opcode;
}
// The M1 cycle of a byte the processor has already looked at (the byte after
// a DD or FD prefix, which decides whether the prefix takes effect): the
// same cycle as fetch_opcode without reading the byte once more.
cpu_inline void fetch_opcode_seen(state &s) {
    contend_memory(s, s.pc);
    if (cpu_contention.ir) [[unlikely]]
        refresh_collides(s, s.tstates + 2);
    s.pc++;
    s.r++;
    s.tstates += 4;
}
cpu_inline uint8_t read(state &s, uint16_t address) {
    uint8_t value = memory_read(s, address);
    s.tstates += 3;
    return value;
}
cpu_inline void write(state &s, uint16_t address, uint8_t value) {
    memory_write(s, address, value);
    s.tstates += 3;
}
// A port handler may look at any register and change any (a trap, a
// paging change that moves contention), so the whole state goes out and
// comes back.
cpu_inline uint8_t port_in(state &s, uint16_t port) {
    publish(s);
    uint8_t value;
    if (cpu_contention.io) [[unlikely]] {
        value = contended_port_in(port);
    } else {
        value = machine_read_port(port);
        cpu_tstates += 4;
    }
    take_back(s);
    return value;
}
cpu_inline void port_out(state &s, uint16_t port, uint8_t value) {
    publish(s);
    if (cpu_contention.io) [[unlikely]] {
        contended_port_out(port, value);
    } else {
        machine_write_port(port, value);
        cpu_tstates += 4;
    }
    take_back(s);
}
// An internal cycle of n T-states with an address on the bus.
// The single T-state of INC (HL) and the CB operations on (HL), whose
// address is so often in contended memory, waits in line.
cpu_inline void internal(state &s, uint16_t address, unsigned tstates) {
    if (cpu_contention.internal[bank_of(address)]) [[unlikely]] {
        if (tstates == 1) {
            s.tstates += contention_delay(s.tstates) + 1;
            return;
        }
        s.tstates = contended_internal(s.tstates, tstates);
        return;
    }
    s.tstates += tstates;
}

// Internal cycles right after an opcode fetch (INC rr, ADD HL,rr, PUSH, ...),
// with the refresh address IR on the bus: only I decides its bank, whose
// flag is kept ready.
cpu_inline void internal_ir(state &s, unsigned tstates) {
    if (cpu_contention.ir) [[unlikely]] {
        s.tstates = contended_internal(s.tstates, tstates);
        return;
    }
    s.tstates += tstates;
}

// --- The interrupt logic's marks ---------------------------------------------

// EI, a prefix that the next opcode overrides, LD A,I and LD A,R leave
// their after_* bits for the boundary where they end.
cpu_inline void leave_for_interrupt(state &s, uint8_t bits) {
    s.after = bits;
    s.after_at = s.tstates;
}
// The bits the last instruction left, at the boundary where it ended.
cpu_inline uint8_t left_for_interrupt(const state &s) {
    return s.after_at == s.tstates ? s.after : 0;
}

// --- Built on the cycles -----------------------------------------------------

// An operand byte at PC; operand bytes never advance R.
cpu_inline uint8_t fetch_byte(state &s) {
    return read(s, s.pc++);
}
// A 16-bit operand: low byte first.
cpu_inline uint16_t fetch_word(state &s) {
    uint8_t low = read(s, s.pc++);
    uint8_t high = read(s, s.pc++);
    return static_cast<uint16_t>(low | high << 8);
}
// A signed displacement added to a base address, wrapping at 0xFFFF.
cpu_inline uint16_t displaced(uint16_t base, uint8_t d) {
    return static_cast<uint16_t>(base + static_cast<int8_t>(d));
}
cpu_inline uint16_t read_word(state &s, uint16_t address) {
    uint8_t low = read(s, address);
    uint8_t high = read(s, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | high << 8);
}
cpu_inline void write_word(state &s, uint16_t address, uint16_t value) {
    write(s, address, static_cast<uint8_t>(value));
    write(s, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
// Push: high byte first, at SP - 1; then the low byte at SP - 2. Callers put
// the internal cycle that comes before it (PUSH, CALL, RST) themselves.
cpu_inline void push(state &s, uint16_t value) {
    write(s, --s.sp, static_cast<uint8_t>(value >> 8));
    write(s, --s.sp, static_cast<uint8_t>(value));
}
cpu_inline uint16_t pop(state &s) {
    uint8_t low = read(s, s.sp++);
    uint8_t high = read(s, s.sp++);
    return static_cast<uint16_t>(low | high << 8);
}

}  // namespace cpu
