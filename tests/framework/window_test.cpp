// The window procedure's key, stylus and view handling, the desktop click's
// pointer mapping, and the process entry on the headless backend.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tests/framework/framework_test.h"

namespace {

// Game-key codes as a device might report them; A and Start share a code.
constexpr int16_t key_up = 0x26, key_down = 0x28, key_left = 0x25, key_right = 0x27;
constexpr int16_t key_a = 0xC1, key_b = 0xC2, key_shared = 0xC4;

// Both fixtures of input tests and the process tests start from this state. ui_mode,
// direct_frame_buffer and display_props are not reset here, so each fixture sets the ones it
// depends on.
void reset_input() {
    std::memset(key_down_table, 0, sizeof key_down_table);
    std::memset(button_held, 0, sizeof button_held);
    tap_pending = false;
    pen_down = false;
    view_shifted = false;
    pointer = {100, 100};
    // The slots run up, down, left, right, A, B, Start. Slots 4 and 6 hold the same code, so one
    // key message has to match against the whole table and not stop at the first hit.
    const int16_t codes[game_key_count] = {key_up,     key_down, key_left,  key_right,
                                           key_shared, key_b,    key_shared};
    std::memcpy(game_key_codes, codes, sizeof codes);
    // The counters and the list of directions add up over the whole process, so without this a
    // test would see the calls of the one before it.
    shell_seen = shell_calls{};
}

// Calls the window procedure directly, past the message queue, so the effect is complete on return
// and no pump is needed.
LRESULT send(UINT message, WPARAM w = 0, LPARAM l = 0) {
    return window_proc(nullptr, message, w, l);
}

class window_input : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        reset_input();
        // Emulation mode with the view unshifted is direct control, the state each test here
        // begins in. No display is opened.
        ui_mode = ui_mode_emulation;
    }
};

TEST_F(window_input, game_keys_are_held_only_in_direct_control) {
    EXPECT_TRUE(in_direct_control());
    send(WM_KEYDOWN, key_shared);
    EXPECT_TRUE(is_button_a_held());
    EXPECT_TRUE(is_button_start_held());  // one code, both keys
    EXPECT_FALSE(is_button_b_held());
    send(WM_KEYDOWN, key_up);
    send(WM_KEYDOWN, key_left);
    EXPECT_TRUE(is_up_held());
    EXPECT_TRUE(is_left_held());
    EXPECT_FALSE(is_down_held() || is_right_held());
    EXPECT_TRUE(is_key_down(key_up));
    EXPECT_TRUE(shell_seen.directions.empty());  // direction keys steer, not navigate

    // In pointer control a game key is only a key, and an arrow navigates.
    reset_input();
    // reset_input left the mode as it was, so the change to pointer control has to be made here.
    ui_mode = ui_mode_menu;
    EXPECT_FALSE(in_direct_control());
    send(WM_KEYDOWN, key_b);
    send(WM_KEYDOWN, key_right);
    EXPECT_FALSE(is_button_b_held());
    EXPECT_FALSE(is_right_held());
    EXPECT_TRUE(is_key_down(key_b));
}

TEST_F(window_input, key_up_clears_the_held_flag_in_either_state) {
    send(WM_KEYDOWN, key_b);
    // The mode changes between press and release. If the release were handled only in direct
    // control, the button would still count as held when emulation came back.
    ui_mode = ui_mode_tapes;
    send(WM_KEYUP, key_b);
    EXPECT_FALSE(is_button_b_held());
    EXPECT_FALSE(is_key_down(key_b));
}

TEST_F(window_input, direction_keys_navigate_in_pointer_control) {
    ui_mode = ui_mode_snapshots;
    struct case_ {
        int key;
        int direction;
    };
    // Up is 4, down 2, right 1 and left 3. For left the recorder therefore puts the pointer at
    // (30, 60), which shows both the direction passed and that x and y were passed by reference.
    for (case_ c : {case_{0x26, 4}, case_{0x28, 2}, case_{0x27, 1}, case_{0x25, 3}}) {
        // Emptied for each key, so that a size of 1 means exactly one navigation per key press.
        shell_seen.directions.clear();
        send(WM_KEYDOWN, c.key);
        ASSERT_EQ(shell_seen.directions.size(), 1u) << c.key;
        EXPECT_EQ(shell_seen.directions[0], c.direction) << c.key;
        // The recorder moved the pointer fields themselves.
        EXPECT_EQ(pointer.x, 10 * c.direction);
        EXPECT_EQ(pointer.y, 20 * c.direction);
        send(WM_KEYUP, c.key);
    }
    // The shifted view of emulation mode is pointer control too.
    ui_mode = ui_mode_emulation;
    view_shifted = true;
    shell_seen.directions.clear();
    send(WM_KEYDOWN, 0x26);
    EXPECT_EQ(shell_seen.directions.size(), 1u);
    EXPECT_FALSE(is_up_held());
}

TEST_F(window_input, the_view_key_sets_in_direct_control_and_toggles_elsewhere) {
    // Setting view_shifted itself ends direct control, which is why the same key clears it at the
    // next press although ui_mode has not changed.
    send(WM_KEYDOWN, 0x79);
    EXPECT_TRUE(view_shifted);
    send(WM_KEYUP, 0x79);
    send(WM_KEYDOWN, 0x79);  // now in pointer control: back again
    EXPECT_FALSE(view_shifted);

    ui_mode = ui_mode_menu;
    // The count of presses is odd, so the loop ends with the view shifted, as the offset check
    // after it needs.
    for (bool expected : {true, false, true}) {
        send(WM_KEYDOWN, 0x79);
        EXPECT_EQ(view_shifted, expected);
        send(WM_KEYUP, 0x79);
    }
    // pointer holds rows of the view, not of the back buffer: with y at 100 the shifted view gives
    // 216. Columns have no offset.
    EXPECT_EQ(pointer_y(), pointer.y + 116);
    view_shifted = false;
    EXPECT_EQ(pointer_y(), pointer.y);
    EXPECT_EQ(pointer_x(), pointer.x);
}

TEST_F(window_input, any_key_down_leaves_out_the_view_key) {
    // The view key is not released in this test, so the last checks also show that it is left out
    // while another key goes down and up.
    send(WM_KEYDOWN, 0x79);
    EXPECT_FALSE(any_key_down());
    send(WM_KEYDOWN, 'Q');
    EXPECT_TRUE(any_key_down());
    send(WM_KEYUP, 'Q');
    EXPECT_FALSE(any_key_down());
    // Codes beyond the table touch nothing.
    send(WM_KEYDOWN, 0x1FF);
    EXPECT_FALSE(any_key_down());
    EXPECT_FALSE(is_key_down(0x1FF));
    // 0x10041 cut to 16 bits is 0x41, inside the table, while 0x1FF above keeps its value and
    // falls outside it for writing and reading alike.
    send(WM_KEYDOWN, 0x10041);  // only the low 16 bits are the key
    EXPECT_TRUE(is_key_down(0x41));
}

TEST_F(window_input, the_action_key_and_the_stylus_tap_once_and_hold_the_pen) {
    // Taps and the pen work the same in direct and in pointer control, unlike the game keys and
    // arrows.
    for (int mode : {ui_mode_emulation, ui_mode_menu}) {
        ui_mode = mode;
        send(WM_KEYDOWN, 0x0D);
        EXPECT_TRUE(is_pen_down());
        send(WM_KEYUP, 0x0D);
        EXPECT_FALSE(is_pen_down());
        // take_tap reads and clears in one step, so a tap waits through the release until someone
        // asks for it and is then reported once.
        EXPECT_TRUE(take_tap()) << mode;  // release keeps the tap
        EXPECT_FALSE(take_tap()) << mode;

        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 70));
        EXPECT_TRUE(is_pen_down());
        // A move with the button held must not count as a second press: one take_tap succeeds
        // after it and the next fails.
        send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(61, 71));
        EXPECT_TRUE(is_pen_down());
        EXPECT_TRUE(take_tap());
        EXPECT_FALSE(take_tap());
        send(WM_LBUTTONUP, 0, MAKELPARAM(61, 71));
        EXPECT_FALSE(take_tap());
        // However short, a stylus press holds the pen down for a moment.
        headless_advance(shortest_press_ms);
        EXPECT_FALSE(is_pen_down());
    }
}

TEST_F(window_input, a_stylus_press_released_at_once_still_holds_the_pen_for_a_moment) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 70));
    send(WM_LBUTTONUP, 0, MAKELPARAM(60, 70));
    EXPECT_TRUE(take_tap());
    EXPECT_TRUE(is_pen_down());
    // One millisecond short of the limit the pen is still down, and at exactly shortest_press_ms
    // it is up. The test relies on the headless clock standing still between these calls.
    headless_advance(shortest_press_ms - 1);
    EXPECT_TRUE(is_pen_down());
    headless_advance(1);
    EXPECT_FALSE(is_pen_down());
    // The action key is a key: it holds the pen exactly while it is down.
    send(WM_KEYDOWN, 0x0D);
    send(WM_KEYUP, 0x0D);
    EXPECT_FALSE(is_pen_down());
}

TEST_F(window_input, activation_and_other_messages) {
    EXPECT_EQ(send(WM_ACTIVATE, WA_INACTIVE), 0);
    EXPECT_EQ(send(WM_ACTIVATE, WA_ACTIVE), 0);
    EXPECT_EQ(send(WM_ACTIVATE, WA_CLICKACTIVE), 0);
    // Three messages give one call each way: WA_INACTIVE deactivates, WA_ACTIVE activates, and
    // WA_CLICKACTIVE calls neither.
    EXPECT_EQ(shell_seen.deactivate, 1);
    EXPECT_EQ(shell_seen.activate, 1);
    EXPECT_EQ(send(WM_ENABLE, 1), 0);
}

// --- The desktop click: a display point back to the pointer -----------------

class click_mapping : public ::testing::Test, public back_buffer_fixture {
   protected:
    void SetUp() override {
        platform_use_headless();
        reset_input();
        ui_mode = ui_mode_menu;
        direct_frame_buffer = false;
        open("176x220");
    }
    void TearDown() override { GXCloseDisplay(); }
    // These tests do not go through framework_main, so the display description is copied into
    // display_props here. A failed assertion leaves only this helper, not the test that called it.
    void open(const char *name) {
        ASSERT_EQ(platform_set_display(name), 0);
        GXOpenDisplay(nullptr, GX_FULLSCREEN);
        GXDisplayProperties p = GXGetDisplayProperties();
        display_props = {p.cbxPitch, p.cbyPitch, p.cBPP};
    }
    // The pointer after a click at display point (x, y), or (-999, -999)
    // when the click left it alone.
    pointer_position click(int x, int y) {
        pointer = {-999, -999};
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        send(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        // Discards the tap the press left behind, so only the pointer carries over from one click
        // to the next.
        take_tap();
        return pointer;
    }
};

TEST_F(click_mapping, each_display_maps_its_points_back) {
    struct case_ {
        const char *display;
        int mode;
        bool shifted;
        int x, y;  // display point
        int pointer_x, pointer_y;
    };
    // On the small display, with p the pixel x limited to 1-174, the column is 7 * (y / 6) + y % 6
    // and the row 203 - 7 * ((p - 1) / 6) - (p - 1) % 6. Point (7, 11) gives 7 + 5 = 12 and 203 -
    // 7 - 0 = 196. On 240x320 in emulation mode, point (65, 0) is the user's (0, 174), picture
    // pixel 175 - 174 = 1 of row 0, which maps as small display point (1, 0) does.
    const case_ cases[] = {
        {"176x220", ui_mode_menu, false, 1, 0, 0, 203},
        {"176x220", ui_mode_menu, false, 6, 6, 7, 198},
        {"176x220", ui_mode_menu, false, 7, 11, 12, 196},
        {"176x220", ui_mode_menu, false, 174, 219, 255, 2},
        {"176x220", ui_mode_menu, false, 0, 0, 0, 203},  // the unwritten edge pixels
        {"176x220", ui_mode_menu, false, 175, 216, 252, 2},
        {"176x220", ui_mode_menu, true, 1, 0, 0, 203},  // rows of the view
        {"176x220", ui_mode_emulation, false, 1, 0, 0, 203},
        {"176x220", ui_mode_emulation, true, 6, 6, 7, 198},
        {"176x220", ui_mode_menu, false, 176, 10, -999, -999},  // off the display
        // Every other display is laid out sideways as the small one is, one
        // to one: display point (x, y) is the user's (y, width - 1 - x).
        {"240x320", ui_mode_menu, false, 219, 130, 130, 20},
        {"240x320", ui_mode_menu, true, 219, 130, 130, 20},    // rows of the view
        {"240x320", ui_mode_menu, false, 5, 130, -999, -999},  // below the rows shown
        // The Spectrum picture maps through its own pixel, as on the small
        // display.
        {"240x320", ui_mode_emulation, false, 65, 0, 0, 203},
        {"240x320", ui_mode_emulation, false, 39, 10, -999, -999},    // below the picture
        {"240x320", ui_mode_emulation, false, 100, 230, -999, -999},  // beside it
        {"8bpp", ui_mode_emulation, false, 65, 0, 0, 203},
        {"landscape", ui_mode_menu, false, 206, 7, 7, 33},
        {"8bpp", ui_mode_tapes, false, 236, 200, 200, 3},
        {"4bpp", ui_mode_menu, false, 238, 10, 10, 17},
        {"4bpp", ui_mode_menu, true, 238, 10, 10, 17},
        {"24bpp", ui_mode_menu, false, 10, 10, -999, -999},
    };
    for (const case_ &c : cases) {
        open(c.display);
        ui_mode = c.mode;
        // A shifted case expects the same pointer as its unshifted twin, since the 116 rows are
        // added only in pointer_y().
        view_shifted = c.shifted;
        pointer_position p = click(c.x, c.y);
        EXPECT_EQ(p.x, c.pointer_x) << c.display << " (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(p.y, c.pointer_y) << c.display << " (" << c.x << ", " << c.y << ")";
    }
    direct_frame_buffer = true;
    EXPECT_EQ(click(20, 20).x, -999);
}

TEST_F(click_mapping, a_click_lands_on_the_pixel_shown_under_it) {
    // A lone white pixel in the back buffer: wherever the small display
    // shows it, a click there points at it again.
    const std::pair<int, int> points[] = {{0, 203}, {100, 100}, {239, 51}, {150, 10}, {37, 150}};
    for (auto [x, y] : points) {
        std::fill(storage.begin(), storage.end(), 0);
        storage[y * 256 + x] = 0xFFFF;
        // Needed at every turn, because the clicks below leave the pointer on the display. Its
        // cross would invert black pixels to 0xFFFF, and the scan would take them for the white
        // one.
        pointer = {1000, 1000};
        present_frame(320);
        const uint8_t *display = static_cast<uint8_t *>(headless_display_origin());
        int found = 0;
        for (int r = 0; r < 220; r++) {
            for (int p = 0; p < 176; p++) {
                uint16_t v;
                // A row is 176 pixels of two bytes, hence the 352.
                std::memcpy(&v, display + r * 352 + 2 * p, 2);
                if (v != 0xFFFF) continue;
                found++;
                pointer_position hit = click(p, r);
                EXPECT_EQ(hit.x, x) << "shown at row " << r << " pixel " << p;
                EXPECT_EQ(hit.y, y) << "shown at row " << r << " pixel " << p;
            }
        }
        // Exactly one hit rules out a pixel shown twice, and also a scan that found nothing and so
        // checked nothing.
        EXPECT_EQ(found, 1) << x << "," << y;
    }
}

// --- The process entry --------------------------------------------------------

class process_entry : public ::testing::Test {
   protected:
    // No display is opened here, as framework_main does that itself.
    void SetUp() override {
        platform_use_headless();
        reset_input();
        ui_mode = ui_mode_menu;
        program_main_body = nullptr;
    }
    // The body is a global pointer, so one left set would run in whichever later test starts the
    // program.
    void TearDown() override { program_main_body = nullptr; }
};

// program_main_body is a plain function pointer, so the lambda can't capture and reports through
// this global. The values are taken while the program runs because framework_main releases the
// buffer and the font before it returns.
struct seen_inside {
    bool back_buffer = false;
    bool font = false;
    display_description display = {0, 0, 0};
    int16_t keys[game_key_count] = {};
    bool window = false;
    bool key_after_pump = false;
    pointer_position after_click = {0, 0};
    bool tap_after_click = false;
} inside;

TEST_F(process_entry, opens_everything_runs_the_program_and_closes) {
    inside = seen_inside{};
    program_main_body = [] {
        inside.back_buffer = get_back_buffer() != nullptr && get_back_buffer() == back_buffer;
        inside.font = font_glyphs[0][0] != nullptr && font_char_map['a'] == 0;
        inside.display = display_props;
        std::memcpy(inside.keys, game_key_codes, sizeof inside.keys);
        inside.window = FindWindowW(u"vexelbox", nullptr) != nullptr;
        // Messages arrive only while the pump dispatches them.
        headless_key_down(headless_clock(), 'Z');
        // Display point (6, 6) maps to pointer (7, 198): column 7 * 1 + 0 and row 203 - 0 - 5.
        headless_stylus_down(headless_clock(), 6, 6);
        present_and_pump(false, 0);
        inside.key_after_pump = is_key_down('Z');
        inside.after_click = pointer;
        inside.tap_after_click = take_tap();
    };
    EXPECT_EQ(framework_main(platform_instance(), nullptr, nullptr, SW_SHOW), 0);
    EXPECT_EQ(shell_seen.program_main, 1);
    EXPECT_TRUE(inside.back_buffer);
    EXPECT_TRUE(inside.font);
    EXPECT_EQ(inside.display.x_pitch, 2);
    EXPECT_EQ(inside.display.y_pitch, 352);
    EXPECT_EQ(inside.display.bits_per_pixel, 16);
    // These differ from the codes reset_input stored, so finding them shows that framework_main
    // replaced the table before the program ran.
    const int16_t keys[game_key_count] = {VK_UP,   VK_DOWN, VK_LEFT, VK_RIGHT,
                                          VK_APP1, VK_APP2, VK_APP4};
    for (int i = 0; i < game_key_count; i++) EXPECT_EQ(inside.keys[i], keys[i]) << i;
    EXPECT_TRUE(inside.window);
    EXPECT_TRUE(inside.key_after_pump);
    EXPECT_EQ(inside.after_click.x, 7);
    EXPECT_EQ(inside.after_click.y, 198);
    EXPECT_TRUE(inside.tap_after_click);
    EXPECT_EQ(back_buffer, nullptr);  // freed at the end
    EXPECT_EQ(font_glyphs[0][0], nullptr);
}

TEST_F(process_entry, the_pump_presents_then_dispatches_everything_waiting_quit_included) {
    // Static, so that the lambda can write them without a capture.
    static int result;
    static int draws;
    static bool still_waiting;
    program_main_body = [] {
        int before = headless_begin_draw_count();
        PostQuitMessage(0);
        headless_key_down(headless_clock(), 'K');
        result = present_and_pump(true, 320);
        // Two messages wait but one present is expected: the pump draws once per call, not once
        // per message.
        draws = headless_begin_draw_count() - before;
        MSG message;
        // PM_NOREMOVE only looks, which is enough to tell whether the one pump emptied the queue.
        still_waiting = PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != 0;
    };
    framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
    EXPECT_EQ(shell_seen.program_main, 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(draws, 1);
    EXPECT_FALSE(still_waiting);  // WM_QUIT was taken and forgotten
    // The key table outlives framework_main, so the key is still down here until the next
    // reset_input.
    EXPECT_TRUE(is_key_down('K'));
}

// Plays the window of a program already running. It keeps no record, so nothing it receives shows
// up in shell_seen.
LRESULT other_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

TEST_F(process_entry, a_second_start_brings_the_first_forward_and_ends) {
    WNDCLASSW window_class;
    std::memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = other_window_proc;
    // The name has to be the one framework_main gives its own window, or the second start would
    // not find this one.
    window_class.lpszClassName = u"vexelbox";
    ASSERT_NE(RegisterClassW(&window_class), 0);
    HWND first = CreateWindowExW(0, u"vexelbox", u"vexelbox", WS_VISIBLE, 0, 0, 176, 220, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(framework_main(platform_instance(), nullptr, nullptr, SW_SHOW), 0);
    EXPECT_EQ(shell_seen.program_main, 0);
    // The early end comes before the back buffer is allocated, so there is nothing to free.
    EXPECT_EQ(back_buffer, nullptr);
    // Left open, this window would make a later framework_main in the same process end at once
    // without running the program.
    DestroyWindow(first);
}

TEST_F(process_entry, timer_counts_from_its_mark) {
    // The clock starts 16 ticks before it wraps. Adding 0x20 brings it to 0x10, and the unsigned
    // difference 0x10 - 0xFFFFFFF0 is still 0x20.
    headless_set_clock(0xFFFFFFF0u);
    EXPECT_EQ(timer_start(), 0xFFFFFFF0u);
    headless_advance(0x20);
    EXPECT_EQ(tick_count(), 0x10u);
    EXPECT_EQ(timer_elapsed(), 0x20u);  // across the wrap
}

}  // namespace
