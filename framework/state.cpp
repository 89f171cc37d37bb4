// The framework's state: the two pictures, the display description, the key,
// stylus and pointer flags, and the timer mark; and the queries that read
// them. The window procedure (window.cpp) is the only writer of the flags.
#include "framework/framework.h"

// --- Pictures ---
uint16_t *back_buffer = nullptr;
uint16_t spectrum_frame[frame_width * frame_height];
uint32_t spectrum_frame_version = 0;

// --- Display ---
display_description display_props = {2, 352, 16};
bool direct_frame_buffer = false;

// --- Keys, stylus, pointer ---
int16_t game_key_codes[game_key_count];
// Indexed by button, not by game key: key_down and key_up go through game_key_button to find the
// slot.
bool button_held[game_key_count];
bool key_down_table[256];
// Stays set after the release until take_tap clears it, so a press shorter than one pass is still
// seen.
bool tap_pending = false;
bool pen_down = false;
bool escape_pending = false;
uint32_t stylus_press_time = 0;
// While true, is_pen_down compares stylus_press_time with the clock, and clears this once
// shortest_press_ms has passed.
bool stylus_press_recent = false;
pointer_position pointer = {100, 100};
bool view_shifted = false;

// --- Timer ---
uint32_t timer_mark = 0;

// --- The program above ---
namespace {
int no_program() {
    return 0;
}
int pointer_stays(int, int &, int &) {
    return 0;
}
int nothing_to_tell() {
    return 0;
}
bool panels_shown() {
    return false;
}
bool no_whole_picture(uint16_t *, int, int) {
    return false;
}
bool no_whole_point(int, int, int &, int &) {
    return false;
}
bool display_presents() {
    return false;
}
int display_point(int, int, int &, int &) {
    return -1;
}
bool keys_not_taken() {
    return false;
}
// Filled by position, so the order must match the record's fields; entries of the same signature
// could be swapped without a compile error.
constexpr framework_hooks_record framework_defaults = {
    no_program,       pointer_stays,  nothing_to_tell,  nothing_to_tell, panels_shown,
    no_whole_picture, no_whole_point, display_presents, display_point,   keys_not_taken};
}  // namespace

// key_down and window_proc call through these without a null test, so each hook needs a function.
framework_hooks_record framework_hooks = framework_defaults;

void framework_hooks_reset() {
    framework_hooks = framework_defaults;
}

bool any_key_down() {
    for (int code = 0; code < 256; code++) {
        // The view key only moves the view, so holding it does not count.
        if (code != vk_view && key_down_table[code]) return true;
    }
    return false;
}

bool is_key_down(int code) {
    if (code < 0 || code > 255) return false;
    return key_down_table[code];
}

bool is_button_a_held() {
    return button_held[button_a];
}
bool is_button_b_held() {
    return button_held[button_b];
}
bool is_button_start_held() {
    return button_held[button_start];
}
bool is_up_held() {
    return button_held[button_up];
}
bool is_down_held() {
    return button_held[button_down];
}
bool is_left_held() {
    return button_held[button_left];
}
bool is_right_held() {
    return button_held[button_right];
}

// Reading consumes the tap: two presses between calls count as one.
bool take_tap() {
    bool tap = tap_pending;
    tap_pending = false;
    return tap;
}

int pointer_x() {
    return pointer.x;
}

int pointer_y() {
    return view_shifted ? pointer.y + view_shift_rows : pointer.y;
}

// Pressing vk_view under direct control sets view_shifted and so ends it; key_down then takes its
// pointer branch, where a second press toggles back.
bool in_direct_control() {
    return framework_hooks.emulation_shown() && !view_shifted;
}

uint16_t *get_back_buffer() {
    return back_buffer;
}
