// Shared helpers of the framework tests: a guarded back buffer, and what
// the framework asked of the program above it (framework_hooks), recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/framework.h"

// What the recorders installed in framework_hooks saw.
struct shell_calls {
    int program_main = 0;
    int activate = 0;
    int deactivate = 0;
    std::vector<int> directions;  // pointer_navigate, in call order
};
extern shell_calls shell_seen;
// Run inside the recording program_main, when set.
extern void (*program_main_body)();

// A back buffer of its own for each test (heap, so that the sanitizer sees
// a write past it), filled with a sentinel; the font built.
class back_buffer_fixture {
   public:
    static constexpr uint16_t sentinel = 0x1234;
    back_buffer_fixture() {
        storage.assign(back_buffer_width * back_buffer_height, sentinel);
        back_buffer = storage.data();
        build_font();
    }
    ~back_buffer_fixture() {
        back_buffer = nullptr;
        free_font();
    }
    uint16_t at(int x, int y) const { return storage[y * back_buffer_width + x]; }
    // Pixels that differ from the sentinel.
    int changed() const {
        int n = 0;
        for (uint16_t p : storage) n += p != sentinel;
        return n;
    }
    std::vector<uint16_t> storage;
};
