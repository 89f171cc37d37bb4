// libspectrum start-up and its error texts.
#include "media/library.h"

#include <cstdio>
#include <string>

#include "machine/machine.h"
#include "z80/core_hooks.h"

namespace {
bool library_ready = false;
}

int media_library_init() {
    if (library_ready) return 0;
    int result = libspectrum_init();
    if (result == LIBSPECTRUM_ERROR_NONE) library_ready = true;
    return result;
}

// The library reports the details itself on the error stream (through its
// error function) as it fails; these are the texts of its codes.
const char *library_error_message(int error) {
    switch (error) {
        case LIBSPECTRUM_ERROR_NONE: return "no error";
        case LIBSPECTRUM_ERROR_WARNING: return "warning";
        case LIBSPECTRUM_ERROR_MEMORY: return "out of memory";
        case LIBSPECTRUM_ERROR_UNKNOWN: return "data not recognised";
        case LIBSPECTRUM_ERROR_CORRUPT: return "invalid data";
        case LIBSPECTRUM_ERROR_SIGNATURE: return "file does not have the right signature";
        case LIBSPECTRUM_ERROR_SLT: return "file contains .slt data";
        case LIBSPECTRUM_ERROR_INVALID: return "invalid parameter";
        case LIBSPECTRUM_ERROR_LOGIC: return "internal logic error";
        default: return "unknown error";
    }
}

bool media_bzip2_data(const uint8_t *bytes, size_t size) {
    return size >= 3 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h';
}

void media_report_file_error(const char *format, const char *path) {
    char message[1024];
    std::snprintf(message, sizeof message, format, program_name, path);
    core_report_error(message);
}

int media_read_whole_file(const char *path, uint8_t **bytes, size_t *size) {
    // file_slot_open rewrites the separators of the text it is given.
    std::string slot_path(path);
    const int slot = file_slot_open(slot_path.data());
    if (slot == -1) {
        media_report_file_error("%s: couldn't open `%s'", path);
        return 1;
    }
    *size = 0;
    file_slot_size(slot, size);
    *bytes = file_slot_read_all(slot);
    file_slot_close(slot);
    if (*bytes == file_read_failed) {
        media_report_file_error("%s: Couldn't mmap `%s'", path);
        return 1;
    }
    return 0;
}
