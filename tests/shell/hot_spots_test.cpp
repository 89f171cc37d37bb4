// The hot-spot tables, the hit test with its column and row arithmetic, and
// the navigation points the direction keys move the pointer between.
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "shell/shell.h"
#include "shell/sound_output.h"

namespace {

class HotSpots : public testing::Test {
   protected:
    void SetUp() override {
        view_shifted = false;
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
    }
    void TearDown() override {
        view_shifted = false;
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
    }
    static hot_spot_callback at(int x, int y) {
        const hot_spot *r = hot_spot_find(x, y);
        return r ? r->callback : nullptr;
    }
};

TEST_F(HotSpots, InstallPicksTheTableOfModeAndPanel) {
    struct Case {
        int mode, overlay;
        int count;
        int x, y;  // a point inside the table's fourth record
        hot_spot_callback fourth;
    };
    const Case cases[] = {
        {ui_mode_emulation, overlay_keyboard, 18, 200, 10, joystick_up_right},
        {ui_mode_emulation, overlay_joystick, 13, 200, 300, joystick_down_right},
        {ui_mode_menu, overlay_keyboard, 5, 100, 250, menu_keyboard_tap},
        {ui_mode_menu, overlay_joystick, 5, 100, 250, menu_keyboard_tap},
        {ui_mode_snapshots, keep_current, 6, 10, 300, toggle_snapshot_browser},
        {ui_mode_tapes, keep_current, 6, 100, 300, toggle_tape_browser},
    };
    for (const Case &c : cases) {
        hot_spots_install(c.mode, c.overlay);
        EXPECT_EQ(hot_spot_list.count, c.count) << c.mode << "/" << c.overlay;
        EXPECT_EQ(hot_spot_list.first[3].callback, c.fourth) << c.mode << "/" << c.overlay;
        EXPECT_EQ(at(c.x, c.y), c.fourth) << c.mode << "/" << c.overlay;
    }
    // The tape browser has its own list and button; the snapshot browser's
    // button is not in it.
    EXPECT_EQ(at(100, 50), tape_list_tap);
    EXPECT_EQ(at(10, 300), nullptr);
}

TEST_F(HotSpots, KeepCurrentAndModesWithoutATable) {
    hot_spots_install(ui_mode_emulation, overlay_joystick);
    const hot_spot *joystick_table = hot_spot_list.first;
    hot_spots_install(keep_current, keep_current);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(overlay_panel, overlay_joystick);
    EXPECT_EQ(hot_spot_list.first, joystick_table);

    // The menu keeps its table whichever panel is below it.
    hot_spots_install(ui_mode_menu, keep_current);
    const hot_spot *menu_table = hot_spot_list.first;
    hot_spots_install(keep_current, overlay_keyboard);
    EXPECT_EQ(hot_spot_list.first, menu_table);
    EXPECT_EQ(overlay_panel, overlay_keyboard);

    // Mode 0 (the splash) and 3 install nothing: the previous list stays.
    hot_spots_install(ui_mode_none, keep_current);
    EXPECT_EQ(ui_mode, ui_mode_none);
    EXPECT_EQ(hot_spot_list.first, menu_table);
    hot_spots_install(3, keep_current);
    EXPECT_EQ(hot_spot_list.first, menu_table);
}

TEST_F(HotSpots, EdgesAreInclusiveAndTheFirstMatchWins) {
    EXPECT_EQ(at(1, 201), virtual_key_press);
    EXPECT_EQ(at(236, 277), virtual_key_press);
    EXPECT_EQ(at(237, 277), nullptr);
    EXPECT_EQ(at(236, 278), nullptr);
    EXPECT_EQ(at(0, 201), nullptr);
    EXPECT_EQ(at(239, 314), toggle_sound);
    EXPECT_EQ(at(239, 315), nullptr);
    // (160, 64) lies on the edges of the up, up-right and right cells: the
    // first record, up, takes it.
    EXPECT_EQ(at(160, 64), joystick_up);
    // The centre of the picture has no record.
    EXPECT_EQ(at(120, 100), nullptr);
    // Row 192 is both the picture's bottom and the panel's top.
    EXPECT_EQ(at(100, 192), joystick_down);
}

TEST_F(HotSpots, ColumnAndRowTruncateTowardZero) {
    hot_spots_install(ui_mode_menu, keep_current);
    const hot_spot &menu = *hot_spot_find(100, 50);
    ASSERT_EQ(menu.callback, menu_tap);
    // (y - 11 - 12) / 12: y 11 gives -1 (no line), y 12 to 34 give 0 (a
    // result just above the origin truncates to 0), y 35 the second line.
    const int rows[][2] = {{11, -1}, {12, 0}, {23, 0}, {34, 0}, {35, 1}, {181, 13}};
    for (const auto &r : rows) EXPECT_EQ(hot_spot_row(menu, r[0]), r[1]) << "y " << r[0];
    EXPECT_EQ(hot_spot_column(menu, 200), 0);  // no column step

    hot_spots_install(ui_mode_snapshots, keep_current);
    const hot_spot &list = *hot_spot_find(100, 50);
    ASSERT_EQ(list.callback, snapshot_list_tap);
    const int list_rows[][2] = {{11, -1}, {23, 0}, {32, 0}, {33, 1}, {180, 15}};
    for (const auto &r : list_rows) EXPECT_EQ(hot_spot_row(list, r[0]), r[1]) << "y " << r[0];

    const hot_spot columns = {0, 0, 100, 100, nullptr, hot_spot_click, 5, 10, 0, 0};
    EXPECT_EQ(hot_spot_column(columns, 0), 0);  // -5 / 10
    EXPECT_EQ(hot_spot_column(columns, 15), 1);
    EXPECT_EQ(hot_spot_row(columns, 50), 0);
}

// Dispatch order, with a table of counting callbacks in place of a screen.
int click_calls, hold_calls, last_column, last_row;
int count_click(int, int, int column, int row) {
    click_calls++;
    last_column = column;
    last_row = row;
    return 0;
}
int count_hold(int, int, int, int) {
    return ++hold_calls;
}

TEST_F(HotSpots, DispatchCallsClickOncePerTapAndHoldOnEveryPassOfThePen) {
    static const hot_spot table[] = {
        {0, 0, 99, 99, count_click, hot_spot_click, 5, 10, 0, 20},
        {100, 0, 199, 99, count_hold, hot_spot_hold, 0, 0, 0, 0},
    };
    overlay_panel = overlay_joystick;  // no shift indicators to draw
    hot_spot_list = {table, 2};
    click_calls = hold_calls = 0;
    auto pass = [](int x, int y, bool tap, bool pen) {
        pointer = {x, y};
        tap_pending = tap;
        pen_down = pen;
        input_dispatch();
    };
    // A tap with the pen still down: the click record once, in the tap step;
    // the hold step does not call a click record.
    pass(57, 45, true, true);
    EXPECT_EQ(click_calls, 1);
    EXPECT_EQ(last_column, 5);  // (57 - 0 - 5) / 10
    EXPECT_EQ(last_row, 2);     // 45 / 20
    EXPECT_FALSE(tap_pending) << "the tap is consumed";
    pass(57, 45, false, true);
    EXPECT_EQ(click_calls, 1) << "no new tap, no new click";
    // The hold record: once on the tap's pass, then on every pass while the
    // pen stays down, never with the pen up.
    pass(150, 50, true, true);
    pass(150, 50, false, true);
    pass(150, 50, false, true);
    EXPECT_EQ(hold_calls, 3);
    pass(150, 50, false, false);
    EXPECT_EQ(hold_calls, 3);
    // A tap that finds no click record is lost, not kept for later.
    pass(150, 50, true, false);
    pass(50, 50, false, false);
    EXPECT_EQ(click_calls, 1);
    // Outside every record nothing is called.
    pass(250, 50, true, true);
    EXPECT_EQ(click_calls + hold_calls, 4);
    tap_pending = pen_down = false;
}

// Navigation. The view and the screen decide which points count.
class Navigation : public HotSpots {
   protected:
    static std::pair<int, int> go(int direction, int x, int y) {
        pointer_navigate(direction, x, y);
        return {x, y};
    }
};

TEST_F(Navigation, KeyboardPanelInTheShiftedView) {
    view_shifted = true;
    // Up key: the nearest point with a smaller x. Key points are at
    // (12 + 24k, 94 + 21j).
    EXPECT_EQ(go(4, 100, 100), std::make_pair(84, 94));
    // Down key: larger x.
    EXPECT_EQ(go(2, 100, 100), std::make_pair(108, 94));
    // Right key: smaller y; left key: larger y.
    EXPECT_EQ(go(1, 108, 115), std::make_pair(108, 94));
    EXPECT_EQ(go(3, 108, 115), std::make_pair(108, 136));
    // Every point lands on a key or button of the table in use.
    hot_spots_install(ui_mode_emulation, overlay_keyboard);
    EXPECT_EQ(at(108, 94 + view_shift_rows), virtual_key_press);
    EXPECT_EQ(at(20, 190 + view_shift_rows), toggle_snapshot_browser);
    EXPECT_EQ(at(229, 194 + view_shift_rows), toggle_sound);
}

TEST_F(Navigation, NothingOnThatSideLeavesThePointer) {
    view_shifted = true;
    EXPECT_EQ(go(4, 12, 94), std::make_pair(12, 94));      // no key left of column 0
    EXPECT_EQ(go(1, 12, 94), std::make_pair(12, 94));      // nothing above the top row
    EXPECT_EQ(go(7, 100, 100), std::make_pair(100, 100));  // not a direction
    // In emulation with the plain view no point is eligible at all.
    view_shifted = false;
    EXPECT_EQ(go(4, 100, 100), std::make_pair(100, 100));
}

TEST_F(Navigation, JoystickPanelPoints) {
    view_shifted = true;
    hot_spots_install(ui_mode_emulation, overlay_joystick);
    // From the fire zone (170, 142) the down key (larger x) reaches the
    // right zone, the up key (smaller x) the left zone.
    EXPECT_EQ(go(2, 170, 142), std::make_pair(208, 142));
    EXPECT_EQ(go(4, 170, 142), std::make_pair(127, 142));
    EXPECT_EQ(at(208, 142 + view_shift_rows), joystick_right);
    EXPECT_EQ(at(127, 142 + view_shift_rows), joystick_left);
    // The keyboard's points are not used under the joystick panel: from
    // (40, 94) the key at (36, 94) would be nearest.
    EXPECT_EQ(go(4, 40, 94), std::make_pair(20, 190));
}

TEST_F(Navigation, MenuAndBrowsersInThePlainView) {
    hot_spots_install(ui_mode_menu, overlay_keyboard);
    EXPECT_EQ(go(1, 60, 137), std::make_pair(60, 125));  // right key: the line above
    EXPECT_EQ(go(3, 60, 29), std::make_pair(60, 41));
    // Picker options at x 150 are reached with the down key.
    EXPECT_EQ(go(2, 60, 113), std::make_pair(150, 113));
    // Tie: from (105, 107) the points (60, 113) and (60, 101) are at the same
    // distance; the earlier one in the table, (60, 113), wins.
    EXPECT_EQ(go(4, 105, 107), std::make_pair(60, 113));
    // A point at a squared distance of 100000 or more is never chosen.
    EXPECT_EQ(go(4, 470, 113), std::make_pair(470, 113));  // (150, 113) at 102400
    EXPECT_EQ(go(4, 465, 113), std::make_pair(150, 113));  // 99225

    hot_spots_install(ui_mode_tapes, keep_current);
    EXPECT_EQ(go(2, 60, 169), std::make_pair(228, 161));  // the page-up button
    EXPECT_EQ(at(228, 178), list_page_down);
    EXPECT_EQ(at(228, 161), list_page_up);
    // The menu's points are not used in a browser.
    EXPECT_EQ(go(2, 60, 113), std::make_pair(228, 161));
}

TEST_F(Navigation, MenuAndBrowsersInTheShiftedView) {
    hot_spots_install(ui_mode_snapshots, overlay_keyboard);
    view_shifted = true;  // the lower half, turned to with the view key
    // The browser's lower rows plus the keyboard panel's points.
    EXPECT_EQ(go(1, 60, 20), std::make_pair(60, 13));
    EXPECT_EQ(at(60, 13 + view_shift_rows), snapshot_list_tap);
    EXPECT_EQ(go(3, 60, 53), std::make_pair(60, 94));  // on to the keyboard's key row
    hot_spots_install(ui_mode_emulation, keep_current);
    hot_spots_install(ui_mode_menu, keep_current);
    view_shifted = true;
    EXPECT_EQ(go(1, 60, 30), std::make_pair(60, 22));
}

TEST_F(Navigation, PanelsOpenInTheUpperHalfAndCloseBackToTheViewTheyCameFrom) {
    uint16_t buffer[back_buffer_width * back_buffer_height];
    uint16_t *saved = back_buffer;
    back_buffer = buffer;
    for (uint16_t &p : buffer) p = 0x1234;
    hot_spots_install(ui_mode_emulation, overlay_keyboard);
    for (int mode : {ui_mode_menu, ui_mode_snapshots, ui_mode_tapes}) {
        for (bool shifted : {true, false}) {
            view_shifted = shifted;
            hot_spots_install(mode, keep_current);
            EXPECT_FALSE(view_shifted) << mode << " opens where it is seen";
            view_shifted = true;  // looked at the keyboard meanwhile
            hot_spots_install(ui_mode_emulation, keep_current);
            EXPECT_EQ(view_shifted, shifted) << mode;
        }
    }
    // The upper half is cleared for the small picture; the lower panel stays.
    for (int y = 0; y < back_buffer_height; y++)
        for (int x = 0; x < back_buffer_width; x++)
            ASSERT_EQ(buffer[y * back_buffer_width + x], y < lower_panel_top ? 0 : 0x1234)
                << x << "," << y;
    back_buffer = saved;
}

}  // namespace
