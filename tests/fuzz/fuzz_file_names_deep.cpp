// Deep: any bytes as the names of the files in "Roms" and "Tapes" (see
// fuzz_file_names.h). Both browsers list them from the folders, draw them
// and open every one.
#include <filesystem>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/fuzz/fuzz_core.h"
#include "tests/fuzz/fuzz_file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const std::string roms = fuzz_scratch_folder() + "/Roms";
    const std::string tapes = fuzz_scratch_folder() + "/Tapes";
    std::filesystem::remove_all(roms);
    std::filesystem::remove_all(tapes);
    std::filesystem::create_directories(roms);
    std::filesystem::create_directories(tapes);

    const std::vector<std::string> names = fuzz_file_names(data, size);
    for (const std::string &name : names) {
        if (name == "." || name == "..") continue;
        const uint8_t content[] = {0x00, 0x13, 0x00, 0x00};  // a scrap, not a snapshot
        fuzz_write_file("Roms/" + name, content, sizeof content);
        fuzz_write_file("Tapes/" + name, content, sizeof content);
    }

    // Each browser: opened, paged, and every row that holds a name tapped,
    // and the first empty one (a tap opens the file and closes the browser).
    const int rows = static_cast<int>(names.size()) + 1;
    for (int row = 0; row < rows; row++) {
        hot_spots_install(1, 2);
        toggle_snapshot_browser(0, 0, 0, 0);
        list_page_down(0, 0, 0, 0);
        list_page_up(0, 0, 0, 0);
        snapshot_list_tap(20, 20, 0, row);
        hot_spots_install(1, 2);
        toggle_tape_browser(0, 0, 0, 0);
        tape_list_tap(20, 20, 0, row);
    }
    hot_spots_install(1, 2);
    tape_clear();
    return 0;
}
