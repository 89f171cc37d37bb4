// Tape and input-recording files: read and written here, encoded and
// decoded by the core.
#include "shell/media_files.h"

#include <libspectrum.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "media/media.h"
#include "platform/file_calls.h"
#include "shell/file_slots.h"
#include "z80/core_hooks.h"

namespace {

// The strict comparison keeps path + length - tail inside the string and wants at least one
// character before the extension: "a.tap" passes, a bare ".tap" does not.
bool name_ends_with(const char *path, const char *extension) {
    const size_t length = std::strlen(path), tail = std::strlen(extension);
    return length > tail &&
           compare_nocase(path + length - tail, extension, static_cast<int>(tail)) == 0;
}

// The format must hold exactly three %s, filled in the order program name, path, reason. The
// result is always 1, so a caller can return it as its own failure. A message over 1023 characters
// is cut short.
int report(const char *format, const char *path, const char *why) {
    char message[1024];
    std::snprintf(message, sizeof message, format, program_name, path, why);
    core_report_error(message);
    return 1;
}

// The bytes in place of the file (or the file made), whole or not at all.
int write_whole(const char *what, const char *path, const libspectrum_byte *bytes, size_t size) {
    const int result = ce_replace_file(path, bytes, size);
    if (result == ce_replace_done) return 0;
    // errno is read only for the results not named here, and before any other call can change it.
    const char *why = result == ce_replace_folder          ? "it is a folder"
                      : result == ce_replace_not_file      ? "it is not a regular file"
                      : result == ce_replace_name_too_long ? "the name is too long"
                                                           : std::strerror(errno);
    // Formatted twice: the doubled percent signs come out as %s for report to fill, while `what`
    // goes in now. With "tape" the format becomes "%s: can't save the tape as `%s': %s". So `what`
    // must hold no percent sign.
    char format[128];
    std::snprintf(format, sizeof format, "%%s: can't save the %s as `%%s': %%s", what);
    return report(format, path, why);
}

}  // namespace

int tape_save_file(const char *path) {
    const bool tzx = name_ends_with(path, ".tzx");
    if (!tzx && !name_ends_with(path, ".tap"))
        return report("%s: can't save the tape as `%s': %s", path,
                      "a tape is saved as a .tap or a .tzx file");
    libspectrum_byte *bytes = nullptr;
    size_t size = 0;
    const char *refusal = nullptr;
    // Encoding comes before the file is touched, so a tape that the format refuses leaves an
    // existing file as it was.
    if (tape_encode(tzx, &bytes, &size, &refusal) != 0)
        return report("%s: can't save the tape as `%s': %s", path, refusal);
    const int written = write_whole("tape", path, bytes, size);
    libspectrum_free(bytes);
    // After a failed write the blocks are not marked as saved.
    if (written == 0) tape_mark_saved();
    return written;
}

void tape_default_name(char *name, size_t size) {
    libspectrum_byte *bytes = nullptr;
    size_t length = 0;
    const char *refusal = nullptr;
    // A trial encoding as .tap, of which only success or refusal counts; the bytes are dropped
    // unused.
    const bool tap = tape_encode(false, &bytes, &length, &refusal) == 0;
    libspectrum_free(bytes);
    std::snprintf(name, size, "%s", tap ? "SAVED.tap" : "SAVED.tzx");
}

int rzx_play_file(const char *path) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (file_read_whole(path, &bytes, &size) != 0) return 1;
    const char *refusal = nullptr;
    const int result = rzx_play_start(bytes, size, &refusal);
    // Freed before the result is looked at, so that a refusal does not leak the buffer.
    std::free(bytes);
    if (result != 0) return report("%s: can't play `%s': %s", path, refusal);
    return 0;
}

int rzx_record_begin() {
    const char *refusal = nullptr;
    // The empty path fills the second %s, giving "can't record: " and the reason.
    if (rzx_record_start(&refusal) != 0) return report("%s: can't record%s: %s", "", refusal);
    return 0;
}

int rzx_record_save(const char *path) {
    if (!name_ends_with(path, ".rzx"))
        return report("%s: can't save the recording as `%s': %s", path,
                      "an input recording is saved as an .rzx file");
    libspectrum_byte *bytes = nullptr;
    size_t size = 0;
    const char *refusal = nullptr;
    // The recording is still running while it is encoded, so a refusal here does not end it.
    if (rzx_record_encode(&bytes, &size, &refusal) != 0)
        return report("%s: can't save the recording as `%s': %s", path, refusal);
    const int written = write_whole("recording", path, bytes, size);
    libspectrum_free(bytes);
    if (written == 0) rzx_record_stop();  // else it goes on, to be saved elsewhere
    return written;
}
