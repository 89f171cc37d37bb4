// The frame sequence on the headless platform with the real core: a virtual
// clock (each idle message poll is 1 ms; a frame's wait ends at its deadline,
// then the messages are polled) and a wave device that plays each
// 882-byte header in 20 ms and captures what it played.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/sound_output.h"

namespace {

uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

class FrameSequence : public testing::Test {
   protected:
    void SetUp() override {
        // A fresh headless platform, with the sound opened on its wave
        // device; the core comes up once per process.
        audio_stop();
        sound_end();
        platform_use_headless();
        GXOpenDisplay(nullptr, 1);
        back_buffer = test_back_buffer;
        static const bool started = core_start(false) == 0;
        ASSERT_TRUE(started);
        ASSERT_EQ(sound_init(), 0);
        audio_start();
        ui_reset();
        shell_hooks_install(nullptr);
        ASSERT_EQ(core_reset(machine_type_48k), 0);
        audio_set_level(sound_level_auto);
        timer_start();
    }
    void TearDown() override {
        show_statistics = false;
        tape_playing = 0;
        back_buffer = nullptr;
    }
};

TEST_F(FrameSequence, EachFrameTakesTwentyMillisecondsAndIsPresented) {
    frame_run();
    const DWORD start = headless_clock();
    const int draws = headless_begin_draw_count();
    const uint32_t frames = frame_count;
    for (int frame = 1; frame <= 50; ++frame) {
        frame_run();
        ASSERT_EQ(headless_clock() - start, 20u * frame) << "frame " << frame;
    }
    EXPECT_EQ(frame_count - frames, 50u);                // one Spectrum frame each
    EXPECT_EQ(headless_begin_draw_count() - draws, 50);  // presented every frame
}

TEST_F(FrameSequence, SlowFramesDoNotWait) {
    frame_run();
    headless_advance(35);  // the emulation took longer than a frame
    const DWORD before = headless_clock();
    frame_run();
    EXPECT_LE(headless_clock() - before, 1u);  // one message poll, no waiting
}

TEST_F(FrameSequence, TheDeadlinesAreAbsoluteUpToAFrameLate) {
    // A frame that ends late by less than one frame is made up by the next
    // one, which ends on the old schedule; later than that, the schedule
    // starts again from the late frame's end.
    struct late_case {
        DWORD late;       // extra time the first frame's emulation took
        DWORD first_end;  // when the two frames end, after the start
        DWORD second_end;
    };
    for (const late_case c : {late_case{5, 20, 40}, late_case{25, 26, 40}, late_case{45, 46, 66}}) {
        SCOPED_TRACE(c.late);
        frame_run();
        const DWORD start = headless_clock();
        headless_advance(c.late);
        frame_run();
        EXPECT_EQ(headless_clock() - start, c.first_end);
        frame_run();
        EXPECT_EQ(headless_clock() - start, c.second_end);
    }
}

TEST_F(FrameSequence, FrameSkippingPresentsEverySpeedthFrame) {
    for (int speed : {2, 3, 4}) {
        SCOPED_TRACE(speed);
        emulator_settings.speed = speed;
        frames_since_present = 0;
        for (int i = 0; i < speed; ++i) frame_run();
        const DWORD start = headless_clock();
        const int draws = headless_begin_draw_count();
        for (int group = 1; group <= 6; ++group) {
            for (int i = 1; i <= speed; ++i) {
                frame_run();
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

TEST_F(FrameSequence, EveryFrameQueuesItsSound) {
    headless_wave_clear();
    for (int frame = 0; frame < 30; ++frame) frame_run();
    size_t count = 0;
    headless_wave_samples(&count);
    // After the opening silence has played, one 882-sample frame per frame.
    EXPECT_GE(count, 19u * sound_frame_samples);
    EXPECT_LE(count, 30u * sound_frame_samples);
    EXPECT_EQ(count % sound_frame_samples, 0u);
}

TEST_F(FrameSequence, WithoutSoundTheSamePathQueuesSilenceInTheSameTime) {
    audio_stop();
    sound_end();  // sound disabled: the frames still come in 20 ms
    ASSERT_FALSE(sound_enabled);
    frame_run();
    const DWORD start = headless_clock();
    const int draws = headless_begin_draw_count();
    for (int frame = 1; frame <= 20; ++frame) {
        frame_run();
        ASSERT_EQ(headless_clock() - start, 20u * frame);
    }
    EXPECT_EQ(headless_begin_draw_count() - draws, 20);
}

TEST_F(FrameSequence, WithoutADeviceTheFramesComeInTime) {
    audio_stop();
    sound_end();
    headless_wave_devices(0);
    ASSERT_EQ(sound_init(), 0);  // the synthesis runs on without a device
    audio_start();
    EXPECT_EQ(sound_output_state, sound_output_off);
    audio_set_level(sound_level_auto);  // no level turns the sound on: its icon stays off
    EXPECT_EQ(sound_output_state, sound_output_off);
    headless_wave_clear();
    // Measured from the end of a first frame, as above: a frame ends with
    // the message poll that follows its wait.
    frame_run();
    const DWORD start = headless_clock();
    for (int frame = 1; frame <= 10; ++frame) {
        frame_run();
        ASSERT_EQ(headless_clock() - start, 20u * frame);
    }
    size_t count = 0;
    headless_wave_samples(&count);
    EXPECT_EQ(count, 0u);
    audio_stop();
    sound_end();
    headless_wave_devices(1);
}

TEST_F(FrameSequence, TapePlaybackKeepsTheDeviceAwake) {
    const int resets = headless_idle_resets();
    frame_run();
    EXPECT_EQ(headless_idle_resets(), resets);
    tape_playing = 1;
    frame_run();
    frame_run();
    EXPECT_EQ(headless_idle_resets(), resets + 2);
}

TEST_F(FrameSequence, StatisticsLineIsOffUnlessAskedFor) {
    build_font();
    std::fill(back_buffer, back_buffer + 256 * 10, 0x1234);
    EXPECT_FALSE(show_statistics);
    frame_run();
    EXPECT_TRUE(
        std::all_of(back_buffer, back_buffer + 256 * 10, [](uint16_t p) { return p == 0x1234; }));
    show_statistics = true;
    frame_run();
    // A black strip with white figures at the top left; the rest untouched.
    int white = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 100; ++x) {
            const uint16_t p = back_buffer[y * 256 + x];
            ASSERT_TRUE(p == 0 || p == 0xFFFF) << x << "," << y;
            if (p == 0xFFFF) ++white;
        }
        EXPECT_EQ(back_buffer[y * 256 + 110], 0x1234);
    }
    EXPECT_GT(white, 10);
    free_font();
}

TEST_F(FrameSequence, TheSoundButtonRedrawsItsIcon) {
    for (int i = 0; i < icon_image_size * icon_image_size; ++i)
        icon_image[i] = static_cast<uint16_t>(i * 7 + 1);
    toggle_sound(0, 0, 0, 0);  // muted: the off form, from column 0
    EXPECT_EQ(sound_output_state, sound_output_muted);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(back_buffer[(302 + y) * 256 + 225 + x], icon_image[y * 128 + x]);
    toggle_sound(0, 0, 0, 0);  // on: the on form, from column 14
    EXPECT_EQ(sound_output_state, sound_output_on);
    EXPECT_EQ(back_buffer[302 * 256 + 225], icon_image[14]);
}

}  // namespace
