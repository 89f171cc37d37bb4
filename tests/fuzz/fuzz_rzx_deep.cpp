// Deep: any bytes as an input recording, played for up to three frames:
// the recorded reads fed to whatever the snapshot runs, the frames ended by
// their fetch counts, later snapshots loaded, desynchronisation met.
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const char *refusal = nullptr;
    if (rzx_play_start(data, size, &refusal) != 0) return 0;
    for (int frame = 0; frame < 3 && rzx_mode == rzx_playing; frame++) media_run_frame();
    rzx_play_stop();
    return 0;
}
