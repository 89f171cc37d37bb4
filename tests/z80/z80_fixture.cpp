/*
 * Gives processor tests a flat 64 KB machine whose memory, port and tape-trap hooks share
 * file-wide state. reset_bus installs the hooks and restarts the processor, so it comes before
 * poking code or setting registers, which it would wipe. check_case follows that order for one
 * table entry: reset, load, run for the expected time, then compare registers, timing and the
 * logged writes.
 */
#include "tests/z80/z80_fixture.h"

#include <cstdio>
#include <cstring>

namespace z80_test {

uint8_t memory[0x10000];
std::vector<bus_access> accesses;
bool log_reads = false;
uint8_t port_input = 0xFF;
int load_trap_result = 1, save_trap_result = 1;
int load_trap_calls = 0, save_trap_calls = 0;
uint16_t load_trap_pc = 0x05E2;

static uint8_t test_read(uint16_t address) {
    if (log_reads) accesses.push_back({'r', address, memory[address], cpu_tstates});
    return memory[address];
}
static void test_write(uint16_t address, uint8_t value) {
    accesses.push_back({'w', address, value, cpu_tstates});
    memory[address] = value;
}
static uint8_t test_port_read(uint16_t port) {
    accesses.push_back({'i', port, port_input, cpu_tstates});
    return port_input;
}
static void test_port_write(uint16_t port, uint8_t value) {
    accesses.push_back({'o', port, value, cpu_tstates});
}

// The tape traps as the processor reaches them: through core_hooks.
static int test_load_trap() {
    load_trap_calls++;
    // Result 0 stands for a handled load, so execution moves to load_trap_pc; for other results PC
    // stays put.
    if (load_trap_result == 0) z80_registers.pc = load_trap_pc;
    return load_trap_result;
}
static int test_save_trap() {
    save_trap_calls++;
    return save_trap_result;
}

void reset_bus() {
    std::memset(memory, 0, sizeof memory);
    accesses.clear();
    log_reads = false;
    port_input = 0xFF;
    load_trap_result = save_trap_result = 1;
    load_trap_calls = save_trap_calls = 0;
    machine_read_byte = test_read;
    machine_write_byte = test_write;
    machine_read_port = test_port_read;
    machine_write_port = test_port_write;
    cpu_contention = cpu_contention_state{};  // flat memory: nothing waits
    cpu_memory = cpu_memory_map{};            // every bank through the hooks above
    core_hooks.tape_load_trap = test_load_trap;
    core_hooks.tape_save_trap = test_save_trap;
    cpu_trap_sites = {0x056B, 0x04D0};  // the 48K ROM's, as its model hands them down
    cpu_init();
    cpu_reset();
    // Zeroed after cpu_reset, so a test's count starts at 0 whatever the reset left there.
    cpu_tstates = 0;
    next_event_tstates = 0xFFFFFFFF;
}

void run_for(uint32_t tstates) {
    next_event_tstates = cpu_tstates + tstates;
    cpu_run();
}

void poke(uint16_t address, const std::vector<uint8_t> &bytes) {
    // The 16-bit address wraps: bytes poked past 0xFFFF continue at 0x0000.
    for (uint8_t b : bytes) memory[address++] = b;
}

std::vector<bus_access> writes() {
    std::vector<bus_access> result;
    for (const bus_access &a : accesses)
        if (a.kind == 'w') result.push_back(a);
    return result;
}

// Comparing as text makes a failure print 0x8002 as "8002" rather than in decimal.
static std::string hex(unsigned v) {
    char text[12];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

void check_case(const instruction_case &c) {
    SCOPED_TRACE(c.name);
    reset_bus();
    poke(code_address, c.code);
    // Applied after the code, so an entry that overlaps it wins.
    for (auto [address, value] : c.memory) memory[address] = value;
    z80_registers.af.w = c.before.af;
    z80_registers.bc.w = c.before.bc;
    z80_registers.de.w = c.before.de;
    z80_registers.hl.w = c.before.hl;
    z80_registers.ix.w = c.before.ix;
    z80_registers.iy.w = c.before.iy;
    z80_registers.sp = c.before.sp;
    z80_registers.pc = c.before.pc < 0 ? code_address : static_cast<uint16_t>(c.before.pc);
    z80_registers.r = 0x10;
    uint16_t start_pc = z80_registers.pc;

    // The budget is the expected time. A slower instruction overshoots it; a faster one lets the
    // next run too, normally a NOP from cleared memory: 4 T-states where 8 are expected still
    // total 8, but PC and R end one too high.
    run_for(c.tstates);

    // Two bytes of code at 0x8000 give 0x8002; jumps state their target in after.pc.
    int expected_pc = c.after.pc < 0 ? static_cast<uint16_t>(start_pc + c.code.size()) : c.after.pc;
    EXPECT_EQ(hex(z80_registers.af.w), hex(c.after.af)) << "AF";
    EXPECT_EQ(hex(z80_registers.bc.w), hex(c.after.bc)) << "BC";
    EXPECT_EQ(hex(z80_registers.de.w), hex(c.after.de)) << "DE";
    EXPECT_EQ(hex(z80_registers.hl.w), hex(c.after.hl)) << "HL";
    EXPECT_EQ(hex(z80_registers.ix.w), hex(c.after.ix)) << "IX";
    EXPECT_EQ(hex(z80_registers.iy.w), hex(c.after.iy)) << "IY";
    EXPECT_EQ(hex(z80_registers.sp), hex(c.after.sp)) << "SP";
    EXPECT_EQ(hex(z80_registers.pc), hex(expected_pc)) << "PC";
    EXPECT_EQ(cpu_tstates, c.tstates) << "T-states";
    int r = c.r;
    if (r < 0) {
        uint8_t first = c.code.empty() ? 0 : c.code[0];
        // A prefix is an opcode fetch of its own, so R goes from 0x10 to 0x12 instead of 0x11.
        r = (first == 0xCB || first == 0xDD || first == 0xED || first == 0xFD) ? 2 : 1;
    }
    EXPECT_EQ(z80_registers.r, 0x10 + r) << "R";
    std::vector<bus_access> seen = writes();
    // ASSERT leaves the function on a mismatch, which keeps the loop's index inside c.written.
    ASSERT_EQ(seen.size(), c.written.size()) << "number of memory writes";
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(hex(seen[i].address), hex(c.written[i].first)) << "write " << i;
        EXPECT_EQ(seen[i].value, c.written[i].second) << "write " << i;
    }
}

}  // namespace z80_test
