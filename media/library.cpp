// libspectrum start-up and its error texts.
#include "media/library.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "z80/core_hooks.h"

namespace {
bool library_ready = false;
int library_errors = 0;

// The library's own messages, as it writes them, counted.
libspectrum_error count_library_error(libspectrum_error error, const char *format, va_list ap) {
    if (error != LIBSPECTRUM_ERROR_WARNING) library_errors++;
    return libspectrum_default_error_function(error, format, ap);
}
}  // namespace

int media_library_errors() {
    return library_errors;
}

int media_library_init() {
    if (library_ready) return 0;
    libspectrum_error_function = count_library_error;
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

namespace {

bool bzip2_data(const uint8_t *bytes, size_t size) {
    return size >= 3 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h';
}

bool gzip_data(const uint8_t *bytes, size_t size) {
    return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool zip_data(const uint8_t *bytes, size_t size) {
    return size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

// A refusal for data the library would unpack itself, or null.
const char *compressed_refusal(const uint8_t *bytes, size_t size) {
    if (bzip2_data(bytes, size)) return "bzip2-compressed files are not supported";
    if (zip_data(bytes, size)) return "zip archives are not supported";
    return nullptr;
}

// gzip data unpacked with zlib into a new buffer of at most file_read_limit
// bytes: 0 with *unpacked (std::free it) and *unpacked_size, or nonzero with
// *refusal.
int gunzip(const uint8_t *bytes, size_t size, uint8_t **unpacked, size_t *unpacked_size,
           const char **refusal) {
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
    // As the host's buffers, never null, even when empty.
    uint8_t *shrunk = static_cast<uint8_t *>(std::realloc(out, length > 0 ? length : 1));
    *unpacked = shrunk != nullptr ? shrunk : out;
    *unpacked_size = length;
    return 0;
}

}  // namespace

int media_unpack(uint8_t **bytes, size_t *size, const char **refusal) {
    *refusal = compressed_refusal(*bytes, *size);
    if (*refusal != nullptr) return 1;
    if (!gzip_data(*bytes, *size)) return 0;
    uint8_t *unpacked = nullptr;
    size_t unpacked_size = 0;
    if (gunzip(*bytes, *size, &unpacked, &unpacked_size, refusal) != 0) return 1;
    *refusal = compressed_refusal(unpacked, unpacked_size);
    if (*refusal == nullptr && gzip_data(unpacked, unpacked_size))
        *refusal = "it is compressed twice";
    if (*refusal != nullptr) {
        std::free(unpacked);
        return 1;
    }
    std::free(*bytes);
    *bytes = unpacked;
    *size = unpacked_size;
    return 0;
}

uint8_t *media_copy_bytes(const uint8_t *bytes, size_t size) {
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(size > 0 ? size : 1));
    if (copy != nullptr && size > 0) std::memcpy(copy, bytes, size);
    return copy;
}

int media_read_whole_file(const char *path, uint8_t **bytes, size_t *size) {
    *bytes = nullptr;
    *size = 0;
    return core_hooks.read_file(path, bytes, size) != 0 ? 1 : 0;
}
