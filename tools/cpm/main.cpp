// spindlewick-cpm: runs a CP/M program on our processor alone, with flat
// memory and the BDOS console calls, and says how many T-states it took and
// how much processor time that cost. Usage: spindlewick-cpm FILE.com
// [--max-tstates N]. Instruction exercisers and benchmarks of the Z80 world
// are CP/M programs; this is how they reach our processor.
#include <cstdio>

#include "tools/cpm/cpm.h"
#include "tools/cpm/flat_memory.h"
#include "z80/z80.h"

const char *cpm_program_name = "spindlewick-cpm";

namespace {

// T-states per call of cpu_run: the counter is 32 bits wide and a long run
// goes far past that, so the runner moves it into a 64-bit total slice by
// slice.
constexpr uint32_t slice_tstates = 0x100000;

cpm_port_result trap_result = cpm_go_on;

void on_port_write(uint16_t port, uint8_t) {
    cpm_port_result result =
        cpm_port_write(port, z80_registers.pc, z80_registers.bc.l, z80_registers.de.w, flat_memory);
    if (result == cpm_go_on) return;
    trap_result = result;
    next_event_tstates = 0;  // cpu_run returns after this instruction
}

}  // namespace

int main(int argc, char **argv) {
    cpm_options options;
    const int parsed = cpm_parse_options(argc, argv, options);
    if (parsed != 0) return parsed < 0 ? 0 : 2;
    if (cpm_load(options.file, flat_memory) != 0) return 1;
    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    flat_memory_install(on_port_write);
    cpu_init();
    cpu_reset();
    z80_registers.pc = cpm_tpa_start;
    z80_registers.sp = cpm_stack;

    const double start = cpm_process_seconds();
    uint64_t total = 0;
    int status = 0;
    cpu_tstates = 0;
    while (total < options.max_tstates) {
        const uint64_t left = options.max_tstates - total;
        next_event_tstates = left < slice_tstates ? static_cast<uint32_t>(left) : slice_tstates;
        cpu_run();
        total += cpu_tstates;
        cpu_tstates = 0;
        if (trap_result == cpm_finished) {
            total -= cpm_warm_boot_trap_tstates;
            break;
        }
        if (trap_result == cpm_failed) {
            status = 1;
            break;
        }
        if (z80_registers.halted) {
            cpm_report_halt(static_cast<uint16_t>(z80_registers.pc - 1));
            status = 1;
            break;
        }
    }
    const double seconds = cpm_process_seconds() - start;
    cpm_print_summary(total, seconds);
    return status;
}
