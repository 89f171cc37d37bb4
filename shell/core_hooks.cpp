// The small hooks that the emulation core calls.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "shell/shell.h"

int core_report_error(const char *message) {
    // The handheld dropped these; on the desktop a missing ROM or an unreadable
    // file must be explained, so the message goes to stderr on a line of its own.
    if (message == nullptr) return 0;
    size_t length = std::strlen(message);
    std::fputs(message, stderr);
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
}

int core_abort_hook(int value) {
    return value;
}

int frame_done_hook() {
    return 0;
}

int shell_end_hook() {
    return 0;
}

int compare_nocase(const char *a, const char *b, int n) {
    char left[100] = {};
    char right[100] = {};
    std::strncpy(left, a, 99);
    std::strncpy(right, b, 99);
    for (char &c : left) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : right) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n <= 0) return 0;
    return std::strncmp(left, right, static_cast<size_t>(n));
}
