// Fast: any bytes as a tape image, opened and every block taken through the
// load trap as LD-BYTES would ask for it. Parsing and acceptance only: no
// emulated frames.
#include "tests/fuzz/fuzz_tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz_tape_open(data, size, false)) fuzz_tape_traps();
    fuzz_tape_end();
    return 0;
}
