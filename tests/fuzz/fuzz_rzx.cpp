// Fast: any bytes as an input recording: checked, read by libspectrum, its
// snapshot loaded and playback started, then stopped. No emulated frames.
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const char *refusal = nullptr;
    if (rzx_play_start(data, size, &refusal) == 0) rzx_play_stop();
    return 0;
}
