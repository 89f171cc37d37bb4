// Deep: any bytes as a tape image, opened, every block taken through the
// load trap, then the whole tape played in real time as edges on the tape
// input, first with time jumping from edge to edge, then under a running
// processor for a few frames.
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"
#include "tests/fuzz/fuzz_tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz_tape_open(data, size, true)) {
        fuzz_tape_traps();
        tape_rewind();
        tape_play();
        fuzz_run_events(20000);
        tape_rewind();
        tape_play();
        fuzz_run_frames(2);
    }
    fuzz_tape_end();
    return 0;
}
