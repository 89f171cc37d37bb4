// The window's step back: Ctrl or Alt with Backspace (Backspace alone stays
// DELETE) and REWIND in the menu's OPTIONS list; how far back the machine
// now is, or why it did not move, on the status line.
#include "shell/rewind.h"

#include <string>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"

namespace {

class Rewind : public FrontEnd {
   protected:
    void SetUp() override {
        FrontEnd::SetUp();
        rewind_enable(true);
    }
    void TearDown() override {
        rewind_enable(false);
        FrontEnd::TearDown();
    }
    // Frames as the frame sequence runs them.
    static void run(int frames) {
        for (int f = 0; f < frames; f++) {
            machine_run_frame();
            rewind_frame();
        }
    }
    // The ROM's count of frames (FRAMES, 0x5C78, three bytes).
    static int rom_frames() {
        const uint8_t *p = ram_pages + 5 * ram_page_size + 0x1C78;
        return p[0] | p[1] << 8 | p[2] << 16;
    }
    static void backspace(bool control, bool alt) {
        platform_key_event event{};
        event.down = 1;
        event.vk = VK_BACK;
        event.control = control ? 1 : 0;
        event.alt = alt ? 1 : 0;
        pc_keyboard_key_event(&event);
        event.down = 0;
        pc_keyboard_key_event(&event);
    }
    static void pick_rewind() {
        tap(80, 300);          // the menu
        tap(150, menu_y(12));  // OPTIONS, the right half of the last line
        ASSERT_EQ(menu_state, menu_state_options);
        ASSERT_EQ(text_at(104, 156, 6, 0), "rewind") << "drawn as the list's last line";
        tap(120, menu_y(11));  // its last line, above OPTIONS
    }
};

}  // namespace

TEST_F(Rewind, CtrlOrAltWithBackspaceStepsBackASecondAtATime) {
    run(400);  // the ROM has started and counts its frames
    const int now = rom_frames();
    backspace(true, false);
    EXPECT_EQ(std::string(status_text()), "REWOUND TO 1 S AGO");
    EXPECT_EQ(rom_frames(), now - 50);
    run(10);
    backspace(false, true);
    EXPECT_EQ(std::string(status_text()), "REWOUND TO 2 S AGO");
    EXPECT_EQ(rom_frames(), now - 100);
    // Alone it is the Spectrum's DELETE: nothing goes back.
    run(10);
    backspace(false, false);
    EXPECT_EQ(rom_frames(), now - 90);
    EXPECT_EQ(std::string(status_text()), "REWOUND TO 2 S AGO");
}

TEST_F(Rewind, KeysAndTheJoystickHeldAtTheRestoredMomentAreLetGo) {
    run(300);
    kempston_lines = 0x11;  // right and fire, held while a state is kept
    key_matrix[7] = 0xFE;   // SPACE
    run(60);
    kempston_lines = 0;
    key_matrix[7] = 0xFF;
    run(20);
    backspace(true, false);
    ASSERT_EQ(std::string(status_text()), "REWOUND TO 1 S AGO");
    EXPECT_EQ(kempston_lines, 0);
    EXPECT_EQ(key_matrix[7], 0xFF);
}

TEST_F(Rewind, TheMenusRewindStepsBackOrSaysWhyNot) {
    pick_rewind();
    EXPECT_EQ(ui_mode, ui_mode_emulation) << "back to the Spectrum";
    EXPECT_EQ(std::string(status_text()), "NOTHING OLDER TO REWIND TO");
    run(140);
    pick_rewind();
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(std::string(status_text()), "REWOUND TO 1 S AGO");
    EXPECT_EQ(rewind_frame_count(), 100u);
    // A recording would be torn: refused, and the machine stays.
    const char *refusal = nullptr;
    ASSERT_EQ(rzx_record_start(&refusal), 0) << refusal;
    run(100);
    backspace(true, false);
    EXPECT_EQ(std::string(status_text()), "NO REWIND WHILE A RECORDING PLAYS OR RECORDS");
    EXPECT_EQ(rewind_frame_count(), 200u);
    rzx_record_stop();
}
