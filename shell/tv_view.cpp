// The desktop's TV view: the TV picture with the panels over it, presented
// to the window as one upright picture, and the window's points mapped back
// to the pointer.
#include "shell/tv_view.h"

#include <algorithm>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "platform/platform.h"
#include "shell/monitor_panel.h"
#include "shell/shell.h"
#include "video/video.h"

namespace {

// As many back_buffer rows as the handheld's views show (the menu's and the
// browsers' help lines reach past the upper panel's 192).
constexpr int shown_panel_rows = 204;
constexpr int panel_left = (tv_width - panel_width) / 2;
// The plain view's panels (menu, browsers, splash) in the middle of the
// picture; the shifted view's with their last row on the picture's last, so
// that the keyboard and the icon bar sit along the bottom edge, below the
// paper's upper part.
constexpr tv_panel_place plain_place = {0, shown_panel_rows, 0, panel_left,
                                        (tv_height - shown_panel_rows) / 2};
constexpr tv_panel_place shifted_place = {view_shift_rows, shown_panel_rows, view_shift_rows,
                                          panel_left, tv_height - shown_panel_rows};
static_assert(shifted_place.first_row + shifted_place.rows == back_buffer_height);

bool tv_view_on = false;

uint32_t rgb_of_565(uint16_t p) {
    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// The Spectrum alone: the emulation with the view not shifted.
bool spectrum_alone() {
    return ui_emulation_shown() && !view_shifted;
}

}  // namespace

tv_panel_place tv_panel_place_now() {
    if (spectrum_alone()) return {0, 0, 0, panel_left, 0};
    if (!view_shifted) return plain_place;
    tv_panel_place place = shifted_place;
    // The panel view: the TV picture is the Spectrum's, above the keyboard.
    if (ui_emulation_shown()) place.drawn_from = lower_panel_top;
    return place;
}

void tv_view_use(bool on) {
    tv_view_on = on;
}

bool tv_view_used() {
    return tv_view_on;
}

void tv_view_compose(uint32_t *pixels) {
    for (int y = 0; y < tv_height; y++)
        for (int x = 0; x < tv_width; x++)
            pixels[y * tv_width + x] = tv_palette[tv_picture[y][x] & 0x0F];
    // A tape playing in real time: its progress along the bottom edge (the
    // lower border), as on the handheld's picture.
    if (*tape_progress_text() != 0) {
        static uint16_t strip[tv_width * tape_strip_columns];
        tape_progress_overlay(strip, tv_width, tape_strip_columns);
        uint32_t *out = pixels + (tv_height - tape_strip_columns) * tv_width;
        for (int i = 0; i < tv_width * tape_strip_columns; i++) out[i] = rgb_of_565(strip[i]);
    }
    // A result or refusal, or PAUSED, over the bottom edge as well.
    if (const int rows = status_line_rows(); rows > 0) {
        static uint16_t strip[tv_width * 18];
        status_line_overlay(strip, tv_width, rows);
        uint32_t *out = pixels + (tv_height - rows) * tv_width;
        for (int i = 0; i < tv_width * rows; i++) out[i] = rgb_of_565(strip[i]);
    }
    // The +3's drive light at the top right, unless the icon bar that has
    // it shows along the bottom.
    if (uint16_t colour = 0;
        !(view_shifted && overlay_panel == overlay_keyboard) && disk_light_colour(colour)) {
        const int right = tv_width - picture_light_margin;
        for (int y = picture_light_margin; y < picture_light_margin + picture_light_size; y++)
            for (int x = right - picture_light_size; x < right; x++)
                pixels[y * tv_width + x] = rgb_of_565(colour);
    }
    monitor_panel_draw(pixels);
    const tv_panel_place place = tv_panel_place_now();
    if (place.rows == 0 || back_buffer == nullptr) return;
    for (int row = place.drawn_from; row < place.first_row + place.rows; row++) {
        uint32_t *out = pixels + (place.top + row - place.first_row) * tv_width + place.left;
        const uint16_t *in = back_buffer + row * back_buffer_width;
        for (int c = 0; c < panel_width; c++) out[c] = rgb_of_565(in[c]);
    }
    // The pointer: the handheld's plus sign, seven pixels each way, its
    // centre left alone, drawn by inverting.
    const int cx = place.left + pointer.x, cy = place.top + pointer.y;
    for (int d = -3; d <= 3; d++) {
        if (d == 0) continue;
        for (const auto &[x, y] : {std::pair{cx + d, cy}, std::pair{cx, cy + d}}) {
            if (x < 0 || x >= tv_width || y < 0 || y >= tv_height) continue;
            uint32_t &p = pixels[y * tv_width + x];
            p = ~p & 0xFFFFFF;
        }
    }
}

bool tv_view_present() {
    if (!tv_view_on) return false;
    static uint32_t pixels[tv_height * tv_width];
    // The Spectrum alone and its picture unchanged: nothing to do.
    static bool shown_alone = false;
    static uint32_t shown_version = 0;
    static std::string shown_progress;
    const bool alone = spectrum_alone();
    static std::string shown_status;
    static int shown_light = -1;
    static uint32_t shown_monitor = 0;
    if (alone && shown_alone && shown_version == tv_picture_version &&
        shown_progress == tape_progress_text() && shown_status == status_line_shown() &&
        shown_light == disk_light_state() && shown_monitor == monitor_panel_version)
        return true;
    tv_view_compose(pixels);
    platform_present_rgb(pixels, tv_width, tv_height);
    shown_alone = alone;
    shown_version = tv_picture_version;
    shown_progress = tape_progress_text();
    shown_status = status_line_shown();
    shown_light = disk_light_state();
    shown_monitor = monitor_panel_version;
    return true;
}

int tv_view_pointer(int x, int y, int &pointer_x, int &pointer_y) {
    if (!tv_view_on) return -1;
    if (spectrum_alone()) {
        // The paper stands for the upper panel's joystick zones, the border
        // for the zone nearest to it.
        pointer_x = std::clamp((x - tv_paper_left) * panel_width / 256, 0, panel_width - 1);
        pointer_y = std::clamp(y - tv_paper_top, 0, lower_panel_top - 1);
        return 0;
    }
    const tv_panel_place place = tv_panel_place_now();
    if (x < place.left || x >= place.left + panel_width || y < place.top ||
        y >= place.top + place.rows)
        return 1;
    pointer_x = x - place.left;
    pointer_y = y - place.top;
    return 0;
}
