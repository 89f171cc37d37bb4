// Deep: any bytes as a snapshot (.z80, .sna, .sp, .snp, .zxs or .szx, chosen
// by the first byte as the fast target chooses), loaded, then whatever it
// holds run for two frames.
#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    static const char *const names[] = {"fuzz.z80", "fuzz.sna", "fuzz.sp",
                                        "fuzz.snp", "fuzz.zxs", "fuzz.szx"};
    const char *name = names[data[0] % 6];
    const std::string path = fuzz_write_file(name, data + 1, size - 1);
    if (snapshot_load(path.c_str()) == 0) fuzz_run_frames(2);
    return 0;
}
