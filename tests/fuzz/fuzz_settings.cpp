// Fast: any bytes as the settings store's file, read back through the
// registry calls by the settings reader. Nothing is applied.
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const std::string path = fuzz_write_file("registry", data, size);
    platform_set_registry_file(path.c_str());
    settings_read();
    platform_set_registry_file(nullptr);
    return 0;
}
