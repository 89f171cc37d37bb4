// The Z80 processor: the register file, the T-state counter, the flag
// tables, reset, the maskable interrupt and the instruction loop.
//
// Use: cpu_init() once at start-up, cpu_reset() whenever the machine is
// reset, cpu_run() from the main loop (it runs whole instructions while
// cpu_tstates is below next_event_tstates) and cpu_interrupt_line() once per
// frame from the frame event, which holds INT for the ULA's pulse. The
// processor reads and writes memory through the bank tables in cpu_memory,
// which the machine fills, and reaches the ports (and any bank without a
// table entry) through the four bus hooks below.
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
    // The internal WZ register ("MEMPTR"): the chip keeps addresses it works
    // out here (jump targets, (nn) + 1, (IX+d), ...), and BIT n,(HL) shows
    // its high byte in bits 5 and 3 of F.
    uint16_t memptr;
    // Q: the chip's latch of F as the last instruction left it when that
    // instruction changed F, else 0; SCF and CCF on a Zilog NMOS Z80 take
    // bits 5 and 3 from (Q xor F) or A. Kept as the address at which the
    // last instruction that changed F ended (PC as it set F): Q is F when
    // that is where the current instruction sits, else 0.
    uint16_t q_pc;
    // What an instruction leaves for the interrupt logic at the boundary
    // after it (after_* bits below), and the T-state of that boundary: the
    // bits count only while cpu_tstates still stands there, so that no other
    // instruction has to clear them.
    uint8_t after;
    uint32_t after_at;
};

// Bits of z80_register_file::after.
// EI, or a DD/FD prefix that the next opcode overrides: the chip does not
// accept an interrupt before the following instruction.
constexpr uint8_t after_no_interrupt = 0x01;
// LD A,I or LD A,R: an interrupt accepted right after them leaves P/V
// reading 0 (the copy of IFF2 is made as the interrupt clears it).
constexpr uint8_t after_ld_a_ir = 0x02;

// The registers as the rest of the machine sees them: whole between runs of
// cpu_run, and current inside it wherever the processor calls out to a port
// handler or a tape trap (cpu_run works on a copy of its own and writes it
// back for those calls; a memory hook sees cpu_tstates only).
extern core_local z80_register_file z80_registers;

// T-states since the start of the current frame. The processor only adds;
// the frame event subtracts the frame length. It moves on machine cycle by
// machine cycle: a bus hook sees the T-state at which its cycle begins (an
// opcode fetch takes 4 T-states, a memory read or write 3, a port access 4,
// and the cycles between them that only take time sit where the chip has
// them), and between instructions it stands at the end of the last one.
extern core_local uint32_t cpu_tstates;

// The maskable interrupt line (INT): held while cpu_tstates is below this
// T-state of the frame. The frame event raises it for the ULA's pulse length
// (cpu_interrupt_line); the loop accepts it at the first instruction
// boundary inside the pulse where IFF1 is set. cpu_reset drops it.
extern core_local uint32_t cpu_interrupt_until;

// What LD R,A has taken off R since start-up (mod 256): R + cpu_r_jumps
// counts every opcode fetch, which an input recording's frames are measured
// in. Only LD R,A writes it, so the count costs the instruction loop nothing.
extern core_local uint8_t cpu_r_jumps;

// The ROM instructions the tape traps replace (core_hooks.tape_load_trap and
// tape_save_trap): the address of RET NZ in LD-BYTES and of EX AF,AF' in
// SA-BYTES, from the selected model's ROM table (machine/), handed down by
// machine_select. cpu_no_trap_site, the start value, matches no address.
constexpr uint32_t cpu_no_trap_site = 0x10000;
struct cpu_trap_sites_record {
    uint32_t load;
    uint32_t save;
};
extern core_local cpu_trap_sites_record cpu_trap_sites;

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

extern core_local memory_read_hook machine_read_byte;
extern core_local memory_write_hook machine_write_byte;
extern core_local port_read_hook machine_read_port;
extern core_local port_write_hook machine_write_port;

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
    // Memory cycles (fetches, reads, writes) addressing the bank wait for
    // the ULA by cpu_contention's delays.
    bool contended[4];
    // The processor's own fast path, derived from the fields above by
    // cpu_memory_refresh: where an access is a plain load or store, the
    // bank's page moved back by the bank's start address (bank * 0x4000), so
    // that the whole 16-bit address indexes it without a mask (not a pointer
    // to read through as it stands); null where an access needs more (a
    // contended bank, the screen's bank for writes, a bank without a table
    // entry). Null is always correct, only slower.
    const uint8_t *fast_read[4];
    uint8_t *fast_write[4];
    // fast_read for opcode fetches, and null in every bank while
    // cpu_contention.ir is set: the fetches then take the path that reports
    // their refresh cycles (cpu_refresh), at no cost to the others.
    const uint8_t *fast_fetch[4];
};
extern core_local cpu_memory_map cpu_memory;
// Derives the fast path from the bank tables; whoever fills them calls it
// after (an empty fast path is always correct, only slower).
void cpu_memory_refresh();

// Called for a write into a bank marked screen, before the byte lands, with
// the offset in the bank and the new value (the old one is still there).
// The processor calls it for the offsets below cpu_screen_bytes only: the
// bitmap and the attributes, all the ULA shows of the page.
using screen_write_hook = void (*)(uint16_t offset, uint8_t value);
constexpr uint16_t cpu_screen_bytes = 0x1B00;
extern core_local screen_write_hook cpu_screen_write;

// The refresh cycle of an M1 (T3 and T4 of an opcode fetch, of each NOP
// while halted, of the interrupt's acknowledge) puts IR on the address bus,
// with I in the high byte and R, before it counts, in the low. Where I points
// into memory the ULA shares with the processor, a ULA fetch at either of the
// two T-states takes its row from that address (the "snow" of the 48K, 128K
// and +2): the processor reports each such refresh here, with the T-state of
// its T3, but only while cpu_contention.ir is set; the machine installs the
// video's handler. The default does nothing.
using refresh_hook = void (*)(uint32_t tstates, uint16_t address);
extern core_local refresh_hook cpu_refresh;

// ---------------------------------------------------------------------------
// Contention: the ULA holds the processor's clock while it fetches the
// screen, so a machine cycle that addresses contended memory (or a port the
// ULA decodes) can start late. The selected machine installs its data here;
// with everything zero (the start state) nothing is ever delayed.
// The banks whose memory cycles wait are marked in cpu_memory.contended.
struct cpu_contention_state {
    // Nonzero: the internal cycles that leave an address in this bank on the
    // bus wait too (the 48K and 128K ULA looks at the address lines alone;
    // the +3's gate array only at memory requests).
    uint8_t internal[4];
    // internal[] for the bank that I points into, for the internal cycles
    // with IR on the bus: set again by cpu_run on entry, by LD I,A and
    // whenever internal[] changes (cpu_contention_ir_refresh, which also
    // empties or refills cpu_memory.fast_fetch by it).
    uint8_t ir;
    // Nonzero: port cycles are contended by the ULA's I/O rule (high byte
    // in 0x4000-0x7FFF and a contended page there; low bit clear).
    uint8_t io;
    // Wait states for a cycle that would begin at T-state t of the frame:
    // delay[t] for t below length, none beyond.
    const uint8_t *delay;
    uint32_t length;
};
extern core_local cpu_contention_state cpu_contention;
void cpu_contention_ir_refresh();
// The same for a given I (LD I,A inside the loop).
void cpu_contention_ir_set(uint8_t i);

// The T-state at which a port read cycle begun at `start` (cpu_tstates as
// the port hook sees it, after any wait before the cycle) samples the data
// bus: its last T-state, past the waits the ULA puts inside the cycle. A
// device that does not answer leaves the bus to whatever drives it then.
uint32_t cpu_port_sample_at(uint16_t port, uint32_t start);

// ---------------------------------------------------------------------------
// Processor operations

// Builds the flag tables. Once, before any instruction runs.
void cpu_init();
// Zeroes every field of z80_registers; leaves cpu_tstates alone.
void cpu_reset();
// An interrupt accepted at once, at the current T-state, when IFF1 is set
// (lost otherwise): 13 T-states in IM 0 and IM 1, 19 in IM 2, HALT left first.
void cpu_interrupt();
// Raises INT until T-state `until` of the frame (cpu_interrupt_until); the
// frame event calls it at the frame's start with the ULA's pulse length.
void cpu_interrupt_line(uint32_t until);
// Moves the time base back by `tstates` (the frame event's new frame), with
// the processor's own marks of time.
void cpu_time_back(uint32_t tstates);
// Runs whole instructions until cpu_tstates >= next_event_tstates.
void cpu_run();
// cpu_run that also ends at the first boundary after an instruction where
// marks[PC] is nonzero (the monitor's breakpoints; 65536 entries), and, when
// asked, right after an interrupt is accepted. A bus hook can end it after
// the instruction it is in by setting next_event_tstates to 0. Says why it
// ended; cpu_instruction_pc holds where the last instruction it ran (or the
// interrupt it took) began.
constexpr int cpu_stop_event = 0;
constexpr int cpu_stop_mark = 1;
constexpr int cpu_stop_interrupt = 2;
int cpu_run_to_mark(const uint8_t *marks, bool stop_after_interrupt);
extern core_local uint16_t cpu_instruction_pc;
