// The bare processor's bus for spindlewick-cpm: 64 KB of RAM and nothing
// else. Port writes go to the function given to flat_memory_install.
#pragma once

#include <cstdint>

extern uint8_t flat_memory[0x10000];

using flat_port_writer = void (*)(uint16_t port, uint8_t value);

// Installs the processor's bus hooks over flat_memory.
void flat_memory_install(flat_port_writer on_port_write);
