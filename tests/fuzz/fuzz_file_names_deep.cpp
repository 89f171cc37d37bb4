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

    for (const std::string &name : fuzz_file_names(data, size)) {
        if (name == "." || name == "..") continue;
        const uint8_t content[] = {0x00, 0x13, 0x00, 0x00};  // a scrap, not a snapshot
        fuzz_write_file("Roms/" + name, content, sizeof content);
        fuzz_write_file("Tapes/" + name, content, sizeof content);
    }

    // Each browser: opened, paged down and up, and every row that holds a
    // name tapped, and the one after the last (a tap opens the file and
    // closes the browser, so the browser is opened again for each row).
    // Every name has one of the endings, so each browser lists only its own.
    for (int (*toggle)(int, int, int, int) : {toggle_snapshot_browser, toggle_tape_browser}) {
        int (*tap)(int, int, int, int) =
            toggle == toggle_snapshot_browser ? snapshot_list_tap : tape_list_tap;
        hot_spots_install(1, 2);
        toggle(0, 0, 0, 0);
        list_page_down(0, 0, 0, 0);
        list_page_up(0, 0, 0, 0);
        const int rows = file_list_count() + 1;
        for (int row = 0; row < rows; row++) {
            if (row > 0) {
                hot_spots_install(1, 2);
                toggle(0, 0, 0, 0);
            }
            tap(20, 20, 0, row);
        }
    }
    hot_spots_install(1, 2);
    tape_clear();
    return 0;
}
