// Files the desktop hands the program: the one named on the command line,
// opened once start-up is done, those dropped on the window, opened
// between two passes of the main loop, and those a second start was asked
// to open (a double-click on a tape while the program runs), handed over
// to the running one. Each opens as the browsers would open it; nothing is
// copied.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/wince.h"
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

// How often the running program looks for files handed over.
constexpr DWORD hand_over_check_ms = 250;
DWORD last_check = 0;

std::filesystem::path absolute_path(const std::string &path) {
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(path, error);
    return error ? std::filesystem::path(path) : whole;
}

}  // namespace

std::string desktop_hand_over_file() {
    // The user's own runtime folder where the desktop has one; else the
    // temporary folder, under the user's name.
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/spindlewick-open";
    const char *user = std::getenv("USER");
    if (user == nullptr || *user == 0) user = std::getenv("USERNAME");
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return "";
    return (temp / (std::string("spindlewick-open-") + (user ? user : "user"))).string();
}

void desktop_hand_over() {
    if (files.start_file.empty()) return;
    const std::string target = desktop_hand_over_file();
    if (target.empty()) return;
    // Added to whatever the running program has not taken yet, whole lines
    // only: the running one reads a file it has moved aside first.
    std::ofstream out(target, std::ios::app);
    out << absolute_path(files.start_file).string() << "\n";
}

void desktop_take_handed_over() {
    const std::string target = desktop_hand_over_file();
    if (target.empty()) return;
    const std::string taken = target + ".taken";
    std::error_code error;
    std::filesystem::rename(target, taken, error);
    if (error) return;  // nothing handed over
    std::ifstream in(taken);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) files.dropped.push_back(line);
    in.close();
    std::filesystem::remove(taken, error);
}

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
    desktop_take_handed_over();  // what came for a program that had gone
    files.dropped.clear();
    platform_set_drop_hook(file_dropped);
    if (files.start_file.empty()) return;
    open_media_file(files.start_file.c_str());
    files.start_file.clear();
}

void desktop_files_open_dropped() {
    if (GetTickCount() - last_check >= hand_over_check_ms) {
        last_check = GetTickCount();
        desktop_take_handed_over();
    }
    if (files.dropped.empty()) return;
    std::vector<std::string> waiting;
    waiting.swap(files.dropped);
    for (const std::string &path : waiting) open_media_file(path.c_str());
}
