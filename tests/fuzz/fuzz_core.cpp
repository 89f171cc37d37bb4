#include "tests/fuzz/fuzz_core.h"

#include <libspectrum.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/framework.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

std::string scratch;

std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

const std::string &fuzz_scratch_folder() {
    return scratch;
}

void fuzz_core_start() {
    static bool started = false;
    if (started) return;
    started = true;

    // The ROM images and the pictures sit beside the fuzz targets in the
    // build folder; the scratch folder is the program folder, so copy them in.
    const std::string roms = executable_folder();
    // In memory where the host has a memory file system: every input is
    // written and read back as a file, and a disk's open and close would cost
    // more than the parsing.
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
    scratch = (base / ("spindlewick-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scratch + "/Roms");
    std::filesystem::create_directories(scratch + "/Tapes");
    for (const auto &entry : std::filesystem::directory_iterator(roms))
        if (entry.path().extension() == ".rom" || entry.path().string().ends_with(".tga.gz"))
            std::filesystem::copy_file(entry.path(),
                                       scratch + "/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::atexit([] { std::filesystem::remove_all(scratch); });

    platform_set_program_folder(scratch.c_str());
    platform_use_headless();
    std::snprintf(program_folder, program_folder_size, "%s", scratch.c_str());
    // What the process entry would have set up for the panels: the back
    // buffer and the font. No display is open, so presenting draws nothing.
    static uint16_t panels[back_buffer_width * back_buffer_height];
    back_buffer = panels;
    build_font();
    shell_hooks_install(nullptr);  // the program's file access, the sound icon
    libspectrum_init();
    if (core_start(false) != 0) {
        std::fprintf(stderr, "fuzz: the ROM images are missing beside the fuzz target\n");
        std::abort();
    }
}

std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size) {
    const std::string path = scratch + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return path;
}

void fuzz_run_frames(int frames) {
    for (int i = 0; i < frames; i++) machine_run_frame();
}

void fuzz_run_events(int events) {
    for (int i = 0; i < events && next_event_tstates != no_event; i++) {
        if (cpu_tstates < next_event_tstates) cpu_tstates = next_event_tstates;
        event_dispatch();
    }
}
