// Fast: any bytes as a snapshot (.z80, .sna, .sp, .snp or .zxs, chosen by
// the first byte), loaded into the machine. Parsing and acceptance only: no
// emulated frames.
#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    static const char *const names[] = {"fuzz.z80", "fuzz.sna", "fuzz.sp", "fuzz.snp", "fuzz.zxs"};
    const char *name = names[data[0] % 5];
    const std::string path = fuzz_write_file(name, data + 1, size - 1);
    snapshot_load(path.c_str());
    return 0;
}
