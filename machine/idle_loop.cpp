// Idle loops, counted instead of run.
//
// A program that waits for something only an interrupt can bring (the 48K
// ROM waiting for a key, which its frame interrupt scans; a game waiting for
// its frame counter to move) spins in a loop that only looks: each pass reads
// the same bytes, writes back what is already there, touches no port, and
// leaves every register as it found it, R and the clock excepted. Once one
// pass has been seen to do exactly that, every further pass up to the next
// event must do the same, because nothing but the processor runs in between
// and the processor is deterministic. So the passes are counted, each moving
// the clock on by its own length and R by the pass's count of opcode
// fetches, and the processor is left exactly where running them would have
// left it.
//
// A pass's length is the same everywhere the ULA does not hold the clock. In
// the stretch of the frame where it fetches the screen, the waits depend on
// where in the line each access falls, and the ULA's pattern repeats every
// line: so a pass that starts at the same point of a line, and ends inside
// that stretch, takes the same time. Lengths are learnt by running a pass
// for real the first time each start point is met; a pass whose start or end
// has no such rule (one that crosses into the stretch, or into the next
// event) is simply run.
//
// How a pass is recognised: for a few hundred instructions the processor
// runs with its bank tables emptied, so that every access goes through the
// bus hooks, which record the reads and notice any port access or any write
// that changes memory. A boundary where PC and every register match an
// earlier boundary closes a pass. Later, at each return to the loop, the
// pass is trusted again only if every byte it read still holds the value it
// read (the interrupt routine may have changed one, which is how the loop
// ends).
#include <algorithm>
#include <iterator>

#include "machine/machine.h"
#include "z80/z80.h"

bool machine_idle_skip = true;
uint64_t machine_idle_passes = 0;

namespace {

constexpr int max_steps = 256;      // instructions in a pass, at most
constexpr int attempt_steps = 512;  // instructions one attempt records
constexpr int max_reads = 4096;     // reads one attempt records
constexpr int max_line = 512;       // longest ULA line the phase table holds
// While a pass is known, the processor runs this many T-states at a time
// between looks at whether it is back in the loop.
constexpr uint32_t look_interval = 1024;
// Frames between attempts to find a loop after one failed, at most.
constexpr uint32_t max_backoff = 64;

struct read_record {
    uint16_t address;
    uint8_t value;
};

// Registers that make a pass what it is: all of them except R, which the
// pass moves on, and the marks the interrupt logic keeps by T-state.
bool same_state(const z80_register_file &a, const z80_register_file &b) {
    return a.af.w == b.af.w && a.bc.w == b.bc.w && a.de.w == b.de.w && a.hl.w == b.hl.w &&
           a.af_alt.w == b.af_alt.w && a.bc_alt.w == b.bc_alt.w && a.de_alt.w == b.de_alt.w &&
           a.hl_alt.w == b.hl_alt.w && a.ix.w == b.ix.w && a.iy.w == b.iy.w && a.i == b.i &&
           a.r_top_bit == b.r_top_bit && a.sp == b.sp && a.pc == b.pc && a.iff1 == b.iff1 &&
           a.iff2 == b.iff2 && a.im == b.im && a.halted == b.halted && a.memptr == b.memptr &&
           a.q_pc == b.q_pc;
}

// What a pass's timing depends on besides its own accesses: the model, its
// table of waits and which banks and ports wait.
struct timing_key {
    const machine_info *machine;
    const uint8_t *delay;
    uint32_t length;
    bool contended[4];
    uint8_t internal[4];
    uint8_t io;
    bool operator==(const timing_key &) const = default;
};

timing_key current_timing() {
    timing_key key{};
    key.machine = machine_current;
    key.delay = cpu_contention.delay;
    key.length = cpu_contention.length;
    for (int bank = 0; bank < 4; bank++) {
        key.contended[bank] = cpu_memory.contended[bank];
        key.internal[bank] = cpu_contention.internal[bank];
    }
    key.io = cpu_contention.io;
    return key;
}

// The known pass.
struct idle_pass {
    bool known = false;
    uint16_t pc = 0;            // where it starts (and ends)
    z80_register_file regs{};   // the registers there
    uint8_t r_step = 0;         // R's advance over one pass
    int steps = 0;              // its instructions
    uint16_t pcs[max_steps]{};  // where each of them starts
    int read_count = 0;
    read_record reads[max_reads]{};
    // Its lengths: where nothing waits, and in the ULA's stretch by the
    // T-state of the line it starts at (0: not learnt yet).
    timing_key timing{};
    uint32_t flat = 0;
    uint32_t by_phase[max_line]{};
    // The frame's waits: none before wait_start or from wait_end on; from
    // wait_start to periodic_end they repeat every line.
    bool waits = false;
    uint32_t wait_start = 0;
    uint32_t wait_end = 0;
    uint32_t line = 0;
    uint32_t periodic_end = 0;
};
idle_pass pass;

uint32_t last_skip_frame = 0;
uint32_t next_attempt_frame = 0;
uint32_t backoff = 1;
int attempt_place = 0;

uint32_t scheduled_next() {
    return event_list == nullptr ? no_event : event_list->tstates;
}

// Runs plainly up to T-state `until` (or an earlier event).
void run_until(uint32_t until) {
    next_event_tstates = std::min(until, scheduled_next());
    cpu_run();
    next_event_tstates = scheduled_next();
}

// One instruction, unless an event is due (an instruction may schedule one
// at once: a tape trap does). False when no time passed.
bool step() {
    const uint32_t before = cpu_tstates;
    run_until(cpu_tstates + 1);
    return cpu_tstates != before;
}

// --- The frame's waits -----------------------------------------------------

void learn_timing() {
    pass.timing = current_timing();
    pass.flat = 0;
    std::fill(std::begin(pass.by_phase), std::end(pass.by_phase), 0u);
    pass.waits = false;
    pass.periodic_end = 0;
    const uint8_t *delay = cpu_contention.delay;
    const uint32_t length = cpu_contention.length;
    if (delay == nullptr || length == 0) return;
    uint32_t first = length;
    uint32_t last = 0;
    for (uint32_t t = 0; t < length; t++) {
        if (delay[t] == 0) continue;
        first = std::min(first, t);
        last = t;
    }
    if (first == length) return;
    pass.waits = true;
    pass.wait_start = first;
    pass.wait_end = last + 1;
    pass.line = machine_current != nullptr ? machine_current->line : 0;
    if (pass.line == 0 || pass.line > max_line) return;
    uint32_t t = first;
    while (t + pass.line < length && delay[t] == delay[t + pass.line]) t++;
    pass.periodic_end = t + pass.line;
}

// Where the length of a pass starting at t and taking `length` T-states is
// kept: the flat length, an entry of the phase table, or nowhere.
uint32_t *length_slot(uint32_t t, uint32_t length) {
    if (!pass.waits || t + length <= pass.wait_start || t >= pass.wait_end) return &pass.flat;
    if (t >= pass.wait_start && t + length <= pass.periodic_end)
        return &pass.by_phase[(t - pass.wait_start) % pass.line];
    return nullptr;
}

// --- Recording -------------------------------------------------------------

struct recorder {
    cpu_memory_map saved{};
    memory_read_hook read = nullptr;
    memory_write_hook write = nullptr;
    port_read_hook in = nullptr;
    port_write_hook out = nullptr;
    bool disturbed = false;  // a port, a changed byte or the screen: no pass here
    bool ported = false;     // a port was written: the paging may have moved
    int read_count = 0;
    read_record reads[max_reads]{};
};
recorder rec;

uint8_t record_read(uint16_t address) {
    const unsigned bank = address >> 14;
    const uint8_t *page = rec.saved.read[bank];
    uint8_t value = page != nullptr ? page[address & (cpu_bank_size - 1)] : rec.read(address);
    if (rec.read_count < max_reads)
        rec.reads[rec.read_count++] = {address, value};
    else
        rec.disturbed = true;
    return value;
}

void record_write(uint16_t address, uint8_t value) {
    const unsigned bank = address >> 14;
    uint8_t *page = rec.saved.write[bank];
    if (page == nullptr) {
        rec.disturbed = true;
        rec.write(address, value);
        return;
    }
    const uint16_t offset = address & (cpu_bank_size - 1);
    if (rec.saved.screen[bank] && offset < cpu_screen_bytes) {
        rec.disturbed = true;
        cpu_screen_write(offset, value);
    }
    if (page[offset] != value) rec.disturbed = true;
    page[offset] = value;
}

uint8_t record_in(uint16_t port) {
    rec.disturbed = true;
    return rec.in(port);
}

void record_out(uint16_t port, uint8_t value) {
    rec.disturbed = true;
    rec.ported = true;
    rec.out(port, value);
}

void start_recording() {
    rec.saved = cpu_memory;
    rec.read = machine_read_byte;
    rec.write = machine_write_byte;
    rec.in = machine_read_port;
    rec.out = machine_write_port;
    rec.disturbed = rec.ported = false;
    rec.read_count = 0;
    machine_read_byte = record_read;
    machine_write_byte = record_write;
    machine_read_port = record_in;
    machine_write_port = record_out;
    for (int bank = 0; bank < 4; bank++) {
        cpu_memory.read[bank] = cpu_memory.fast_read[bank] = cpu_memory.fast_fetch[bank] = nullptr;
        cpu_memory.write[bank] = cpu_memory.fast_write[bank] = nullptr;
    }
}

void stop_recording() {
    machine_read_byte = rec.read;
    machine_write_byte = rec.write;
    machine_read_port = rec.in;
    machine_write_port = rec.out;
    // A port write may have paged (and so refilled the tables meanwhile).
    if (rec.ported)
        memory_map_refresh();
    else
        cpu_memory = rec.saved;
}

// A byte as the processor would read it, without a machine cycle.
uint8_t peek(uint16_t address) {
    const uint8_t *page = cpu_memory.read[address >> 14];
    return page != nullptr ? page[address & (cpu_bank_size - 1)] : machine_read_byte(address);
}

// Whether an instruction at `pc` reads R (LD A,R, after any prefixes that
// the ED overrides): a pass that looks at R is not the same pass twice.
bool reads_r(uint16_t pc) {
    for (int i = 0; i < 8; i++, pc++) {
        const uint8_t byte = peek(pc);
        if (byte == 0xDD || byte == 0xFD) continue;
        return byte == 0xED && peek(static_cast<uint16_t>(pc + 1)) == 0x5F;
    }
    return false;
}

// The ROM instructions the tape traps replace: a pass through them is not
// the processor's alone.
bool trap_site(uint16_t pc) {
    // The sites machine_select handed the processor from the model's ROM
    // table.
    return pc == cpu_trap_sites.load || pc == cpu_trap_sites.save;
}

struct boundary {
    uint16_t pc;
    z80_register_file regs;
    uint32_t tstates;
    int read_at;
};
boundary seen[attempt_steps + 1];

// Runs up to attempt_steps instructions looking for a pass; true when one is
// known at the end, with the processor at its start.
bool find_pass() {
    start_recording();
    int n = 0;
    int found = -1;
    for (int total = 0;; total++) {
        seen[n] = {z80_registers.pc, z80_registers, cpu_tstates, rec.read_count};
        for (int i = n - 1; i >= 0 && n - i <= max_steps; i--) {
            if (seen[i].pc == seen[n].pc && same_state(seen[i].regs, seen[n].regs)) {
                found = i;
                break;
            }
        }
        if (found >= 0 || total == attempt_steps || z80_registers.halted ||
            cpu_tstates >= scheduled_next() || cpu_tstates < cpu_interrupt_until)
            break;
        if (!step() || rec.ported) break;
        if (rec.disturbed) {
            // What came before cannot be part of a pass: start afresh.
            rec.disturbed = false;
            rec.read_count = 0;
            n = 0;
            continue;
        }
        n++;
    }
    stop_recording();
    if (found < 0 || rec.disturbed) return false;
    const int steps = n - found;
    const uint32_t length = seen[n].tstates - seen[found].tstates;
    if (length == 0) return false;
    for (int k = found; k < n; k++) {
        if (reads_r(seen[k].pc) || trap_site(seen[k].pc)) return false;
    }
    pass.known = true;
    pass.pc = seen[n].pc;
    pass.regs = seen[n].regs;
    pass.r_step = static_cast<uint8_t>(seen[n].regs.r - seen[found].regs.r);
    pass.steps = steps;
    for (int k = 0; k < steps; k++) pass.pcs[k] = seen[found + k].pc;
    pass.read_count = seen[n].read_at - seen[found].read_at;
    std::copy(rec.reads + seen[found].read_at, rec.reads + seen[n].read_at, pass.reads);
    learn_timing();
    if (uint32_t *slot = length_slot(seen[found].tstates, length)) *slot = length;
    return true;
}

// --- Counting passes -------------------------------------------------------

bool in_pass(uint16_t pc) {
    return std::find(pass.pcs, pass.pcs + pass.steps, pc) != pass.pcs + pass.steps;
}

// Whether a pass starting now is the known one: the same registers, and
// every byte it read still what it was.
bool pass_holds() {
    if (z80_registers.pc != pass.pc || !same_state(z80_registers, pass.regs)) return false;
    for (int k = 0; k < pass.read_count; k++) {
        if (peek(pass.reads[k].address) != pass.reads[k].value) return false;
    }
    return true;
}

// Runs one pass for real, learning its length. False when it stopped at
// the next event first or did not come back as it left.
bool run_pass() {
    const uint32_t start = cpu_tstates;
    for (int k = 0; k < pass.steps; k++) {
        if (!step()) return false;
    }
    if (!same_state(z80_registers, pass.regs)) {
        pass.known = false;  // cannot happen for a proven pass; never trust it again
        return false;
    }
    const uint32_t length = cpu_tstates - start;
    if (uint32_t *slot = length_slot(start, length)) *slot = length;
    return true;
}

// The passes that can be counted from T-state t up to `limit`: where
// nothing waits, as many as fit; in the ULA's stretch, one by one by the
// length learnt for each start point in the line, as long as they are
// known. Moves t past them and returns how many.
uint64_t countable(uint32_t &t, uint32_t limit) {
    if (pass.flat != 0 && length_slot(t, pass.flat) == &pass.flat) {
        const uint32_t end =
            pass.waits && t < pass.wait_start ? std::min(limit, pass.wait_start) : limit;
        if (t + pass.flat > end) return 0;
        const uint32_t passes = (end - t) / pass.flat;
        t += passes * pass.flat;
        return passes;
    }
    if (pass.periodic_end == 0 || t < pass.wait_start || t >= pass.periodic_end) return 0;
    const uint32_t end = std::min(limit, pass.periodic_end);
    uint32_t phase = (t - pass.wait_start) % pass.line;
    uint64_t passes = 0;
    for (;;) {
        const uint32_t length = pass.by_phase[phase];
        if (length == 0 || t + length > end) break;
        t += length;
        passes++;
        phase += length;
        while (phase >= pass.line) phase -= pass.line;
    }
    return passes;
}

// From the start of a proven pass: counts passes up to the next event, running
// those whose length is not known yet.
void count_passes() {
    for (uint32_t limit = scheduled_next(); cpu_tstates < limit; limit = scheduled_next()) {
        uint32_t t = cpu_tstates;
        const uint64_t passes = countable(t, limit);
        if (passes != 0) {
            cpu_tstates = t;
            z80_registers.r = static_cast<uint8_t>(z80_registers.r + passes * pass.r_step);
            machine_idle_passes += passes;
            continue;
        }
        if (!run_pass()) return;
    }
}

// Steps to the known pass's start when the processor is inside it, and
// counts passes from there if the pass still holds.
bool enter_pass() {
    for (int k = 0; k < pass.steps && z80_registers.pc != pass.pc; k++) {
        if (!step()) return false;
    }
    if (!pass_holds()) return false;
    if (!(current_timing() == pass.timing)) learn_timing();
    count_passes();
    return true;
}

uint32_t attempt_point() {
    static constexpr uint32_t eighths[4] = {4, 6, 2, 7};
    const uint32_t frame = machine_current != nullptr ? machine_current->frame : 0;
    return frame / 8 * eighths[attempt_place & 3];
}

}  // namespace

void machine_idle_forget() {
    pass.known = false;
    backoff = 1;
    next_attempt_frame = frame_count;
    last_skip_frame = frame_count;
    attempt_place = 0;
}

void machine_idle_run() {
    if (!machine_idle_skip) {
        cpu_run();
        return;
    }
    for (;;) {
        const uint32_t limit = scheduled_next();
        if (cpu_tstates >= limit) break;
        cpu_contention_ir_refresh();
        if (cpu_tstates < cpu_interrupt_until || z80_registers.halted || cpu_contention.ir) {
            // The interrupt's pulse, and HALT, are the processor's own; so is
            // every pass while I points where the ULA fetches, since each
            // refresh cycle may show in the picture (snow).
            run_until(cpu_tstates < cpu_interrupt_until ? cpu_interrupt_until : limit);
            continue;
        }
        if (pass.known) {
            if (frame_count - last_skip_frame > 2) {
                // The program has left the loop for good, it seems.
                pass.known = false;
                next_attempt_frame = frame_count + 1;
                continue;
            }
            if (in_pass(z80_registers.pc) && enter_pass()) {
                last_skip_frame = frame_count;
                continue;
            }
            run_until(cpu_tstates + look_interval);
            continue;
        }
        if (frame_count >= next_attempt_frame) {
            const uint32_t at = attempt_point();
            if (cpu_tstates < at) {
                run_until(at);
                continue;
            }
            attempt_place++;
            if (find_pass()) {
                backoff = 1;
                last_skip_frame = frame_count;
                count_passes();
            } else {
                backoff = std::min(backoff * 2, max_backoff);
                next_attempt_frame = frame_count + backoff;
            }
            continue;
        }
        run_until(limit);
    }
    next_event_tstates = scheduled_next();
}
