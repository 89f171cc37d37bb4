// The core's file access, answered by the application: files are read whole
// through the file slots (regular files only, never waiting, whatever the
// case of their names), the ROM images are looked for where the program
// keeps them, and saves replace their file only once every byte is on disk.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/program_name.h"
#include "platform/wince.h"
#include "shell/file_slots.h"
#include "shell/shell.h"

int file_read_whole(const char *path, uint8_t **bytes, size_t *size) {
    // file_slot_open rewrites the separators of the text it is given.
    std::string slot_path(path);
    const int slot = file_slot_open(slot_path.data());
    if (slot == -1) {
        file_report_failure(path);
        return 1;
    }
    *bytes = file_slot_read_all(slot, size);
    file_slot_close(slot);
    if (*bytes == file_read_failed) {
        file_report_failure(path);
        return 1;
    }
    return 0;
}

int rom_read(const char *name, uint8_t **bytes, size_t *size, int report) {
    int failure = file_failure_missing;
    int slot = -1;
    for (int place = 0; place < 3 && slot == -1; place++) {
        std::string path = name;
        if (place == 1) path = std::string("roms/") + name;
        if (place == 2) path = std::string(program_folder) + "/" + name;
        slot = file_slot_open(path.data());
        if (slot == -1 && failure == file_failure_missing) failure = file_slot_failure;
    }
    if (slot == -1) {
        if (!report) return 1;
        if (failure == file_failure_missing) {
            std::fprintf(stderr, "%s: couldn't find ROM `%s'\n", program_name, name);
        } else {
            file_slot_failure = failure;
            file_report_failure(name);
        }
        return 1;
    }
    *bytes = file_slot_read_all(slot, size);
    file_slot_close(slot);
    if (*bytes == file_read_failed) {
        if (report) file_report_failure(name);
        return 1;
    }
    return 0;
}

namespace {

// Writes the bytes beside the old file and moves them into place only once
// every byte is on disk (ce_replace_file), so that a failed or killed save
// leaves the previous file as it was. 0 or 1; failures are reported with the
// path being saved and the reason.
int write_file_replacing(const char *path, const uint8_t *buffer, size_t length) {
    const int result = ce_replace_file(path, buffer, length);
    if (result == ce_replace_done) return 0;
    const int error = errno;
    char message[1024];
    switch (result) {
        case ce_replace_folder:
            std::snprintf(message, sizeof message, "%s: error opening `%s': it is a folder",
                          program_name, path);
            break;
        case ce_replace_not_file:
            std::snprintf(message, sizeof message,
                          "%s: error opening `%s': it is not a regular file (a FIFO, device or "
                          "socket), so it is not replaced",
                          program_name, path);
            break;
        case ce_replace_name_too_long:
            std::snprintf(message, sizeof message,
                          "%s: error opening `%s': the name is too long for its folder",
                          program_name, path);
            break;
        default:
            std::snprintf(message, sizeof message, "%s: %s `%s': %s", program_name,
                          result == ce_replace_open    ? "error opening"
                          : result == ce_replace_close ? "error closing"
                                                       : "error writing to",
                          path, std::strerror(error));
            break;
    }
    core_report_error(message);
    return 1;
}

}  // namespace

void core_files_install() {
    core_hooks.read_file = file_read_whole;
    core_hooks.read_rom = rom_read;
    core_hooks.write_file = write_file_replacing;
}
