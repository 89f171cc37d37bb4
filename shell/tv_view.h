// The desktop's TV view: the window shows the whole picture the Spectrum
// sends to the TV (its border included), upright, and the panels (menu,
// browsers, virtual keyboard and joystick, dialogs) over it, at the same
// whole scale. The handheld's displays (--display NAME) are shown as before.
// With it, the desktop window's title and its settings kept between starts
// (window_title.cpp, window_settings.cpp).
#pragma once

#include <cstdint>

// Where a part of back_buffer is shown in the TV picture: back_buffer rows
// first_row to first_row + rows - 1, columns 0 to panel_width - 1, with
// back_buffer row first_row at picture row top and column 0 at column left.
// Rows before drawn_from are the picture's own (the panel view's small copy
// of the Spectrum, which the TV view needs not).
struct tv_panel_place {
    int first_row;
    int rows;
    int drawn_from;
    int left;
    int top;
};

// The panels as the handheld's views show them: the plain view (menu,
// browsers, splash) in the middle of the picture, the shifted one (the panel
// view, and a dialog with the keyboard) along its bottom edge.
tv_panel_place tv_panel_place_now();

// Whether the window shows the TV view (chosen at start, before the window
// opens).
void tv_view_use(bool on);
bool tv_view_used();

// The picture the TV view shows now, 0xRRGGBB, tv_width x tv_height.
void tv_view_compose(uint32_t *pixels);

// The framework's hooks: presents the TV view (false when it is not used),
// and turns a point of it into the pointer's (-1 when it is not used).
bool tv_view_present();
int tv_view_pointer(int x, int y, int &pointer_x, int &pointer_y);

// The window's title: "NAME - MODEL - Spindlewick" with the program last
// opened from a file (its name without the folder and extension), or
// "MODEL - Spindlewick" before any and after a change of model.
void window_title_note_program(const char *path);
const char *window_title_now();
// Sets it on the window when it changed (called by the main loop).
void window_title_update();

// The window's whole scale and full screen, kept in the settings
// ("WindowScale", "FullScreen") for the next start: read when start-up is
// done (a scale from the command line wins), written at shutdown.
void window_settings_load();
void window_settings_save();
