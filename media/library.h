// Internal to media/: what the tape and snapshot code share about libspectrum.
#pragma once

#include <libspectrum.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Initialises libspectrum once; every entry point that calls the library
// calls this first. 0, or the library's error code.
int media_library_init();
// How many errors the library has reported on the error stream so far. It
// reports some that it then passes over (a block it could read only in
// part is kept), so a caller compares the count before and after a call.
int media_library_errors();
// A short text for a libspectrum error code, for the "%s: ...: %s" messages.
const char *library_error_message(int error);

// The file's bytes as the decoders are to see them. libspectrum would
// unpack compressed data itself before decoding it, and 1.5 does so
// unsafely: on a damaged bzip2 stream it loops without end (eating memory)
// or aborts the process, and in a gzip header it looks one byte past the
// data for the end of a name (found by fuzzing). So gzip data is unpacked
// here with zlib, and bzip2 data with libbz2 (where the build has it), to
// at most file_read_limit bytes; a zip archive (whose member is chosen
// before the bytes come here) and data still compressed once unpacked are
// refused; and the library is then given the bytes without the file's
// name, so that it judges them by their content alone and never unpacks
// anything. 0 with *bytes and *size replaced by the unpacked ones when they
// were compressed (the old buffer freed), or nonzero with *refusal saying
// why (*bytes left to the caller).
int media_unpack(uint8_t **bytes, size_t *size, const char **refusal);

// True for .tzx data holding a generalised data block whose parts do not
// add up to its length within the file, which libspectrum 1.5 would read
// past its end (media/tzx_blocks.cpp).
bool media_tzx_generalised_damaged(const uint8_t *bytes, size_t size);

// A .csw tape checked, and a version 2 file rewritten (its data unpacked,
// its header's extension dropped) so that libspectrum 1.5 reads it within
// its bytes (media/csw_guard.cpp). 0 (*bytes, a malloc'd buffer, and *size
// replaced when rewritten; other data left alone), or 1 with *refusal.
int media_csw_prepare(uint8_t **bytes, size_t *size, const char **refusal);

// Why a .pzx tape's blocks would make libspectrum 1.5 leak or read past
// them (media/pzx_guard.cpp), or null when they would not.
const char *media_pzx_damaged(const uint8_t *bytes, size_t size);

// Why a .sp snapshot's memory dump does not fit the file or the RAM, or null
// once its header has been rewritten for libspectrum 1.5, which would write
// a whole 48K dump past the end of its buffer (media/sp_guard.cpp).
const char *media_sp_prepare(uint8_t *bytes, size_t size);

// A .zxs snapshot checked, and one whose pages are stored plain rewritten
// with them deflated, which libspectrum 1.5 reads within the file (it reads
// plain pages from the wrong address) (media/zxs_guard.cpp). 0 (*bytes, a
// malloc'd buffer, and *size replaced when rewritten), or 1 with *refusal.
int media_zxs_prepare(uint8_t **bytes, size_t *size, const char **refusal);

// True when a .z80 file ends inside its header (the base header or, from
// version 2 on, the extended one), which libspectrum 1.5 would read past.
bool media_z80_header_short(const uint8_t *bytes, size_t size);
// True for a .z80 file whose compressed memory unpacks short: a version 2
// or later page block of less than 16 KB (libspectrum 1.5 would hand the
// page back short, and the machine copies whole pages), or a version 1
// stream of less than 48 KB (which the library refuses, leaking memory).
bool media_z80_pages_short(const uint8_t *bytes, size_t size);
// True for a version 2 or later .z80 file with two blocks of one page
// number: libspectrum 1.5 keeps the first of a RAM page and refuses the
// file, but of an Interface 1 ROM page it keeps the second and loses the
// first (found by fuzzing: a leak).
bool media_z80_page_repeated(const uint8_t *bytes, size_t size);

// Reads a whole file through the host (core_hooks.read_file). 0 with *bytes
// and *size set (the buffer is freed with std::free), or 1 once the host has
// reported that the file cannot be opened or read.
int media_read_whole_file(const char *path, uint8_t **bytes, size_t *size);

// The .rzx file's blocks walked before libspectrum reads them: null when the
// library may read them, else why not. libspectrum 1.5 trusts each block's
// length (a snapshot block shorter than its header makes it read far
// outside the file) and reads an embedded .z80 snapshot without the checks
// that snapshot_load makes; so every block must lie within the file, a
// snapshot block must hold its header and its snapshot (unpacked here when
// compressed), a .z80 one must pass those checks, and a snapshot kept in
// another file is refused.
const char *media_rzx_refusal(const uint8_t *bytes, size_t size);

// A copy of bytes in a new buffer of at least one byte (freed with
// std::free), or null without the memory.
uint8_t *media_copy_bytes(const uint8_t *bytes, size_t size);
