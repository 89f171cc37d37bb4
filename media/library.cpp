// libspectrum start-up and its error texts.
#include "media/library.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/machine.h"
#include "shell/shell.h"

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

bool media_gzip_header_cut(const uint8_t *bytes, size_t size) {
    constexpr uint8_t extra_field = 0x04, file_name = 0x08, comment = 0x10;
    if (size < 10 || bytes[0] != 0x1F || bytes[1] != 0x8B) return false;
    const uint8_t flags = bytes[3];
    size_t at = 10;
    // The library steps over the extra field's length but not over the field,
    // and looks for the strings from there; so does this check.
    if (flags & extra_field) {
        if (size - at < 2) return false;
        at += 2;
    }
    for (uint8_t string : {file_name, comment}) {
        if (!(flags & string)) continue;
        while (at < size && bytes[at] != 0) at++;
        if (at == size) return true;
        at++;  // the terminating zero
    }
    return false;
}

int media_gunzip(const uint8_t *bytes, size_t size, uint8_t **unpacked, size_t *unpacked_size,
                 const char **refusal) {
    *unpacked = nullptr;
    *unpacked_size = 0;
    if (size < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return 0;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        *refusal = "out of memory";
        return 1;
    }
    uint8_t *out = static_cast<uint8_t *>(std::malloc(file_read_limit));
    if (out == nullptr) {
        inflateEnd(&stream);
        *refusal = "out of memory";
        return 1;
    }
    stream.next_in = const_cast<uint8_t *>(bytes);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(file_read_limit);
    const int result = inflate(&stream, Z_FINISH);
    const size_t length = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        std::free(out);
        *refusal = result == Z_BUF_ERROR && length == file_read_limit
                       ? "it unpacks to more than a megabyte"
                       : "the gzip data is damaged";
        return 1;
    }
    *unpacked = out;
    *unpacked_size = length;
    return 0;
}

bool media_zip_data(const uint8_t *bytes, size_t size) {
    return size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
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
