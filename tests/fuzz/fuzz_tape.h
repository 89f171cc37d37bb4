// What the two tape targets share: opening the input as a tape on the 48K,
// and taking its blocks through the load trap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"
#include "z80/z80.h"

// The input as "fuzz.tzx" (read as .tap when it lacks the signature),
// opened on the 48K; false when the tape is refused. The deep target, which
// runs the machine, has the core reset for every input (core_reset); the
// fast one only needs the 48K that core_start selected, with the traps on
// (selecting a model afresh costs more than the parsing).
inline bool fuzz_tape_open(const uint8_t *data, size_t size, bool reset) {
    fuzz_core_start();
    if (reset || machine_current->type != machine_type_48k) {
        core_reset(machine_type_48k);
    } else {
        machine_options.tape_traps = 1;
        tape_stop();
    }
    const std::string path = fuzz_write_file("fuzz.tzx", data, size);
    return tape_open(path.c_str()) == 0;
}

// Through the trap: each block loaded as a header-sized or a longer data
// block, with both flag bytes, into the upper RAM.
inline void fuzz_tape_traps() {
    constexpr uint16_t ld_bytes_trap_pc = 0x056C;  // just past RET NZ in LD-BYTES
    for (int block = 0; block < 32; block++) {
        z80_registers.ix.w = 0x8000;
        z80_registers.de.w = (block & 1) ? 0x11 : 0x2000;
        // LD-BYTES keeps the flag byte and LOAD/VERIFY (carry) in AF'.
        z80_registers.af_alt.h = (block & 2) ? 0xFF : 0x00;
        z80_registers.af_alt.l = flag_c;
        z80_registers.pc = ld_bytes_trap_pc;
        tape_load_trap();
        if (tape_playing) tape_stop();
    }
}

inline void fuzz_tape_end() {
    tape_stop();
    tape_clear();
}
