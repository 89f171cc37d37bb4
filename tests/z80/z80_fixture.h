// A flat 64 KB bus for processor tests: memory, a log of every access with
// the T-state counter the hook saw, configurable port input and tape traps,
// and a table-driven runner for instruction cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "z80/z80.h"

namespace z80_test {

struct bus_access {
    char kind;  // 'r' memory read, 'w' memory write, 'i' port in, 'o' port out
    uint16_t address;
    uint8_t value;
    uint32_t tstates;  // cpu_tstates when the hook ran
    bool operator==(const bus_access &) const = default;
};

extern uint8_t memory[0x10000];
extern std::vector<bus_access> accesses;
extern bool log_reads;      // reads are logged only while this is set
extern uint8_t port_input;  // what every port read returns
extern int load_trap_result, save_trap_result;
extern int load_trap_calls, save_trap_calls;
extern uint16_t load_trap_pc;  // where a handled load trap continues

// Clears memory, the log and the traps; installs the hooks, runs cpu_init
// and cpu_reset; cpu_tstates = 0 and no event pending.
void reset_bus();
// Runs cpu_run until at least `tstates` more T-states have passed.
void run_for(uint32_t tstates);
// Writes bytes into memory at address.
void poke(uint16_t address, const std::vector<uint8_t> &bytes);
// Only the writes from the log.
std::vector<bus_access> writes();

// The registers a case sets and checks. Fields left out keep these values.
struct cpu_state {
    uint16_t af = 0x0000;
    uint16_t bc = 0x0102;
    uint16_t de = 0x0304;
    uint16_t hl = 0x9000;
    uint16_t ix = 0xA000;
    uint16_t iy = 0xB000;
    uint16_t sp = 0xF000;
    int pc = -1;  // after: -1 means just past the code
};

constexpr uint16_t code_address = 0x8000;

// One instruction: code at 0x8000, registers and memory before; registers,
// the memory writes in order, T-states and R advance after.
struct instruction_case {
    const char *name;
    std::vector<uint8_t> code;
    cpu_state before;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    cpu_state after;
    std::vector<std::pair<uint16_t, uint8_t>> written;
    uint32_t tstates;
    int r = -1;  // -1: 2 for a prefixed instruction, else 1
};

// Runs one case and reports every difference.
void check_case(const instruction_case &c);

}  // namespace z80_test
