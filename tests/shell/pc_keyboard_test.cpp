// Typing on the desktop keyboard: which Spectrum keys a combination of held
// PC keys puts down in the key matrix, when the PC keyboard types at all, and
// how Enter divides between the Spectrum's ENTER and the handheld's action key.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/wince.h"
#include "shell/shell.h"

namespace {

uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

std::vector<int> keys_down() {
    std::vector<int> down;
    for (const key_map_entry &k : key_map)
        if ((key_matrix[k.half_row] & (1 << k.bit)) == 0) down.push_back(k.code);
    std::sort(down.begin(), down.end());
    return down;
}

class PcKeyboard : public testing::Test {
   protected:
    void SetUp() override {
        shell_hooks_install(nullptr);
        back_buffer = test_back_buffer;  // the shift indicators are drawn there
        keyboard_init();
        virtual_keyboard_reset();
        joystick_state = 0;
        emulator_settings.joystick = 0;
        machine_options.kempston = 1;
        for (bool &k : key_down_table) k = false;
        for (bool &b : button_held) b = false;
        tap_pending = false;
        pen_down = false;
        view_shifted = false;
        pointer = {100, 100};
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
    }
    void TearDown() override {
        for (bool &k : key_down_table) k = false;
        view_shifted = false;
        pc_keyboard_release_all();
        back_buffer = nullptr;
    }
    // Holds exactly these PC keys for one pass of the input dispatch.
    std::vector<int> hold(std::initializer_list<int> vks) {
        for (bool &k : key_down_table) k = false;
        for (int vk : vks) key_down_table[vk] = true;
        input_dispatch();
        return keys_down();
    }
    static std::vector<int> sorted(std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(PcKeyboard, CombinationsTypeTheSpectrumKeys) {
    const int caps = key_caps_shift;
    const int symbol = key_symbol_shift;
    struct Case {
        std::vector<int> pc;
        std::vector<int> spectrum;
    };
    const Case cases[] = {
        {{'A'}, {'a'}},
        {{'Z', '0', '9'}, {'0', '9', 'z'}},
        {{VK_SPACE}, {' '}},
        {{VK_RETURN}, {key_enter}},
        {{VK_SHIFT, 'A'}, {'a', caps}},            // capital letter
        {{VK_SHIFT, '5'}, {'5', caps}},            // cursor left, as on the Spectrum
        {{VK_CONTROL, 'P'}, {'p', symbol}},        // SYMBOL SHIFT P: "
        {{VK_SHIFT, VK_CONTROL}, {caps, symbol}},  // extended mode
        {{VK_BACK}, {'0', caps}},                  // DELETE
        {{VK_DELETE}, {'0', caps}},
        {{VK_ESCAPE}, {' ', caps}},  // BREAK
        // Punctuation: SYMBOL SHIFT with the key that carries the character;
        // Shift picks the PC's other character and is not CAPS SHIFT then.
        {{VK_OEM_1}, {'o', symbol}},                 // ;
        {{VK_SHIFT, VK_OEM_1}, {'z', symbol}},       // :
        {{VK_OEM_PLUS}, {'l', symbol}},              // =
        {{VK_SHIFT, VK_OEM_PLUS}, {'k', symbol}},    // +
        {{VK_OEM_COMMA}, {'n', symbol}},             // ,
        {{VK_SHIFT, VK_OEM_COMMA}, {'r', symbol}},   // <
        {{VK_OEM_MINUS}, {'j', symbol}},             // -
        {{VK_SHIFT, VK_OEM_MINUS}, {'0', symbol}},   // _
        {{VK_OEM_PERIOD}, {'m', symbol}},            // .
        {{VK_SHIFT, VK_OEM_PERIOD}, {'t', symbol}},  // >
        {{VK_OEM_2}, {'v', symbol}},                 // /
        {{VK_SHIFT, VK_OEM_2}, {'c', symbol}},       // ?
        {{VK_OEM_7}, {'7', symbol}},                 // '
        {{VK_SHIFT, VK_OEM_7}, {'p', symbol}},       // "
        // Keys the Spectrum has no plain key for, and the handheld's own.
        {{VK_OEM_4}, {}},
        {{VK_F10 + 1}, {}},
        {{VK_APP1}, {}},
    };
    for (const Case &c : cases) {
        std::vector<int> pc = c.pc;
        for (bool &k : key_down_table) k = false;
        for (int vk : pc) key_down_table[vk] = true;
        input_dispatch();
        EXPECT_EQ(keys_down(), sorted(c.spectrum))
            << "PC key " << pc[0] << " (+" << pc.size() - 1 << ")";
        // Let go of everything: the matrix is clear on the next pass.
        hold({});
        EXPECT_TRUE(keys_down().empty()) << "after PC key " << pc[0];
    }
}

TEST_F(PcKeyboard, PunctuationKeepsTheCharacterPickedWhenItWentDown) {
    const int symbol = key_symbol_shift;
    // Shift then "=": "+". Shift let go first, "=" still held: still "+",
    // not a new "=" for the Spectrum to take.
    EXPECT_EQ(hold({VK_SHIFT}), std::vector<int>{key_caps_shift});
    EXPECT_EQ(hold({VK_SHIFT, VK_OEM_PLUS}), sorted({'k', symbol}));
    EXPECT_EQ(hold({VK_OEM_PLUS}), sorted({'k', symbol}));
    EXPECT_TRUE(hold({}).empty());
    // Pressed afresh without Shift it is "=".
    EXPECT_EQ(hold({VK_OEM_PLUS}), sorted({'l', symbol}));
    // Shift pressed while it is held changes nothing either.
    EXPECT_EQ(hold({VK_SHIFT, VK_OEM_PLUS}), sorted({'l', symbol}));
}

TEST_F(PcKeyboard, KeysStayDownAgainstTheUserKeyReleases) {
    // With the user-keys joystick, every pass lets go of q, a, o, p and SPACE
    // before it presses the held directions; a typed Q must stay down.
    emulator_settings.joystick = 1;
    for (int i = 0; i < 5; i++) emulator_settings.joystick_keys[i] = default_joystick_keys[i];
    EXPECT_EQ(hold({'Q'}), std::vector<int>{'q'});
    EXPECT_EQ(hold({'Q'}), std::vector<int>{'q'});
    EXPECT_TRUE(hold({}).empty());
}

TEST_F(PcKeyboard, TypesOnlyInDirectControl) {
    view_shifted = true;
    EXPECT_TRUE(hold({'A'}).empty());
    view_shifted = false;
    EXPECT_EQ(hold({'A'}), std::vector<int>{'a'});
    // Opening a panel lets go of what the PC keyboard held.
    ui_mode = ui_mode_menu;
    EXPECT_TRUE(hold({'A'}).empty());
    ui_mode = ui_mode_emulation;
    EXPECT_EQ(hold({'A'}), std::vector<int>{'a'});
}

TEST_F(PcKeyboard, EnterIsTheSpectrumsEnterInDirectControlAndTheActionKeyElsewhere) {
    // The pointer rests on the up-right joystick zone over the picture.
    pointer = {200, 30};
    key_down_table[VK_RETURN] = true;
    tap_pending = true;  // what the window procedure does for the action key
    pen_down = true;
    input_dispatch();
    EXPECT_EQ(keys_down(), std::vector<int>{key_enter});
    EXPECT_EQ(kempston_read(0x1F), 0x00);
    EXPECT_FALSE(tap_pending);  // the tap is used up, not left for later

    // In the shifted view Enter is the action key at the pointer: it holds
    // the virtual key under it.
    view_shifted = true;
    pointer = {12 + 24 * 3, 94};  // the 4 key
    tap_pending = true;
    input_dispatch();
    EXPECT_EQ(keys_down(), std::vector<int>{'4'});
    key_down_table[VK_RETURN] = false;
    pen_down = false;
    input_dispatch();
    EXPECT_TRUE(keys_down().empty());

    // The mouse (stylus) still works in direct control.
    view_shifted = false;
    pointer = {200, 30};
    tap_pending = true;
    pen_down = true;
    input_dispatch();
    EXPECT_EQ(kempston_read(0x1F), 0x09);
    pen_down = false;
}

}  // namespace
