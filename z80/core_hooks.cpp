// The core's upward operation pointers and their safe defaults.
#include "z80/core_hooks.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

uint32_t next_event_tstates = 0xFFFFFFFF;

namespace {

int trap_not_taken() {
    return 1;
}

int abort_continue(int value) {
    return value;
}

int report_to_stderr(const char *message) {
    // The handheld dropped these; on the desktop a missing ROM or an
    // unreadable file must be explained, so the message goes to stderr on a
    // line of its own.
    if (message == nullptr) return 0;
    size_t length = std::strlen(message);
    std::fputs(message, stderr);
    // The length test comes first, so an empty message never indexes before its start; it prints a
    // bare newline.
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
}

void report_file(const char *what, const char *path, int error) {
    char message[1024];
    std::snprintf(message, sizeof message, "%s: %s `%s': %s", program_name, what, path,
                  std::strerror(error));
    core_report_error(message);
}

// Reads an open stream to its end, up to the limit. 0 with a buffer of at
// least one byte, or the errno of the failure (EFBIG past the limit).
int read_stream(std::FILE *stream, uint8_t **bytes, size_t *size) {
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(file_read_limit));
    if (buffer == nullptr) return ENOMEM;
    const size_t count = std::fread(buffer, 1, file_read_limit, stream);
    const bool failed = std::ferror(stream) != 0;
    // Saved before free, which may change errno.
    const int error = errno;
    // A full buffer counts as too long, since it cannot show whether more bytes follow: 0xFFFFF
    // bytes pass, 0x100000 give EFBIG.
    if (failed || count == file_read_limit) {
        std::free(buffer);
        return failed ? error : EFBIG;
    }
    // An empty file asks for 1 byte, because realloc to 0 may free the block and return null. If
    // shrinking fails, the original block is still valid and is handed over instead.
    uint8_t *shrunk = static_cast<uint8_t *>(std::realloc(buffer, count > 0 ? count : 1));
    *bytes = shrunk != nullptr ? shrunk : buffer;
    *size = count;
    return 0;
}

// 0, ENOENT and the like from the open, or read_stream's failure.
int read_plain(const char *path, uint8_t **bytes, size_t *size) {
    std::FILE *stream = std::fopen(path, "rb");
    // The fallback keeps a failed open from returning 0, which callers take as success.
    if (stream == nullptr) return errno != 0 ? errno : ENOENT;
    const int result = read_stream(stream, bytes, size);
    std::fclose(stream);
    return result;
}

int read_file_plain(const char *path, uint8_t **bytes, size_t *size) {
    const int error = read_plain(path, bytes, size);
    if (error == 0) return 0;
    report_file("couldn't read", path, error);
    return 1;
}

int read_rom_plain(const char *name, uint8_t **bytes, size_t *size, int report) {
    const std::string places[] = {name, std::string("roms/") + name};
    // Any failure, not just a missing file, moves on to the next place.
    for (const std::string &path : places)
        if (read_plain(path.c_str(), bytes, size) == 0) return 0;
    if (report) {
        char message[1024];
        std::snprintf(message, sizeof message, "%s: couldn't find ROM `%s'", program_name, name);
        core_report_error(message);
    }
    return 1;
}

int write_file_plain(const char *path, const uint8_t *bytes, size_t size) {
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE *stream = std::fopen(temporary.c_str(), "wb");
    if (stream == nullptr) {
        report_file("error opening", path, errno);
        return 1;
    }
    const bool written = std::fwrite(bytes, 1, size, stream) == size;
    const int error = errno;
    // fclose flushes buffered bytes, so a full disk may show only here. It stands first in the
    // condition so that the stream is closed even after a short write.
    if (std::fclose(stream) != 0 || !written) {
        std::remove(temporary.c_str());
        report_file("error writing to", path, written ? errno : error);
        return 1;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        const int rename_error = errno;
        std::remove(temporary.c_str());
        report_file("error writing to", path, rename_error);
        return 1;
    }
    return 0;
}

void nothing() {}

// Positional: the order must match the members of core_hooks_record.
constexpr core_hooks_record defaults = {
    trap_not_taken, trap_not_taken,   abort_continue, report_to_stderr, read_file_plain,
    read_rom_plain, write_file_plain, nothing,        nothing,
};

}  // namespace

core_hooks_record core_hooks = defaults;

void core_hooks_reset() {
    core_hooks = defaults;
}

int compare_nocase(const char *a, const char *b, int n) {
    char left[100] = {};
    char right[100] = {};
    std::strncpy(left, a, 99);
    std::strncpy(right, b, 99);
    for (char &c : left) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : right) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A negative n would become a huge size_t below.
    if (n <= 0) return 0;
    return std::strncmp(left, right, static_cast<size_t>(n));
}
