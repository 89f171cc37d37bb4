// Shared set-up of the sound tests: the timing of the machine the sound is
// made for, and helpers to render frames and measure what they hold.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "z80/z80.h"

namespace sound_test {

// The timing of the models the sound is made for.
inline sound_machine_record spectrum48 = {69888, 3500000, 0};
inline sound_machine_record spectrum128 = {70908, 3546900, 1};

// Starts sound afresh with the given model.
inline void start_sound(const sound_machine_record &model) {
    sound_end();
    sound_machine = model;
    cpu_tstates = 0;
    ASSERT_EQ(sound_init(), 0);
    ASSERT_TRUE(sound_enabled);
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
