// Typing on the PC keyboard with keys that go down and up between two input
// passes: the whole program in the headless backend, with every key event
// offered to the raw key hook first, as the desktop's window does, then
// queued as a window message. Times are virtual milliseconds.
#include <gtest/gtest.h>
#include <unistd.h>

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

namespace {

constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing
constexpr DWORD booted = 3000;       // the 48K ROM has cleared and shows its message

// RAM page 5 holds 0x4000-0x7FFF on every model.
uint8_t spectrum_byte(uint16_t address) {
    return ram_pages[5 * ram_page_size + address - 0x4000];
}

bool matrix_down(int code) {
    for (const key_map_entry &k : key_map)
        if (k.code == code) return (key_matrix[k.half_row] & (1 << k.bit)) == 0;
    return false;
}

// The BASIC line being edited (E_LINE, 0x5C59), up to its ENTER.
std::string edit_line() {
    uint16_t address = spectrum_byte(0x5C59) | spectrum_byte(0x5C5A) << 8;
    std::string line;
    while (line.size() < 200 && spectrum_byte(address) != 0x0D)
        line += static_cast<char>(spectrum_byte(address++));
    return line;
}

// The character the Spectrum has printed in the top row's cell column, by
// comparing the display file with the ROM's character set at 0x3D00.
int character_at_top(int column) {
    const uint8_t *rom = machine_current->roms[machine_current->rom_count - 1];
    for (int c = 32; c < 128; c++) {
        bool same = true;
        for (int r = 0; r < 8 && same; r++)
            same = spectrum_byte(static_cast<uint16_t>(0x4000 + r * 256 + column)) ==
                   rom[0x3D00 + (c - 32) * 8 + r];
        if (same) return c;
    }
    return -1;
}

class QuickTyping : public testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        platform_set_program_folder(cwd);
        ui_mode = ui_mode_emulation;
        overlay_panel = overlay_keyboard;
        quit_requested = 0;
        app_paused = 0;
        view_shifted = false;
        pointer = {100, 100};
        for (bool &k : key_down_table) k = false;
        for (bool &b : button_held) b = false;
        virtual_keyboard_reset();
        joystick_state = 0;
        pc_keyboard_release_all();
    }

    void at(DWORD t, std::function<void()> f) {
        actions_.push_back(std::make_unique<std::function<void()>>(std::move(f)));
        headless_at(
            t, [](void *f) { (*static_cast<std::function<void()> *>(f))(); },
            actions_.back().get());
    }

    // A key event as the desktop delivers it: the hook sees it, then the
    // window message follows at the same moment.
    void key_event(DWORD t, int vk, bool down) {
        at(t, [vk, down] {
            platform_key_event event{};
            event.down = down ? 1 : 0;
            event.vk = vk;
            pc_keyboard_key_event(&event);
        });
        if (down)
            headless_key_down(t, vk);
        else
            headless_key_up(t, vk);
    }
    void tap(DWORD t, int vk, DWORD hold) {
        key_event(t, vk, true);
        key_event(t + hold, vk, false);
    }

    int run(DWORD end) {
        headless_key_press(20, vk_splash_key, 40);
        at(end, [] { quit_requested = 1; });
        int result = framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
        EXPECT_EQ(headless_pending(), 0u) << "the program ended before every action ran";
        return result;
    }

    std::vector<std::unique_ptr<std::function<void()>>> actions_;
};

TEST_F(QuickTyping, KeysTappedWithinAFrameAreTypedInOrder) {
    // PRINT 11+1 ENTER, every key down for 2 ms and the next one 2 ms later:
    // all of it falls between two passes. P in K mode is PRINT; the same key
    // twice gives two 1s; Shift with = is +.
    DWORD t = booted;
    tap(t, 'P', 2);
    at(t + 25, [] { EXPECT_TRUE(matrix_down('p')) << "typed on the next pass"; });
    at(t + 70, [] {
        EXPECT_FALSE(matrix_down('p')) << "and let go after two frames";
        EXPECT_EQ(edit_line(), "\xF5");
    });
    t += 300;
    tap(t, '1', 2);
    tap(t + 4, '1', 2);
    key_event(t + 8, VK_SHIFT, true);
    tap(t + 9, VK_OEM_PLUS, 2);
    key_event(t + 12, VK_SHIFT, false);
    tap(t + 14, '1', 2);
    at(t + 1000, [] {
        EXPECT_EQ(edit_line(),
                  "\xF5"
                  "11+1");
        EXPECT_FALSE(matrix_down(key_caps_shift)) << "Shift picked +, it was not CAPS SHIFT";
    });
    tap(t + 1010, VK_RETURN, 2);
    at(t + 1800, [] {
        EXPECT_EQ(character_at_top(0), '1');
        EXPECT_EQ(character_at_top(1), '2');
        EXPECT_FALSE(tap_pending) << "Enter's tap is not kept for later";
    });
    EXPECT_EQ(run(t + 1900), 0);
}

TEST_F(QuickTyping, HeldKeysRepeatAndTypeOnceWhenHeldBriefly) {
    // 1 held for 1.5 s: the ROM types it, waits 0.7 s and repeats it every
    // 0.1 s, as for any held key.
    key_event(booted, '1', true);
    key_event(booted + 1500, '1', false);
    at(booted + 1600, [] {
        std::string line = edit_line();
        EXPECT_GE(line.size(), 6u) << line;
        EXPECT_LE(line.size(), 11u) << line;
        EXPECT_EQ(line.find_first_not_of('1'), std::string::npos) << line;
        EXPECT_FALSE(matrix_down('1'));
    });
    // Held for 30 ms (seen by one or two passes): one 2.
    tap(booted + 1700, '2', 30);
    at(booted + 2300, [] {
        std::string line = edit_line();
        EXPECT_EQ(line.substr(line.size() - 1), "2") << line;
        EXPECT_EQ(line.find('2'), line.size() - 1) << line;
    });
    EXPECT_EQ(run(booted + 2400), 0);
}

TEST_F(QuickTyping, TapsOutsideTheSpectrumViewAreNotTypedLater) {
    // The view key shifts the view; a tap on the panels is the handheld's
    // business and must not reach the Spectrum once the view is back.
    tap(booted, VK_F10, 30);
    at(booted + 100, [] { EXPECT_TRUE(view_shifted); });
    tap(booted + 110, 'A', 2);
    tap(booted + 200, VK_F10, 30);
    at(booted + 300, [] { EXPECT_FALSE(view_shifted); });
    // Pressed in the Spectrum view, then the view shifted before the pass
    // could type it: forgotten too.
    tap(booted + 400, 'B', 2);
    tap(booted + 403, VK_F10, 2);
    tap(booted + 600, VK_F10, 30);
    at(booted + 1000, [] {
        EXPECT_FALSE(view_shifted);
        EXPECT_EQ(edit_line(), "");
    });
    tap(booted + 1010, 'C', 2);  // typing still works afterwards: C in K mode is CONT
    at(booted + 1400, [] { EXPECT_EQ(edit_line(), "\xE8"); });
    EXPECT_EQ(run(booted + 1500), 0);
}

}  // namespace
