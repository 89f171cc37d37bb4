// The bus cycles' out-of-line side: writes that are more than a store, and
// the waiting of cycles that address a contended bank or, on a machine whose
// ULA contends ports, a port.
#include "z80/cpu_bus.h"

namespace cpu {

namespace {

// The port's high byte counts as contended when the port address falls in
// 0x4000-0x7FFF and the page shown there is contended.
inline bool port_high_contended(uint16_t port) {
    return (port & 0xC000) == 0x4000 && cpu_memory.contended[1];
}

// A port cycle's 4 T-states by the high byte and A0 (clear: the ULA itself
// answers):
//   not contended, A0 0:  N:1 C:3        contended, A0 0:  C:1 C:3
//   not contended, A0 1:  N:4            contended, A0 1:  C:1 C:1 C:1 C:1
// where C:n waits for the ULA before its n T-states and N:n does not. The
// access is made after the first wait, where the cycle begins; port_start
// waits for it, port_rest takes the remaining time.
inline void port_start(uint16_t port) {
    if (port_high_contended(port)) cpu_tstates += contention_delay(cpu_tstates);
}
inline void port_rest(uint16_t port) {
    cpu_tstates += 1;
    if (port & 0x0001) {
        if (!port_high_contended(port)) {
            cpu_tstates += 3;
            return;
        }
        for (int t = 0; t < 3; t++) cpu_tstates += contention_delay(cpu_tstates) + 1;
        return;
    }
    cpu_tstates += contention_delay(cpu_tstates) + 3;
}

}  // namespace

uint8_t memory_read_slow(uint16_t address) {
    unsigned bank = address >> 14;
    if (cpu_memory.contended[bank]) cpu_tstates += contention_delay(cpu_tstates);
    const uint8_t *page = cpu_memory.read[bank];
    if (page == nullptr) return machine_read_byte(address);
    return page[address & (cpu_bank_size - 1)];
}

void memory_write_slow(uint16_t address, uint8_t value) {
    unsigned bank = address >> 14;
    if (cpu_memory.contended[bank]) cpu_tstates += contention_delay(cpu_tstates);
    uint8_t *page = cpu_memory.write[bank];
    if (page == nullptr) {
        machine_write_byte(address, value);
        return;
    }
    uint16_t offset = address & (cpu_bank_size - 1);
    if (cpu_memory.screen[bank] && offset < cpu_screen_bytes) cpu_screen_write(offset, value);
    page[offset] = value;
}

void refresh_report(uint32_t t, uint16_t address) {
    cpu_refresh(t, address);
}

uint32_t contended_internal(uint32_t t, unsigned tstates) {
    for (unsigned n = 0; n < tstates; n++) t += contention_delay(t) + 1;
    return t;
}

uint8_t contended_port_in(uint16_t port) {
    port_start(port);
    uint8_t value = machine_read_port(port);
    port_rest(port);
    return value;
}

void contended_port_out(uint16_t port, uint8_t value) {
    port_start(port);
    machine_write_port(port, value);
    port_rest(port);
}

}  // namespace cpu

uint32_t cpu_port_sample_at(uint16_t port, uint32_t start) {
    // Uncontended, or a port the ULA answers: 4 T-states, the last three
    // after the first. Only a contended odd port waits inside its cycle,
    // before each of its last three T-states.
    if (!cpu_contention.io || !(port & 0x0001) || !cpu::port_high_contended(port)) return start + 3;
    uint32_t t = start + 1;
    for (int n = 0; n < 2; n++) t += cpu::contention_delay(t) + 1;
    return t + cpu::contention_delay(t);
}

void cpu_contention_ir_set(uint8_t i) {
    cpu_contention.ir = cpu_contention.internal[i >> 6];
    for (int bank = 0; bank < 4; bank++)
        cpu_memory.fast_fetch[bank] = cpu_contention.ir ? nullptr : cpu_memory.fast_read[bank];
}

void cpu_contention_ir_refresh() {
    cpu_contention_ir_set(z80_registers.i);
}

// The moved-back pointers are worked out as integers: the bank's start is
// never below the page's address in any other sense.
template <class byte>
static byte *moved_back(byte *page, int bank) {
    if (page == nullptr) return nullptr;
    const uintptr_t start = static_cast<uintptr_t>(bank) * cpu_bank_size;
    return reinterpret_cast<byte *>(reinterpret_cast<uintptr_t>(page) - start);
}

void cpu_memory_refresh() {
    for (int bank = 0; bank < 4; bank++) {
        bool plain = !cpu_memory.contended[bank];
        cpu_memory.fast_read[bank] = moved_back(plain ? cpu_memory.read[bank] : nullptr, bank);
        cpu_memory.fast_write[bank] =
            moved_back(plain && !cpu_memory.screen[bank] ? cpu_memory.write[bank] : nullptr, bank);
        cpu_memory.fast_fetch[bank] = cpu_contention.ir ? nullptr : cpu_memory.fast_read[bank];
    }
}
