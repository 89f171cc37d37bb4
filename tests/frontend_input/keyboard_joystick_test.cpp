// The virtual keyboard and joystick, driven the way the main loop drives
// them: the pen and pointer state of the framework, then input_dispatch, then
// what the Spectrum would read (the key matrix and the Kempston port).
#include <gtest/gtest.h>

#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/shell.h"
#include "tests/machine/key_matrix.h"

namespace {

uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

// The centre of the keyboard cell (column, row).
int cell_x(int column) {
    return 1 + 24 * column + 12;
}
int cell_y(int row) {
    return 202 + 20 * row + 10;
}

class LowerPanel : public testing::Test {
   protected:
    void SetUp() override {
        shell_hooks_install(nullptr);
        back_buffer = test_back_buffer;
        keyboard_init();
        virtual_keyboard_reset();
        machine_options.kempston = 1;
        emulator_settings.joystick = 0;
        for (int i = 0; i < 5; i++) emulator_settings.joystick_keys[i] = default_joystick_keys[i];
        kempston_lines = 0;
        tap_pending = false;
        pen_down = false;
        view_shifted = true;  // pointer control: the PC keyboard does not type
        for (bool &b : button_held) b = false;
        for (bool &k : key_down_table) k = false;
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
    }
    void TearDown() override {
        view_shifted = false;
        back_buffer = nullptr;
    }

    // One pass with the pen held at back_buffer point (x, y), which is what
    // the pointer shows in the shifted view at (x, y - 116).
    void hold_at(int x, int y, bool new_tap = true) {
        pointer.x = x;
        pointer.y = y - view_shift_rows;
        tap_pending = new_tap;
        pen_down = true;
        input_dispatch();
    }
    void pen_up() {
        pen_down = false;
        input_dispatch();
    }
    // A complete tap: pressed for one pass, let go on the next.
    void tap_key(int column, int row) {
        hold_at(cell_x(column), cell_y(row));
        pen_up();
    }
    uint8_t kempston() { return kempston_read(0x1F); }
};

TEST_F(LowerPanel, KeyIsDownWhileThePenStaysAndUpOnThePassAfter) {
    hold_at(cell_x(1), cell_y(1));  // W
    EXPECT_EQ(keys_down(), std::vector<int>{'w'});
    hold_at(cell_x(1), cell_y(1), false);  // the hold runs every pass
    EXPECT_EQ(keys_down(), std::vector<int>{'w'});
    pen_up();
    EXPECT_TRUE(keys_down().empty());
}

TEST_F(LowerPanel, LayoutOfTheCells) {
    struct Cell {
        int x, y, code;
    };
    const Cell cells[] = {
        {1, 202, '1'},
        {236, 202, '0'},
        {cell_x(9), cell_y(2), key_enter},
        {cell_x(0), cell_y(3), key_caps_shift},
        {cell_x(8), cell_y(3), key_symbol_shift},
        {cell_x(9), cell_y(3), extend_combo},
        {145, 290, 0},  // empty column 6
        {169, 290, ' '},
        {216, 290, ' '},
        {217, 290, delete_combo},
        // At y 281 the second hot spot still works out row 3: n, m, SYMBOL
        // SHIFT, EXTEND, not the bottom row.
        {160, 281, 'n'},
        {170, 281, 'm'},
        {200, 281, key_symbol_shift},
        {230, 281, extend_combo},
    };
    for (const Cell &c : cells)
        EXPECT_EQ(virtual_key_code_at(c.x, c.y), c.code) << c.x << "," << c.y;

    // Through the hot spot: y 281 presses M, not SPACE.
    hold_at(170, 281);
    EXPECT_EQ(keys_down(), std::vector<int>{'m'});
    pen_up();
    // The empty cell presses nothing.
    hold_at(150, 290);
    EXPECT_TRUE(keys_down().empty());
}

TEST_F(LowerPanel, CapsShiftLatchesUntilTheNextKeyIsLetGo) {
    tap_key(0, 3);  // CAPS SHIFT alone
    EXPECT_EQ(caps_latched, 1);
    EXPECT_TRUE(matrix_down(key_caps_shift));
    // The indicator left of EXTEND is drawn white while the pen is up.
    EXPECT_EQ(back_buffer[196 * 256 + 222], 0xFFFF);
    EXPECT_EQ(back_buffer[196 * 256 + 232], 0x0000);

    hold_at(cell_x(0), cell_y(0));  // 1
    EXPECT_TRUE(matrix_down(key_caps_shift));
    EXPECT_TRUE(matrix_down('1'));
    pen_up();
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(caps_latched, 0);
    EXPECT_EQ(back_buffer[196 * 256 + 222], 0x0000);
}

TEST_F(LowerPanel, ShiftTappedTwiceIsLetGo) {
    tap_key(0, 3);
    tap_key(0, 3);
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(caps_latched, 0);
    EXPECT_EQ(back_buffer[196 * 256 + 222], 0x0000);  // the left indicator is black again
}

TEST_F(LowerPanel, BothShiftsLatchedThenALetterReleasesAllThree) {
    tap_key(0, 3);  // CAPS SHIFT
    tap_key(8, 3);  // SYMBOL SHIFT
    EXPECT_EQ(back_buffer[196 * 256 + 232], 0xFFFF);
    hold_at(cell_x(2), cell_y(2));  // D
    EXPECT_EQ(keys_down(), (std::vector<int>{key_caps_shift, 'd', key_symbol_shift}));
    pen_up();
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(caps_latched, 0);
    EXPECT_EQ(symbol_latched, 0);
}

TEST_F(LowerPanel, ExtendHoldsBothShiftsWhileThePenStays) {
    for (int pass = 0; pass < 3; pass++) {
        hold_at(cell_x(9), cell_y(3), pass == 0);
        EXPECT_EQ(keys_down(), (std::vector<int>{key_caps_shift, key_symbol_shift}));
    }
    pen_up();
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(caps_latched + symbol_latched, 0);  // EXTEND does not latch
}

TEST_F(LowerPanel, DeleteIsCapsShiftWithZeroEvenWithSymbolShiftLatched) {
    tap_key(8, 3);      // SYMBOL SHIFT latched
    hold_at(225, 290);  // DELETE
    EXPECT_EQ(keys_down(), (std::vector<int>{key_caps_shift, '0'}));
    pen_up();
    // DELETE lets go of the matrix's SYMBOL SHIFT but keeps its latch.
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(symbol_latched, 1);
}

TEST_F(LowerPanel, ZonesOverThePictureSteerTheKempstonJoystick) {
    struct Zone {
        int x, y;  // back_buffer point
        uint8_t bits;
    };
    const Zone
        zones[] =
            {
                {120, 30, 0x08},  {200, 30, 0x09}, {200, 100, 0x01}, {200, 160, 0x05},
                {120, 160, 0x04}, {40, 160, 0x06}, {40, 100, 0x02},  {40, 30, 0x0A},
                {120, 100, 0x00},  // the centre cell has no record: no fire
            };
    for (const Zone &z : zones) {
        hold_at(z.x, z.y);
        EXPECT_EQ(kempston(), z.bits) << z.x << "," << z.y;
        pen_up();
        EXPECT_EQ(kempston(), 0) << "released after " << z.x << "," << z.y;
    }
}

TEST_F(LowerPanel, JoystickPanelZonesAndFire) {
    hot_spots_install(ui_mode_emulation, overlay_joystick);
    const struct {
        int x, y;
        uint8_t bits;
    } zones[] = {
        {170, 215, 0x08}, {210, 215, 0x09}, {210, 255, 0x01}, {210, 295, 0x05}, {170, 295, 0x04},
        {130, 295, 0x06}, {130, 255, 0x02}, {130, 215, 0x0A}, {170, 255, 0x10},
    };
    for (const auto &z : zones) {
        hold_at(z.x, z.y);
        EXPECT_EQ(kempston(), z.bits) << z.x << "," << z.y;
    }
    pen_up();
    EXPECT_EQ(kempston(), 0);
}

TEST_F(LowerPanel, HardwareButtonsAreAQuarterTurnFromTheJoystick) {
    const struct {
        int button;
        uint8_t bits;
    } buttons[] = {
        {button_up, 0x02}, {button_right, 0x08}, {button_down, 0x01},  {button_left, 0x04},
        {button_a, 0x10},  {button_b, 0x10},     {button_start, 0x10},
    };
    for (const auto &b : buttons) {
        button_held[b.button] = true;
        input_dispatch();
        EXPECT_EQ(kempston(), b.bits) << "button " << b.button;
        button_held[b.button] = false;
        input_dispatch();
        EXPECT_EQ(kempston(), 0);
    }
}

TEST_F(LowerPanel, ZoneAndButtonsCombineByTheDiagonalRule) {
    // Pen on the right zone, hardware up (which pushes left): left replaces
    // right, as the two make no diagonal.
    button_held[button_up] = true;
    hold_at(200, 100);
    EXPECT_EQ(kempston(), 0x02);
    // Up zone with hardware up (left): a diagonal, both kept.
    hold_at(120, 30);
    EXPECT_EQ(kempston(), 0x0A);
    button_held[button_up] = false;
    // Fire with a direction sets both bits.
    button_held[button_a] = true;
    hold_at(40, 160);
    EXPECT_EQ(kempston(), 0x16);
}

TEST(JoystickPush, CombiningRule) {
    emulator_settings.joystick = 0;
    const struct {
        uint8_t before;
        int bits;
        uint8_t after;
    } cases[] = {
        {0x00, 0x01, 0x01}, {0x01, 0x08, 0x09},  // right then up: diagonal
        {0x01, 0x02, 0x02},                      // left after right replaces it
        {0x09, 0x04, 0x04},                      // a third direction replaces both
        {0x11, 0x02, 0x12},                      // fire is kept
        {0x05, 0x10, 0x15},                      // fire joins anything
        {0x0A, 0x0A, 0x0A}, {0x04, 0x06, 0x06},
    };
    for (const auto &c : cases) {
        kempston_lines = c.before;
        joystick_push(c.bits);
        EXPECT_EQ(kempston_lines, c.after) << int(c.before) << " + " << c.bits;
    }
    machine_options.kempston = 0;
    EXPECT_EQ(kempston_read(0x1F), 0xFF);  // no interface: the bus floats high
    machine_options.kempston = 1;
    EXPECT_EQ(kempston_read(0x1F), kempston_lines);
}

TEST_F(LowerPanel, UserKeysReachTheMatrixAndTheKempstonPortReadsNothing) {
    emulator_settings.joystick = 1;  // q a o p SPACE
    hold_at(200, 30);                // up and right
    EXPECT_EQ(kempston(), 0);
    EXPECT_EQ(keys_down(), (std::vector<int>{'q', 'p'}));
    button_held[button_b] = true;  // fire
    hold_at(200, 30, false);
    EXPECT_EQ(keys_down(), (std::vector<int>{'q', 'p', ' '}));
    button_held[button_b] = false;
    pen_up();
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(kempston(), 0);

    // In Kempston mode the same zone presses no key.
    emulator_settings.joystick = 0;
    hold_at(200, 30);
    EXPECT_TRUE(keys_down().empty());
    EXPECT_EQ(kempston(), 0x09);
}

TEST_F(LowerPanel, UserKeyZeroPressesNothing) {
    emulator_settings.joystick = 1;
    emulator_settings.joystick_keys[0] = 0;  // UP unassigned
    hold_at(120, 30);
    EXPECT_TRUE(keys_down().empty());
    pen_up();
}

}  // namespace
