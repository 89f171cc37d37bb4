// Shared set-up of the sound tests: the timing of the machine the sound is
// made for, and helpers to render frames and measure what they hold.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "tests/audio/spectrum.h"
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

// Ends the current frame and returns the samples it delivered (882 of each
// output, interleaved).
inline std::vector<uint8_t> end_frame() {
    sound_end_frame();
    return std::vector<uint8_t>(sound_buffer, sound_buffer + sound_frame_samples * sound_channels);
}

inline std::vector<uint8_t> frames(int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> one = end_frame();
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// Both switched channels off, the AY silenced, and long enough for the
// coupling capacitor to bring the output back to the centre.
inline void settle() {
    sound_set_level(sound_channel_speaker, 0);
    sound_set_level(sound_channel_tape, 0);
    ay_reset();
    frames(40);
}

}  // namespace sound_test
