// Files the desktop hands the program: the one named on the command line,
// opened once start-up is done, and those dropped on the window, opened
// between two passes of the main loop. Each opens as the browsers would
// open it; nothing is copied.
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

struct desktop_files_state {
    int start_machine = -1;  // --machine, or -1 for the stored model
    std::string start_file;
    std::vector<std::string> dropped;
};
desktop_files_state files;

void file_dropped(const char *host_path) {
    files.dropped.emplace_back(host_path);
}

}  // namespace

void desktop_set_start_file(const char *path) {
    files.start_file = path != nullptr ? path : "";
}

void desktop_set_start_machine(int type) {
    files.start_machine = type;
}

void desktop_files_start() {
    files.dropped.clear();
    if (files.start_machine >= 0 && machine_select_type(files.start_machine) == 0) {
        emulator_settings.machine = files.start_machine;
        cpu_reset();
        redraw_screen();
    }
    files.start_machine = -1;
    platform_set_drop_hook(file_dropped);
    if (files.start_file.empty()) return;
    open_media_file(files.start_file.c_str());
    files.start_file.clear();
}

void desktop_files_open_dropped() {
    if (files.dropped.empty()) return;
    std::vector<std::string> waiting;
    waiting.swap(files.dropped);
    for (const std::string &path : waiting) open_media_file(path.c_str());
}
