// The whole program in the headless backend: framework_main runs the real
// program_main while timed actions inject keys and stylus presses and look at
// the display, the machine and the key matrix. Times are virtual
// milliseconds; the emulated Spectrum runs 50 frames per virtual second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tests/shell/whole_program.h"

namespace {

class Program : public whole_program_test {
   protected:
    // Ends the splash at t (with a key that types nothing) and the program at end.
    void start_and_end(DWORD t, DWORD end) {
        headless_key_press(t, vk_splash_key, 40);
        at(end, [] { quit_requested = 1; });
    }

    int run() { return run_program(); }

    // A stylus press at t held for hold ms, at the display point that shows
    // back_buffer point (x, y) as the display is now (x, y as the hit test
    // sees them: with the shift while the view is shifted).
    static void stylus(DWORD t, int x, int y, DWORD hold) {
        int want_y = y - (view_shifted ? view_shift_rows : 0);
        int best = 1 << 30, best_x = 0, best_y = 0;
        for (int dy = 0; dy < frame_height; dy++) {
            for (int dx = 0; dx < frame_width; dx++) {
                int px, py;
                if (pointer_from_display_point(dx, dy, px, py) != 0) continue;
                int d = std::abs(px - x) + std::abs(py - want_y);
                if (d < best) {
                    best = d;
                    best_x = dx;
                    best_y = dy;
                }
            }
        }
        ASSERT_LE(best, 2) << "no display point shows " << x << "," << y;
        headless_tap(t, best_x, best_y, hold);
    }

    // A PC key held for 60 ms.
    static void key(DWORD t, int vk) { headless_key_press(t, vk, 60); }
};

// --- Splash ---------------------------------------------------------------

TEST_F(Program, SplashWaitsForAReleaseThenAPressAndIgnoresStylusAndViewKey) {
    key_down_table[vk_splash_key] = true;  // held since before the program started
    at(50, [] {
        EXPECT_EQ(ui_mode, ui_mode_none) << "a key held from the start does not end the splash";
        // The release line (line 3) is drawn in white at y 165 from x 72.
        int white = 0;
        for (int y = 165; y < 172; y++)
            for (int x = 72; x < 184; x++) white += back_buffer[y * 256 + x] == 0xFFFF;
        EXPECT_GT(white, 50);
        // The same picture is on the display.
        int width = 0, height = 0;
        platform_display_size(&width, &height);
        std::vector<uint8_t> rgb(width * height * 3);
        ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
        int lit = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] == 255 && rgb[i + 1] == 255;
        EXPECT_GT(lit, 50);
    });
    headless_key_up(60, vk_splash_key);
    at(150, [] {
        EXPECT_EQ(ui_mode, ui_mode_none) << "all keys up, none pressed yet";
        stylus(160, 120, 100, 40);  // the stylus is not a key
    });
    headless_key_press(250, VK_F10, 40);  // nor is the view key
    at(400, [] { EXPECT_EQ(ui_mode, ui_mode_none); });
    headless_key_press(410, 'A', 40);
    at(600, [] {
        EXPECT_EQ(ui_mode, ui_mode_emulation);
        EXPECT_EQ(overlay_panel, overlay_keyboard);
        EXPECT_EQ(hot_spot_list.count, 18);
        quit_requested = 1;
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(program_exit_status, 0);
}

TEST(SplashLines, SevenLinesOf31CharactersWithTheRelease) {
    for (int i = 0; i < splash_line_count; i++)
        EXPECT_EQ(std::strlen(splash_lines[i]), 31u) << "line " << i;
    EXPECT_STREQ(splash_lines[3], "         Release 2B-0.1        ");
    for (int i : {0, 1, 5, 6}) EXPECT_STREQ(splash_lines[i], std::string(31, ' ').c_str());
}

// --- The view key -------------------------------------------------------------

TEST_F(Program, ViewKeyInEmulationAndInTheMenu) {
    start_and_end(20, 1500);
    auto display_is_spectrum_frame = [] {
        size_t size = 0;
        uint8_t *memory = headless_display_memory(&size);
        return memory != nullptr && size == sizeof spectrum_frame &&
               std::memcmp(memory, spectrum_frame, size) == 0;
    };
    at(300, [=] {
        EXPECT_FALSE(view_shifted);
        EXPECT_TRUE(display_is_spectrum_frame());
    });
    key(310, VK_F10);
    at(450, [=] {
        EXPECT_TRUE(view_shifted) << "the view key shifts the view in emulation";
        EXPECT_FALSE(display_is_spectrum_frame()) << "the lower panel is shown";
    });
    key(460, VK_F10);
    at(600, [=] {
        EXPECT_FALSE(view_shifted) << "and, now in pointer control, shifts it back";
        EXPECT_TRUE(display_is_spectrum_frame());
    });
    key(610, VK_F10);
    at(750, [] { stylus(760, 80, 300, 40); });  // the menu button on the icon bar
    at(900, [] {
        EXPECT_EQ(ui_mode, ui_mode_menu);
        EXPECT_FALSE(view_shifted) << "the menu opens in the half that shows it";
    });
    key(910, VK_F10);
    at(1050, [] { EXPECT_TRUE(view_shifted) << "in the menu each press toggles"; });
    key(1060, VK_F10);
    at(1200, [] { EXPECT_FALSE(view_shifted); });
    EXPECT_EQ(run(), 0);
}

// --- Typing -------------------------------------------------------------------

TEST_F(Program, VirtualKeyboardTypesIntoTheSpectrum) {
    start_and_end(20, booted + 3000);
    key(booted - 200, VK_F10);  // shifted view: the keyboard panel is on the display
    // PRINT 1 + 1 ENTER: P in K mode is PRINT, the latched SYMBOL SHIFT with
    // K is "+".
    auto cell = [](int column, int row) {
        return std::make_pair(1 + 24 * column + 12, 202 + 20 * row + 10);
    };
    struct Tap {
        int column, row;
    };
    const Tap taps[] = {{9, 1}, {0, 0}, {8, 3}, {7, 2}, {0, 0}, {9, 2}};
    DWORD t = booted;
    for (const Tap &tap : taps) {
        auto [x, y] = cell(tap.column, tap.row);
        at(t, [x, y, t] { stylus(t + 10, x, y, 60); });
        t += 200;
    }
    // While the pen is on P, P is down in the matrix; the ROM has taken it
    // as the PRINT keyword once it is let go.
    at(booted + 40, [] { EXPECT_TRUE(matrix_down('p')); });
    at(booted + 150, [] {
        EXPECT_FALSE(matrix_down('p'));
        uint16_t e_line = spectrum_byte(0x5C59) | spectrum_byte(0x5C5A) << 8;
        EXPECT_EQ(spectrum_byte(e_line), 0xF5) << "PRINT at the start of the edit line";
    });
    // SYMBOL SHIFT tapped alone stays down until K has been let go.
    at(booted + 2 * 200 + 150, [] {
        EXPECT_TRUE(matrix_down(key_symbol_shift));
        EXPECT_EQ(symbol_latched, 1);
    });
    at(booted + 3 * 200 + 150, [] {
        EXPECT_FALSE(matrix_down(key_symbol_shift));
        EXPECT_FALSE(matrix_down('k'));
    });
    at(booted + 2500, [] { EXPECT_EQ(character_at_top(0), '2'); });
    EXPECT_EQ(run(), 0);
}

TEST_F(Program, PcKeyboardTypesIntoTheSpectrum) {
    start_and_end(20, booted + 2500);
    // "p1+1" then Enter, as the desktop's text input gives the characters.
    DWORD t = booted;
    for (const char *c : {"p", "1", "+", "1"}) {
        type_character(t, c);
        t += 150;
    }
    at(booted + 2 * 150 + 30, [] {
        EXPECT_TRUE(matrix_down(key_symbol_shift));
        EXPECT_TRUE(matrix_down('k'));
        EXPECT_FALSE(matrix_down(key_caps_shift)) << "'+' is SYMBOL SHIFT with K only";
    });
    at(booted + 650, [] {
        platform_key_event enter{};
        enter.down = 1;
        enter.vk = VK_RETURN;
        enter.scancode = 0x28;
        pc_keyboard_key_event(&enter);
    });
    headless_key_press(booted + 650, VK_RETURN, 60);
    at(booted + 710, [] {
        platform_key_event enter{};
        enter.vk = VK_RETURN;
        enter.scancode = 0x28;
        pc_keyboard_key_event(&enter);
    });
    at(booted + 680, [] {
        EXPECT_TRUE(matrix_down(key_enter));
        EXPECT_FALSE(tap_pending) << "Enter's tap is not kept for later";
    });
    at(booted + 2000, [] { EXPECT_EQ(character_at_top(0), '2'); });
    EXPECT_EQ(run(), 0);
}

// --- Joystick -------------------------------------------------------------

TEST_F(Program, HardwareButtonsAndZonesReachTheKempstonPort) {
    start_and_end(20, 2000);
    // The direction keys as the window procedure reports them (the desktop's
    // Left arrow is VK_UP, turned with the display), a quarter turn from the
    // joystick; game key A is fire.
    headless_key_press(300, VK_UP, 100);
    at(350, [] { EXPECT_EQ(kempston_read(0x1F), 0x02); });
    headless_key_press(500, VK_RIGHT, 100);
    at(550, [] { EXPECT_EQ(kempston_read(0x1F), 0x08); });
    headless_key_press(700, VK_APP1, 100);
    at(750, [] { EXPECT_EQ(kempston_read(0x1F), 0x10); });
    at(850, [] { EXPECT_EQ(kempston_read(0x1F), 0x00) << "rebuilt on every pass"; });
    // The pen held on the picture's up-right zone.
    at(900, [] { stylus(910, 200, 30, 100); });
    at(960, [] { EXPECT_EQ(kempston_read(0x1F), 0x09); });
    at(1100, [] { EXPECT_EQ(kempston_read(0x1F), 0x00); });
    // The joystick panel: shift the view, tap its button, hold fire.
    key(1150, VK_F10);
    at(1300, [] { stylus(1310, 48, 300, 40); });
    at(1400, [] {
        EXPECT_EQ(overlay_panel, overlay_joystick);
        EXPECT_EQ(hot_spot_list.count, 13);
        stylus(1410, 170, 255, 100);
    });
    at(1460, [] { EXPECT_EQ(kempston_read(0x1F), 0x10); });
    at(1600, [] { stylus(1610, 48, 300, 40); });
    at(1700, [] { EXPECT_EQ(overlay_panel, overlay_keyboard); });
    EXPECT_EQ(run(), 0);
}

TEST_F(Program, OverlayToggleInTheMenuKeepsTheMenu) {
    start_and_end(20, 1200);
    key(100, VK_F10);
    at(250, [] { stylus(260, 80, 300, 40); });  // menu
    at(400, [] { ASSERT_EQ(ui_mode, ui_mode_menu); });
    key(405, VK_F10);  // the menu opened in the upper half; down to the icon bar
    at(500, [] { stylus(510, 48, 300, 40); });  // the panel button
    at(650, [] {
        EXPECT_EQ(overlay_panel, overlay_joystick);
        EXPECT_EQ(ui_mode, ui_mode_menu);
        EXPECT_EQ(hot_spot_list.count, 5) << "the menu's table stays installed";
        stylus(660, 80, 300, 40);  // close the menu
    });
    at(800, [] {
        EXPECT_EQ(ui_mode, ui_mode_emulation);
        EXPECT_EQ(hot_spot_list.count, 13) << "back to the joystick panel's table";
        EXPECT_TRUE(view_shifted) << "back to the panel view it opened from";
    });
    EXPECT_EQ(run(), 0);
}

TEST_F(Program, UserKeysFromTheRegistryReachTheKeyMatrix) {
    // Joystick 1 (user keys) with UP, DOWN, LEFT, RIGHT, FIRE = 1 2 3 4 5.
    HKEY key_handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brannock\\Spindlewick", 0, nullptr, 0,
                              0, nullptr, &key_handle, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const char16_t *name, DWORD value) {
        RegSetValueExW(key_handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                       sizeof value);
    };
    set(u"Joystick", 1);
    const char16_t *names[] = {u"Joystick_0", u"Joystick_1", u"Joystick_2", u"Joystick_3",
                               u"Joystick_4"};
    for (int i = 0; i < 5; i++) set(names[i], '1' + i);
    RegCloseKey(key_handle);

    start_and_end(20, 1200);
    headless_key_press(300, VK_DOWN, 100);  // joystick right: the RIGHT key, 4
    at(350, [] {
        EXPECT_TRUE(matrix_down('4'));
        EXPECT_EQ(kempston_read(0x1F), 0x00) << "user keys: the Kempston port reads nothing";
    });
    at(450, [] { EXPECT_FALSE(matrix_down('4')); });
    headless_key_down(500, VK_LEFT);  // joystick down: 2
    headless_key_down(500, VK_APP2);  // fire: 5
    at(550, [] {
        EXPECT_TRUE(matrix_down('2'));
        EXPECT_TRUE(matrix_down('5'));
        EXPECT_FALSE(matrix_down('1'));
    });
    headless_key_up(600, VK_LEFT);
    headless_key_up(600, VK_APP2);
    at(700, [] { EXPECT_FALSE(matrix_down('2') || matrix_down('5')); });
    EXPECT_EQ(run(), 0);
}

// --- The window -------------------------------------------------------------

TEST_F(Program, NoEmulatedTimePassesWhileTheWindowIsInactive) {
    start_and_end(20, booted + 2000);
    // FRAMES (0x5C78), counted by the ROM on every frame interrupt.
    static uint32_t frames_at_pause;
    auto frames = [] { return spectrum_byte(0x5C78) | spectrum_byte(0x5C79) << 8; };
    headless_activate(booted, 0);
    at(booted + 50, [=] {
        EXPECT_EQ(app_paused, 1);
        frames_at_pause = frames();
    });
    at(booted + 800, [=] {
        EXPECT_EQ(frames(), frames_at_pause);
        EXPECT_EQ(headless_wave_queued(), 0) << "the sound queue is not refilled and runs dry";
    });
    headless_activate(booted + 850, 1);
    at(booted + 1850, [=] {
        EXPECT_EQ(app_paused, 0);
        // About 50 frames a second once active again.
        EXPECT_GE(frames() - frames_at_pause, 40u);
        EXPECT_LE(frames() - frames_at_pause, 60u);
    });
    EXPECT_EQ(run(), 0);
}

TEST_F(Program, ProgramInTheRootFolder) {
    // The program file directly in the root, "\spindlewick". The ROMs are
    // still found under their bare names in the working folder.
    platform_set_program_folder("/");
    start_and_end(20, 200);
    at(100, [] {
        EXPECT_STREQ(program_folder, "");
        EXPECT_TRUE(program_folder_wide[0] == u'\\' && program_folder_wide[1] == 0);
    });
    testing::internal::CaptureStderr();  // the pictures are missing there
    EXPECT_EQ(run(), 0);
    testing::internal::GetCapturedStderr();
}

// --- Start-up failure -------------------------------------------------------

TEST_F(Program, MissingRomStopsBeforeTheSplash) {
    char folder[] = "/tmp/spindlewick-norom-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    platform_set_program_folder(folder);
    // Should start-up go on regardless, these end the splash and the program.
    headless_key_press(50, vk_splash_key, 20);
    at(200, [] { quit_requested = 1; });
    testing::internal::CaptureStderr();
    framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
    std::string text = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(folder);
    EXPECT_EQ(program_exit_status, 1);
    EXPECT_EQ(headless_begin_draw_count(), 0) << "nothing was shown, not even the splash";
    EXPECT_NE(text.find("48.rom"), std::string::npos) << text;
}

TEST(ProgramStart, MissingRomStopsWithAMessageAndANonzeroStatus) {
    // An empty program folder as the working folder: no ROM anywhere.
    char folder[] = "/tmp/spindlewick-norom-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string errors = std::string(folder) + "/stderr.txt";
    std::string command = "cd " + std::string(folder) + " && SPINDLEWICK_HOME=" + folder +
                          " SPINDLEWICK_REGISTRY=" + folder + "/registry " + cwd +
                          "/spindlewick --headless 2>" + errors;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("48.rom"), std::string::npos) << text;
    EXPECT_NE(text.find("spindlewick: start-up failed"), std::string::npos) << text;
    std::system(("rm -rf " + std::string(folder)).c_str());
}

}  // namespace
