// File slots: the application reads ROM images, tapes and snapshots whole
// through the handheld's file calls, and hands the core their bytes
// (shell/core_files.cpp installs them as the core's file access).
#pragma once

#include <cstddef>
#include <cstdint>

#include "z80/core_hooks.h"

constexpr int file_slot_count = 5;

// Why the last file_slot_open or file_slot_read_all failed.
enum file_failure : int {
    file_failure_none,
    file_failure_missing,
    file_failure_folder,
    file_failure_special,  // a pipe, FIFO, device or socket
    file_failure_name_too_long,
    file_failure_unreadable,
    file_failure_too_large,  // file_read_limit bytes or more
    file_failure_no_slot,
    file_failure_read_error,
    file_failure_memory,
};
extern int file_slot_failure;

// Turns every '/' of path into '\\' (in place), then opens the file for
// reading in the lowest free slot. Only regular files shorter than the limit
// are opened, without ever waiting. The slot, or -1 with file_slot_failure
// set.
int file_slot_open(char *path);
// The file's size as it was when opened. 0.
int file_slot_size(int slot, size_t *size);
// The rest of the file, read to its end, in a new buffer (freed with
// std::free), with the number of bytes read in *size; or file_read_failed
// (with file_slot_failure set) when the file reaches the limit or cannot be
// read.
uint8_t *file_slot_read_all(int slot, size_t *size);
int file_slot_close(int slot);
int file_buffer_free(uint8_t *buffer, size_t size);
// "%s: ... `%s'" for the last failure (a folder, not a regular file, too
// large, ...) with the program's name and path, to core_report_error.
void file_report_failure(const char *path);
extern uint8_t *const file_read_failed;

// The whole file at path through a slot: 0 with *bytes and *size, or 1
// after file_report_failure.
int file_read_whole(const char *path, uint8_t **bytes, size_t *size);

// The ROM image NAME from the first of three places that holds it: NAME
// itself, "roms/NAME", then "PROGRAM_FOLDER/NAME". A place holding something
// else under the name (a folder, a FIFO) is passed over, and its reason kept
// for the message when no place has the file. 0 with the image, or 1 (after
// saying why on stderr when report is set).
int rom_read(const char *name, uint8_t **bytes, size_t *size, int report);

// Installs the application's file access in the core: reading through the
// file slots, the ROMs from their three places, saving through
// ce_replace_file.
void core_files_install();
