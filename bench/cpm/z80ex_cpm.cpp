// z80ex-cpm: the z80ex library (Debian's libz80ex-dev) running a CP/M program
// exactly as spindlewick-cpm runs it: the same memory image, the same traps,
// the same command line and closing line. Built only for the comparison
// benchmark. Usage: z80ex-cpm FILE.com [--max-tstates N].
#include <z80ex/z80ex.h>

#include <cstdio>

#include "tools/cpm/cpm.h"

const char *cpm_program_name = "z80ex-cpm";

namespace {

// As spindlewick-cpm: between slices the run checks for HALT.
constexpr uint64_t slice_tstates = 0x100000;

uint8_t memory[0x10000];
cpm_port_result trap_result = cpm_go_on;

Z80EX_BYTE read_memory(Z80EX_CONTEXT *, Z80EX_WORD address, int, void *) {
    return memory[address];
}

void write_memory(Z80EX_CONTEXT *, Z80EX_WORD address, Z80EX_BYTE value, void *) {
    memory[address] = value;
}

Z80EX_BYTE read_port(Z80EX_CONTEXT *, Z80EX_WORD, void *) {
    return 0xFF;
}

void write_port(Z80EX_CONTEXT *cpu, Z80EX_WORD port, Z80EX_BYTE, void *) {
    const uint16_t pc = z80ex_get_reg(cpu, regPC);
    const uint16_t bc = z80ex_get_reg(cpu, regBC);
    const uint16_t de = z80ex_get_reg(cpu, regDE);
    cpm_port_result result = cpm_port_write(port, pc, bc & 0xFF, de, memory);
    if (result != cpm_go_on) trap_result = result;
}

Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT *, void *) {
    return 0xFF;
}

}  // namespace

int main(int argc, char **argv) {
    cpm_options options;
    const int parsed = cpm_parse_options(argc, argv, options);
    if (parsed != 0) return parsed < 0 ? 0 : 2;
    if (cpm_load(options.file, memory) != 0) return 1;
    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    Z80EX_CONTEXT *cpu = z80ex_create(read_memory, nullptr, write_memory, nullptr, read_port,
                                      nullptr, write_port, nullptr, read_interrupt_vector, nullptr);
    // Every register 0, as our processor's reset leaves them (z80ex's own
    // reset sets some to 0xFFFF).
    for (Z80_REG_T reg : {regAF, regBC, regDE, regHL, regAF_, regBC_, regDE_, regHL_, regIX, regIY,
                          regI, regR, regR7, regIM, regIFF1, regIFF2})
        z80ex_set_reg(cpu, reg, 0);
    z80ex_set_reg(cpu, regPC, cpm_tpa_start);
    z80ex_set_reg(cpu, regSP, cpm_stack);

    const double start = cpm_process_seconds();
    uint64_t total = 0;
    int status = 0;
    while (total < options.max_tstates) {
        const uint64_t left = options.max_tstates - total;
        const uint64_t slice_end = total + (left < slice_tstates ? left : slice_tstates);
        // z80ex_step runs one opcode; a prefix is a step of its own, so the
        // loop goes on to the end of an instruction.
        while ((total < slice_end || z80ex_last_op_type(cpu) != 0) && trap_result == cpm_go_on)
            total += static_cast<uint64_t>(z80ex_step(cpu));
        if (trap_result == cpm_finished) {
            total -= cpm_warm_boot_trap_tstates;
            break;
        }
        if (trap_result == cpm_failed) {
            status = 1;
            break;
        }
        if (z80ex_doing_halt(cpu)) {
            cpm_report_halt(z80ex_get_reg(cpu, regPC));  // z80ex keeps PC on the HALT
            status = 1;
            break;
        }
    }
    const double seconds = cpm_process_seconds() - start;
    cpm_print_summary(total, seconds);
    z80ex_destroy(cpu);
    return status;
}
