// Deep: any bytes as a snapshot (.z80, .sna or .szx, chosen by the first byte),
// loaded, then whatever it holds run for two frames.
#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    const char *name = (data[0] & 2) ? "fuzz.szx" : (data[0] & 1) ? "fuzz.sna" : "fuzz.z80";
    const std::string path = fuzz_write_file(name, data + 1, size - 1);
    if (snapshot_load(path.c_str()) == 0) fuzz_run_frames(2);
    return 0;
}
