// The handheld framework: the process entry, the one full-screen window, the
// GAPI display and input, the key, stylus and pointer state, the drawing
// primitives with the built-in 7 x 7 font, picture loading and presenting.
//
// Pictures: every panel is drawn upright into back_buffer (256 x 320 RGB565,
// row stride 256; panels use columns 0-239, rows 0-191 the upper panel, rows
// 192-319 the lower one). The running Spectrum is drawn by the video code
// into spectrum_frame, already turned a quarter turn and scaled for the
// 176 x 220 display. present_frame shows one or the other.
//
// Input: the window procedure only sets flags; everything else polls them
// (take_tap, is_pen_down, is_key_down, the held game keys, the pointer).
// Window messages reach it only while present_and_pump dispatches them.
//
// None of the drawing primitives clips: callers keep every pixel inside the
// buffer. Colours are RGB565 values passed as int; -1 is white.
#pragma once

#include <cstdint>

#include "platform/program_name.h"
#include "platform/wince.h"

// ---------------------------------------------------------------------------
// Display surfaces

constexpr int back_buffer_width = 256;  // row stride in pixels
constexpr int back_buffer_height = 320;
constexpr int back_buffer_bytes = 0x28000;  // 256 x 320 x 2
constexpr int panel_width = 240;            // every panel picture is this wide
constexpr int lower_panel_top = 192;        // keyboard / joystick panel row

// 256 x 320 RGB565, allocated by framework_main (not cleared), freed at the end.
extern uint16_t *back_buffer;

// The handheld display the layout is made for, and the Spectrum picture
// already turned and scaled for it: row r, column c is element r * 176 + c.
constexpr int frame_width = 176;
constexpr int frame_height = 220;
constexpr int frame_bytes = frame_width * frame_height * 2;  // 77,440
extern uint16_t spectrum_frame[frame_width * frame_height];
// Moved on by whatever draws into spectrum_frame (spectrum_frame_changed),
// so that presenting can leave alone a display that already shows it.
extern uint32_t spectrum_frame_version;
inline void spectrum_frame_changed() {
    ++spectrum_frame_version;
}

// ---------------------------------------------------------------------------
// Display description, taken once from GXGetDisplayProperties

struct display_description {
    int32_t x_pitch;  // signed byte distance between pixels along a display row
    int32_t y_pitch;  // signed byte distance between display rows
    int32_t bits_per_pixel;
};
extern display_description display_props;

// True on the device family whose display memory is written directly (OEM
// text "...H38..."). That path is not built on this host: present_frame
// draws nothing while it is set.
extern bool direct_frame_buffer;

// ---------------------------------------------------------------------------
// Keys, stylus and pointer

constexpr int vk_action = 0x0D;  // VK_RETURN: the action key
constexpr int vk_view = 0x79;    // VK_F10: the view key
constexpr int vk_left = 0x25;
constexpr int vk_up = 0x26;
constexpr int vk_right = 0x27;
constexpr int vk_down = 0x28;

// The GAPI default game keys, in the order of GXKeyList: up, down, left,
// right, A, B, Start (the list's eighth key, C, is not used).
constexpr int game_key_count = 7;
enum game_key_index {
    game_key_up,
    game_key_down,
    game_key_left,
    game_key_right,
    game_key_a,
    game_key_b,
    game_key_start
};
extern int16_t game_key_codes[game_key_count];

// Held flags, set only in direct_control: A, B, Start, up, down, left, right.
enum button_index {
    button_a,
    button_b,
    button_start,
    button_up,
    button_down,
    button_left,
    button_right
};
extern bool button_held[game_key_count];

extern bool key_down_table[256];  // indexed by virtual-key code
extern bool tap_pending;          // cleared only by take_tap
extern bool pen_down;
// The last stylus press, which holds the pen down for shortest_press_ms
// however soon it is released (is_pen_down).
constexpr uint32_t shortest_press_ms = 40;  // two frames
extern uint32_t stylus_press_time;
extern bool stylus_press_recent;
// Escape pressed in pointer control: leave the screen shown (take_escape).
constexpr int vk_escape = 0x1B;
extern bool escape_pending;

// The on-screen pointer that every hit test uses, in back_buffer columns and
// in rows counted from the top of the visible part (see view_shifted).
struct pointer_position {
    int32_t x;
    int32_t y;
};
extern pointer_position pointer;  // (100, 100) at start

// While true the display shows back_buffer from row 116 on, and pointer_y
// adds view_shift_rows.
extern bool view_shifted;
constexpr int view_shift_rows = 116;

bool any_key_down();  // any key_down_table entry but 0x79
bool is_key_down(int code);
bool is_button_a_held();
bool is_button_b_held();
bool is_button_start_held();
bool is_up_held();
bool is_down_held();
bool is_left_held();
bool is_right_held();
bool take_tap();  // the tap flag, which is then cleared
bool is_pen_down();
bool take_escape();  // the Escape flag, which is then cleared
int pointer_x();
int pointer_y();  // pointer.y, plus 116 while view_shifted

// True while the input is in direct_control: emulation mode (ui_mode 1) with
// the view not shifted. Worked out afresh at every call.
bool in_direct_control();

// Desktop stylus: the back_buffer point (as pointer coordinates, so without
// the 116-row shift) that display pixel (x, y) shows through the presenting
// path of the current display description and state; x counts pixels along a
// display row, y display rows. Returns 0 and stores the point, or 1 (and
// stores nothing) when the current path shows no such point.
int pointer_from_display_point(int x, int y, int &pointer_x_out, int &pointer_y_out);

// ---------------------------------------------------------------------------
// Millisecond timer (GetTickCount)

uint32_t timer_start();  // stores the tick count as the mark and returns it
uint32_t tick_count();
uint32_t timer_elapsed();  // tick count minus the mark, wrapping
// Moves the mark on by ms: the next interval is measured from where this one
// was due to end rather than from when it was seen to end, so that a run of
// intervals keeps to the clock however late each wait wakes.
void timer_advance(uint32_t ms);
extern uint32_t timer_mark;

// ---------------------------------------------------------------------------
// Window and process

extern HWND framework_window;
extern HINSTANCE framework_instance;

// The process entry: opens everything, calls framework_hooks.program_main
// once, closes everything. Returns 0 on every path.
int framework_main(HINSTANCE instance, HINSTANCE previous_instance, LPWSTR command_line,
                   int show_command);

// What the framework asks of the program above it, installed by the program
// before framework_main runs (the shell's shell_hooks_install). Each starts
// with a safe default: an empty program, a pointer that does not move, no
// activation to tell, and the panels shown (never the Spectrum alone).
struct framework_hooks_record {
    // The program's own entry, called once by framework_main.
    int (*program_main)();
    // The direction keys: moves the pointer (x, y) to the next target in a
    // direction (4 up, 2 down, 1 right, 3 left).
    int (*pointer_navigate)(int direction, int &x, int &y);
    // The window became active or inactive.
    int (*activate)();
    int (*deactivate)();
    // True while the Spectrum runs (emulation mode): presenting shows
    // spectrum_frame and the input is in direct control.
    bool (*emulation_shown)();
    // On a display with room for it, the Spectrum's picture at one Spectrum
    // pixel per pixel: the 320 x 240 picture whose 256 x 192 paper starts at
    // (32, 24), upright, into pixels (width x height); false when the
    // program has none, and spectrum_frame is shown instead.
    bool (*whole_picture)(uint16_t *pixels, int width, int height);
    // The spectrum_frame pixel (row, column) that shows point (u, v) of that
    // 320 x 240 picture where the program's SHRINK places the paper on the
    // handheld's frame; false for a point the frame does not show.
    bool (*whole_point_in_frame)(int u, int v, int &row, int &column);
    // Where the window shows a picture the program makes (the desktop's
    // picture view) rather than the handheld's display: presenting calls
    // present_picture, which shows the Spectrum or the panels and returns
    // true, or returns false to leave it to the display; and a stylus point
    // is a point of that picture, which picture_point turns into the
    // pointer's (0 stored, 1 a point showing no panel, -1 no picture shown:
    // the display's point). Either may be null: the display alone.
    bool (*present_picture)();
    int (*picture_point)(int x, int y, int &pointer_x, int &pointer_y);
    // True while a panel of the program takes the whole keyboard through
    // the platform's key and text hooks (the desktop's monitor): a key going
    // down then changes no key, tap, view or pointer flag here.
    bool (*keys_taken)();
};
extern framework_hooks_record framework_hooks;
// Puts every pointer back to its default.
void framework_hooks_reset();

// Turns window messages into the key, tap, pen and view flags.
LRESULT window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// Presents (when present is true) with present_frame(rows), then dispatches
// every waiting window message. Callers pass (true, 320) for a new picture and
// (false, 0) to stay responsive. Returns the last PeekMessageW result.
int present_and_pump(bool present, int rows);

// Hides (false) or shows (true) the shell's taskbar and resizes the window.
int set_taskbar_visible(bool visible);

uint16_t *get_back_buffer();

// ---------------------------------------------------------------------------
// Presenting

// Moves the pointer while digit 2, 4, 6 or 8 is held, then shows
// spectrum_frame (emulation mode, view not shifted) or back_buffer by the
// path that suits the display; rows is the number of back_buffer rows the
// copying paths transfer (always 320).
int present_frame(int rows);
// Copies spectrum_frame to the display as one block (a sideways display:
// the whole picture, or spectrum_frame turned upright, pixel by pixel),
// unless the display already shows that picture: one that did not change
// since the last present costs no copy (the display is still begun and
// ended). It is copied again after present_forget_display and once every
// frame_refresh_presents presents whatever happens.
int present_spectrum_frame();
constexpr int frame_refresh_presents = 50;
// The display may no longer show what was presented (it was opened again,
// or the program was in the background where others draw on the screen).
void present_forget_display();
// Copies an upright 6/7 x 3/7 image of spectrum_frame into back_buffer
// columns 10-229, rows 111-190, just above the lower panel.
int draw_frame_thumbnail();

// ---------------------------------------------------------------------------
// Drawing primitives (all in back_buffer, no clipping)

int put_pixel(int x, int y, int colour);
int draw_hline(int x, int y, int length, int colour);       // length + 1 pixels
int draw_vline(int x, int y, int length, int colour);       // length + 1 pixels
int draw_rect(int x0, int y0, int x1, int y1, int colour);  // outline, corners included
int fill_rect(int x0, int y0, int x1, int y1, int colour);  // rows y0 .. y1 - 1
int draw_line(int x0, int y0, int x1, int y1, int colour);
int clear_back_buffer(int value);  // every byte = low 8 bits of value

// Text in the built-in font: 8 pixels per character, 9 per line, wrapping
// past x 230 to x 2; line feed and carriage return start a new line,
// backspace goes back 8. Returns the y of the line it ended on.
int draw_text(const char *text, int x, int y, int colour);
int draw_text_n(const char *text, int x, int y, int colour, int max_chars);

// The font: 56 glyphs of 7 rows, each row a 7-character string where "o"
// marks a pixel to draw and ":" one to leave alone. build_font allocates the
// rows, free_font releases them.
constexpr int font_glyph_count = 56;
constexpr int font_blank_glyph = 44;
extern char *font_glyphs[font_glyph_count][7];
extern uint8_t font_char_map[256];
int build_font();
int free_font();

// ---------------------------------------------------------------------------
// Pictures

// The program's folder with its final backslash, followed by name, in the
// system code page; lives in one static buffer that every call overwrites
// (room for a program path of 260 characters). A path that does not fit is
// not cut short: the result is then the empty string, after a message on
// stderr, so that no file of another folder is named.
char *module_file_path(const char *name);

// Loads the gzip-compressed TGA name (in the program folder) as width x
// height RGB565 pixels into dest; rows are 256 pixels apart when width is
// 240 (panels into back_buffer), width pixels apart otherwise. A missing,
// short or damaged file gives black for what it lacks and one line on
// stderr. Always returns 1.
int load_tga_gz(const char *name, int width, int height, uint16_t *dest);
