// The whole program in the headless backend, for tests: framework_main runs
// the real program_main while timed actions (virtual milliseconds) inject
// keys and stylus presses and look at the display, the machine and the key
// matrix. The emulated Spectrum runs 50 frames per virtual second.
#pragma once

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
#include "tests/machine/key_matrix.h"

constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing
constexpr DWORD booted = 3000;       // the 48K ROM has cleared and shows its message

// RAM page 5 holds 0x4000-0x7FFF on every model.
inline uint8_t spectrum_byte(uint16_t address) {
    return ram_pages[5 * ram_page_size + address - 0x4000];
}

// The character the Spectrum has printed in screen cell (column, row), by
// comparing the display file with the ROM's character set at 0x3D00; -1
// for none of them.
inline int character_at(int row, int column) {
    const uint8_t *rom = machine_current->roms[machine_current->rom_count - 1];
    const int cell = 0x4000 + ((row & 0x18) << 8) + ((row & 7) << 5) + column;
    for (int c = 32; c < 128; c++) {
        bool same = true;
        for (int r = 0; r < 8 && same; r++)
            same = spectrum_byte(static_cast<uint16_t>(cell + r * 256)) ==
                   rom[0x3D00 + (c - 32) * 8 + r];
        if (same) return c;
    }
    return -1;
}

// The same in the top row.
inline int character_at_top(int column) {
    return character_at(0, column);
}

class whole_program_test : public testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        platform_set_program_folder(cwd);
        ui_reset();
        shell_hooks_install(program_main);
    }

    // Runs f from the message pump once the clock reaches t.
    void at(DWORD t, std::function<void()> f) {
        actions_.push_back(std::make_unique<std::function<void()>>(std::move(f)));
        headless_at(
            t, [](void *f) { (*static_cast<std::function<void()> *>(f))(); },
            actions_.back().get());
    }

    // A key that types a character (its UTF-8 bytes), as the desktop gives
    // it: the key goes down at t with the character's text, and up `hold` ms
    // later. Each character has a key of its own.
    void type_character(DWORD t, const std::string &character, DWORD hold = 60) {
        const int scancode = 4 + static_cast<unsigned char>(character.back()) % 100;
        at(t, [character, scancode] {
            platform_key_event event{};
            event.down = 1;
            event.scancode = scancode;
            pc_keyboard_key_event(&event);
            pc_keyboard_text_event(character.c_str());
        });
        at(t + hold, [scancode] {
            platform_key_event event{};
            event.scancode = scancode;
            pc_keyboard_key_event(&event);
        });
    }

    // The program until its quit flag is set; every action must have run.
    int run_program() {
        int result = framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
        EXPECT_EQ(headless_pending(), 0u) << "the program ended before every action ran";
        return result;
    }

    std::vector<std::unique_ptr<std::function<void()>>> actions_;
};
