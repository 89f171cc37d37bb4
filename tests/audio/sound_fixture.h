// Shared set-up of the sound tests: a machine record of the test's own, a
// blank screen, the headless platform with its virtual clock and captured
// wave device, and helpers to render frames and measure what they hold.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace sound_test {

inline machine_info spectrum48 = [] {
    machine_info m{};
    m.type = machine_type_48k;
    m.clock = 3500000;
    m.frame = 69888;
    return m;
}();

inline machine_info spectrum128 = [] {
    machine_info m{};
    m.type = machine_type_128k;
    m.clock = 3546900;
    m.frame = 70908;
    m.ay_present = 1;
    return m;
}();

inline uint8_t blank_screen[screen_size];
inline uint8_t read_blank_screen(uint16_t offset) {
    return blank_screen[offset];
}
inline uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

// Starts sound afresh on a fresh headless platform with the given model.
inline void start_sound(machine_info &model) {
    sound_end();
    platform_use_headless();
    GXOpenDisplay(nullptr, 1);
    machine_current = &model;
    machine_read_screen_byte = read_blank_screen;
    screen_tables_init();
    back_buffer = test_back_buffer;
    ui_mode = ui_mode_emulation;
    view_shifted = false;
    emulator_settings.speed = 1;
    frames_since_present = 0;
    cpu_tstates = 0;
    ASSERT_EQ(sound_init(), 0);
    ASSERT_TRUE(sound_enabled);
    timer_start();
}

// Ends the current frame and returns the 882 samples it delivered.
inline std::vector<uint8_t> end_frame() {
    sound_end_frame();
    return std::vector<uint8_t>(sound_buffer, sound_buffer + sound_frame_samples);
}

inline std::vector<uint8_t> frames(int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> one = end_frame();
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// Lets both switched channels fade back to the centre and silences the AY.
inline void settle() {
    ay_reset();
    frames(3);
}

// Frequency from rising crossings of the mean, interpolated between samples.
inline double frequency(const std::vector<uint8_t> &s, size_t from = 0) {
    double mean = 0;
    for (size_t i = from; i < s.size(); ++i) mean += s[i];
    mean /= static_cast<double>(s.size() - from);
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < mean && s[i] >= mean) {
            double t = static_cast<double>(i - 1) + (mean - s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(sound_rate) / (last - first);
}

}  // namespace sound_test
