// The processor's state, flag tables, reset, interrupt and the instruction
// loop with the unprefixed instructions.
#include <array>
#include <cstdio>
#include <utility>

#include "z80/core_hooks.h"
#include "z80/cpu_cb_ed.h"
#include "z80/cpu_indexed.h"
#include "z80/cpu_ops.h"
#include "z80/z80.h"

z80_register_file z80_registers;
uint32_t cpu_tstates;
uint32_t cpu_interrupt_until;
uint8_t cpu_r_jumps;
cpu_trap_sites_record cpu_trap_sites = {cpu_no_trap_site, cpu_no_trap_site};
cpu_contention_state cpu_contention;

uint8_t flags_szxy[256];
uint8_t flags_parity[256];
uint8_t flags_szxyp[256];
uint8_t flags_inc[256];
uint8_t flags_dec[256];

// A bus with nothing on it until a machine model installs its operations:
// reads see the pulled-up data lines, writes go nowhere.
static uint8_t bus_read_none(uint16_t) {
    return 0xFF;
}
static void bus_write_none(uint16_t, uint8_t) {}

memory_read_hook machine_read_byte = bus_read_none;
memory_write_hook machine_write_byte = bus_write_none;
port_read_hook machine_read_port = bus_read_none;
port_write_hook machine_write_port = bus_write_none;

cpu_memory_map cpu_memory;
static void screen_write_none(uint16_t, uint8_t) {}
screen_write_hook cpu_screen_write = screen_write_none;
static void refresh_none(uint32_t, uint16_t) {}
refresh_hook cpu_refresh = refresh_none;

using namespace cpu;

void cpu_init() {
    for (unsigned i = 0; i < 256; i++) {
        unsigned ones = 0;
        for (unsigned bit = 0; bit < 8; bit++) ones ^= (i >> bit) & 1;
        flags_szxy[i] = static_cast<uint8_t>(i & 0xA8);
        flags_parity[i] = ones == 0 ? flag_pv : 0;
        flags_szxyp[i] = static_cast<uint8_t>(flags_szxy[i] | flags_parity[i]);
    }
    flags_szxy[0] |= flag_z;
    flags_szxyp[0] |= flag_z;
    // INC overflows into 0x80 and carries out of the low digit when it
    // leaves 0; DEC overflows into 0x7F and borrows when it leaves 0xF.
    for (unsigned r = 0; r < 256; r++) {
        flags_inc[r] = static_cast<uint8_t>(flags_szxy[r] | (r == 0x80 ? flag_pv : 0) |
                                            ((r & 0x0F) == 0x00 ? flag_h : 0));
        flags_dec[r] = static_cast<uint8_t>(flags_szxy[r] | (r == 0x7F ? flag_pv : 0) |
                                            ((r & 0x0F) == 0x0F ? flag_h : 0) | flag_n);
    }
}

void cpu_reset() {
    z80_registers = z80_register_file{};
    z80_registers.q_pc = 1;   // Q 0: no instruction has changed F, none ended at PC 1
    cpu_interrupt_until = 0;  // a reset drops whatever holds INT
}

// The interrupt response: HALT is left, both flip-flops cleared, then the
// acknowledge cycle and the push.
static void interrupt_respond(state &s) {
    s.halted = 0;
    s.iff2 = s.iff1 = 0;
    if (s.im > 2) {
        // A mode the processor does not have (only a snapshot can store one):
        // PC is pushed as by any response, and the response ends there
        // without taking time.
        memory_write(s, --s.sp, static_cast<uint8_t>(s.pc >> 8));
        memory_write(s, --s.sp, static_cast<uint8_t>(s.pc));
        std::fprintf(stderr, "%s: Unknown interrupt mode %d\n", program_name, s.im);
        publish(s);
        core_abort_hook(s.im);
        take_back(s);
        return;
    }
    // The acknowledge cycle (an M1 with IORQ in place of MREQ, PC on the
    // bus, two wait states) and the cycle that decrements SP: 7 T-states.
    // Being an M1, it ends with a refresh cycle, so R counts it.
    // In IM 0 the data bus reads 0xFF, which the processor runs as RST 38h,
    // as long as IM 1. Then PC is pushed; when halted, PC already points
    // past the HALT, so the return resumes after it.
    if (cpu_contention.ir) [[unlikely]]
        refresh_collides(s, s.tstates + 4);  // T1, T2 and the two wait states first
    s.r++;
    internal(s, s.pc, 7);
    push(s, s.pc);
    if (s.im == 2) {
        // The vector's low byte comes from I * 256 + 0xFF (the idle bus).
        s.pc = read_word(s, static_cast<uint16_t>(s.i << 8 | 0xFF));
    } else {
        s.pc = 0x0038;
    }
    s.memptr = s.pc;
}

void cpu_interrupt() {
    if (!z80_registers.iff1) return;  // not remembered: the request is lost
    state s;
    take_back(s);
    interrupt_respond(s);
    publish(s);
}

void cpu_interrupt_line(uint32_t until) {
    cpu_interrupt_until = until;
}

void cpu_time_back(uint32_t tstates) {
    cpu_tstates -= tstates;
    z80_registers.after_at -= tstates;
}

// Whether the loop takes the interrupt at this instruction boundary: INT is
// held, IFF1 is set and the last instruction was not EI or a prefix.
cpu_inline bool interrupt_due(state &s) {
    return s.tstates < cpu_interrupt_until && s.iff1 &&
           !(left_for_interrupt(s) & after_no_interrupt);
}

// The interrupt taken at a boundary of the loop.
static void interrupt_accept(state &s) {
    // LD A,I / LD A,R copy IFF2 into P/V late in their last cycle, which is
    // when an interrupt taken right after them clears it.
    if (left_for_interrupt(s) & after_ld_a_ir) s.af.l &= static_cast<uint8_t>(~flag_pv);
    interrupt_respond(s);
    s.q_pc = static_cast<uint16_t>(s.pc ^ 1);  // Q 0 for the routine's first instruction
}

// Whether the opcode just fetched (PC is past it) is the trap site.
cpu_inline bool at_trap_site(const state &s, uint32_t site) {
    return static_cast<uint16_t>(s.pc - 1) == site;
}

// A trap works on the registers and sets PC: the state goes out to it and
// comes back. 0: the trap did the instruction's work.
cpu_inline int run_trap(state &s, int (*trap)()) {
    publish(s);
    int result = trap();
    take_back(s);
    return result;
}

// The condition of JR/JP/CALL/RET cc, from bits 5-3 of the opcode:
// NZ, Z, NC, C, PO, PE, P, M. Bits 5-4 pick the flag, bit 3 whether it must
// be set. Each conditional opcode is a case of its own in the loop's switch,
// so the opcode is a constant here and the test is one of F's bits.
template <unsigned op>
cpu_inline bool condition(const state &s) {
    constexpr uint8_t flag = std::array<uint8_t, 4>{flag_z, flag_c, flag_pv, flag_s}[(op >> 4) & 3];
    return static_cast<bool>(s.af.l & flag) == static_cast<bool>(op & 0x08);
}

// (Q xor F) or A for SCF and CCF, with PC just past their opcode: Q is F
// when the instruction before changed F (it ended where this one starts),
// else 0.
cpu_inline unsigned scf_ccf_bits(state &s) {
    bool changed = s.q_pc == static_cast<uint16_t>(s.pc - 1);
    return (changed ? 0u : s.af.l) | s.af.h;
}

// A relative jump taken: 5 T-states of adding, with the displacement's
// address still on the bus. The target goes through MEMPTR.
cpu_inline void jump_relative(state &s, uint8_t d) {
    internal(s, static_cast<uint16_t>(s.pc - 1), 5);
    s.pc = s.memptr = cpu::displaced(s.pc, d);
}

// DAA, from the state that the last addition or subtraction left in A, H, N
// and C: the correction 0x06 fixes the low digit, 0x60 the high one.
cpu_inline void decimal_adjust(state &s) {
    uint8_t a = s.af.h;
    uint8_t f = s.af.l;
    uint8_t carry = f & flag_c;
    uint8_t correction = 0;
    if ((f & flag_h) || (a & 0x0F) > 9) correction = 0x06;
    // A value above 0x99 needs the high correction whichever way the last
    // operation went, and always carries. The chip does this for 0x9A to
    // 0x9F after a subtraction too (0x9A with N set becomes 0x34), which
    // instruction exercisers check against real hardware.
    if (carry || a > 0x99) correction |= 0x60;
    if (a > 0x99) carry = flag_c;
    if (f & flag_n) {
        alu_sub(s, correction);
    } else {
        alu_add(s, correction);
    }
    set_flags(s, (s.af.l & ~(flag_c | flag_pv)) | flags_parity[s.af.h] | carry);
}

// The HALT state: the processor executes NOPs without fetching, 4 T-states
// a pass, until the event time. Each is an M1 cycle with its refresh, so R
// counts every pass. Nothing else happens meanwhile (only an interrupt, a
// reset or a snapshot load, all outside the loop, end it), so the passes up
// to the event are counted at once, unless the address the passes put on
// the bus (PC, past the HALT) is contended: then each pass waits for the ULA
// like any opcode fetch, which sets the T-state at which the next interrupt
// is taken.
cpu_inline void halt_until_event(state &s) {
    if (s.tstates >= next_event_tstates) return;
    if (cpu_memory.contended[s.pc >> 14] || cpu_contention.ir) [[unlikely]] {
        // Pass by pass: each waits for the ULA where PC is contended, and
        // each refresh may collide with its fetches where I is.
        const bool contended = cpu_memory.contended[s.pc >> 14];
        const bool snow = cpu_contention.ir != 0;
        while (s.tstates < next_event_tstates) {
            if (contended) s.tstates += contention_delay(s.tstates);
            if (snow) refresh_collides(s, s.tstates + 2);
            s.tstates += 4;
            s.r++;
        }
        return;
    }
    uint64_t passes = (uint64_t{next_event_tstates} - s.tstates + 3) / 4;
    uint64_t end = s.tstates + passes * 4;
    s.tstates = end > 0xFFFFFFFF ? next_event_tstates : static_cast<uint32_t>(end);
    s.r = static_cast<uint8_t>(s.r + passes);
}

// One instruction. A HALT that stops the processor runs the time on to the
// next event, which ends the run.
cpu_inline void step(state &s) {
    uint8_t &a = s.af.h;
    uint8_t &f = s.af.l;
    uint8_t &b = s.bc.h;
    uint8_t &c = s.bc.l;
    uint8_t &d = s.de.h;
    uint8_t &e = s.de.l;
    uint8_t &h = s.hl.h;
    uint8_t &l = s.hl.l;
    uint16_t &hl = s.hl.w;

    {
        unsigned op = fetch_opcode(s);

        switch (op) {
            // --- 0x00 - 0x3F ----------------------------------------------------
            case 0x00: break;  // NOP
            case 0x01: s.bc.w = fetch_word(s); break;
            case 0x02:  // LD (BC),A: MEMPTR takes A and the low byte of BC + 1
                write(s, s.bc.w, a);
                s.memptr = static_cast<uint16_t>(a << 8 | ((s.bc.w + 1) & 0xFF));
                break;
            case 0x03:
                internal_ir(s, 2);
                s.bc.w++;
                break;
            case 0x04: b = inc8(s, b); break;
            case 0x05: b = dec8(s, b); break;
            case 0x06: b = fetch_byte(s); break;
            case 0x07:  // RLCA
                a = static_cast<uint8_t>(a << 1 | a >> 7);
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3 | flag_c)));
                break;
            case 0x08:  // EX AF,AF'
                if (at_trap_site(s, cpu_trap_sites.save) &&
                    run_trap(s, core_hooks.tape_save_trap) == 0)
                    break;
                {
                    uint16_t alternate = s.af_alt.w;
                    s.af_alt.w = s.af.word();
                    s.af.set(alternate);
                }
                break;
            case 0x09:
                internal_ir(s, 7);
                hl = add16(s, hl, s.bc.w);
                break;
            case 0x0A:  // LD A,(BC)
                a = read(s, s.bc.w);
                s.memptr = static_cast<uint16_t>(s.bc.w + 1);
                break;
            case 0x0B:
                internal_ir(s, 2);
                s.bc.w--;
                break;
            case 0x0C: c = inc8(s, c); break;
            case 0x0D: c = dec8(s, c); break;
            case 0x0E: c = fetch_byte(s); break;
            case 0x0F: {  // RRCA
                uint8_t carry = a & flag_c;
                a = static_cast<uint8_t>(a >> 1 | a << 7);
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3)) | carry);
                break;
            }

            case 0x10: {  // DJNZ
                internal_ir(s, 1);
                uint8_t offset = fetch_byte(s);
                if (--b != 0) jump_relative(s, offset);
                break;
            }
            case 0x11: s.de.w = fetch_word(s); break;
            case 0x12:
                write(s, s.de.w, a);
                s.memptr = static_cast<uint16_t>(a << 8 | ((s.de.w + 1) & 0xFF));
                break;
            case 0x13:
                internal_ir(s, 2);
                s.de.w++;
                break;
            case 0x14: d = inc8(s, d); break;
            case 0x15: d = dec8(s, d); break;
            case 0x16: d = fetch_byte(s); break;
            case 0x17: {  // RLA
                uint8_t carry = a >> 7;
                a = static_cast<uint8_t>(a << 1 | (f & flag_c));
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3)) | carry);
                break;
            }
            case 0x18: jump_relative(s, fetch_byte(s)); break;  // JR
            case 0x19:
                internal_ir(s, 7);
                hl = add16(s, hl, s.de.w);
                break;
            case 0x1A:
                a = read(s, s.de.w);
                s.memptr = static_cast<uint16_t>(s.de.w + 1);
                break;
            case 0x1B:
                internal_ir(s, 2);
                s.de.w--;
                break;
            case 0x1C: e = inc8(s, e); break;
            case 0x1D: e = dec8(s, e); break;
            case 0x1E: e = fetch_byte(s); break;
            case 0x1F: {  // RRA
                uint8_t carry = a & flag_c;
                a = static_cast<uint8_t>(a >> 1 | (f & flag_c) << 7);
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) | (a & (flag_5 | flag_3)) | carry);
                break;
            }

#define JR_CC(op)                                              \
    case op: {                                                 \
        uint8_t offset = fetch_byte(s);                        \
        if (condition<(op)-0x20>(s)) jump_relative(s, offset); \
        break;                                                 \
    }
                JR_CC(0x20)  // JR NZ / Z / NC / C
                JR_CC(0x28)
                JR_CC(0x30)
                JR_CC(0x38)
#undef JR_CC
            case 0x21: hl = fetch_word(s); break;
            case 0x22: write_word(s, fetch_word_memptr(s), hl); break;
            case 0x23:
                internal_ir(s, 2);
                hl++;
                break;
            case 0x24: h = inc8(s, h); break;
            case 0x25: h = dec8(s, h); break;
            case 0x26: h = fetch_byte(s); break;
            case 0x27: decimal_adjust(s); break;
            case 0x29:
                internal_ir(s, 7);
                hl = add16(s, hl, hl);
                break;
            case 0x2A: hl = read_word(s, fetch_word_memptr(s)); break;
            case 0x2B:
                internal_ir(s, 2);
                hl--;
                break;
            case 0x2C: l = inc8(s, l); break;
            case 0x2D: l = dec8(s, l); break;
            case 0x2E: l = fetch_byte(s); break;
            case 0x2F:  // CPL
                a = static_cast<uint8_t>(~a);
                set_flags(s, (f & (flag_s | flag_z | flag_pv | flag_c)) | (a & (flag_5 | flag_3)) |
                                 flag_h | flag_n);
                break;

            case 0x31: s.sp = fetch_word(s); break;
            case 0x32: {  // LD (nn),A
                uint16_t address = fetch_word(s);
                write(s, address, a);
                s.memptr = static_cast<uint16_t>(a << 8 | ((address + 1) & 0xFF));
                break;
            }
            case 0x33:
                internal_ir(s, 2);
                s.sp++;
                break;
            case 0x34: {  // INC (HL): read, one cycle of working, write back
                uint8_t v = inc8(s, read(s, hl));
                internal(s, hl, 1);
                write(s, hl, v);
                break;
            }
            case 0x35: {
                uint8_t v = dec8(s, read(s, hl));
                internal(s, hl, 1);
                write(s, hl, v);
                break;
            }
            case 0x36: write(s, hl, fetch_byte(s)); break;
            case 0x37:  // SCF: bits 5 and 3 from (Q xor F) or A
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) |
                                 (scf_ccf_bits(s) & (flag_5 | flag_3)) | flag_c);
                break;
            case 0x39:
                internal_ir(s, 7);
                hl = add16(s, hl, s.sp);
                break;
            case 0x3A: a = read(s, fetch_word_memptr(s)); break;
            case 0x3B:
                internal_ir(s, 2);
                s.sp--;
                break;
            case 0x3C: a = inc8(s, a); break;
            case 0x3D: a = dec8(s, a); break;
            case 0x3E: a = fetch_byte(s); break;
            case 0x3F:  // CCF: H takes the old carry; bits 5 and 3 as SCF
                set_flags(s, (f & (flag_s | flag_z | flag_pv)) | ((f & flag_c) ? flag_h : flag_c) |
                                 (scf_ccf_bits(s) & (flag_5 | flag_3)));
                break;

                // --- 0x40 - 0x7F: LD r,r' (rows: destination; columns: source) --
#define LD_ROW(base, dst)                    \
    case base + 0: dst = b; break;           \
    case base + 1: dst = c; break;           \
    case base + 2: dst = d; break;           \
    case base + 3: dst = e; break;           \
    case base + 4: dst = h; break;           \
    case base + 5: dst = l; break;           \
    case base + 6: dst = read(s, hl); break; \
    case base + 7: dst = a; break;
                LD_ROW(0x40, b)
                LD_ROW(0x48, c)
                LD_ROW(0x50, d)
                LD_ROW(0x58, e)
                LD_ROW(0x60, h)
                LD_ROW(0x68, l)
                LD_ROW(0x78, a)
#undef LD_ROW
            case 0x70: write(s, hl, b); break;
            case 0x71: write(s, hl, c); break;
            case 0x72: write(s, hl, d); break;
            case 0x73: write(s, hl, e); break;
            case 0x74: write(s, hl, h); break;
            case 0x75: write(s, hl, l); break;
            case 0x76:  // HALT: PC is already past it
                s.halted = 1;
                if (interrupt_due(s)) break;  // taken at the next boundary
                halt_until_event(s);
                break;
            case 0x77:
                write(s, hl, a);
                break;

                // --- 0x80 - 0xBF: accumulator operations on r ------------------
#define ALU_ROW(base, operation)                     \
    case base + 0: operation(s, b); break;           \
    case base + 1: operation(s, c); break;           \
    case base + 2: operation(s, d); break;           \
    case base + 3: operation(s, e); break;           \
    case base + 4: operation(s, h); break;           \
    case base + 5: operation(s, l); break;           \
    case base + 6: operation(s, read(s, hl)); break; \
    case base + 7: operation(s, a); break;
                ALU_ROW(0x80, alu_add)
                ALU_ROW(0x88, alu_adc)
                ALU_ROW(0x90, alu_sub)
                ALU_ROW(0x98, alu_sbc)
                ALU_ROW(0xA0, alu_and)
                ALU_ROW(0xA8, alu_xor)
                ALU_ROW(0xB0, alu_or)
                ALU_ROW(0xB8, alu_cp)
#undef ALU_ROW

            // --- 0xC0 - 0xFF ----------------------------------------------------
            case 0xC0:  // RET NZ, the instruction the load trap replaces
                internal_ir(s, 1);
                if (at_trap_site(s, cpu_trap_sites.load) &&
                    run_trap(s, core_hooks.tape_load_trap) == 0)
                    break;
                if (!(f & flag_z)) s.pc = s.memptr = pop(s);
                break;
#define RET_CC(op)                                      \
    case op:                                            \
        internal_ir(s, 1);                              \
        if (condition<op>(s)) s.pc = s.memptr = pop(s); \
        break;
                RET_CC(0xC8)  // RET Z / NC / C / PO / PE / P / M
                RET_CC(0xD0)
                RET_CC(0xD8)
                RET_CC(0xE0)
                RET_CC(0xE8)
                RET_CC(0xF0)
                RET_CC(0xF8)
#undef RET_CC
            case 0xC1: s.bc.w = pop(s); break;
            case 0xD1: s.de.w = pop(s); break;
            case 0xE1: hl = pop(s); break;
            case 0xF1:
                s.af.set(pop(s));
                break;
                // JP cc,nn: 10 T-states either way; the target goes through
                // MEMPTR whether or not it is taken.
#define JP_CC(op)                                   \
    case op: {                                      \
        uint16_t target = s.memptr = fetch_word(s); \
        if (condition<op>(s)) s.pc = target;        \
        break;                                      \
    }
                JP_CC(0xC2)
                JP_CC(0xCA)
                JP_CC(0xD2)
                JP_CC(0xDA)
                JP_CC(0xE2)
                JP_CC(0xEA)
                JP_CC(0xF2)
                JP_CC(0xFA)
#undef JP_CC
            case 0xC3: s.pc = s.memptr = fetch_word(s); break;
#define CALL_CC(op)                                          \
    case op: {                                               \
        uint16_t target = s.memptr = fetch_word(s);          \
        if (condition<op>(s)) {                              \
            internal(s, static_cast<uint16_t>(s.pc - 1), 1); \
            push(s, s.pc);                                   \
            s.pc = target;                                   \
        }                                                    \
        break;                                               \
    }
                CALL_CC(0xC4)  // CALL cc,nn
                CALL_CC(0xCC)
                CALL_CC(0xD4)
                CALL_CC(0xDC)
                CALL_CC(0xE4)
                CALL_CC(0xEC)
                CALL_CC(0xF4)
                CALL_CC(0xFC)
#undef CALL_CC
            case 0xC5:
                internal_ir(s, 1);
                push(s, s.bc.w);
                break;
            case 0xD5:
                internal_ir(s, 1);
                push(s, s.de.w);
                break;
            case 0xE5:
                internal_ir(s, 1);
                push(s, hl);
                break;
            case 0xF5:
                internal_ir(s, 1);
                push(s, s.af.word());
                break;
            case 0xC6: alu_add(s, fetch_byte(s)); break;
            case 0xCE: alu_adc(s, fetch_byte(s)); break;
            case 0xD6: alu_sub(s, fetch_byte(s)); break;
            case 0xDE: alu_sbc(s, fetch_byte(s)); break;
            case 0xE6: alu_and(s, fetch_byte(s)); break;
            case 0xEE: alu_xor(s, fetch_byte(s)); break;
            case 0xF6: alu_or(s, fetch_byte(s)); break;
            case 0xFE: alu_cp(s, fetch_byte(s)); break;
            case 0xC7:  // RST n
            case 0xCF:
            case 0xD7:
            case 0xDF:
            case 0xE7:
            case 0xEF:
            case 0xF7:
            case 0xFF:
                internal_ir(s, 1);
                push(s, s.pc);
                s.pc = s.memptr = op & 0x38;
                break;
            case 0xC9: s.pc = s.memptr = pop(s); break;
            case 0xCD: {
                uint16_t target = s.memptr = fetch_word(s);
                internal(s, static_cast<uint16_t>(s.pc - 1), 1);
                push(s, s.pc);
                s.pc = target;
                break;
            }
            case 0xD3: {  // OUT (n),A: A drives the high address lines
                uint8_t port = fetch_byte(s);
                port_out(s, static_cast<uint16_t>(a << 8 | port), a);
                s.memptr = static_cast<uint16_t>(a << 8 | ((port + 1) & 0xFF));
                break;
            }
            case 0xDB: {  // IN A,(n): MEMPTR is the port + 1
                uint16_t port = static_cast<uint16_t>(a << 8 | fetch_byte(s));
                a = port_in(s, port);
                s.memptr = static_cast<uint16_t>(port + 1);
                break;
            }
            case 0xD9:  // EXX
                std::swap(s.bc.w, s.bc_alt.w);
                std::swap(s.de.w, s.de_alt.w);
                std::swap(hl, s.hl_alt.w);
                break;
            case 0xE3:  // EX (SP),HL
                hl = exchange_stack_top(s, hl);
                break;
            case 0xE9: s.pc = hl; break;
            case 0xEB: std::swap(s.de.w, hl); break;
            case 0xF3: s.iff1 = s.iff2 = 0; break;
            case 0xF9:
                internal_ir(s, 2);
                s.sp = hl;
                break;
            case 0xFB:  // EI: takes effect after the next instruction
                s.iff1 = s.iff2 = 1;
                leave_for_interrupt(s, after_no_interrupt);
                break;

            // --- Prefixes: the second byte is an opcode fetch too ---------------
            case 0xCB: execute_cb(s, fetch_opcode(s)); break;
            case 0xED: execute_ed(s, fetch_opcode(s)); break;
            case 0xDD: execute_indexed(s, s.ix); break;
            case 0xFD: execute_indexed(s, s.iy); break;
        }
    }
}

// The boundaries inside the frame's pulse, which are few, each looked at for
// the interrupt: a loop of its own, so that the loop past the pulse looks at
// nothing but the next event's time.
[[gnu::noinline]] static void run_in_pulse() {
    state s;
    take_back(s);
    while (s.tstates < cpu_interrupt_until && s.tstates < next_event_tstates) {
        if (interrupt_due(s)) {
            interrupt_accept(s);
            continue;
        }
        step(s);
    }
    publish(s);
}

void cpu_run() {
    cpu_contention_ir_refresh();  // I may have been set from outside
    state s;
    take_back(s);
    if (s.halted && !interrupt_due(s)) {
        halt_until_event(s);
        publish(s);
        return;
    }
    // While the frame's pulse holds INT, it is looked at between
    // instructions. Nothing inside a run raises INT again, so once past the
    // pulse only the next event ends the run.
    if (s.tstates < cpu_interrupt_until) {
        publish(s);
        run_in_pulse();
        take_back(s);
    }
    while (s.tstates < next_event_tstates) step(s);
    publish(s);
}

// The loop as cpu_run has it, with a look after each instruction at a table
// of 65536 marks by address: a marked PC ends the run there, before the
// instruction at it. A separate loop, so that cpu_run pays nothing for it;
// the interrupt is looked at on the same boundaries as in cpu_run.
uint16_t cpu_instruction_pc;

int cpu_run_to_mark(const uint8_t *marks, bool stop_after_interrupt) {
    cpu_contention_ir_refresh();
    state s;
    take_back(s);
    int why = cpu_stop_event;
    if (s.halted && !interrupt_due(s)) {
        halt_until_event(s);
        publish(s);
        return why;
    }
    while (s.tstates < next_event_tstates) {
        cpu_instruction_pc = s.pc;
        if (s.tstates < cpu_interrupt_until && interrupt_due(s)) {
            interrupt_accept(s);
            if (stop_after_interrupt) {
                why = cpu_stop_interrupt;
                break;
            }
        } else {
            step(s);
        }
        if (marks[s.pc]) {
            why = cpu_stop_mark;
            break;
        }
    }
    publish(s);
    return why;
}
