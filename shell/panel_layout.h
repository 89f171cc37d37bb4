// The lower panel's layout: where the keyboard picture's keys, the icon bar,
// the tape strip, the sound icon and the shift latches lie in back_buffer.
// One table, read by the drawing, by the hot spots and by the tests.
#pragma once

// A rectangle of back_buffer, all edges inclusive.
struct panel_rect {
    int left;
    int top;
    int right;
    int bottom;
};

enum panel_part {
    panel_keys,              // the key cells of rows 0 to 3
    panel_space_and_delete,  // row 4: SPACE (two cells) and DELETE
    panel_snap_button,       // the icon bar: SNAP, JOY/KEYS, MENU, TAPE
    panel_overlay_button,
    panel_menu_button,
    panel_tape_button,
    panel_tape_strip,  // the strip's picture (traps on or off)
    panel_tape_play,   // its three buttons
    panel_tape_stop,
    panel_tape_rewind,
    panel_sound_icon,  // the picture is 14 x 12 from the top left; taps reach one pixel further
    panel_caps_latch,  // the squares beside EXTEND, white while latched
    panel_symbol_latch,
    panel_part_count
};

constexpr panel_rect panel_layout[panel_part_count] = {
    {1, 201, 236, 277},    // keys
    {145, 281, 236, 296},  // space and delete
    {1, 286, 32, 319},     // SNAP
    {33, 286, 64, 319},    // JOY / KEYS
    {65, 286, 96, 319},    // MENU
    {97, 286, 128, 319},   // TAPE
    {166, 301, 213, 315},  // tape strip, 48 x 15
    {166, 302, 182, 316},  // play
    {183, 302, 196, 316},  // stop
    {198, 302, 213, 316},  // rewind
    {225, 302, 239, 314},  // sound icon
    {220, 194, 225, 199},  // CAPS SHIFT latch
    {230, 194, 235, 199},  // SYMBOL SHIFT latch
};

// The key cells as "keyboard.tga.gz" draws them: ten columns of 24 pixels
// from x 1, rows of 20 pixels from y 202.
constexpr int panel_key_left = 1;
constexpr int panel_key_top = 202;
constexpr int panel_key_width = 24;
constexpr int panel_key_height = 20;

constexpr const panel_rect &panel_place(panel_part part) {
    return panel_layout[part];
}
