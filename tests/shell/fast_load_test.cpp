// FAST LOAD in the whole program (the window's program on the headless
// backend, whose virtual clock moves only while the program waits): the
// demo tape played in real time, with LOAD "" typed at the prompt, loads in
// a small part of its length in that clock, and the demo then runs at 50
// frames a second; with FAST LOAD off the tape takes its own time.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "machine/machine.h"
#include "media/media.h"
#include "tests/shell/whole_program.h"

namespace {

class FastLoad : public whole_program_test {
   protected:
    void enter(DWORD t) {
        at(t, [] {
            platform_key_event e{};
            e.down = 1;
            e.vk = VK_RETURN;
            e.scancode = 0x28;
            pc_keyboard_key_event(&e);
        });
        headless_key_press(t, VK_RETURN, 60);
        at(t + 60, [] {
            platform_key_event e{};
            e.vk = VK_RETURN;
            e.scancode = 0x28;
            pc_keyboard_key_event(&e);
        });
    }
    // Boots, opens the demo tape with the traps off, types LOAD "" and
    // presses play; frames[i] is the frame clock at times[i].
    void load_demo(bool fast) {
        headless_key_press(20, vk_splash_key, 40);
        at(booted, [fast] {
            emulator_settings.fast_load = fast ? 1 : 0;
            ASSERT_EQ(tape_open("Tapes/spindlewick-demo.tap"), 0);
            machine_options.tape_traps = 0;
        });
        type_character(booted + 100, "j");  // LOAD in keyword mode
        type_character(booted + 250, "\"");
        type_character(booted + 400, "\"");
        enter(booted + 600);
        at(booted + 900, [] { ASSERT_EQ(tape_play(), 0); });
        for (int i = 0; i < 3; i++) at(times[i], [this, i] { frames[i] = frame_count; });
        at(times[2] + 1, [this] {
            for (int column = 4; column < 27; column++) {
                const int c = character_at(10, column);
                row10 += c < 0 ? '?' : static_cast<char>(c);
            }
            quit_requested = 1;
        });
    }
    const DWORD times[3] = {booted + 1000, booted + 3000, booted + 4000};
    uint32_t frames[3] = {};
    std::string row10;  // what the demo prints on row 10, at the end
};

TEST_F(FastLoad, TheDemoTapeLoadsInAFractionOfItsLengthThenRunsAtRealTime) {
    load_demo(true);
    EXPECT_EQ(run_program(), 0);
    // Two seconds of the clock: the tape's 17 seconds and then real time.
    EXPECT_GT(frames[1] - frames[0], 800u) << "the tape ran unpaced";
    EXPECT_GT(fast_load_frames, 700u);
    EXPECT_FALSE(fast_load_running);
    EXPECT_EQ(tape_playing, 0);
    // The next second of the clock, with the demo running: 50 frames.
    EXPECT_NEAR(static_cast<int>(frames[2] - frames[1]), 50, 2);
    EXPECT_EQ(row10, "HELLO FROM MACHINE CODE");
}

TEST_F(FastLoad, OffTheTapeTakesItsOwnTime) {
    load_demo(false);
    EXPECT_EQ(run_program(), 0);
    EXPECT_NEAR(static_cast<int>(frames[1] - frames[0]), 100, 2);
    EXPECT_EQ(tape_playing, 1) << "still loading";
}

}  // namespace
