// The wave output and the frame pacing on the headless platform: a virtual
// clock (each idle message poll is 1 ms) and a wave device that plays each
// 882-byte header in 20 ms and captures what it played.
#include <algorithm>

#include "media/media.h"
#include "tests/audio/sound_fixture.h"

using namespace sound_test;

// The framework's process entry calls the program's main routine; this
// program has none of its own.
int program_main() {
    return 0;
}

namespace {

std::vector<uint8_t> block(uint8_t value) {
    return std::vector<uint8_t>(sound_frame_samples, value);
}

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
        start_sound(spectrum48);
        audio_set_level(sound_level_auto);
        for (int i = 0; i < icon_image_size * icon_image_size; ++i) {
            icon_image[i] = static_cast<uint16_t>(i * 7 + 1);
        }
    }
    void TearDown() override {
        emulator_settings.speed = 1;
        tape_playing = 0;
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

TEST_F(WaveOutputTest, EachFrameTakesTwentyMilliseconds) {
    std::vector<uint8_t> samples = block(128);
    audio_output_frame(samples.data(), sound_frame_samples);
    DWORD start = headless_clock();
    int draws = headless_begin_draw_count();
    for (int frame = 1; frame <= 50; ++frame) {
        audio_output_frame(samples.data(), sound_frame_samples);
        ASSERT_EQ(headless_clock() - start, 20u * frame) << "frame " << frame;
    }
    EXPECT_EQ(headless_begin_draw_count() - draws, 50);  // presented every frame
}

TEST_F(WaveOutputTest, SlowFramesDoNotWait) {
    std::vector<uint8_t> samples = block(128);
    audio_output_frame(samples.data(), sound_frame_samples);
    headless_advance(35);  // the emulation took longer than a frame
    DWORD before = headless_clock();
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_LE(headless_clock() - before, 1u);  // one message poll, no waiting
}

TEST_F(WaveOutputTest, FrameSkippingPresentsEverySpeedthFrame) {
    for (int speed : {2, 3, 4}) {
        SCOPED_TRACE(speed);
        emulator_settings.speed = speed;
        frames_since_present = 0;
        std::vector<uint8_t> samples = block(128);
        for (int i = 0; i < speed; ++i) audio_output_frame(samples.data(), sound_frame_samples);
        DWORD start = headless_clock();
        int draws = headless_begin_draw_count();
        for (int group = 1; group <= 6; ++group) {
            for (int i = 1; i <= speed; ++i) {
                audio_output_frame(samples.data(), sound_frame_samples);
                // No wait inside a group; its last frame waits for the group.
                if (i < speed) {
                    ASSERT_LT(headless_clock() - start,
                              static_cast<DWORD>(20 * speed * (group - 1) + speed));
                }
            }
            ASSERT_EQ(headless_clock() - start, static_cast<DWORD>(20 * speed * group));
            ASSERT_EQ(headless_begin_draw_count() - draws, group);
        }
    }
}

TEST_F(WaveOutputTest, FramesAreQueuedInOrderAsBuffersFinish) {
    for (int k = 1; k <= 40; ++k) {
        std::vector<uint8_t> samples = block(static_cast<uint8_t>(k));
        audio_output_frame(samples.data(), sound_frame_samples);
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
    std::vector<uint8_t> samples;
    for (int k = 1; k <= 15; ++k) {
        samples = block(static_cast<uint8_t>(k));
        audio_output_frame(samples.data(), sound_frame_samples);
    }
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_muted);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 14; ++x) {
            ASSERT_EQ(back_buffer[(302 + y) * 256 + 225 + x], icon_image[y * 128 + x]);
        }
    }
    for (int k = 16; k <= 30; ++k) {  // 300 ms muted: the queue runs dry
        samples = block(static_cast<uint8_t>(k));
        audio_output_frame(samples.data(), sound_frame_samples);
    }
    EXPECT_EQ(headless_wave_queued(), 0);
    size_t before = captured().size();
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_on);
    EXPECT_EQ(back_buffer[302 * 256 + 225], icon_image[14]);
    // Every buffer is free: the last muted frame goes first, then the current
    // frame fills all the others.
    samples = block(31);
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_EQ(headless_wave_queued(), wave_buffer_count);
    headless_advance(250);
    std::vector<uint8_t> s = captured();
    ASSERT_GE(s.size(), before + 10 * sound_frame_samples);
    EXPECT_EQ(s[before], 30);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(s[before + i * sound_frame_samples], 31);
}

TEST_F(WaveOutputTest, LevelOffStopsQueuingButKeepsTime) {
    audio_set_level(sound_level_off);
    EXPECT_EQ(sound_output_state, sound_output_off);
    DWORD volume = headless_wave_volume();
    std::vector<uint8_t> samples = block(1);
    audio_output_frame(samples.data(), sound_frame_samples);
    DWORD start = headless_clock();
    for (int frame = 1; frame <= 20; ++frame) {
        audio_output_frame(samples.data(), sound_frame_samples);
        ASSERT_EQ(headless_clock() - start, 20u * frame);
    }
    std::vector<uint8_t> s = captured();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 127; }));
    EXPECT_EQ(headless_wave_volume(), volume);
    // The sound button does nothing while the level is OFF.
    back_buffer[302 * 256 + 225] = 0x1234;
    toggle_sound(0, 0, 0, 0);
    EXPECT_EQ(sound_output_state, sound_output_off);
    EXPECT_EQ(back_buffer[302 * 256 + 225], 0x1234);
}

TEST_F(WaveOutputTest, SilentPacingKeepsTheSameTime) {
    sound_end();  // sound disabled: the frame event paces without it
    audio_pace_silent_frame();
    DWORD start = headless_clock();
    int draws = headless_begin_draw_count();
    for (int frame = 1; frame <= 20; ++frame) {
        audio_pace_silent_frame();
        ASSERT_EQ(headless_clock() - start, 20u * frame);
    }
    EXPECT_EQ(headless_begin_draw_count() - draws, 20);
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
    sound_end();  // closing puts the volume back
    EXPECT_EQ(headless_wave_volume(), found);
}

TEST_F(WaveOutputTest, PanelsFeedSilence) {
    for (int k = 1; k <= 12; ++k) {
        std::vector<uint8_t> samples = block(5);
        audio_output_frame(samples.data(), sound_frame_samples);
    }
    for (int i = 0; i < 30; ++i) {  // 600 ms of a panel, fed every 20 ms
        headless_advance(20);
        audio_feed_silence();
        ASSERT_EQ(headless_wave_queued(), wave_buffer_count);
    }
    std::vector<int> values = captured_frames();
    ASSERT_GE(values.size(), 30u);
    EXPECT_EQ(values.back(), 127);
}

TEST_F(WaveOutputTest, TapePlaybackKeepsTheDeviceAwake) {
    std::vector<uint8_t> samples = block(128);
    int resets = headless_idle_resets();
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_EQ(headless_idle_resets(), resets);
    tape_playing = 1;
    audio_output_frame(samples.data(), sound_frame_samples);
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_EQ(headless_idle_resets(), resets + 2);
}

TEST_F(WaveOutputTest, StatisticsLineIsOffUnlessAskedFor) {
    build_font();
    std::vector<uint8_t> samples = block(128);
    std::fill(back_buffer, back_buffer + 256 * 10, 0x1234);
    EXPECT_FALSE(show_statistics);
    audio_output_frame(samples.data(), sound_frame_samples);
    EXPECT_TRUE(
        std::all_of(back_buffer, back_buffer + 256 * 10, [](uint16_t p) { return p == 0x1234; }));
    show_statistics = true;
    audio_output_frame(samples.data(), sound_frame_samples);
    show_statistics = false;
    // A black strip with white figures at the top left; the rest untouched.
    int white = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 100; ++x) {
            uint16_t p = back_buffer[y * 256 + x];
            ASSERT_TRUE(p == 0 || p == 0xFFFF) << x << "," << y;
            if (p == 0xFFFF) ++white;
        }
        EXPECT_EQ(back_buffer[y * 256 + 110], 0x1234);
    }
    EXPECT_GT(white, 10);
    free_font();
}

TEST(WaveOutputWithoutDevice, RunsInTimeWithoutSound) {
    sound_end();
    platform_use_headless();
    headless_wave_devices(0);
    GXOpenDisplay(nullptr, 1);
    machine_current = &spectrum48;
    machine_read_screen_byte = read_blank_screen;
    back_buffer = test_back_buffer;
    ui_mode = ui_mode_emulation;
    emulator_settings.speed = 1;
    ASSERT_EQ(sound_init(), 0);  // the synthesis runs on without a device
    EXPECT_EQ(sound_output_state, sound_output_off);
    // No level turns the sound on (its icon stays off); the frames are
    // paced by the timer all the same.
    audio_set_level(sound_level_auto);
    EXPECT_EQ(sound_output_state, sound_output_off);
    timer_start();
    DWORD start = headless_clock();
    for (int frame = 1; frame <= 10; ++frame) {
        sound_end_frame();
        ASSERT_EQ(headless_clock() - start, 20u * frame);
    }
    EXPECT_TRUE(captured().empty());
    sound_end();
}

}  // namespace
