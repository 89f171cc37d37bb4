// A tape playing in real time as the user sees it: the progress drawn over
// the picture's bottom edge (and gone when the tape stops), and FAST LOAD,
// which holds while the program reads the tape and lets go a second of
// emulated time after it stops reading, or when the tape stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

constexpr uint8_t token_load = 0xEF;
constexpr uint8_t token_code = 0xAF;
constexpr uint8_t token_randomize = 0xF9;
constexpr uint8_t token_usr = 0xC0;

// 10 LOAD "" CODE : RANDOMIZE USR 32768, then the code block.
std::string program_tape() {
    bytes tokens{token_load, '"', '"', token_code, ':', token_randomize, token_usr};
    const bytes number = basic_number(32768);
    tokens.insert(tokens.end(), number.begin(), number.end());
    const bytes program = basic_line(10, tokens);
    const bytes code = assembled("code_block.bin");
    const auto length = static_cast<uint16_t>(program.size());
    return write_tape(
        "progress.tap",
        {
            {tape_block::rom, rom_block(0x00, header_payload(0, "loader", length, 10, length))},
            {tape_block::rom, rom_block(0xFF, program)},
            {tape_block::rom,
             rom_block(0x00, header_payload(3, "code", uint16_t(code.size()), 32768, 32768))},
            {tape_block::rom, rom_block(0xFF, code)},
        },
        LIBSPECTRUM_ID_TAPE_TAP);
}

// The picture's state for one frame, as the frame pacing leaves it.
struct frame_seen {
    std::string text;
    bool fast;
    int played_rows;  // rows of the bar in the played colour
    bool strip_clear;
};

frame_seen one_frame() {
    run_frames(1);
    frame_seen seen;
    seen.fast = tape_loading_frame();
    seen.text = tape_progress_text();
    seen.played_rows = 0;
    seen.strip_clear = true;
    for (int r = 0; r < frame_height; r++) {
        if (spectrum_frame[r * frame_width] == tape_bar_played_colour) seen.played_rows++;
        for (int c = 0; c < tape_strip_columns; c++)
            if (spectrum_frame[r * frame_width + c] != 0) seen.strip_clear = false;
    }
    return seen;
}

class TapeProgress : public testing::Test {
   protected:
    void SetUp() override {
        if (font_glyphs[0][0] == nullptr) build_font();
        boot_to_basic(machine_type_48k);
        screen_mode = 0;  // SHRINK: the strip lies on the lower border
        emulator_settings.fast_load = 1;
        machine_options.tape_traps = 0;  // every block plays in real time
        ASSERT_EQ(tape_open(program_tape().c_str()), 0);
        tape_loading_frame();  // the count of reads starts afresh
    }
    void TearDown() override {
        tape_stop();
        tape_loading_frame();
        machine_options.tape_traps = 1;
    }
    static void type_load() {
        press({'j'});
        press({key_symbol_shift, 'p'});
        press({key_symbol_shift, 'p'});
        press({key_enter});
    }
};

TEST_F(TapeProgress, ShowsBlockAndBarRunsFastWhileTheRomLoadsAndClearsAtTheEnd) {
    type_load();
    ASSERT_EQ(tape_play(), 0);
    std::vector<frame_seen> frames;  // while the tape plays
    frame_seen after{};              // the frame in which it stopped
    for (int i = 0; i < 3000; i++) {
        const frame_seen f = one_frame();
        if (!tape_playing) {
            after = f;
            break;
        }
        frames.push_back(f);
    }
    ASSERT_EQ(tape_playing, 0) << "the tape ended";

    std::vector<std::string> texts;
    int fast = 0;
    int last_played = 0;
    for (const frame_seen &f : frames) {
        if (texts.empty() || texts.back() != f.text) texts.push_back(f.text);
        fast += f.fast;
        EXPECT_GE(f.played_rows, last_played) << "the bar only grows";
        last_played = f.played_rows;
        EXPECT_FALSE(f.strip_clear);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"BLOCK 1 OF 4", "BLOCK 2 OF 4", "BLOCK 3 OF 4",
                                               "BLOCK 4 OF 4"}));
    EXPECT_LT(frames.front().played_rows, 5) << "the bar starts empty";
    EXPECT_GT(last_played, frame_height * 9 / 10) << "and ends nearly full";
    // The ROM reads the tape from the first edge to the last block's end;
    // only the pause after the last block passes with the program running.
    EXPECT_GT(fast, static_cast<int>(frames.size()) * 9 / 10) << fast << " of " << frames.size();

    run_frames(5);
    EXPECT_EQ(machine_read_byte(40000), 0x5A) << "the loaded code ran:\n" << screen_text();
    EXPECT_FALSE(after.fast);
    EXPECT_EQ(after.text, "");
    EXPECT_TRUE(after.strip_clear) << "nothing of the strip stays behind";
}

TEST_F(TapeProgress, ATapeNobodyReadsPlaysAtRealTimeAndFastLoadOffNeverHurries) {
    // Play at the BASIC prompt: the ROM only scans the keyboard.
    ASSERT_EQ(tape_play(), 0);
    for (int i = 0; i < 100; i++) {
        const frame_seen f = one_frame();
        ASSERT_FALSE(f.fast) << "frame " << i;
        ASSERT_EQ(f.text, "BLOCK 1 OF 4");
    }
    tape_stop();
    tape_rewind();
    tape_loading_frame();

    emulator_settings.fast_load = 0;
    type_load();
    ASSERT_EQ(tape_play(), 0);
    for (int i = 0; i < 300; i++) ASSERT_FALSE(one_frame().fast) << "frame " << i;
}

TEST_F(TapeProgress, FastLoadEndsASecondAfterTheProgramStopsReading) {
    type_load();
    ASSERT_EQ(tape_play(), 0);
    for (int i = 0; i < 100; i++) ASSERT_TRUE(one_frame().fast || i == 0) << "frame " << i;
    // BREAK: the ROM leaves its loader and goes back to the prompt, the tape
    // plays on.
    key_press(key_caps_shift);
    key_press(' ');
    int fast_frames = 0;
    while (fast_frames < 200 && one_frame().fast) fast_frames++;
    key_release(key_caps_shift);
    key_release(' ');
    EXPECT_EQ(tape_playing, 1);
    EXPECT_GE(fast_frames, fast_load_quiet_frames - 2);
    EXPECT_LE(fast_frames, fast_load_quiet_frames + 5);
    EXPECT_EQ(tape_progress_text(), std::string("BLOCK 1 OF 4")) << "still shown while it plays";
}

}  // namespace
