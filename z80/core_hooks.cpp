// The core's upward operation pointers and their safe defaults.
#include "z80/core_hooks.h"

#include <cctype>
#include <cstdio>
#include <cstring>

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
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return 0;
}

const char *no_folder() {
    return "";
}

uint8_t no_joystick() {
    return 0;
}

void nothing() {}

void no_icon(int) {}

constexpr core_hooks_record defaults = {
    trap_not_taken, trap_not_taken, abort_continue, report_to_stderr, no_folder,
    no_joystick,    nothing,        nothing,        no_icon,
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
    if (n <= 0) return 0;
    return std::strncmp(left, right, static_cast<size_t>(n));
}
