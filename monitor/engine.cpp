// Running the machine under the monitor: whole frames at full speed while
// nothing is armed; with breakpoints, the processor's marked loop
// (cpu_run_to_mark) up to the next stop; one instruction at a time for the
// trace and the stepping commands.
//
// One step: the processor runs to the next T-state (next_event_tstates set
// to cpu_tstates + 1, the scheduler's own time put back after), which is one
// instruction, or the interrupt's response, or, while halted, the passes up
// to the next event (nothing can be hit then: no fetch, PC stands still). A
// step that finds an event due runs the events instead, and the host's end
// of frame after the frame event.
#include <algorithm>
#include <cstdio>

#include "machine/machine.h"
#include "monitor/monitor.h"
#include "monitor/monitor_internal.h"
#include "z80/z80.h"

namespace {
bool no_frame_end() {
    return false;
}
}  // namespace

monitor_hooks_record monitor_hooks = {no_frame_end, false};

namespace monitor {

state_record state;

uint8_t peek(uint16_t address) {
    const uint8_t *page = cpu_memory.read[address >> 14];
    return page != nullptr ? page[address & (cpu_bank_size - 1)] : machine_read_byte(address);
}

z80_instruction instruction_at(uint16_t address) {
    uint8_t bytes[4];
    for (int k = 0; k < 4; k++) bytes[k] = peek(static_cast<uint16_t>(address + k));
    return disassemble(bytes, address, label_lookup());
}

std::string instruction_line(uint16_t address) {
    const z80_instruction in = instruction_at(address);
    char text[160];
    std::string bytes;
    for (int k = 0; k < in.length; k++) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", peek(static_cast<uint16_t>(address + k)));
        bytes += b;
    }
    std::string tstates = std::to_string(in.tstates_taken ? in.tstates_taken : in.tstates);
    if (in.tstates_taken) tstates.append("/").append(std::to_string(in.tstates));
    std::snprintf(text, sizeof text, "%04X  %-12s %-22s %5s", address, bytes.c_str(),
                  in.text.c_str(), tstates.c_str());
    std::string line = text;
    if (std::string name = name_of(address); !name.empty()) line += "  ; " + name;
    return line;
}

void breakpoints_changed() {
    std::fill(state.execute_map.begin(), state.execute_map.end(), 0);
    state.watches = state.port_breaks = state.interrupt_breaks = false;
    for (bool &b : state.watched_bank) b = false;
    for (const breakpoint &b : state.breakpoints) {
        switch (b.kind) {
            case break_kind::execute:
                for (uint32_t a = b.low; a <= b.high; a++) state.execute_map[a] |= 1;
                break;
            case break_kind::read:
            case break_kind::write:
                state.watches = true;
                for (uint32_t bank = b.low >> 14; bank <= (b.high >> 14); bank++)
                    state.watched_bank[bank] = true;
                break;
            case break_kind::port_in:
            case break_kind::port_out: state.port_breaks = true; break;
            case break_kind::interrupt: state.interrupt_breaks = true; break;
        }
    }
    if (state.trace.armed_at) state.execute_map[state.trace.start_address] |= 2;
}

bool condition_holds(const condition &c) {
    if (!c.present) return true;
    uint32_t v = 0;
    if (c.register_name.empty()) {
        v = peek(c.address);
    } else if (!register_get(c.register_name, v)) {
        return false;
    }
    if (c.op == "==") return v == c.value;
    if (c.op == "!=") return v != c.value;
    if (c.op == "<") return v < c.value;
    if (c.op == ">") return v > c.value;
    if (c.op == "<=") return v <= c.value;
    return v >= c.value;
}

namespace {

uint32_t scheduled_next() {
    return event_list == nullptr ? no_event : event_list->tstates;
}

// Whether the loop takes the interrupt at this boundary: INT held, IFF1 set,
// and the last instruction neither EI nor a prefix.
bool interrupt_due() {
    const z80_register_file &r = z80_registers;
    const bool held_off = r.after_at == cpu_tstates && (r.after & after_no_interrupt);
    return cpu_tstates < cpu_interrupt_until && r.iff1 && !held_off;
}

// --- Watches and port breakpoints, held for one instruction ----------------------

cpu_memory_map saved_memory;
memory_read_hook saved_read;
memory_write_hook saved_write;
port_read_hook saved_in;
port_write_hook saved_out;

// The byte as the bus held for the instruction has it (the tables emptied
// for it would lead back into the watch).
uint8_t held_peek(uint16_t address) {
    const uint8_t *page = saved_memory.read[address >> 14];
    return page != nullptr ? page[address & (cpu_bank_size - 1)] : saved_read(address);
}

int held_instruction_length() {
    uint8_t bytes[4];
    for (int k = 0; k < 4; k++) bytes[k] = held_peek(static_cast<uint16_t>(cpu_instruction_pc + k));
    return disassemble(bytes, cpu_instruction_pc).length;
}

// A hit ends the run after the instruction that made it.
void record_hit(size_t index, uint16_t address, uint8_t value) {
    next_event_tstates = 0;
    if (state.hit.seen) return;  // the first access of an instruction tells
    state.hit = {true, index, address, value, cpu_instruction_pc};
}

void check_memory(break_kind kind, uint16_t address, uint8_t value) {
    for (size_t k = 0; k < state.breakpoints.size(); k++) {
        const breakpoint &b = state.breakpoints[k];
        if (b.kind != kind || address < b.low || address > b.high) continue;
        // The instruction's own bytes are fetched, not read as data.
        if (kind == break_kind::read && static_cast<uint16_t>(address - cpu_instruction_pc) < 4 &&
            static_cast<uint16_t>(address - cpu_instruction_pc) < held_instruction_length())
            continue;
        record_hit(k, address, value);
    }
}

uint8_t watched_read(uint16_t address) {
    const unsigned bank = address >> 14;
    const uint8_t *page = saved_memory.read[bank];
    const uint8_t value =
        page != nullptr ? page[address & (cpu_bank_size - 1)] : saved_read(address);
    check_memory(break_kind::read, address, value);
    return value;
}

void watched_write(uint16_t address, uint8_t value) {
    check_memory(break_kind::write, address, value);
    const unsigned bank = address >> 14;
    uint8_t *page = saved_memory.write[bank];
    if (page == nullptr) {
        saved_write(address, value);
        return;
    }
    // As the processor's own slow path: the screen hears of its bytes first.
    const uint16_t offset = address & (cpu_bank_size - 1);
    if (saved_memory.screen[bank] && offset < cpu_screen_bytes) cpu_screen_write(offset, value);
    page[offset] = value;
}

void check_port(break_kind kind, uint16_t port, uint8_t value) {
    for (size_t k = 0; k < state.breakpoints.size(); k++) {
        const breakpoint &b = state.breakpoints[k];
        if (b.kind == kind && (port & b.low) == b.high) record_hit(k, port, value);
    }
}

uint8_t watched_in(uint16_t port) {
    const uint8_t value = saved_in(port);
    check_port(break_kind::port_in, port, value);
    return value;
}

void watched_out(uint16_t port, uint8_t value) {
    check_port(break_kind::port_out, port, value);
    saved_out(port, value);
    // A paging write refills the bank tables, the emptied ones too: the run
    // ends after this instruction, so that the watches are held again on the
    // new ones.
    if (state.watches) next_event_tstates = 0;
}

bool holds_ports() {
    return state.port_breaks || state.watches;
}

void hold_bus() {
    state.hit.seen = false;
    if (state.watches) {
        saved_memory = cpu_memory;
        saved_read = machine_read_byte;
        saved_write = machine_write_byte;
        machine_read_byte = watched_read;
        machine_write_byte = watched_write;
        for (int bank = 0; bank < 4; bank++) {
            if (!state.watched_bank[bank]) continue;
            cpu_memory.read[bank] = cpu_memory.fast_read[bank] = nullptr;
            cpu_memory.write[bank] = cpu_memory.fast_write[bank] = nullptr;
        }
    }
    if (holds_ports()) {
        saved_in = machine_read_port;
        saved_out = machine_write_port;
        machine_read_port = watched_in;
        machine_write_port = watched_out;
    }
}

void release_bus() {
    if (holds_ports()) {
        machine_read_port = saved_in;
        machine_write_port = saved_out;
    }
    if (state.watches) {
        machine_read_byte = saved_read;
        machine_write_byte = saved_write;
        // A paging write has refilled every table (the emptied ones too):
        // then they are already the new paging's.
        bool refilled = false;
        for (int bank = 0; bank < 4; bank++)
            if (state.watched_bank[bank] && cpu_memory.read[bank] != nullptr) refilled = true;
        if (!refilled) cpu_memory = saved_memory;
    }
}

enum class step_kind { events, instruction, interrupt, halt };

struct step_result {
    step_kind kind;
    uint16_t pc;  // where it started
    bool frame_ended = false;
    bool run_over = false;
};

step_result step_once() {
    const uint32_t scheduled = scheduled_next();
    step_result result{step_kind::events, z80_registers.pc};
    if (cpu_tstates >= scheduled) {
        const uint32_t frame = frame_count;
        event_dispatch();
        if (frame_count != frame) {
            result.frame_ended = true;
            result.run_over = monitor_hooks.frame_end();
        }
        return result;
    }
    const bool interrupt = interrupt_due();
    if (z80_registers.halted && !interrupt) {
        result.kind = step_kind::halt;
        next_event_tstates = scheduled;
    } else {
        result.kind = interrupt ? step_kind::interrupt : step_kind::instruction;
        if (state.trace.active) {
            trace_write_step(interrupt);
            if (state.trace.left > 0 && --state.trace.left == 0) monitor_trace_close();
        }
        next_event_tstates = cpu_tstates + 1;
    }
    const bool hold = holds_ports();
    if (hold) hold_bus();
    cpu_instruction_pc = z80_registers.pc;
    cpu_run();
    if (hold) release_bus();
    next_event_tstates = scheduled_next();
    return result;
}

// Nothing that writes every instruction (the trace): the processor runs at
// its own speed to the next event, a marked address, an accepted interrupt
// (with interrupt breakpoints) or the end of an instruction that a watch or
// port breakpoint saw.
bool marks_do() {
    return !state.trace.active;
}

// Runs the due events, or the processor up to the next stop.
step_result run_to_mark() {
    step_result result{step_kind::events, z80_registers.pc};
    if (cpu_tstates >= scheduled_next()) {
        const uint32_t frame = frame_count;
        event_dispatch();
        if (frame_count != frame) {
            result.frame_ended = true;
            result.run_over = monitor_hooks.frame_end();
        }
        return result;
    }
    const bool was_halted = z80_registers.halted;
    const bool hold = holds_ports();
    if (hold) hold_bus();
    const int why = cpu_run_to_mark(state.execute_map.data(), state.interrupt_breaks);
    if (hold) release_bus();
    next_event_tstates = scheduled_next();  // a hit may have cut the run short
    result.pc = cpu_instruction_pc;
    if (why == cpu_stop_interrupt) {
        result.kind = step_kind::interrupt;
    } else {
        // Passes of HALT alone reach no new address.
        result.kind = was_halted && z80_registers.halted ? step_kind::halt : step_kind::instruction;
    }
    return result;
}

std::string hex4(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

std::string hex2(uint32_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

// A hit that counts: its condition holds; true once the count is reached.
bool counts(breakpoint &b) {
    if (!condition_holds(b.when)) return false;
    b.hits++;
    return b.hits >= b.count;
}

bool execute_matches(const breakpoint &b, uint16_t pc) {
    if (b.kind != break_kind::execute || pc < b.low || pc > b.high) return false;
    const int ram_page = machine_bank_ram_page(pc >> 14);
    if (b.rom >= 0 && (ram_page >= 0 || machine_state.rom_page != b.rom)) return false;
    if (b.page >= 0 && ram_page != b.page) return false;
    return true;
}

// Whether the machine stops at the boundary a step ended at; the reason.
bool breakpoint_stop(const step_result &step, std::string &reason) {
    const uint16_t pc = z80_registers.pc;
    if (state.hit.seen) {
        state.hit.seen = false;
        breakpoint &b = state.breakpoints[state.hit.breakpoint_index];
        if (counts(b)) {
            switch (b.kind) {
                case break_kind::read: reason = "watch read " + hex4(state.hit.address); break;
                case break_kind::write: reason = "watch write " + hex4(state.hit.address); break;
                case break_kind::port_in: reason = "port in " + hex4(state.hit.address); break;
                default: reason = "port out " + hex4(state.hit.address); break;
            }
            reason.append("=")
                .append(hex2(state.hit.value))
                .append(" by ")
                .append(hex4(state.hit.by));
            reason.append(", at ").append(hex4(pc));
            return true;
        }
    }
    if (step.kind != step_kind::instruction && step.kind != step_kind::interrupt) return false;
    if (step.kind == step_kind::interrupt && state.interrupt_breaks) {
        for (breakpoint &b : state.breakpoints) {
            if (b.kind != break_kind::interrupt || !counts(b)) continue;
            reason = "interrupt at " + hex4(pc);
            return true;
        }
    }
    const uint8_t mark = state.execute_map[pc];
    if (mark == 0) return false;
    if ((mark & 2) && state.trace.armed_at && pc == state.trace.start_address) {
        monitor_trace_start();
        breakpoints_changed();
    }
    if (!(mark & 1)) return false;
    for (breakpoint &b : state.breakpoints) {
        if (!execute_matches(b, pc) || !counts(b)) continue;
        reason = "break at " + hex4(pc);
        if (std::string name = name_of(pc); !name.empty()) reason += " (" + name + ")";
        return true;
    }
    return false;
}

// Where monitor_stop left the machine.
std::string stopped_here() {
    state.stop_asked = false;
    state.stopped_early = true;
    return "stopped at " + hex4(z80_registers.pc);
}

int64_t elapsed_since(uint32_t frame, uint32_t tstates) {
    const int64_t length = machine_current != nullptr ? machine_current->frame : 0;
    return static_cast<int64_t>(frame_count - frame) * length + cpu_tstates -
           static_cast<int64_t>(tstates);
}

}  // namespace

std::string run(const run_limits &limits) {
    state.stop_asked = false;
    state.stopped_early = false;
    if (state.run_over) return "error: the run is over (its last frame has run)";
    const uint32_t start_frame = frame_count, start_tstates = cpu_tstates;
    const bool stepping_goal =
        limits.steps >= 0 || limits.tstates >= 0 || limits.until_pc >= 0 || limits.finish;
    long steps = 0, frames = 0;
    for (;;) {
        // Nothing armed and only frames to count: whole frames, at the
        // machine's full speed.
        if (!stepping_goal && !monitor_needs_steps()) {
            machine_run_frame();
            frames++;
            if (monitor_hooks.frame_end()) {
                state.run_over = true;
                return "end of run at " + hex4(z80_registers.pc);
            }
            if (state.stop_asked) return stopped_here();
            if (limits.frames >= 0 && frames >= limits.frames)
                return "frame " + std::to_string(frame_count) + " at " + hex4(z80_registers.pc);
            continue;
        }
        // The bytes of the instruction about to run, for finish.
        const uint8_t first = limits.finish ? peek(z80_registers.pc) : 0;
        const step_result step = !stepping_goal && marks_do() ? run_to_mark() : step_once();
        if (step.run_over) {
            state.run_over = true;
            return "end of run at " + hex4(z80_registers.pc);
        }
        if (step.frame_ended) {
            if (state.stop_asked) return stopped_here();
            frames++;
            if (limits.frames >= 0 && frames >= limits.frames)
                return "frame " + std::to_string(frame_count) + " at " + hex4(z80_registers.pc);
            continue;
        }
        if (step.kind == step_kind::events) continue;
        std::string reason;
        if (breakpoint_stop(step, reason)) {
            state.stopped_early = true;
            return reason;
        }
        steps++;
        if (limits.steps >= 0 && steps >= limits.steps) return instruction_line(z80_registers.pc);
        if (limits.until_pc >= 0 && z80_registers.pc == limits.until_pc &&
            z80_registers.sp >= limits.until_sp)
            return instruction_line(z80_registers.pc);
        if (limits.finish && step.kind == step_kind::instruction &&
            z80_registers.sp > limits.finish_sp &&
            (first == 0xC9 || (first & 0xC7) == 0xC0 || first == 0xED) &&
            instruction_at(step.pc).flow == z80_flow::returns)
            return instruction_line(z80_registers.pc);
        if (limits.tstates >= 0 && elapsed_since(start_frame, start_tstates) >= limits.tstates)
            return instruction_line(z80_registers.pc);
    }
}

}  // namespace monitor

using namespace monitor;

void monitor_stop() {
    state.stop_asked = true;
}

std::string monitor_run_frame() {
    run_limits limits;
    limits.frames = 1;
    std::string answer = run(limits);
    return state.stopped_early ? answer : "";
}

bool monitor_needs_steps() {
    const state_record &s = state;
    return !s.breakpoints.empty() || s.trace.active || s.trace.armed_at;
}

int monitor_frame() {
    const uint32_t frame = frame_count;
    while (frame_count == frame) {
        const step_result step = marks_do() ? run_to_mark() : step_once();
        if (step.run_over) return 1;
        if (step.kind == step_kind::events) continue;
        // Breakpoints do not stop a frame run by the host, but their hits
        // count, and one at the trace's start starts it.
        std::string reason;
        breakpoint_stop(step, reason);
    }
    return 0;
}
