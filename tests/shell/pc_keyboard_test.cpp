// Typing on the desktop keyboard: which Spectrum keys a PC key press or a
// typed character puts down in the key matrix, when the PC keyboard types at
// all, and how Enter divides between the Spectrum's ENTER and the handheld's
// action key. Presses reach it through the platform's key and text hooks, as
// the desktop window delivers them; each pass stands for one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "tests/machine/key_matrix.h"
#include "video/video.h"

namespace {

uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

// Every key down, sorted by code.
std::vector<int> sorted_keys_down() {
    std::vector<int> down = keys_down();
    std::sort(down.begin(), down.end());
    return down;
}

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

constexpr int caps = key_caps_shift;
constexpr int symbol = key_symbol_shift;
constexpr int scan_a = 0x04;  // USB HID usages
constexpr int scan_left = 0x50;

class PcKeyboard : public testing::Test {
   protected:
    void SetUp() override {
        shell_hooks_install(nullptr);
        back_buffer = test_back_buffer;  // the shift indicators are drawn there
        keyboard_init();
        virtual_keyboard_reset();
        kempston_lines = 0;
        emulator_settings.joystick = 0;
        machine_options.kempston = 1;
        for (bool &k : key_down_table) k = false;
        for (bool &b : button_held) b = false;
        tap_pending = false;
        pen_down = false;
        view_shifted = false;
        pointer = {100, 100};
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
        pass();
        pc_keyboard_release_all();
    }
    void TearDown() override {
        for (bool &k : key_down_table) k = false;
        view_shifted = false;
        pc_keyboard_release_all();
        back_buffer = nullptr;
    }
    // One input pass, one frame after the last.
    static std::vector<int> pass() {
        frame_count++;  // the machine's frame clock
        input_dispatch();
        return sorted_keys_down();
    }
    // A key going down or up as the desktop reports it: the hook, then the
    // window message's effect on the key table.
    static void key(int vk, int scancode, bool down) {
        platform_key_event e{};
        e.down = down ? 1 : 0;
        e.vk = vk;
        e.scancode = scancode;
        pc_keyboard_key_event(&e);
        if (vk > 0 && vk < 256) key_down_table[vk] = down;
    }
    // A key that makes text: its key event, then its text.
    static void type(const char *text, int scancode, bool down) {
        key(0, scancode, down);
        if (down) pc_keyboard_text_event(text);
    }
};

TEST_F(PcKeyboard, EachCharacterIsTheSpectrumCombinationThatMakesIt) {
    struct Case {
        const char *text;
        std::vector<int> spectrum;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"A", {'a', caps}},  // a capital: CAPS SHIFT, whatever the PC's Shift did
        {"7", {'7'}},
        {" ", {' '}},
        {"(", {'8', symbol}},   // Shift with 9 on a US keyboard: not CAPS SHIFT
        {"\"", {'p', symbol}},  // Shift with ' on a US keyboard
        {"*", {'b', symbol}},
        {"$", {'4', symbol}},
        {"+", {'k', symbol}},
        {"=", {'l', symbol}},
        {":", {'z', symbol}},
        {"^", {'h', symbol}},             // the Spectrum's up arrow
        {"\xC2\xA3", {'x', symbol}},      // the pound sign
        {"\xE2\x89\xA4", {'q', symbol}},  // <= is one key
        {"\xE2\x89\xA5", {'e', symbol}},  // >=
        {"\xE2\x89\xA0", {'w', symbol}},  // <>
        {"\xC3\xA9", {}},                 // no Spectrum key makes it
    };
    for (const Case &c : cases) {
        type(c.text, scan_a, true);
        EXPECT_EQ(pass(), sorted(c.spectrum)) << c.text;
        EXPECT_EQ(pass(), sorted(c.spectrum)) << c.text << " is held while its key is";
        type(c.text, scan_a, false);
        EXPECT_TRUE(pass().empty()) << "after " << c.text;
        for (int i = 0; i < 6; i++) pass();  // the same key waits until it has been up a while
    }
}

TEST_F(PcKeyboard, ExtendedModeCharactersComeAfterTheExtendedMode) {
    type("[", scan_a, true);
    EXPECT_EQ(pass(), sorted({caps, symbol}));
    EXPECT_EQ(pass(), sorted({caps, symbol}));
    EXPECT_TRUE(pass().empty());
    for (int i = 0; i < 2 && sorted_keys_down().empty(); i++) pass();
    EXPECT_EQ(sorted_keys_down(), sorted({'y', symbol}));
    type("[", scan_a, false);
}

TEST_F(PcKeyboard, KeysWithoutACharacterKeepTheirDirectMapping) {
    struct Case {
        std::vector<int> modifiers;  // held first
        int vk;
        int scancode;
        std::vector<int> spectrum;
    };
    const Case cases[] = {
        {{}, VK_RETURN, 0x28, {key_enter}},
        {{}, VK_BACK, 0x2A, {'0', caps}},  // DELETE
        {{}, VK_DELETE, 0x4C, {'0', caps}},
        {{}, VK_ESCAPE, 0x29, {' ', caps}},        // BREAK
        {{VK_CONTROL}, 'P', 0x13, {'p', symbol}},  // Ctrl makes no text
        {{VK_SHIFT, VK_CONTROL}, 'P', 0x13, {'p', symbol, caps}},
        {{VK_SHIFT}, VK_UP, scan_left, {'5', caps}},  // Shift with Left: cursor left
        {{VK_CONTROL}, VK_UP, scan_left, {'5', caps}},
        {{VK_SHIFT}, VK_UP, scan_left + 1, {'6', caps}},  // down, up and right
        {{VK_SHIFT}, VK_UP, scan_left + 2, {'7', caps}},
        {{VK_SHIFT}, VK_UP, scan_left - 1, {'8', caps}},
        {{}, VK_UP, scan_left, {}},  // the arrow alone is the joystick
        {{}, VK_F10 + 1, 0x44, {}},
    };
    for (const Case &c : cases) {
        for (int m : c.modifiers) key(m, m == VK_SHIFT ? 0xE1 : 0xE0, true);
        key(c.vk, c.scancode, true);
        EXPECT_EQ(pass(), sorted(c.spectrum)) << "PC key " << c.vk;
        key(c.vk, c.scancode, false);
        for (int m : c.modifiers) key(m, m == VK_SHIFT ? 0xE1 : 0xE0, false);
        for (int i = 0; i < 10; i++) pass();  // past the wait after an ENTER
        EXPECT_TRUE(sorted_keys_down().empty()) << "after PC key " << c.vk;
    }
}

// A key typed at once after ENTER waits while the ROM takes the line (it
// drops keys typed meanwhile): ten frames from the ENTER, not four.
TEST_F(PcKeyboard, APressRightAfterEnterWaitsForTheRomToTakeTheLine) {
    key(VK_RETURN, 0x28, true);
    EXPECT_EQ(pass(), sorted({key_enter}));
    key(VK_RETURN, 0x28, false);
    type("r", scan_a, true);
    type("r", scan_a, false);
    int frames = 0;  // since the pass that put ENTER down
    while (sorted_keys_down() != sorted({'r'}) && frames < 30) {
        pass();
        frames++;
    }
    EXPECT_EQ(frames, 10);
}

TEST_F(PcKeyboard, HeldModifiersAreTheShiftsUnlessACharacterSaysOtherwise) {
    key(VK_SHIFT, 0xE1, true);
    EXPECT_EQ(pass(), std::vector<int>{caps});  // a game's CAPS SHIFT
    type("(", 0x26, true);
    EXPECT_EQ(pass(), sorted({'8', symbol}));
    type("(", 0x26, false);
    key(VK_SHIFT, 0xE1, false);
    for (int i = 0; i < 3; i++) pass();
    EXPECT_TRUE(sorted_keys_down().empty());
    // A lone tap of Shift is a press of CAPS SHIFT; of Shift and Ctrl
    // together, the extended mode.
    key(VK_SHIFT, 0xE1, true);
    key(VK_SHIFT, 0xE1, false);
    EXPECT_EQ(pass(), std::vector<int>{caps});
    for (int i = 0; i < 8; i++) pass();
    key(VK_SHIFT, 0xE1, true);
    key(VK_CONTROL, 0xE0, true);
    key(VK_SHIFT, 0xE1, false);
    key(VK_CONTROL, 0xE0, false);
    EXPECT_EQ(pass(), sorted({caps, symbol}));
    for (int i = 0; i < 8; i++) pass();
    EXPECT_TRUE(sorted_keys_down().empty())
        << "one press, not a CAPS SHIFT and a SYMBOL SHIFT after it";
}

TEST_F(PcKeyboard, KeysStayDownAgainstTheUserKeyReleases) {
    // With the user-keys joystick, every pass lets go of q, a, o, p and SPACE
    // before it presses the held directions; a typed Q must stay down.
    emulator_settings.joystick = 1;
    for (int i = 0; i < 5; i++) emulator_settings.joystick_keys[i] = default_joystick_keys[i];
    type("q", 0x14, true);
    EXPECT_EQ(pass(), std::vector<int>{'q'});
    EXPECT_EQ(pass(), std::vector<int>{'q'});
    type("q", 0x14, false);
    EXPECT_TRUE(pass().empty());
}

TEST_F(PcKeyboard, TypesOnlyInDirectControl) {
    view_shifted = true;
    type("a", scan_a, true);
    EXPECT_TRUE(pass().empty());
    type("a", scan_a, false);
    view_shifted = false;
    EXPECT_TRUE(pass().empty()) << "typed outside the Spectrum view: not typed later";
    type("a", scan_a, true);
    EXPECT_EQ(pass(), std::vector<int>{'a'});
    // Opening a panel lets go of what the PC keyboard held.
    ui_mode = ui_mode_menu;
    EXPECT_TRUE(pass().empty());
    ui_mode = ui_mode_emulation;
    type("a", scan_a, false);
}

TEST_F(PcKeyboard, TheNameDialogTakesTheTypedName) {
    hot_spots_install(ui_mode_menu, keep_current);
    menu_state = menu_state_name_dialog;
    snapshot_name_length = 0;
    for (const char *c : {"G", "a", "m", "e", "!", "1", "2"}) {
        type(c, scan_a, true);
        type(c, scan_a, false);
    }
    key(VK_BACK, 0x2A, true);
    key(VK_BACK, 0x2A, false);
    pass();
    EXPECT_EQ(std::string(snapshot_name, static_cast<size_t>(snapshot_name_length)), "game1");
    EXPECT_TRUE(sorted_keys_down().empty()) << "nothing reaches the Spectrum";
    menu_state = menu_state_menu;
    hot_spots_install(ui_mode_emulation, keep_current);
}

TEST_F(PcKeyboard, EnterIsTheSpectrumsEnterInDirectControlAndTheActionKeyElsewhere) {
    // The pointer rests on the up-right joystick zone over the picture.
    pointer = {200, 30};
    key(VK_RETURN, 0x28, true);
    tap_pending = true;  // what the window procedure does for the action key
    pen_down = true;
    EXPECT_EQ(pass(), std::vector<int>{key_enter});
    EXPECT_EQ(kempston_read(0x1F), 0x00);
    EXPECT_FALSE(tap_pending);  // the tap is used up, not left for later
    key(VK_RETURN, 0x28, false);
    pen_down = false;
    for (int i = 0; i < 3; i++) pass();

    // In the shifted view Enter is the action key at the pointer: it holds
    // the virtual key under it.
    view_shifted = true;
    pointer = {12 + 24 * 3, 94};  // the 4 key
    key_down_table[VK_RETURN] = true;
    tap_pending = true;
    pen_down = true;
    EXPECT_EQ(pass(), std::vector<int>{'4'});
    key_down_table[VK_RETURN] = false;
    pen_down = false;
    EXPECT_TRUE(pass().empty());

    // The mouse (stylus) still works in direct control.
    view_shifted = false;
    pointer = {200, 30};
    tap_pending = true;
    pen_down = true;
    pass();
    EXPECT_EQ(kempston_read(0x1F), 0x09);
    pen_down = false;
}

}  // namespace

namespace {

TEST_F(PcKeyboard, PauseAndCtrlShiftVAreTheProgramsAndTypeNothing) {
    struct press {
        int keycode;
        bool shift, control;
    };
    // Pause as SDL and as Windows name it: each press turns the pause over.
    for (int keycode : {0x40000048, 0x13}) {
        platform_key_event e{};
        e.down = 1;
        e.keycode = keycode;
        e.scancode = 0x48;
        pc_keyboard_key_event(&e);
        EXPECT_TRUE(emulation_paused) << keycode;
        pc_keyboard_key_event(&e);
        EXPECT_FALSE(emulation_paused) << keycode;
    }
    // Ctrl+Shift+V pastes: with nothing on the clipboard it says so, and no
    // SYMBOL SHIFT, CAPS SHIFT and V go into the matrix.
    platform_key_event v{};
    v.down = 1;
    v.keycode = 'v';
    v.scancode = 0x19;
    v.shift = v.control = 1;
    pc_keyboard_key_event(&v);
    pc_keyboard_text_event("v");
    EXPECT_EQ(std::string(status_text()), "NOTHING TO PASTE");
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(pass().empty());
}

}  // namespace
