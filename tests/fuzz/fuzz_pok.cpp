// Fast: any bytes as a .pok file: parsed, and each trainer read turned on
// (with a value where it asks one) and off again on the running 48K or 128K
// (chosen by the first byte), which must leave memory as it was.
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    if (pok_load_bytes(data + 1, size - 1, "fuzz.pok") != 0) return 0;
    const int model = (data[0] & 1) ? machine_type_128k : machine_type_48k;
    if (machine_current->type != model) machine_select_type(model);
    static uint8_t before[sizeof ram_pages];
    std::memcpy(before, ram_pages, sizeof ram_pages);
    for (size_t i = 0; i < pok_trainers.size() && i < 16; ++i) pok_set(i, true, data[0]);
    for (size_t i = std::min<size_t>(pok_trainers.size(), 16); i-- > 0;) pok_set(i, false);
    if (std::memcmp(before, ram_pages, sizeof ram_pages) != 0) std::abort();
    return 0;
}
