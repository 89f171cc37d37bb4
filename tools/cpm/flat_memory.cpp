// Our processor on a flat 64 KB memory with no Spectrum around it: the bus
// hooks (every address RAM, ports reading 0xFF, port writes to the CP/M
// traps). No scheduler (the runner sets the stop time itself in
// next_event_tstates) and no tape: the core hooks keep their defaults, so
// the ROM traps are never taken. This file is all of spindlewick-cpm that
// knows how the processor reaches its bus.
#include "tools/cpm/flat_memory.h"

#include "z80/z80.h"

uint8_t flat_memory[0x10000];
flat_port_writer flat_port_write = nullptr;

namespace {

uint8_t read_byte(uint16_t address) {
    return flat_memory[address];
}

void write_byte(uint16_t address, uint8_t value) {
    flat_memory[address] = value;
}

uint8_t read_port(uint16_t) {
    return 0xFF;  // nothing on the bus
}

void write_port(uint16_t port, uint8_t value) {
    flat_port_write(port, value);
}

}  // namespace

void flat_memory_install(flat_port_writer on_port_write) {
    flat_port_write = on_port_write;
    machine_read_byte = read_byte;
    machine_write_byte = write_byte;
    machine_read_port = read_port;
    machine_write_port = write_port;
    // The processor's own accesses go through its bank tables, all four
    // banks RAM, never through the hooks.
    for (int bank = 0; bank < 4; bank++) {
        cpu_memory.read[bank] = flat_memory + bank * cpu_bank_size;
        cpu_memory.write[bank] = flat_memory + bank * cpu_bank_size;
        cpu_memory.screen[bank] = false;
        cpu_memory.contended[bank] = false;
    }
    cpu_memory_refresh();
}
