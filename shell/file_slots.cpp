// File slots: ROM images, tapes and snapshots are read whole into memory,
// for the core, which reads no file itself.
// Every caller opens a slot, reads the file into a buffer of its own, closes
// the slot and frees the buffer after use.
//
// Only regular files are opened, and without waiting: a FIFO with no writer,
// a pipe, /dev/zero or a folder is refused at once with a reason, and a file
// whose size is already past the limit is refused before a byte is read. A
// file is then read by reading it to its end (into a buffer that grows up to
// the limit), never by measuring it and seeking back, so what the caller
// gets is what was read, whatever the file did meanwhile.
#include "shell/file_slots.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/program_name.h"
#include "platform/wince.h"

uint8_t *const file_read_failed = reinterpret_cast<uint8_t *>(~uintptr_t{0});
int file_slot_failure = file_failure_none;

namespace {

struct file_slot {
    std::FILE *stream;
    size_t size;  // as the file system gave it at the open
    bool in_use;
};
file_slot file_slots[file_slot_count] = {};

// For the messages: the host's reason and the size of a file refused as too
// large.
int failure_errno = 0;
uint64_t failure_size = 0;

constexpr size_t first_buffer = 0x10000;

bool slot_valid(int slot) {
    return slot >= 0 && slot < file_slot_count && file_slots[slot].in_use;
}

int fail(int failure) {
    file_slot_failure = failure;
    return -1;
}

}  // namespace

int file_slot_open(char *path) {
    // Paths are kept in the handheld's form, with backslashes...
    for (char *c = path; *c != '\0'; c++)
        if (*c == '/') *c = '\\';
    file_slot_failure = file_failure_none;
    int slot = 0;
    while (slot < file_slot_count && file_slots[slot].in_use) slot++;
    if (slot == file_slot_count) return fail(file_failure_no_slot);
    // ...and the platform takes them as they are, finding names whatever
    // their case, as the handheld's file system does.
    uint64_t size = 0;
    int refusal = 0;
    std::FILE *stream = ce_fopen_file(path, &size, &refusal);
    if (stream == nullptr) {
        failure_errno = errno;
        switch (refusal) {
            case ce_file_folder: return fail(file_failure_folder);
            case ce_file_special: return fail(file_failure_special);
            case ce_file_name_too_long: return fail(file_failure_name_too_long);
            case ce_file_unreadable: return fail(file_failure_unreadable);
            default: return fail(file_failure_missing);
        }
    }
    if (size >= file_read_limit) {
        // Judged by the size the file system gives: a 20 GB sparse file is
        // refused without reading a byte of it.
        std::fclose(stream);
        failure_size = size;
        return fail(file_failure_too_large);
    }
    file_slots[slot] = {stream, static_cast<size_t>(size), true};
    return slot;
}

int file_slot_size(int slot, size_t *size) {
    *size = slot_valid(slot) ? file_slots[slot].size : 0;
    return 0;
}

uint8_t *file_slot_read_all(int slot, size_t *size) {
    *size = 0;
    if (!slot_valid(slot)) return file_read_failed;
    std::FILE *stream = file_slots[slot].stream;
    size_t capacity = first_buffer;
    size_t count = 0;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(capacity));
    if (buffer == nullptr) {
        file_slot_failure = file_failure_memory;
        return file_read_failed;
    }
    while (true) {
        count += std::fread(buffer + count, 1, capacity - count, stream);
        if (count < capacity) break;  // the end, or an error
        if (capacity == file_read_limit) {
            // The whole limit read without reaching the end: the file grew
            // past it since it was opened.
            std::free(buffer);
            failure_size = file_read_limit;
            file_slot_failure = file_failure_too_large;
            return file_read_failed;
        }
        capacity = capacity * 2 < file_read_limit ? capacity * 2 : file_read_limit;
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(buffer, capacity));
        if (grown == nullptr) {
            std::free(buffer);
            file_slot_failure = file_failure_memory;
            return file_read_failed;
        }
        buffer = grown;
    }
    if (std::ferror(stream)) {
        failure_errno = errno;
        std::free(buffer);
        file_slot_failure = file_failure_read_error;
        return file_read_failed;
    }
    // An empty file keeps a buffer of one byte, so the result is never null.
    uint8_t *shrunk = static_cast<uint8_t *>(std::realloc(buffer, count > 0 ? count : 1));
    *size = count;
    return shrunk != nullptr ? shrunk : buffer;
}

int file_slot_close(int slot) {
    if (slot_valid(slot)) {
        std::fclose(file_slots[slot].stream);
        file_slots[slot] = {nullptr, 0, false};
    }
    return 0;
}

int file_buffer_free(uint8_t *buffer, size_t) {
    if (buffer != nullptr && buffer != file_read_failed) std::free(buffer);
    return 0;
}

void file_report_failure(const char *path) {
    char message[1024];
    switch (file_slot_failure) {
        case file_failure_folder:
            std::snprintf(message, sizeof message, "%s: `%s' is a folder, not a file", program_name,
                          path);
            break;
        case file_failure_special:
            std::snprintf(message, sizeof message,
                          "%s: `%s' is not a regular file (a pipe, FIFO, device or socket); "
                          "only files are read",
                          program_name, path);
            break;
        case file_failure_too_large:
            std::snprintf(message, sizeof message,
                          "%s: `%s' is too large (%llu bytes; at most %zu are read)", program_name,
                          path, static_cast<unsigned long long>(failure_size), file_read_limit - 1);
            break;
        case file_failure_name_too_long:
            std::snprintf(message, sizeof message, "%s: couldn't open `%s': the name is too long",
                          program_name, path);
            break;
        case file_failure_unreadable:
            std::snprintf(message, sizeof message, "%s: couldn't open `%s': %s", program_name, path,
                          std::strerror(failure_errno));
            break;
        case file_failure_no_slot:
            std::snprintf(message, sizeof message,
                          "%s: couldn't open `%s': too many files are open", program_name, path);
            break;
        case file_failure_read_error:
            std::snprintf(message, sizeof message, "%s: couldn't read `%s': %s", program_name, path,
                          std::strerror(failure_errno));
            break;
        case file_failure_memory:
            std::snprintf(message, sizeof message, "%s: not enough memory to read `%s'",
                          program_name, path);
            break;
        default:
            std::snprintf(message, sizeof message, "%s: couldn't open `%s'", program_name, path);
            break;
    }
    core_report_error(message);
}
