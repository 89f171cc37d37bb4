// The application shell: the program's main routine (start-up, the frame
// sequence, the main loop, shutdown), the application state that every
// screen shares, the hooks the floors below call, and the hot spots and
// pointer navigation through which all input reaches the screens.
//
// The shell and the front end (frontend/) are the top floor: they call the
// core (media/, machine/, audio/, video/, z80/) and the host (framework/,
// platform/), and those reach back only through the hooks that
// shell_hooks_install sets at start-up.
//
// Two libraries build from this folder:
//   sw_shell_core  the shared state, no dependencies, so that every test
//                  program can link it;
//   sw_shell       start-up, the frame sequence and the main loop, the
//                  hooks, the splash panel, the hot-spot tables and input
//                  dispatch.
// program_main sits alone in program_main.cpp, linked only into the program
// itself; the runner has its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wince.h"
#include "z80/core_hooks.h"

// ---------------------------------------------------------------------------
// Shared application state (sw_shell_core)

// The screen shown. Written only by hot_spots_install and show_splash.
constexpr int ui_mode_none = 0;       // the splash panel is up
constexpr int ui_mode_emulation = 1;  // the Spectrum runs, lower panel visible
constexpr int ui_mode_menu = 2;
constexpr int ui_mode_snapshots = 4;  // snapshot browser
constexpr int ui_mode_tapes = 5;      // tape browser
constexpr int ui_mode_disks = 6;      // disk browser
extern int ui_mode;

// The lower panel: 2 virtual keyboard (initial), 1 virtual joystick.
constexpr int overlay_joystick = 1;
constexpr int overlay_keyboard = 2;
extern int overlay_panel;

// Passed to hot_spots_install for "leave this one as it is".
constexpr int keep_current = 100;

extern int quit_requested;  // set only by the menu's exit line
extern int app_paused;      // set while the window is inactive

// The folder holding the program file: narrow (system code page) without a
// trailing backslash, and wide (UTF-16) with it.
constexpr int program_folder_size = 259;
constexpr int program_folder_wide_size = 261;
extern char program_folder[program_folder_size];
extern WCHAR program_folder_wide[program_folder_wide_size];

// 128 x 128 RGB565 pixels, row stride 128, from "Images.tga.gz": the sound
// icon off at (0, 0) and on at (14, 0), each 14 x 12; the tape strip with the
// traps off at (0, 12) and on at (0, 28), each 48 x 15.
constexpr int icon_image_size = 128;
extern uint16_t icon_image[icon_image_size * icon_image_size];

// True while ui_mode is emulation mode: the framework's emulation_shown.
bool ui_emulation_shown();

// ---------------------------------------------------------------------------
// Start-up, main loop and shutdown (sw_shell)

// The program's own entry, called once by framework_main after the window,
// display and input are open: program_start, main_loop, program_shutdown.
// Returns program_exit_status: 0 after a normal end, 1 when start-up stopped
// (the reason is already on stderr).
int program_main();

// Installs the application's hooks: into the core (its file access, through
// core_files_install), the sound icon's redraw, and into the framework
// (main_routine as the program's entry unless it is null, pointer
// navigation, activation, the UI mode). Called before framework_main by
// every program that runs the framework, and by tests that drive the
// screens.
void shell_hooks_install(int (*main_routine)());

// The shared state as a fresh process has it: emulation mode with the
// keyboard panel, no quit or pause, the view not shifted, the pointer at
// (100, 100), no key, button or joystick line held, the virtual keyboard's
// latches and the PC keyboard's presses forgotten, the browsers at their
// first page and the settings at their defaults.
void ui_reset();

// Start-up in its fixed order: the program folder, the icon picture, the
// core (core_start), the wave output, the settings, the splash panel, the keyboard panel. 0,
// or 1 when a step failed and start-up stopped there (the steps before are
// not undone).
int program_start();
// One emulated frame in its order: emulate to the frame event, redraw the
// changed lines, queue the sound, present every speed-th frame, pump the
// window messages, pace to real time. Returns 0.
int frame_run();
// What the last frame_run's emulation step did: rzx_frame_played, or the
// end of an input recording's playback (rzx_frame_finished, rzx_frame_desync;
// media/media.h).
extern int frame_rzx_result;
// The frame's steps after the emulation (from the redraw on), for a host
// that has run the machine to the frame event itself (the monitor, one
// instruction at a time). Returns 0.
int frame_finish();
// Frames made since the last presentation.
extern int frames_since_present;
// Whether the statistics line (largest timings, queued buffers and redrawn
// lines, top left of back_buffer) is drawn. Off by default.
extern bool show_statistics;
// ---------------------------------------------------------------------------
// The handheld's picture (handheld_view.cpp): spectrum_frame made from the
// core's TV picture, the paper turned a quarter turn clockwise for the
// portrait 176 x 220 display and placed as the SCREEN setting says.

// The 16 Spectrum colours in RGB565, indexed as tv_picture: normal colours
// use 27 of 31 for red and blue and 55 of 63 for green, bright ones full.
extern const uint16_t spectrum_palette[16];

// How the paper is placed (the SCREEN setting, stored here by the front end
// before it redraws):
//   0 SHRINK: scaled by 6/7; of every seven paper pixels in a row or column
//     the first two share a frame pixel and the second shows (the default);
//   1 ALIGN MIDDLE, 2 ALIGN LEFT, 3 ALIGN RIGHT: one Spectrum pixel per
//     display pixel, cropped to the frame. With paper coordinates px (0-255)
//     and py (0-191): row = px - first, where first is 18 (middle), 0 (left)
//     or 36 (right), kept when 0 <= row < 220; column = 183 - py, kept when
//     0 <= column < 176 (paper lines 8-183).
// Any other value draws as SHRINK.
extern int screen_mode;

// Stores spectrum_palette[index] into spectrum_frame at the place of display
// pixel (x, y) of a 320 x 240 picture whose paper starts at (32, 24): under
// SHRINK row = trunc(6 (x - 32) / 7), column = 172 + trunc(6 (24 - y) / 7);
// under the ALIGN modes as above.
void plot_spectrum_pixel(int x, int y, int index);

// The paper bytes of tv_picture that changed since the last call (its
// tv_changed marks, which it clears) into spectrum_frame. Nothing when the
// picture has not moved on.
void handheld_update();

// The whole picture again: the core's redraw_screen (from screen memory),
// then every paper byte into spectrum_frame (start-up, leaving a panel, a
// snapshot load, a change of SCREEN).
void display_redraw();

// The TV picture cut to an upright width x height RGB565 image centred on the
// paper, for displays with room for the whole paper; false, drawing nothing,
// when the paper does not fit (or more than the TV picture is asked for).
bool handheld_whole_picture(uint16_t *pixels, int width, int height);
// The spectrum_frame pixel (row, column) where SHRINK places pixel (x, y) of
// the 320 x 240 picture plot_spectrum_pixel takes; false outside the frame.
bool handheld_frame_pixel(int x, int y, int &row, int &column);

// One pass of the main loop: a frame in emulation mode, else silence and a
// presentation every 20 ms; then input_dispatch. While the window is
// inactive only messages are dispatched.
int main_loop_pass();
// Passes until quit_requested is set or the window has been closed.
int main_loop();
// Closes the wave output and ends the core (core_end).
int program_shutdown();
// What program_main returns: 0, or 1 once start-up stopped or the emulation
// could not go on.
extern int program_exit_status;

// True once the window has been closed from outside (on the desktop: the
// window's close button). The main loop and the splash end then.
bool window_closed();

// Activation hooks of the window procedure.
int app_activate();    // clears app_paused and presents the whole back buffer
int app_deactivate();  // sets app_paused

// Draws the sound icon and the tape strip in their current forms, then
// presents the back buffer.
int redraw_status_icons();
// Copies the 14 x 12 sound icon (on or off form) from icon_image to
// back_buffer at (225, 302).
int draw_sound_icon(int on);

// The splash panel: shows the logo and the splash lines, waits until every
// key is up and then for a key press, and draws the keyboard panel.
int show_splash();

// The splash texts: seven lines of 31 characters and a terminator.
constexpr int splash_line_count = 7;
extern const char splash_lines[splash_line_count][32];

// ---------------------------------------------------------------------------
// Hot spots and input dispatch (sw_shell)

using hot_spot_callback = int (*)(int x, int y, int column, int row);

constexpr int hot_spot_click = 1;  // called once per tap
constexpr int hot_spot_hold = 2;   // called on every pass while the pen is down

// A rectangle of a screen (back_buffer coordinates, all edges inclusive).
struct hot_spot {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    hot_spot_callback callback;
    int32_t kind;
    int32_t column_offset;  // subtracted from x - left before the division
    int32_t column_step;    // column width; 0: the column is always 0
    int32_t row_offset;     // subtracted from y - top before the division
    int32_t row_step;       // row height; 0: the row is always 0
};

// The installed table: static data, never copied.
struct hot_spot_table {
    const hot_spot *first;
    int count;
};
extern hot_spot_table hot_spot_list;

// Stores mode in ui_mode and overlay in overlay_panel (keep_current leaves
// either as it is), then installs the table for the resulting pair. A
// ui_mode with no table leaves the previous list installed.
int hot_spots_install(int mode, int overlay);

// The first record of the installed table containing (x, y), or nullptr.
const hot_spot *hot_spot_find(int x, int y);

// Column and row of the point (x, y) within r, as its callback receives them.
int hot_spot_column(const hot_spot &r, int x);
int hot_spot_row(const hot_spot &r, int y);

// One pass of input handling: taps and held pen to the hot spots, release of
// virtual keys, hardware buttons to the joystick.
int input_dispatch();

// Moves the pointer (x, y) to the nearest navigation point of the current
// screen in a direction: 4 up key, 2 down key, 1 right key, 3 left key. The
// panels are shown a quarter turn round, so up and down move along x, right
// and left along y. Without a point on that side the pointer stays.
int pointer_navigate(int direction, int &x, int &y);

// ---------------------------------------------------------------------------
// Files from the desktop (sw_shell)

// The file named on the command line (a tape, a snapshot or a disk), opened
// once start-up is done.
void desktop_set_start_file(const char *path);
// The model --machine asked for (a machine type), chosen once start-up is
// done, over the stored one.
void desktop_set_start_machine(int type);
// Called at the end of start-up: installs the platform's drop hook and
// opens the start file.
void desktop_files_start();
// Opens the files dropped on the window since the last call (called by
// input_dispatch).
void desktop_files_open_dropped();

// ---------------------------------------------------------------------------
// Typing on the desktop keyboard (sw_shell)
//
// In direct control (emulation mode, view not shifted) the PC keyboard types
// into the Spectrum: each character the desktop's text input gives (so the
// character printed on the key, in any layout) as the Spectrum key
// combination that makes it; Enter as ENTER, Backspace and Delete as DELETE,
// Escape as BREAK, Shift as CAPS SHIFT, the left Ctrl as SYMBOL SHIFT (Ctrl
// with a key, which makes no text, as SYMBOL SHIFT with that key), and an
// arrow with Shift or Ctrl as a cursor key. The handheld's controls keep
// their keys (F10 the view key, the arrow keys and the other game keys).
// While the snapshot-name dialog is open, the PC keyboard types the name and
// Enter is its SAVE button.

constexpr int pc_key_enter = 0x0D;  // VK_RETURN: ENTER while typing, else the action key

// True while the PC keyboard types into the Spectrum.
bool pc_keyboard_typing();
// True for the next passes (calls) after Enter went down to type (into the
// Spectrum or the name dialog): the action key's tap it also raises is not a
// tap under the pointer, however short the press.
bool pc_keyboard_took_enter();
// Brings the key matrix in line with the presses recorded and the PC keys
// held now: presses the Spectrum keys they stand for, releases those it
// pressed before that are no longer wanted; hands characters typed into the
// name dialog to it. Called last in every input_dispatch pass.
int pc_keyboard_dispatch();
// Lets go of every Spectrum key the PC keyboard holds, and forgets the
// presses recorded and not yet typed.
int pc_keyboard_release_all();
// The platform's raw key and text hooks (platform_set_key_hook,
// platform_set_text_hook), installed by pc_keyboard_dispatch: they record
// each press as it happens, so that a key pressed and let go between two
// passes is still typed, for two frames. A key's text follows its key event;
// the character is held in the matrix while that key is.
struct platform_key_event;
void pc_keyboard_key_event(const platform_key_event *event);
void pc_keyboard_text_event(const char *utf8);

// Typing through the key matrix by the program itself (sw_shell)

// The combination that types a character on the Spectrum's keyboard (up to
// three key codes, -1 for the places unused), and whether the extended mode
// must come first. False for a character the keyboard has not.
bool pc_keyboard_character_keys(char32_t c, int keys[3], bool &extended);
// True while the editor at work takes each keyword from one key: the 48K, or
// a later model locked into 48 BASIC.
bool editor_takes_keyword_keys();
// The rest of the keyword a letter gives in K mode ("RINT" for 'p'), or
// null.
const char *keyword_rest_for_key(int letter);
// Queues a text to be typed key by key from the next frame: a BASIC listing
// with its keywords spelled out ("10 PRINT \"HI\"", lines ending in \n),
// tokenised as the editor at work expects. Returns the number of steps
// queued.
int type_text(const char *utf8);
// Once per emulated frame, before it runs: the next step of the typing.
void typing_frame();
bool typing_busy();
// Lets go of the typing's keys and forgets the rest.
void typing_cancel();
// Types the desktop's clipboard (Ctrl+Shift+V, PASTE in the menu); 1 with a
// message when it holds no text.
int paste_clipboard();

// Pausing: no emulated time passes and "PAUSED" shows over the picture.
extern bool emulation_paused;
void pause_set(bool paused);
