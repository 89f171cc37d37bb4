// The Z80 processor: the register file, the T-state counter, the flag
// tables, reset, the maskable interrupt and the instruction loop.
//
// Use: cpu_init() once at start-up, cpu_reset() whenever the machine is
// reset, cpu_run() from the main loop (it runs whole instructions while
// cpu_tstates is below next_event_tstates) and cpu_interrupt() once per frame
// from the frame event. The processor reads and writes memory through the
// bank tables in cpu_memory, which the machine fills, and reaches the ports
// (and any bank without a table entry) through the four bus hooks below.
//
// The processor sits at the base of the core and calls nothing above it:
// the tape traps and the abort report go through core_hooks
// (z80/core_hooks.h), and it runs to next_event_tstates, which the event
// scheduler (machine/) writes.
#pragma once

#include <bit>
#include <cstdint>

#include "z80/core_hooks.h"

static_assert(std::endian::native == std::endian::little,
              "the register pair views assume a little-endian host");

// ---------------------------------------------------------------------------
// Register file

// A register pair: one 16-bit value that reads and writes as its two halves.
union z80_pair {
    uint16_t w;
    struct {
        uint8_t l;  // low byte: F, C, E, L, IXl, IYl
        uint8_t h;  // high byte: A, B, D, H, IXh, IYh
    };
};

struct z80_register_file {
    z80_pair af;  // A high, F low
    z80_pair bc;
    z80_pair de;
    z80_pair hl;
    z80_pair af_alt;  // AF'
    z80_pair bc_alt;  // BC'
    z80_pair de_alt;  // DE'
    z80_pair hl_alt;  // HL'
    z80_pair ix;
    z80_pair iy;
    uint8_t i;          // interrupt vector base
    uint8_t r;          // refresh counter; all eight bits count
    uint8_t r_top_bit;  // bit 7 of R as LD A,R sees it (set by LD R,A)
    uint16_t sp;
    uint16_t pc;
    uint8_t iff1;    // 0 or 1
    uint8_t iff2;    // 0 or 1
    uint8_t im;      // interrupt mode 0, 1 or 2
    int32_t halted;  // nonzero while stopped by HALT
};

extern z80_register_file z80_registers;

// T-states since the start of the current frame. The processor only adds;
// the frame event subtracts the frame length. It moves on machine cycle by
// machine cycle: a bus hook sees the T-state at which its cycle begins (an
// opcode fetch takes 4 T-states, a memory read or write 3, a port access 4,
// and the cycles between them that only take time sit where the chip has
// them), and between instructions it stands at the end of the last one.
extern uint32_t cpu_tstates;

// ---------------------------------------------------------------------------
// Flag bits of F
constexpr uint8_t flag_s = 0x80;   // sign
constexpr uint8_t flag_z = 0x40;   // zero
constexpr uint8_t flag_5 = 0x20;   // undocumented bit 5
constexpr uint8_t flag_h = 0x10;   // half carry
constexpr uint8_t flag_3 = 0x08;   // undocumented bit 3
constexpr uint8_t flag_pv = 0x04;  // parity / overflow
constexpr uint8_t flag_n = 0x02;   // subtract
constexpr uint8_t flag_c = 0x01;   // carry

// ---------------------------------------------------------------------------
// The bus as the processor sees it. Operation pointers, defined here (they
// start as a bus with nothing on it: reads give 0xFF, writes are ignored) and
// installed by the machine model. Only the low 16 bits of an address count.
using memory_read_hook = uint8_t (*)(uint16_t address);
using memory_write_hook = void (*)(uint16_t address, uint8_t value);
using port_read_hook = uint8_t (*)(uint16_t port);
using port_write_hook = void (*)(uint16_t port, uint8_t value);

extern memory_read_hook machine_read_byte;
extern memory_write_hook machine_write_byte;
extern port_read_hook machine_read_port;
extern port_write_hook machine_write_port;

// Memory as the processor reaches it on its fast path: the 64 KB address
// space as four banks of 16 KB (the bank is address bits 15-14, the offset
// bits 13-0), each read and written through a pointer without a call. The
// machine fills the tables and refreshes them whenever its paging changes.
// A bank whose pointer is null goes through machine_read_byte or
// machine_write_byte instead (all four are null until a machine fills them,
// which is how a test puts a recording bus under the processor).
constexpr uint16_t cpu_bank_size = 0x4000;

struct cpu_memory_map {
    const uint8_t *read[4];  // the bank's 16 KB as read
    uint8_t *write[4];       // where its writes land (a ROM bank: a page that is never read)
    bool screen[4];          // the bank holds the displayed screen page
};
extern cpu_memory_map cpu_memory;

// Called for a write into a bank marked screen, before the byte lands, with
// the offset in the bank and the new value (the old one is still there).
using screen_write_hook = void (*)(uint16_t offset, uint8_t value);
extern screen_write_hook cpu_screen_write;

// ---------------------------------------------------------------------------
// Processor operations

// Builds the flag tables. Once, before any instruction runs.
void cpu_init();
// Zeroes every field of z80_registers; leaves cpu_tstates alone.
void cpu_reset();
// A maskable interrupt request; lost when IFF1 is 0.
void cpu_interrupt();
// Runs whole instructions until cpu_tstates >= next_event_tstates.
void cpu_run();

// The instruction groups behind the prefixes, called by cpu_run with the
// byte after the prefix (fetched: PC and R already advanced past it).
void cpu_execute_cb(uint8_t opcode);
void cpu_execute_ed(uint8_t opcode);
// DD or FD, with PC just past the prefix: fetches and runs the indexed
// instruction, or leaves a byte without an indexed form for the loop.
void cpu_execute_indexed(z80_pair &index);
// DD CB d op / FD CB d op with the finished address (index + d).
void cpu_execute_indexed_cb(uint8_t opcode, uint16_t address);
