// Any bytes as a tape image: opened, every block taken through the load
// trap as LD-BYTES would ask for it, then the whole tape played in real time
// as edges on the tape input.
#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"
#include "z80/z80.h"

namespace {
constexpr uint16_t ld_bytes_trap_pc = 0x056C;  // just past RET NZ in LD-BYTES
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    machine_select_type(machine_type_48k);
    const std::string path = fuzz_write_file("fuzz.tzx", data, size);
    if (tape_open(path.c_str()) != 0) return 0;

    // Through the trap: load each block as a header-sized or a longer data
    // block, with both flag bytes, into the upper RAM.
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

    // In real time, from the start.
    tape_rewind();
    tape_play();
    fuzz_run_events(20000);
    tape_stop();
    tape_clear();
    return 0;
}
