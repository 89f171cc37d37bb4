// The monitor's state and the calls between its files. Internal to
// monitor/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "monitor/disassemble.h"

namespace monitor {

// --- Breakpoints -------------------------------------------------------------

enum class break_kind : uint8_t { execute, read, write, port_in, port_out, interrupt };

// A test on a register or a memory byte, looked at where the machine stopped.
struct condition {
    bool present = false;
    std::string register_name;  // "" for a memory byte
    uint16_t address = 0;       // the memory byte's address
    std::string op;             // == != < > <= >=
    uint32_t value = 0;
};

struct breakpoint {
    int id = 0;
    break_kind kind = break_kind::execute;
    // execute, read, write: the address range; port_in, port_out: the mask
    // in low and the value in high.
    uint16_t low = 0, high = 0;
    int rom = -1;   // execute: only with this ROM in bank 0 (-1: any)
    int page = -1;  // execute: only with this RAM page under PC (-1: any)
    condition when;
    long count = 1;  // stops from its count-th hit on
    long hits = 0;   // hits so far (with the condition holding)
};

// What a watch or port breakpoint saw during the last instruction.
struct access_hit {
    bool seen = false;
    size_t breakpoint_index = 0;
    uint16_t address = 0;  // the memory address or port
    uint8_t value = 0;
    uint16_t by = 0;  // where the instruction that made it began
};

// --- Gathered state -------------------------------------------------------------

struct trace_record {
    std::FILE *file = nullptr;
    std::string path;
    bool active = false;    // writing
    bool armed_at = false;  // waiting for PC to reach start_address
    uint16_t start_address = 0;
    long left = 0;  // instructions still to write (-1: no limit)
    bool failed = false;
};

struct state_record {
    std::vector<breakpoint> breakpoints;
    int next_id = 1;
    // Per address: 1 an execution breakpoint covers it, 2 the trace starts there.
    std::vector<uint8_t> execute_map = std::vector<uint8_t>(0x10000, 0);
    bool watches = false;           // any read or write watch
    bool port_breaks = false;       // any port breakpoint
    bool interrupt_breaks = false;  // any interrupt breakpoint
    bool watched_bank[4] = {};      // banks that a watch's range falls in
    access_hit hit;
    std::map<std::string, uint16_t> symbols;
    std::map<uint16_t, std::string> names;  // the first name of each address
    bool quit = false;
    bool run_over = false;       // frame_end asked to end the run
    bool stop_asked = false;     // monitor_stop: the running command ends at this frame's end
    bool stopped_early = false;  // the last run ended at a breakpoint or monitor_stop
    trace_record trace;
};
extern state_record state;

// Rebuilds execute_map and the flags from the breakpoint list.
void breakpoints_changed();

// --- Numbers, names, registers -----------------------------------------------------

// 0x1234, $1234, 1234h, decimal, or a symbol; false otherwise.
bool parse_number(const std::string &text, uint32_t &value);
// The name of an address, or "".
std::string name_of(uint16_t address);
z80_label_lookup label_lookup();
// Reads a symbol file: "NAME: EQU 0xNNNN", "NAME EQU NNNNh", "NAME = $NNNN"
// lines (a comment after ';' ignored). The count read, or -1 with the
// reason in error.
int load_symbols(const std::string &path, std::string &error);

// Registers by name (A, F, BC, IX, IXH, AF', SP, PC, I, R, MEMPTR, IFF1,
// IFF2, IM, T, ...), case-insensitive.
bool register_get(const std::string &name, uint32_t &value);
bool register_set(const std::string &name, uint32_t value, std::string &error);
std::string registers_line();

// --- Memory as the processor sees it, without a machine cycle ---------------------

uint8_t peek(uint16_t address);
z80_instruction instruction_at(uint16_t address);
// "8000  3E 01        LD A,$01                 7  ; start"
std::string instruction_line(uint16_t address);

// --- Running --------------------------------------------------------------------------

struct run_limits {
    long steps = -1;        // instructions (with interrupts and HALT's passes)
    long frames = -1;       // frame ends
    int64_t tstates = -1;   // T-states from now
    int32_t until_pc = -1;  // next: PC back here ...
    uint16_t until_sp = 0;  // ... with SP at or above this
    bool finish = false;    // finish: a return that takes SP above finish_sp
    uint16_t finish_sp = 0;
};
// Runs until a limit or a breakpoint; the line that says where it stopped.
std::string run(const run_limits &limits);
bool condition_holds(const condition &c);

// The trace line of the instruction about to run.
void trace_write_step(bool interrupt);

}  // namespace monitor
