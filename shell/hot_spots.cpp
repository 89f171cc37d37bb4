// The hot-spot tables of every screen, hot-spot dispatch and the navigation
// points that the direction keys move the pointer between.
//
// Every panel is a picture in back_buffer with rectangles laid over it; one
// static table per screen, installed by pointing hot_spot_list at it. All hit
// tests use the pointer (framework), never the place the stylus touched.
#include <iterator>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/panel_layout.h"
#include "shell/shell.h"
#include "shell/sound_output.h"

namespace {

constexpr int click = hot_spot_click;
constexpr int hold = hot_spot_hold;

// A record over one part of the lower panel (shell/panel_layout.h).
constexpr hot_spot spot(panel_part part, hot_spot_callback callback, int kind) {
    const panel_rect &r = panel_place(part);
    return {r.left, r.top, r.right, r.bottom, callback, kind, 0, 0, 0, 0};
}

// Emulation mode with the virtual keyboard below the picture. The upper area
// (rows 0 to 192, the Spectrum picture) is a 3 x 3 grid of 80 x 64 joystick
// cells whose centre has no record: holding the pen on the picture steers
// without fire.
const hot_spot keyboard_panel_spots[] = {
    spot(panel_keys, virtual_key_press, hold),
    spot(panel_space_and_delete, virtual_key_press, hold),
    {80, 0, 160, 64, joystick_up, hold, 0, 0, 0, 0},
    {160, 0, 240, 64, joystick_up_right, hold, 0, 0, 0, 0},
    {160, 64, 240, 128, joystick_right, hold, 0, 0, 0, 0},
    {160, 128, 240, 192, joystick_down_right, hold, 0, 0, 0, 0},
    {80, 128, 160, 192, joystick_down, hold, 0, 0, 0, 0},
    {0, 128, 80, 192, joystick_down_left, hold, 0, 0, 0, 0},
    {0, 64, 80, 128, joystick_left, hold, 0, 0, 0, 0},
    {0, 0, 80, 64, joystick_up_left, hold, 0, 0, 0, 0},
    // The icon bar.
    spot(panel_snap_button, toggle_snapshot_browser, click),
    spot(panel_overlay_button, toggle_overlay, click),
    spot(panel_menu_button, toggle_menu, click),
    spot(panel_tape_button, toggle_tape_browser, click),
    // The tape strip and the sound icon.
    spot(panel_tape_play, tape_play_button, click),
    spot(panel_tape_stop, tape_stop_button, click),
    spot(panel_tape_rewind, tape_rewind_button, click),
    spot(panel_sound_icon, toggle_sound, click),
};

// Emulation mode with the virtual joystick: eight direction zones round the
// fire zone; no tape browser button and no tape strip.
const hot_spot joystick_panel_spots[] = {
    {150, 197, 189, 236, joystick_up, hold, 0, 0, 0, 0},
    {189, 197, 228, 236, joystick_up_right, hold, 0, 0, 0, 0},
    {189, 236, 228, 275, joystick_right, hold, 0, 0, 0, 0},
    {189, 275, 228, 314, joystick_down_right, hold, 0, 0, 0, 0},
    {150, 275, 189, 314, joystick_down, hold, 0, 0, 0, 0},
    {111, 275, 150, 314, joystick_down_left, hold, 0, 0, 0, 0},
    {111, 236, 150, 275, joystick_left, hold, 0, 0, 0, 0},
    {111, 197, 150, 236, joystick_up_left, hold, 0, 0, 0, 0},
    {150, 236, 189, 275, joystick_fire, hold, 0, 0, 0, 0},
    spot(panel_snap_button, toggle_snapshot_browser, click),
    spot(panel_overlay_button, toggle_overlay, click),
    spot(panel_menu_button, toggle_menu, click),
    spot(panel_sound_icon, toggle_sound, click),
};

// The menu: twelve-row lines starting at y 23; the keyboard below it types
// into the dialogs.
const hot_spot menu_spots[] = {
    {10, 11, 217, 181, menu_tap, click, 0, 0, 12, 12},
    spot(panel_overlay_button, toggle_overlay, click),
    spot(panel_menu_button, toggle_menu, click),
    spot(panel_keys, menu_keyboard_tap, click),
    spot(panel_space_and_delete, menu_keyboard_tap, click),
};

// The browsers: ten-row list lines starting at y 23, two paging buttons, and
// the keyboard below jumps to the first name with the tapped letter.
const hot_spot snapshot_browser_spots[] = {
    {10, 11, 217, 180, snapshot_list_tap, click, 0, 0, 12, 10},
    {221, 147, 237, 163, list_page_up, click, 0, 0, 0, 0},
    {221, 166, 237, 182, list_page_down, click, 0, 0, 0, 0},
    spot(panel_snap_button, toggle_snapshot_browser, click),
    spot(panel_keys, list_jump_to_key, click),
    spot(panel_space_and_delete, list_jump_to_key, click),
    {0, 0, 217, 10, browser_folder_up, click, 0, 0, 0, 0},  // the title bar
};

const hot_spot tape_browser_spots[] = {
    {10, 11, 217, 180, tape_list_tap, click, 0, 0, 12, 10},
    {221, 147, 237, 163, list_page_up, click, 0, 0, 0, 0},
    {221, 166, 237, 182, list_page_down, click, 0, 0, 0, 0},
    spot(panel_tape_button, toggle_tape_browser, click),
    spot(panel_keys, list_jump_to_key, click),
    spot(panel_space_and_delete, list_jump_to_key, click),
    {0, 0, 217, 10, browser_folder_up, click, 0, 0, 0, 0},  // the title bar
};

// Opened from the menu's DISKS line, closed by a pick or Escape.
const hot_spot disk_browser_spots[] = {
    {10, 11, 217, 180, disk_list_tap, click, 0, 0, 12, 10},
    {221, 147, 237, 163, list_page_up, click, 0, 0, 0, 0},
    {221, 166, 237, 182, list_page_down, click, 0, 0, 0, 0},
    {1, 201, 236, 277, list_jump_to_key, click, 0, 0, 0, 0},
    {145, 281, 236, 296, list_jump_to_key, click, 0, 0, 0, 0},
};

template <size_t n>
hot_spot_table table_of(const hot_spot (&spots)[n]) {
    return {spots, static_cast<int>(n)};
}

// A point the direction keys can move the pointer to, in pointer
// coordinates. Points of the keyboard and joystick panels are used in the
// shifted view (where the hit test adds 116 rows), the others in the plain one.
struct nav_point {
    uint8_t view;  // 1: used while the view is shifted, 0: while it is not
    int group;     // 1 joystick panel, 2 keyboard panel, 3 file browsers, 4 menu
    int x;
    int y;
};

constexpr int nav_group_joystick = 1;
constexpr int nav_group_keyboard = 2;
constexpr int nav_group_browsers = 3;
constexpr int nav_group_menu = 4;
constexpr int nav_point_count = 105;

// The table order decides ties between points at the same distance.
constexpr auto build_nav_points() {
    struct table {
        nav_point points[nav_point_count];
    } t{};
    int n = 0;
    auto add = [&](uint8_t view, int group, int x, int y) { t.points[n++] = {view, group, x, y}; };
    // Keyboard panel: the 40 keys row by row, then the icon bar, the tape
    // strip and the sound icon.
    for (int j = 0; j < 4; j++)
        for (int k = 0; k < 10; k++) add(1, nav_group_keyboard, 12 + 24 * k, 94 + 21 * j);
    const int keyboard_extra[][2] = {{228, 178}, {180, 178}, {20, 190},  {50, 190},  {80, 190},
                                     {110, 190}, {229, 194}, {172, 194}, {190, 194}, {208, 194}};
    for (const auto &p : keyboard_extra) add(1, nav_group_keyboard, p[0], p[1]);
    // Joystick panel: icon bar, the zones, the sound icon.
    const int joystick_points[][2] = {{20, 190},  {50, 190},  {80, 190},  {170, 100}, {127, 142},
                                      {170, 142}, {208, 142}, {170, 190}, {229, 194}};
    for (const auto &p : joystick_points) add(1, nav_group_joystick, p[0], p[1]);
    // Browsers and menu in the shifted view.
    const int browser_shifted[][2] = {{228, 61}, {228, 44}, {60, 53}, {60, 43},
                                      {60, 33},  {60, 23},  {60, 13}, {60, 3}};
    for (const auto &p : browser_shifted) add(1, nav_group_browsers, p[0], p[1]);
    add(1, nav_group_menu, 60, 22);
    add(1, nav_group_menu, 60, 8);
    // Browsers in the plain view: the paging buttons, then the list rows.
    add(0, nav_group_browsers, 228, 178);
    add(0, nav_group_browsers, 228, 161);
    for (int y : {169, 159, 149, 139, 129, 119, 99, 89, 79, 69, 59, 49, 39, 29, 109})
        add(0, nav_group_browsers, 60, y);
    // Menu in the plain view: the lines, then the options of an open picker.
    for (int y : {161, 149, 137, 125, 113, 101, 77, 65, 53, 41, 29}) add(0, nav_group_menu, 60, y);
    for (int y : {113, 101, 89, 77, 65, 53, 41, 29}) add(0, nav_group_menu, 150, y);
    return t;
}

constexpr auto nav_points = build_nav_points();
static_assert(nav_points.points[nav_point_count - 1].x == 150 &&
              nav_points.points[nav_point_count - 1].y == 29);

}  // namespace

hot_spot_table hot_spot_list = {nullptr, 0};

namespace {

bool is_panel_mode(int mode) {
    return mode == ui_mode_menu || mode == ui_mode_snapshots || mode == ui_mode_tapes ||
           mode == ui_mode_disks;
}

// The view the panel view had when a menu or browser opened over it.
bool view_before_panel = false;

// A menu or browser opens in the half of the display that shows it (the
// upper half); when it closes, the view it was opened from comes back, and
// the upper half is cleared, as in emulation only the small picture is
// drawn there and whatever the panel left round it would stay.
void panel_view_change(int from, int to) {
    if (!is_panel_mode(from) && is_panel_mode(to)) {
        view_before_panel = view_shifted;
        view_shifted = false;
    } else if (is_panel_mode(from) && to == ui_mode_emulation) {
        if (back_buffer != nullptr)
            for (int i = 0; i < lower_panel_top * back_buffer_width; i++) back_buffer[i] = 0;
        view_shifted = view_before_panel;
    }
}

}  // namespace

int hot_spots_install(int mode, int overlay) {
    if (mode != keep_current) {
        panel_view_change(ui_mode, mode);
        ui_mode = mode;
    }
    if (overlay != keep_current) overlay_panel = overlay;
    switch (ui_mode) {
        case ui_mode_snapshots: hot_spot_list = table_of(snapshot_browser_spots); break;
        case ui_mode_tapes: hot_spot_list = table_of(tape_browser_spots); break;
        case ui_mode_disks: hot_spot_list = table_of(disk_browser_spots); break;
        case ui_mode_menu: hot_spot_list = table_of(menu_spots); break;
        case ui_mode_emulation:
            if (overlay_panel == overlay_keyboard)
                hot_spot_list = table_of(keyboard_panel_spots);
            else if (overlay_panel == overlay_joystick)
                hot_spot_list = table_of(joystick_panel_spots);
            break;
        default: break;  // no table: the previous one stays installed
    }
    return 0;
}

const hot_spot *hot_spot_find(int x, int y) {
    for (int i = 0; i < hot_spot_list.count; i++) {
        const hot_spot &r = hot_spot_list.first[i];
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return &r;
    }
    return nullptr;
}

// Signed divisions truncating toward zero: a point just past the origin but
// inside the offset gives 0 or -1, which the callbacks treat as no line.
int hot_spot_column(const hot_spot &r, int x) {
    return r.column_step != 0 ? (x - r.left - r.column_offset) / r.column_step : 0;
}

int hot_spot_row(const hot_spot &r, int y) {
    return r.row_step != 0 ? (y - r.top - r.row_offset) / r.row_step : 0;
}

namespace {

void call_under_pointer(int kind) {
    int x = pointer_x();
    int y = pointer_y();
    const hot_spot *r = hot_spot_find(x, y);
    if (r != nullptr && r->kind == kind)
        r->callback(x, y, hot_spot_column(*r, x), hot_spot_row(*r, y));
}

}  // namespace

int input_dispatch() {
    // Joystick input is rebuilt from scratch on every pass.
    joystick_clear_directions();
    joystick_clear_fire();

    // On the desktop, Enter types the Spectrum's ENTER while the PC keyboard
    // types into the machine, and is SAVE in the name dialog; the pen state
    // it also raises as the handheld's action key is dropped there, so that
    // it cannot press whatever lies under the pointer (a press released
    // before this pass included).
    bool enter_typed = pc_keyboard_took_enter() ||
                       ((pc_keyboard_typing() ||
                         (ui_mode == ui_mode_menu && (menu_state == menu_state_name_dialog ||
                                                      menu_state == menu_state_value_dialog))) &&
                        is_key_down(pc_key_enter));

    // Escape leaves the screen shown, as its own button does: the menu (with
    // a picker or dialog open over it) or a browser; the panel view goes
    // back to the Spectrum. In the Spectrum view it is the Spectrum's BREAK.
    if (take_escape()) {
        if (ui_mode == ui_mode_menu)
            toggle_menu(0, 0, 0, 0);
        else if (ui_mode == ui_mode_snapshots)
            toggle_snapshot_browser(0, 0, 0, 0);
        else if (ui_mode == ui_mode_tapes)
            toggle_tape_browser(0, 0, 0, 0);
        else if (ui_mode == ui_mode_disks)
            toggle_disk_browser(0, 0, 0, 0);
        else if (ui_mode == ui_mode_emulation)
            view_shifted = false;
    }

    bool tapped = take_tap();
    if (tapped && !enter_typed) call_under_pointer(hot_spot_click);
    if (is_pen_down() && !enter_typed) {
        call_under_pointer(hot_spot_hold);
    } else {
        virtual_key_release();
        if (overlay_panel == overlay_keyboard) draw_shift_indicators();
    }

    // The hardware direction buttons sit a quarter turn from the joystick
    // directions, as the handheld is held sideways in emulation. The window
    // procedure raises these flags only in direct control.
    if (is_up_held()) joystick_left(0, 0, 0, 0);
    if (is_right_held()) joystick_up(0, 0, 0, 0);
    if (is_down_held()) joystick_right(0, 0, 0, 0);
    if (is_left_held()) joystick_down(0, 0, 0, 0);
    if (is_button_a_held() || is_button_b_held() || is_button_start_held())
        joystick_fire(0, 0, 0, 0);

    // With a joystick of keys the directions went to the key matrix: the
    // Kempston port reads nothing.
    if (emulator_settings.joystick != 0) kempston_lines = 0;

    // Last, so that keys typed on the PC stay down against the releases above.
    pc_keyboard_dispatch();
    desktop_files_open_dropped();
    return 0;
}

int pointer_navigate(int direction, int &x, int &y) {
    int screen_group = 0;  // no point has group 0
    if (ui_mode == ui_mode_menu) screen_group = nav_group_menu;
    if (ui_mode == ui_mode_snapshots || ui_mode == ui_mode_tapes || ui_mode == ui_mode_disks)
        screen_group = nav_group_browsers;
    const int view = view_shifted ? 1 : 0;

    long long best = 100000;
    int result_x = x;
    int result_y = y;
    for (const nav_point &p : nav_points.points) {
        if (p.view != view) continue;
        if (p.group != overlay_panel && p.group != screen_group) continue;
        bool on_side = false;
        switch (direction) {
            case 4: on_side = p.x < x; break;  // up key
            case 1: on_side = p.y < y; break;  // right key
            case 2: on_side = p.x > x; break;  // down key
            case 3: on_side = p.y > y; break;  // left key
            default: break;
        }
        if (!on_side) continue;
        // Wide enough for any pointer position; only nearer than 100000 counts.
        long long dx = x - p.x;
        long long dy = y - p.y;
        long long d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            result_x = p.x;
            result_y = p.y;
        }
    }
    x = result_x;
    y = result_y;
    return 0;
}
