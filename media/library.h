// Internal to media/: what the tape and snapshot code share about libspectrum.
#pragma once

#include <libspectrum.h>

#include <cstddef>
#include <cstdint>

// Initialises libspectrum once; every entry point that calls the library
// calls this first. 0, or the library's error code.
int media_library_init();
// A short text for a libspectrum error code, for the "%s: ...: %s" messages.
const char *library_error_message(int error);

// True for data that starts with the bzip2 signature "BZh". libspectrum
// unpacks compressed images itself before decoding them, and on a damaged
// bzip2 stream version 1.5 loops without end (eating memory) or aborts the
// process, so such data never reaches it. A tape or snapshot is never
// legitimately bzip2 data.
bool media_bzip2_data(const uint8_t *bytes, size_t size);
inline constexpr const char *media_bzip2_refusal = "bzip2-compressed files are not supported";
// True for gzip data whose header names a file or holds a comment that does
// not end within the data: libspectrum 1.5 looks for the string's end one
// byte past the data (found by fuzzing). Other damage to a gzip file the
// library refuses itself.
bool media_gzip_header_cut(const uint8_t *bytes, size_t size);
inline constexpr const char *media_gzip_refusal = "the gzip header is incomplete";
// libspectrum unpacks gzip and zip data itself before decoding it, and the
// .z80 checks below must see the bytes it decodes. So a snapshot in gzip
// form is unpacked here (with zlib, to at most file_read_limit bytes): 0
// with *unpacked (free with std::free) and *unpacked_size, or nonzero with
// *refusal saying why. Data that is not gzip gives 0 and a null *unpacked.
int media_gunzip(const uint8_t *bytes, size_t size, uint8_t **unpacked, size_t *unpacked_size,
                 const char **refusal);
// True for data that starts as a zip archive does.
bool media_zip_data(const uint8_t *bytes, size_t size);

// True when a .z80 file ends inside its header (the base header or, from
// version 2 on, the extended one), which libspectrum 1.5 would read past.
bool media_z80_header_short(const uint8_t *bytes, size_t size);
// True for a .z80 file whose compressed memory unpacks short: a version 2
// or later page block of less than 16 KB (libspectrum 1.5 would hand the
// page back short, and the machine copies whole pages), or a version 1
// stream of less than 48 KB (which the library refuses, leaking memory).
bool media_z80_pages_short(const uint8_t *bytes, size_t size);

// Formats "%s: ... `%s'" with the program's name and a path into the core's
// 1024-character message and passes it to core_report_error.
void media_report_file_error(const char *format, const char *path);
// Reads a whole file through the file slots. 0 with *bytes and *size set
// (the buffer is freed with file_buffer_free), or 1 after reporting that the
// file cannot be opened or read.
int media_read_whole_file(const char *path, uint8_t **bytes, size_t *size);
