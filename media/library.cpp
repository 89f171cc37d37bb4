// libspectrum start-up and its error texts.
#include "media/library.h"

#include <zlib.h>
#ifdef SPINDLEWICK_BZIP2
#include <bzlib.h>
#endif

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

// The library's own messages, as it writes them, counted. Its default
// handler also ends the process on a "logic error", which it reports for
// damaged data too (a .csw pulse cut short as it plays): here that is a
// failure of the call like any other.
libspectrum_error count_library_error(libspectrum_error error, const char *format, va_list ap) {
    if (error != LIBSPECTRUM_ERROR_WARNING) library_errors++;
    if (error == LIBSPECTRUM_ERROR_LOGIC) {
        std::fputs("libspectrum error: ", stderr);
        std::vfprintf(stderr, format, ap);
        std::fputc('\n', stderr);
        return LIBSPECTRUM_ERROR_NONE;
    }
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

// A refusal for data that is still packed where a Spectrum file should be,
// or null. A zip archive is opened by choosing its member (archive.cpp)
// before the bytes reach a loader.
const char *compressed_refusal(const uint8_t *bytes, size_t size) {
#ifndef SPINDLEWICK_BZIP2
    if (bzip2_data(bytes, size)) return "bzip2-compressed files are not supported in this build";
#else
    (void)bzip2_data;
#endif
    if (zip_data(bytes, size)) return "it is a zip archive inside a compressed file";
    return nullptr;
}

#ifdef SPINDLEWICK_BZIP2
// bzip2 data unpacked with libbz2 into a new buffer of at most
// file_read_limit bytes, as gunzip below.
int bunzip(const uint8_t *bytes, size_t size, uint8_t **unpacked, size_t *unpacked_size,
           const char **refusal) {
    uint8_t *out = static_cast<uint8_t *>(std::malloc(file_read_limit));
    if (out == nullptr) {
        *refusal = "out of memory";
        return 1;
    }
    unsigned int length = static_cast<unsigned int>(file_read_limit);
    const int result =
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(out), &length,
                                   const_cast<char *>(reinterpret_cast<const char *>(bytes)),
                                   static_cast<unsigned int>(size), 0, 0);
    if (result != BZ_OK) {
        std::free(out);
        *refusal = result == BZ_OUTBUFF_FULL ? "it unpacks to more than a megabyte"
                   : result == BZ_MEM_ERROR  ? "out of memory"
                                             : "the bzip2 data is damaged";
        return 1;
    }
    uint8_t *shrunk = static_cast<uint8_t *>(std::realloc(out, length > 0 ? length : 1));
    *unpacked = shrunk != nullptr ? shrunk : out;
    *unpacked_size = length;
    return 0;
}
#endif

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
    const bool gzip = gzip_data(*bytes, *size);
    if (!gzip && !bzip2_data(*bytes, *size)) return 0;
    uint8_t *unpacked = nullptr;
    size_t unpacked_size = 0;
#ifdef SPINDLEWICK_BZIP2
    if ((gzip ? gunzip : bunzip)(*bytes, *size, &unpacked, &unpacked_size, refusal) != 0) return 1;
#else
    if (gunzip(*bytes, *size, &unpacked, &unpacked_size, refusal) != 0) return 1;
#endif
    *refusal = compressed_refusal(unpacked, unpacked_size);
    if (*refusal == nullptr &&
        (gzip_data(unpacked, unpacked_size) || bzip2_data(unpacked, unpacked_size)))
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
