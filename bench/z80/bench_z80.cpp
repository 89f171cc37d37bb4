// Processor speed: a loop with a representative mix of loads, arithmetic,
// memory and stack traffic, jumps and calls, CB, ED and indexed
// instructions, run over flat 64 KB memory through the processor's bank
// tables in frames of 69888 T-states, as the 48K machine runs it. Prints emulated MHz
// (millions of T-states per second of the host processor's time).
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "z80/z80.h"

static uint8_t memory[0x10000];
static uint8_t port_read(uint16_t) {
    return 0xFF;
}
static void port_write(uint16_t, uint8_t) {}

static double process_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// clang-format off
static const uint8_t program[] = {
    0x31, 0x00, 0xFF,        // 0000 LD SP,FF00h
    0x21, 0x00, 0x80,        // 0003 start: LD HL,8000h
    0x11, 0x00, 0x90,        // 0006 LD DE,9000h
    0x01, 0x00, 0x01,        // 0009 LD BC,0100h
    0xDD, 0x21, 0x00, 0xA0,  // 000C LD IX,A000h
    0x7E,                    // 0010 loop: LD A,(HL)
    0x81,                    // 0011 ADD A,C
    0xA8,                    // 0012 XOR B
    0x12,                    // 0013 LD (DE),A
    0x07,                    // 0014 RLCA
    0xDD, 0x8E, 0x01,        // 0015 ADC A,(IX+1)
    0xDD, 0x77, 0x02,        // 0018 LD (IX+2),A
    0x23,                    // 001B INC HL
    0x13,                    // 001C INC DE
    0xDD, 0x23,              // 001D INC IX
    0xCB, 0x45,              // 001F BIT 0,L
    0x28, 0x03,              // 0021 JR Z,skip
    0xCD, 0x40, 0x00,        // 0023 CALL sub
    0xC5,                    // 0026 skip: PUSH BC
    0xCB, 0x3F,              // 0027 SRL A
    0xFE, 0x40,              // 0029 CP 40h
    0xC1,                    // 002B POP BC
    0x0B,                    // 002C DEC BC
    0x78,                    // 002D LD A,B
    0xB1,                    // 002E OR C
    0x20, 0xDF,              // 002F JR NZ,loop
    0x21, 0x00, 0x80,        // 0031 LD HL,8000h
    0x11, 0x00, 0xB0,        // 0034 LD DE,B000h
    0x01, 0x40, 0x00,        // 0037 LD BC,0040h
    0xED, 0xB0,              // 003A LDIR
    0xC3, 0x03, 0x00,        // 003C JP start
    0x00,                    // 003F
    0xEB,                    // 0040 sub: EX DE,HL
    0x34,                    // 0041 INC (HL)
    0xEB,                    // 0042 EX DE,HL
    0xE6, 0x0F,              // 0043 AND 0Fh
    0xC9,                    // 0045 RET
};
// clang-format on

int main() {
    for (int bank = 0; bank < 4; bank++) {
        cpu_memory.read[bank] = memory + bank * cpu_bank_size;
        cpu_memory.write[bank] = memory + bank * cpu_bank_size;
    }
    cpu_memory_refresh();
    machine_read_port = port_read;
    machine_write_port = port_write;
    cpu_init();
    cpu_reset();
    for (unsigned i = 0; i < sizeof program; i++) memory[i] = program[i];
    uint32_t seed = 12345;
    for (unsigned a = 0x8000; a < 0x10000; a++) {
        seed = seed * 1103515245 + 12345;
        memory[a] = static_cast<uint8_t>(seed >> 16);
    }

    // Five rounds of about 0.4 s of this process's processor time each; the
    // best round counts, so that other work on a shared host disturbs the
    // figure as little as possible.
    constexpr uint32_t frame = 69888;  // T-states in a 48K frame
    double best = 0;
    cpu_tstates = 0;
    for (int round = 0; round < 5; round++) {
        uint64_t total = 0;
        double start = process_seconds();
        double seconds = 0;
        while (seconds < 0.4) {
            for (int i = 0; i < 50; i++) {
                next_event_tstates = frame;
                cpu_run();
                total += frame;
                cpu_tstates -= frame;
            }
            seconds = process_seconds() - start;
        }
        double mhz = static_cast<double>(total) / seconds / 1e6;
        if (mhz > best) best = mhz;
    }
    std::printf("z80: %.0f emulated MHz\n", best);
    return 0;
}
