// Deep: any bytes as the settings store's file, loaded by the settings
// loader, which applies what it finds (the machine, the sound level), then
// the chosen machine run for a frame and the settings saved back.
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const std::string path = fuzz_write_file("registry", data, size);
    platform_set_registry_file(path.c_str());
    settings_load();
    fuzz_run_frames(1);
    settings_save();
    platform_set_registry_file(nullptr);
    return 0;
}
