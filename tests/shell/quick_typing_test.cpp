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
#include "tests/shell/whole_program.h"

namespace {

// The BASIC line being edited (E_LINE, 0x5C59), up to its ENTER.
std::string edit_line() {
    uint16_t address = spectrum_byte(0x5C59) | spectrum_byte(0x5C5A) << 8;
    std::string line;
    while (line.size() < 200 && spectrum_byte(address) != 0x0D)
        line += static_cast<char>(spectrum_byte(address++));
    return line;
}

class QuickTyping : public whole_program_test {
   protected:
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
        return run_program();
    }
};

TEST_F(QuickTyping, AQuickTapIsTypedForTwoFrames) {
    tap(booted, 'P', 2);  // P in K mode is PRINT
    at(booted + 25, [] { EXPECT_TRUE(matrix_down('p')) << "typed on the next pass"; });
    at(booted + 70, [] {
        EXPECT_FALSE(matrix_down('p')) << "and let go after two frames";
        EXPECT_EQ(edit_line(), "\xF5");
    });
    // "a" at once: " is SYMBOL SHIFT with P, the key just typed, which must
    // be seen up first.
    auto quote = [this](DWORD t) {
        key_event(t, VK_SHIFT, true);
        tap(t + 1, VK_OEM_7, 2);
        key_event(t + 4, VK_SHIFT, false);
    };
    quote(booted + 80);
    tap(booted + 85, 'A', 2);
    quote(booted + 88);
    at(booted + 800, [] { EXPECT_EQ(edit_line(), "\xF5\"a\""); });
    EXPECT_EQ(run(booted + 900), 0);
}

TEST_F(QuickTyping, EveryKeyIsTypedInOrderAtAnyPace) {
    // PRINT 11+1 ENTER: P in K mode is PRINT, the same key twice gives two
    // 1s, Shift with = is +. Each key is held for `hold` ms, one every
    // `every` ms, at three paces: all five within one frame; as xdotool
    // types with --delay 100; as a person types.
    struct Pace {
        DWORD hold, every;
    };
    for (const Pace pace : {Pace{2, 4}, Pace{25, 50}, Pace{70, 150}}) {
        SCOPED_TRACE(testing::Message() << "held " << pace.hold << " ms every " << pace.every);
        SetUp();
        DWORD t = booted;
        for (int vk : {int{'P'}, int{'1'}, int{'1'}, -1, int{'1'}}) {
            if (vk < 0) {  // +: Shift around the = key, as the desktop sends it
                key_event(t, VK_SHIFT, true);
                tap(t + 1, VK_OEM_PLUS, pace.hold);
                key_event(t + 1 + pace.hold, VK_SHIFT, false);
            } else {
                tap(t, vk, pace.hold);
            }
            t += pace.every;
        }
        at(t + 800, [] {
            EXPECT_EQ(edit_line(),
                      "\xF5"
                      "11+1");
            EXPECT_FALSE(matrix_down(key_caps_shift)) << "Shift picked +, it was not CAPS SHIFT";
        });
        tap(t + 810, VK_RETURN, pace.hold);
        at(t + 1600, [] {
            EXPECT_EQ(character_at_top(0), '1');
            EXPECT_EQ(character_at_top(1), '2');
            EXPECT_FALSE(tap_pending) << "Enter's tap is not kept for later";
        });
        EXPECT_EQ(run(t + 1700), 0);
        actions_.clear();
    }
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
    // Two keys held together (a game's keys): both down while held.
    key_event(booted + 2400, 'Q', true);
    key_event(booted + 2410, 'W', true);
    at(booted + 2600, [] { EXPECT_TRUE(matrix_down('q') && matrix_down('w')); });
    key_event(booted + 2700, 'Q', false);
    key_event(booted + 2700, 'W', false);
    at(booted + 2800, [] { EXPECT_FALSE(matrix_down('q') || matrix_down('w')); });
    EXPECT_EQ(run(booted + 2900), 0);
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
