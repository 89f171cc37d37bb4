// The files behind the disks in the +3's drives: read whole and parsed
// before anything in the machine changes, and written back through
// ce_replace_file, which leaves the old file whole until the new one is on
// the disk.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/file_calls.h"
#include "platform/program_name.h"
#include "platform/wince.h"
#include "shell/file_slots.h"
#include "z80/core_hooks.h"

namespace {

std::string drive_files[disk_drive_count];

bool named_dsk(const char *path) {
    const size_t length = std::strlen(path);
    return length >= 4 && compare_nocase(path + length - 4, ".dsk", 4) == 0;
}

int write_image(const char *path, const disk_image &image) {
    if (!named_dsk(path)) {
        std::fprintf(stderr, "%s: %s is not named .dsk; the disk is not written to it\n",
                     program_name, path);
        return 1;
    }
    const std::vector<uint8_t> bytes = dsk_write(image);
    const int result = ce_replace_file(path, bytes.data(), bytes.size());
    if (result == ce_replace_done) return 0;
    const int error = errno;
    const char *why = "it could not be written";
    switch (result) {
        case ce_replace_folder: why = "it is a folder"; break;
        case ce_replace_not_file: why = "it is not a regular file"; break;
        case ce_replace_name_too_long: why = "the name is too long for its folder"; break;
        default: why = std::strerror(error); break;
    }
    std::fprintf(stderr, "%s: the disk was not saved to %s (%s); the file is as it was\n",
                 program_name, path, why);
    return 1;
}

// A file the user may not write to (its read-only attribute, or no write
// permission for its owner) goes in write protected: the +3 then says so
// when a program writes to it, rather than the writes being lost later.
bool file_read_only(const char *path) {
    WCHAR wide[program_path_size];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, program_path_size) == 0) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

int disk_file_insert(int drive, const char *path, bool create) {
    disk_image image;
    std::string slot_path(path);
    const int slot = file_slot_open(slot_path.data());
    if (slot == -1 && create && file_slot_failure == file_failure_missing) {
        image = dsk_blank_plus3();
        if (write_image(path, image) != 0) return 1;
        std::fprintf(stderr, "%s: %s made as an empty 180K +3 disk\n", program_name, path);
    } else {
        size_t size = 0;
        uint8_t *bytes = slot == -1 ? file_read_failed : file_slot_read_all(slot, &size);
        file_slot_close(slot);
        if (bytes == file_read_failed) {
            file_report_failure(path);
            std::fprintf(stderr, "%s: the disk %s was not inserted\n", program_name, path);
            return 1;
        }
        std::string error;
        const int parsed = dsk_parse(bytes, size, image, error);
        file_buffer_free(bytes, size);
        if (parsed != 0) {
            std::fprintf(stderr, "%s: %s is a damaged disk image (%s); it was not inserted\n",
                         program_name, path, error.c_str());
            return 1;
        }
    }
    // The disk that was there goes back to its file first.
    if (disk_file_save(drive) != 0) return 1;
    disk_insert(drive, std::move(image), file_read_only(path));
    drive_files[drive & 1] = path;
    return 0;
}

int disk_file_save(int drive) {
    disk_drive &d = disk_system.drives[drive & 1];
    if (!d.inserted || !d.changed) return 0;
    if (write_image(drive_files[drive & 1].c_str(), d.image) != 0) return 1;
    d.changed = false;
    return 0;
}

int disk_file_save_all() {
    int result = 0;
    for (int drive = 0; drive < disk_drive_count; drive++) result |= disk_file_save(drive);
    return result;
}

int disk_file_eject(int drive) {
    if (disk_file_save(drive) != 0) return 1;
    disk_eject(drive);
    drive_files[drive & 1].clear();
    return 0;
}

void disk_file_discard(int drive) {
    disk_system.drives[drive & 1].changed = false;
}

bool disk_file_unsaved(int drive) {
    const disk_drive &d = disk_system.drives[drive & 1];
    return d.inserted && d.changed;
}

const char *disk_file_name(int drive) {
    return drive_files[drive & 1].c_str();
}

bool disk_file_unsaved() {
    for (int drive = 0; drive < disk_drive_count; drive++)
        if (disk_file_unsaved(drive)) return true;
    return false;
}
