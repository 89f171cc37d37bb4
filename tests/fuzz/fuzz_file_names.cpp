// Any bytes as the names of the files in "Roms" and "Tapes": each line of
// the input names one file (long names, characters outside the font, bytes
// the code page cannot convert). Both browsers list them, draw them and
// open every one.
#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/fuzz/fuzz_core.h"

namespace {
const char *const endings[] = {".sna", ".z80", ".tap", ".tzx", ".SNA", ".Z80", ".TAP", ".TZX"};

std::vector<std::string> names_from(const uint8_t *data, size_t size) {
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i <= size && names.size() < 8; i++) {
        if (i == size || data[i] == '\n') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (data[i] != '/' && data[i] != '\0' && name.size() < 200) {
            name += static_cast<char>(data[i]);
        }
    }
    return names;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    const std::string roms = fuzz_scratch_folder() + "/Roms";
    const std::string tapes = fuzz_scratch_folder() + "/Tapes";
    std::filesystem::remove_all(roms);
    std::filesystem::remove_all(tapes);
    std::filesystem::create_directories(roms);
    std::filesystem::create_directories(tapes);

    const std::vector<std::string> names = names_from(data, size);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string name = names[i] + endings[(names[i].size() + i) & 7];
        if (name == "." || name == "..") continue;
        const uint8_t content[] = {0x00, 0x13, 0x00, 0x00};  // a scrap, not a snapshot
        fuzz_write_file("Roms/" + name, content, sizeof content);
        fuzz_write_file("Tapes/" + name, content, sizeof content);
    }

    // Each browser: opened, paged, and every row it shows tapped (a tap
    // opens the file and closes the browser).
    for (int row = 0; row < 9; row++) {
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
