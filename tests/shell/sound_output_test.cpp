// The wave output on the headless platform: a virtual clock and a wave
// device that plays each 882-byte header in 20 ms and captures what it
// played. The pacing around it is the frame sequence's (tests/shell).
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/sound_output.h"

#include <algorithm>

#include "tests/audio/sound_fixture.h"

using namespace sound_test;

namespace {

std::vector<uint8_t> block(uint8_t value) {
    return std::vector<uint8_t>(sound_frame_samples, value);
}

// One frame as the frame sequence gives it to the wave output: the window
// messages take a millisecond before the sound is queued, and the rest of
// the frame's 20 ms passes after it.
void queue_frame(const std::vector<uint8_t> &samples) {
    headless_advance(1);
    audio_output_frame(samples.data(), sound_frame_samples);
    headless_advance(19);
}

// The sound icon as the sound button reports it.
int icon_reports = 0;
int icon_on = -1;

std::vector<uint8_t> captured() {
    size_t count = 0;
    const uint8_t *samples = headless_wave_samples(&count);
    return std::vector<uint8_t>(samples, samples + count);
}

// The captured sound as one value per 882-sample frame (0 for a frame that
// is not uniform).
std::vector<int> captured_frames() {
    std::vector<uint8_t> s = captured();
    std::vector<int> values;
    for (size_t i = 0; i + sound_frame_samples <= s.size(); i += sound_frame_samples) {
        bool uniform = std::all_of(s.begin() + i, s.begin() + i + sound_frame_samples,
                                   [&](uint8_t v) { return v == s[i]; });
        values.push_back(uniform ? s[i] : 0);
    }
    return values;
}

class WaveOutputTest : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();  // its virtual clock and captured wave device
        start_sound(spectrum48);
        audio_start();
        audio_set_level(sound_level_auto);
        icon_reports = 0;
        icon_on = -1;
        sound_icon_changed = [](int on) {
            icon_reports++;
            icon_on = on;
        };
    }
    void TearDown() override {
        sound_icon_changed = [](int) {};
        audio_stop();
        sound_end();
    }
};

TEST_F(WaveOutputTest, OpeningQueuesTwoHundredMillisecondsOfSilence) {
    EXPECT_EQ(sound_output_state, sound_output_on);
    EXPECT_EQ(headless_wave_queued(), wave_buffer_count);
    headless_advance(201);
    std::vector<uint8_t> s = captured();
    EXPECT_EQ(s.size(), 10u * sound_frame_samples);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 127; }));
}

TEST_F(WaveOutputTest, FramesAreQueuedInOrderAsBuffersFinish) {
    for (int k = 1; k <= 40; ++k) {
        queue_frame(block(static_cast<uint8_t>(k)));
    }
    headless_advance(400);
    std::vector<int> values = captured_frames();
    ASSERT_GE(values.size(), 45u);
    // The opening silence, then every frame once and in order.
    int first = 0;
    while (values[first] == 127) ++first;
    EXPECT_EQ(first, 10);
    for (size_t i = first; i + 1 < values.size(); ++i) {
        ASSERT_EQ(values[i + 1], values[i] + 1) << "frame " << i;
    }
    EXPECT_LE(values[first], 2);
    // Frames wait one frame for a buffer: the last is still pending.
    EXPECT_EQ(values.back(), 39);
}

TEST_F(WaveOutputTest, MuteStopsQueuingAndThePendingFrameComesFirst) {
    for (int k = 1; k <= 15; ++k) queue_frame(block(static_cast<uint8_t>(k)));
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_muted);
    EXPECT_EQ(icon_reports, 1);
    EXPECT_EQ(icon_on, 0);
    for (int k = 16; k <= 30; ++k) {  // 300 ms muted: the queue runs dry
        queue_frame(block(static_cast<uint8_t>(k)));
    }
    EXPECT_EQ(headless_wave_queued(), 0);
    size_t before = captured().size();
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_on);
    EXPECT_EQ(icon_reports, 2);
    EXPECT_EQ(icon_on, 1);
    // Every buffer is free: the last muted frame goes first, then the current
    // frame fills all the others.
    std::vector<uint8_t> samples = block(31);
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_EQ(headless_wave_queued(), wave_buffer_count);
    headless_advance(250);
    std::vector<uint8_t> s = captured();
    ASSERT_GE(s.size(), before + 10 * sound_frame_samples);
    EXPECT_EQ(s[before], 30);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(s[before + i * sound_frame_samples], 31);
}

TEST_F(WaveOutputTest, LevelOffStopsQueuing) {
    audio_set_level(sound_level_off);
    EXPECT_EQ(sound_output_state, sound_output_off);
    DWORD volume = headless_wave_volume();
    for (int frame = 0; frame <= 20; ++frame) queue_frame(block(1));
    std::vector<uint8_t> s = captured();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 127; }));
    EXPECT_EQ(headless_wave_volume(), volume);
    // The sound button does nothing while the level is OFF.
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_off);
    EXPECT_EQ(icon_reports, 0);
}

TEST_F(WaveOutputTest, TheSilentFrameIsSilence) {
    const uint8_t *silence = audio_silent_frame();
    EXPECT_TRUE(std::all_of(silence, silence + sound_frame_samples,
                            [](uint8_t v) { return v == audio_silence; }));
}

TEST_F(WaveOutputTest, LevelsSetTheDeviceVolume) {
    const DWORD found = headless_wave_volume();
    struct level_case {
        int level;
        DWORD volume;
    };
    const level_case cases[] = {{sound_level_maximum, 0xF000F000},
                                {sound_level_medium, 0x50005000},
                                {sound_level_minimum, 0x10001000},
                                {sound_level_auto, found}};
    for (const level_case &c : cases) {
        SCOPED_TRACE(c.level);
        toggle_sound(0, 0, 0, 0);  // muted: a level choice lifts it
        audio_set_level(c.level);
        EXPECT_EQ(sound_output_state, sound_output_on);
        EXPECT_EQ(headless_wave_volume(), c.volume);
    }
    audio_set_level(sound_level_minimum);
    audio_set_level(7);  // any other value is OFF
    EXPECT_EQ(sound_output_state, sound_output_off);
    EXPECT_EQ(headless_wave_volume(), 0x10001000u);
    audio_stop();  // closing puts the volume back
    EXPECT_EQ(headless_wave_volume(), found);
}

TEST_F(WaveOutputTest, PanelsFeedSilence) {
    for (int k = 1; k <= 12; ++k) queue_frame(block(5));
    for (int i = 0; i < 30; ++i) {  // 600 ms of a panel, fed every 20 ms
        headless_advance(20);
        audio_feed_silence();
        ASSERT_EQ(headless_wave_queued(), wave_buffer_count);
    }
    std::vector<int> values = captured_frames();
    ASSERT_GE(values.size(), 30u);
    EXPECT_EQ(values.back(), 127);
}

}  // namespace
