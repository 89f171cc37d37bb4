// The file calls of ours that the handheld's C run-time lacks, on every
// host: opening only a regular file, without waiting, and replacing a file
// whole. (platform/files.cpp and platform/replace_file.cpp on Linux,
// platform/windows/file_calls.cpp on Windows.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Why ce_fopen_file refused a path.
enum ce_file_refusal : int {
    ce_file_missing = 1,    // no such file (or a folder on its way is missing)
    ce_file_folder,         // a folder
    ce_file_special,        // a pipe, FIFO, device or socket
    ce_file_name_too_long,  // the name is longer than the host takes
    ce_file_unreadable,     // exists, but may not be read (errno says why)
};
// Opens an existing regular file for binary reading, resolved as ce_fopen
// resolves it, without ever waiting: the file is opened non-blocking and
// anything that is not a regular file (a FIFO with or without a writer,
// /dev/zero, a folder) is refused, so no read can block or run without end.
// The stream with the file's size in *size, or null with *refusal set (and
// errno left as the host gave it).
FILE *ce_fopen_file(const char *path, uint64_t *size, int *refusal);

// What ce_replace_file did; errno says why it failed.
enum ce_replace_result : int {
    ce_replace_done = 0,
    ce_replace_folder,         // the name is a folder's
    ce_replace_not_file,       // the name is a FIFO's, a device's or a socket's
    ce_replace_name_too_long,  // longer than the host's folder takes
    ce_replace_open,           // no temporary file could be made beside it
    ce_replace_write,
    ce_replace_close,  // flushing the bytes to the disk or closing failed
    ce_replace_rename,
};
// Replaces the file at a handheld path (resolved as ce_fopen resolves it)
// by the bytes, or creates it: a crash at any moment leaves the old file or
// the new one, whole. A symbolic link is written through to its target. On
// failure the old file is as it was and no temporary is left.
int ce_replace_file(const char *path, const void *data, size_t size);
