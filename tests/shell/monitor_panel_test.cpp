// The window's monitor panel in the whole program on the headless backend:
// F9 and the typed commands through the platform's key and text hooks, as
// the desktop window delivers them, each key's window message after it.
// Times are virtual milliseconds; the Spectrum runs 50 frames a second.
#include "shell/monitor_panel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "framework/framework.h"
#include "machine/machine.h"
#include "monitor/monitor.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "tests/machine/key_matrix.h"
#include "tests/shell/whole_program.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

const std::string &last_line() {
    static const std::string none;
    return monitor_panel_lines().empty() ? none : monitor_panel_lines().back();
}

bool some_line_is(const std::string &text) {
    for (const std::string &line : monitor_panel_lines())
        if (line == text) return true;
    return false;
}

class MonitorPanel : public whole_program_test {
   protected:
    void SetUp() override {
        whole_program_test::SetUp();
        tv_view_use(true);
        monitor_reset();
        headless_key_press(20, vk_splash_key, 40);
    }
    void TearDown() override {
        monitor_reset();
        tv_view_use(false);
    }
    // A key as the desktop delivers it: the hook sees it, then its window
    // message follows.
    void key(DWORD t, int vk, DWORD hold = 10) {
        at(t, [vk] {
            platform_key_event event{};
            event.down = 1;
            event.vk = vk;
            event.scancode = vk & 0xFF;
            pc_keyboard_key_event(&event);
        });
        at(t + hold, [vk] {
            platform_key_event event{};
            event.vk = vk;
            event.scancode = vk & 0xFF;
            pc_keyboard_key_event(&event);
        });
        headless_key_press(t, vk, hold);
    }
    // Each character with its key and its text, one every 20 ms; then Enter.
    DWORD command(DWORD t, const std::string &line) {
        for (char c : line) {
            const int vk = std::isalpha(static_cast<unsigned char>(c))
                               ? std::toupper(static_cast<unsigned char>(c))
                               : 0;
            const std::string text(1, c);
            at(t, [vk, text] {
                platform_key_event event{};
                event.down = 1;
                event.vk = vk;
                event.scancode = 0x04 + (text[0] & 0x3F);
                pc_keyboard_key_event(&event);
                pc_keyboard_text_event(text.c_str());
            });
            if (vk != 0) headless_key_press(t, vk, 5);
            t += 20;
        }
        key(t, VK_RETURN);
        return t + 100;
    }
    int run(DWORD end) {
        at(end, [] { quit_requested = 1; });
        return run_program();
    }
    // Nothing typed reached the Spectrum or the handheld's controls.
    static void expect_keys_kept_out() {
        EXPECT_TRUE(keys_down().empty()) << "a key reached the Spectrum's matrix";
        EXPECT_FALSE(tap_pending) << "Enter reached the handheld's action key";
        for (int code : {int{'B'}, int{'R'}, int{'E'}, int{'G'}, VK_RETURN, VK_RIGHT, vk_monitor})
            EXPECT_FALSE(key_down_table[code]) << "key " << code << " reached the window's flags";
        for (bool held : button_held) EXPECT_FALSE(held) << "a key reached the joystick";
        EXPECT_FALSE(view_shifted);
    }
};

TEST_F(MonitorPanel, TypedCommandsAnswerInThePanelWhileTheMachineStands) {
    static uint32_t frame_at_open;
    key(booted, vk_monitor);
    at(booted + 50, [] {
        ASSERT_TRUE(monitor_panel_shown());
        EXPECT_EQ(monitor_panel_lines().front().rfind("stopped at ", 0), 0u);
        frame_at_open = frame_count;
    });
    DWORD t = command(booted + 100, "break $8000");
    at(t, [] {
        EXPECT_EQ(last_line(), "1 break 8000 hits 0");
        expect_keys_kept_out();
    });
    t = command(t + 20, "regs");
    at(t, [] {
        EXPECT_TRUE(some_line_is("> regs"));
        EXPECT_EQ(last_line().rfind("PC=", 0), 0u) << last_line();
        char pc[8];
        std::snprintf(pc, sizeof pc, "%04X", z80_registers.pc);
        EXPECT_EQ(last_line().substr(3, 4), pc);
        EXPECT_NE(last_line().find(" IM=1 "), std::string::npos) << "the ROM runs in IM 1";
        expect_keys_kept_out();
    });
    t = command(t + 20, "bogus 1");
    at(t, [] { EXPECT_EQ(last_line().rfind("error: unknown command", 0), 0u) << last_line(); });
    // Up brings back the commands typed, most recent first; the line is
    // edited where the cursor stands.
    key(t + 20, VK_RIGHT);  // the desktop's Up, turned with the handheld's display
    key(t + 40, VK_RIGHT, 15);
    at(t + 50, [] { expect_keys_kept_out(); });  // while it is held
    at(t + 60, [] { EXPECT_EQ(monitor_panel_input(), "regs"); });
    key(t + 80, VK_UP);  // the desktop's Left: the cursor back over the s
    key(t + 100, VK_BACK);
    at(t + 120, [] {
        EXPECT_EQ(monitor_panel_input(), "res");
        EXPECT_EQ(monitor_panel_cursor(), 2);
    });
    key(t + 140, VK_LEFT);  // the desktop's Down
    key(t + 160, VK_LEFT);
    at(t + 180, [] {
        EXPECT_EQ(monitor_panel_input(), "") << "past the last command: an empty line";
        EXPECT_EQ(frame_count, frame_at_open) << "no frame ran while the panel was open";
        expect_keys_kept_out();
    });
    key(t + 200, VK_ESCAPE);
    at(t + 1200, [] {
        EXPECT_FALSE(monitor_panel_shown());
        EXPECT_GE(frame_count - frame_at_open, 45u) << "Escape: the machine runs on";
        expect_keys_kept_out();
    });
    EXPECT_EQ(run(t + 1300), 0);
}

TEST_F(MonitorPanel, ContinueRunsInRealTimeToTheBreakpointAndEscapeResumes) {
    key(booted, vk_monitor);
    DWORD t = command(booted + 100, "break $8000");
    t = command(t, "poke $8000 $C9");  // RET
    // BASIC calls it once the machine runs: PRINT USR 32768 prints BC, the
    // routine's own address.
    at(t, [] { type_text("PRINT USR 32768\n"); });
    t = command(t + 20, "continue");
    at(t + 200, [] {
        EXPECT_TRUE(monitor_panel_running());
        EXPECT_TRUE(monitor_panel_shown());
    });
    at(t + 6000, [] {
        EXPECT_FALSE(monitor_panel_running());
        EXPECT_EQ(last_line(), "break at 8000");
        EXPECT_EQ(z80_registers.pc, 0x8000);
    });
    key(t + 6100, VK_ESCAPE);
    at(t + 8000, [] {
        EXPECT_FALSE(monitor_panel_shown());
        std::string printed;
        for (int column = 0; column < 5; column++)
            printed += static_cast<char>(character_at_top(column));
        EXPECT_EQ(printed, "32768") << "the routine returned and BASIC went on";
    });
    EXPECT_EQ(run(t + 8100), 0);
}

TEST_F(MonitorPanel, F9StopsARunAndABreakpointOpensTheClosedPanel) {
    key(booted, vk_monitor);
    static uint32_t frames_running;
    DWORD t = command(booted + 100, "continue");  // nothing armed: F9 alone stops it
    at(t + 500, [] {
        EXPECT_TRUE(monitor_panel_running());
        frames_running = frame_count;
    });
    at(t + 1500,
       [] { EXPECT_NEAR(frame_count - frames_running, 50.0, 2.0) << "a second of real time"; });
    key(t + 1600, vk_monitor);
    at(t + 1700, [] {
        EXPECT_FALSE(monitor_panel_running());
        EXPECT_TRUE(monitor_panel_shown()) << "F9 while running stops; the panel stays";
        EXPECT_EQ(last_line().rfind("stopped at ", 0), 0u) << last_line();
    });
    t = command(t + 1800, "break $8000");
    t = command(t, "poke $8000 $C9");
    key(t, vk_monitor);  // closed: the machine runs, the breakpoint armed
    at(t + 200, [] {
        EXPECT_FALSE(monitor_panel_shown());
        type_text("PRINT USR 32768\n");
    });
    at(t + 5000, [] {
        EXPECT_TRUE(monitor_panel_shown()) << "the hit opened the panel";
        EXPECT_EQ(last_line(), "break at 8000");
        EXPECT_EQ(z80_registers.pc, 0x8000);
    });
    EXPECT_EQ(run(t + 5100), 0);
}

TEST_F(MonitorPanel, ThePanelIsDrawnOverTheLowerPicture) {
    key(booted, vk_monitor);
    const DWORD t = command(booted + 100, "regs");
    at(t, [] {
        std::vector<uint32_t> closed(size_t(tv_width) * tv_height);
        std::vector<uint32_t> open(closed.size());
        tv_view_compose(open.data());
        monitor_panel_close();
        monitor_panel_pass();
        tv_view_compose(closed.data());
        // The top of the picture as it is; below, the panel's text.
        for (int x = 0; x < tv_width; x++)
            EXPECT_EQ(open[40 * tv_width + x], closed[40 * tv_width + x]);
        int yellow = 0;
        for (int y = tv_height - 12; y < tv_height; y++)
            for (int x = 0; x < tv_width; x++) yellow += open[y * tv_width + x] == 0xFFFF00;
        EXPECT_GT(yellow, 20) << "the input line and its cursor";
    });
    EXPECT_EQ(run(t + 100), 0);
}

}  // namespace
