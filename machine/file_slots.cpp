// File slots: ROM images, tapes and snapshots are read whole into memory.
// Every caller opens a slot, counts the bytes, reads them into a buffer of
// exactly that size, closes the slot and frees the buffer after use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "platform/wince.h"

uint8_t *const file_read_failed = reinterpret_cast<uint8_t *>(~uintptr_t{0});

namespace {

struct file_slot {
    std::FILE *stream;
    bool in_use;
};
file_slot file_slots[file_slot_count] = {};

bool slot_valid(int slot) {
    return slot >= 0 && slot < file_slot_count && file_slots[slot].in_use;
}

}  // namespace

int file_slot_open(char *path) {
    // Paths are kept in the handheld's form, with backslashes...
    for (char *c = path; *c != '\0'; c++)
        if (*c == '/') *c = '\\';
    int slot = 0;
    while (slot < file_slot_count && file_slots[slot].in_use) slot++;
    if (slot == file_slot_count) return -1;
    // ...and the C run-time's open takes them as they are, finding names
    // whatever their case, as the handheld's file system does.
    std::FILE *stream = ce_fopen(path, "rb");
    if (stream == nullptr) return -1;
    file_slots[slot].stream = stream;
    file_slots[slot].in_use = true;
    return slot;
}

int file_slot_size(int slot, size_t *size) {
    *size = 0;
    if (!slot_valid(slot)) return 0;
    std::FILE *stream = file_slots[slot].stream;
    char block[4096];
    size_t count = 0;
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) count += got;
    std::clearerr(stream);
    std::fseek(stream, 0, SEEK_SET);
    *size = count;
    return 0;
}

uint8_t *file_slot_read_all(int slot) {
    if (!slot_valid(slot)) return file_read_failed;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(file_read_limit));
    if (buffer == nullptr) return file_read_failed;
    size_t count = std::fread(buffer, 1, file_read_limit, file_slots[slot].stream);
    if (count == file_read_limit) {
        // The whole buffer is full without reaching the end: too long.
        std::free(buffer);
        return file_read_failed;
    }
    // An empty file keeps a buffer of one byte, so the result is never null.
    uint8_t *shrunk = static_cast<uint8_t *>(std::realloc(buffer, count > 0 ? count : 1));
    return shrunk != nullptr ? shrunk : buffer;
}

int file_slot_close(int slot) {
    if (slot_valid(slot)) {
        std::fclose(file_slots[slot].stream);
        file_slots[slot].stream = nullptr;
        file_slots[slot].in_use = false;
    }
    return 0;
}

int file_buffer_free(uint8_t *buffer, size_t) {
    if (buffer != nullptr && buffer != file_read_failed) std::free(buffer);
    return 0;
}
