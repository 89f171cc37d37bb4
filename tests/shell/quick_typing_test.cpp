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
    void key_event(DWORD t, int vk, bool down, int scancode = 0) {
        at(t, [vk, down, scancode] {
            platform_key_event event{};
            event.down = down ? 1 : 0;
            event.vk = vk;
            event.scancode = scancode;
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
    // Each UTF-8 character of text, one every `every` ms.
    DWORD type(DWORD t, const std::string &text, DWORD hold, DWORD every) {
        for (size_t i = 0; i < text.size();) {
            size_t length = 1;
            while (i + length < text.size() && (text[i + length] & 0xC0) == 0x80) length++;
            type_character(t, text.substr(i, length), hold);
            t += every;
            i += length;
        }
        return t;
    }

    int run(DWORD end) {
        headless_key_press(20, vk_splash_key, 40);
        at(end, [] { quit_requested = 1; });
        return run_program();
    }
};

TEST_F(QuickTyping, TypedStringsMakeTheirBasicLines) {
    // What a PC user types, as a Spectrum user would (a keyword key in K
    // mode, the rest as characters), and the line the ROM builds from it.
    struct Case {
        const char *typed;
        const char *line;
    };
    const Case cases[] = {
        {"p(2+3)*4;\"A\";x$", "\xF5(2+3)*4;\"A\";x$"},
        {"lx=10/3-2^2", "\xF1x=10/3-2^2"},  // LET
        {"p\"Hello, World!\"", "\xF5\"Hello, World!\""},
        {"p1\xE2\x89\xA4"
         "2\xE2\x89\xA0"
         "3\xE2\x89\xA5"
         "4<5>6",
         "\xF5"
         "1\xC7"
         "2\xC9"
         "3\xC8"
         "4<5>6"},                                          // <=, <>, >= are keywords
        {"p\"\xC2\xA3#@%&_'?:\"", "\xF5\"\x60#@%&_'?:\""},  // the pound is 0x60
        {"p\"[]{}~|\\\xC2\xA9\"", "\xF5\"[]{}~|\\\x7F\""},  // the extended mode; (c) is 0x7F
        // The keyword spelled out after its key: the letters and one space
        // after them are dropped, as the ROM lists the keyword with its own.
        {"10 PRINT \"HI\"", "10 \xF5\"HI\""},
        {"GOTO 10",
         "\xEC"
         "10"},  // GO TO, spelled without its space
        {"pa",
         "\xF5"
         "a"},                         // not PRINT's next letter: typed
        {"print print", "\xF5print"},  // only right after the key, in K mode
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        DWORD end = type(booted, c.typed, 20, 30);
        std::string want = c.line;
        at(end + 4000, [want] { EXPECT_EQ(edit_line(), want); });
        EXPECT_EQ(run(end + 4100), 0);
        actions_.clear();
    }
}

TEST_F(QuickTyping, WithWholeWordsOffEveryLetterIsTyped) {
    at(booted - 100, [] { emulator_settings.whole_keywords = 0; });
    DWORD end = type(booted, "pri", 20, 30);
    at(end + 2000, [] {
        EXPECT_EQ(edit_line(),
                  "\xF5"
                  "ri");
    });
    EXPECT_EQ(run(end + 2100), 0);
}

TEST_F(QuickTyping, AQuickTapIsTypedForTwoFrames) {
    type_character(booted, "p", 2);  // P in K mode is PRINT
    at(booted + 25, [] { EXPECT_TRUE(matrix_down('p')) << "typed on the next pass"; });
    at(booted + 70, [] {
        EXPECT_FALSE(matrix_down('p')) << "and let go after two frames";
        EXPECT_EQ(edit_line(), "\xF5");
    });
    // "a" at once: " is SYMBOL SHIFT with P, the key just typed, which must
    // be seen up first.
    type(booted + 80, "\"a\"", 2, 4);
    at(booted + 800, [] { EXPECT_EQ(edit_line(), "\xF5\"a\""); });
    EXPECT_EQ(run(booted + 900), 0);
}

TEST_F(QuickTyping, EveryKeyIsTypedInOrderAtAnyPace) {
    // PRINT 11+1 ENTER: P in K mode is PRINT, the same key twice gives two
    // 1s. Each key is held for `hold` ms, one every `every` ms, at three
    // paces: all five within one frame; as xdotool types with --delay 100;
    // as a person types.
    struct Pace {
        DWORD hold, every;
    };
    for (const Pace pace : {Pace{2, 4}, Pace{25, 50}, Pace{70, 150}}) {
        SCOPED_TRACE(testing::Message() << "held " << pace.hold << " ms every " << pace.every);
        SetUp();
        DWORD t = booted;
        for (const char *c : {"p", "1", "1", "+", "1"}) {
            if (*c == '+') {  // Shift round the = key, as the desktop sends it
                key_event(t, VK_SHIFT, true, 0xE1);
                type_character(t + 1, c, pace.hold);
                key_event(t + 1 + pace.hold, VK_SHIFT, false, 0xE1);
            } else {
                type_character(t, c, pace.hold);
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
    type_character(booted, "1", 1500);
    at(booted + 1600, [] {
        std::string line = edit_line();
        EXPECT_GE(line.size(), 6u) << line;
        EXPECT_LE(line.size(), 11u) << line;
        EXPECT_EQ(line.find_first_not_of('1'), std::string::npos) << line;
        EXPECT_FALSE(matrix_down('1'));
    });
    // Held for 30 ms (seen by one or two passes): one 2.
    type_character(booted + 1700, "2", 30);
    at(booted + 2300, [] {
        std::string line = edit_line();
        EXPECT_EQ(line.substr(line.size() - 1), "2") << line;
        EXPECT_EQ(line.find('2'), line.size() - 1) << line;
    });
    // Two keys held together (a game's keys): both down while held.
    type_character(booted + 2400, "q", 300);
    type_character(booted + 2410, "w", 290);
    at(booted + 2600, [] { EXPECT_TRUE(matrix_down('q') && matrix_down('w')); });
    at(booted + 2800, [] { EXPECT_FALSE(matrix_down('q') || matrix_down('w')); });
    EXPECT_EQ(run(booted + 2900), 0);
}

TEST_F(QuickTyping, TapsOutsideTheSpectrumViewAreNotTypedLater) {
    // The view key shifts the view; a tap on the panels is the handheld's
    // business and must not reach the Spectrum once the view is back.
    tap(booted, VK_F10, 30);
    at(booted + 100, [] { EXPECT_TRUE(view_shifted); });
    type_character(booted + 110, "a", 2);
    tap(booted + 200, VK_F10, 30);
    at(booted + 300, [] { EXPECT_FALSE(view_shifted); });
    // Pressed in the Spectrum view, then the view shifted before the pass
    // could type it: forgotten too.
    type_character(booted + 400, "b", 2);
    tap(booted + 403, VK_F10, 2);
    tap(booted + 600, VK_F10, 30);
    at(booted + 1000, [] {
        EXPECT_FALSE(view_shifted);
        EXPECT_EQ(edit_line(), "");
    });
    type_character(booted + 1010, "c", 2);  // typing still works afterwards: C in K mode is CONT
    at(booted + 1400, [] { EXPECT_EQ(edit_line(), "\xE8"); });
    EXPECT_EQ(run(booted + 1500), 0);
}

}  // namespace
