// The platform layer's own controls: which backend runs the handheld's
// calls, where the program folder is, which display is emulated, and the
// desktop's extras (closing the window, raw keys, screenshots).
//
// Backends:
//   SDL2      the program people run: a window, real time, SDL sound.
//   headless  tests and the command-line runner: no window, a virtual
//             clock, captured sound, injected messages (platform/headless.h).
// Until platform_init or platform_use_headless is called, the calls run
// headless, so a test that uses no controls needs no set-up.
//
// A program's main is typically
//     int main(int argc, char **argv) { return platform_run(argc, argv, framework_main); }
//
// Environment (read by platform_init):
//   SPINDLEWICK_BACKEND   "headless" to run the program without a window
//   SPINDLEWICK_HOME      the program folder (pictures, "Roms", "Tapes")
//   SPINDLEWICK_DISPLAY   a display description (platform/gapi.h)
//   SPINDLEWICK_SCALE     the window's starting whole scale factor (3)
//   SPINDLEWICK_REGISTRY  the registry file
//
// The program folder is, in this order: platform_set_program_folder,
// SPINDLEWICK_HOME, the executable's folder when it holds the pictures
// ("Images.tga.gz"), $XDG_DATA_HOME/spindlewick (~/.local/share/spindlewick)
// when that folder exists, else the executable's folder. GetModuleFileNameW
// reports the folder plus "\spindlewick" (the executable's own name when
// the folder is the executable's).
//
// Closing the window: the close hook is called (once) from inside the
// message pump; a program without a hook set exits at once with status 0.
// The hook should end the main loop (set the program's quit flag), after
// which the program shuts down in order. A second close request (0.3 s or
// more after the first), or a program still running 5 seconds after the
// first one, exits at once.
// platform_quit_requested tells whether the window was closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wince.h"

// Starts the SDL backend (or headless with SPINDLEWICK_BACKEND=headless).
// Options: --display=NAME, --scale=N, --home=FOLDER. The hooks, the display,
// the scale and the program folder set before it stay. Returns 0, or 1 when
// SDL cannot start (after a message on the error stream).
int platform_init(int argc, char **argv);
// Starts (or restarts) the headless backend: every platform state goes back
// to its start (clock 0, no windows, empty message queue, default display,
// empty in-memory registry, no captured sound). Controls set before are
// forgotten except the program folder.
void platform_use_headless(void);
// Closes the window and the sound device and writes nothing further.
void platform_shutdown(void);
// platform_init, then entry(instance, 0, command line, SW_SHOW), then
// platform_shutdown; returns entry's result (1 when platform_init failed).
int platform_run(int argc, char **argv, int (*entry)(HINSTANCE, HINSTANCE, LPWSTR, int));
int platform_is_headless(void);
// The instance handle passed to the process entry.
HINSTANCE platform_instance(void);

// The display description for the next GXOpenDisplay: "176x220" (default),
// "240x320", "landscape", "8bpp", "4bpp", "24bpp" (platform/gapi.h).
// Returns 0, or 1 for an unknown name.
int platform_set_display(const char *name);
const char *platform_display_name(void);
// The size of the upright picture of the display (220 x 176 for the
// default display) and the picture itself as 8-bit R, G, B triples, rows
// top to bottom (rgb holds width * height * 3 bytes). After GXCloseDisplay
// it is the last picture shown. Returns 0, or 1 when no display was opened.
void platform_display_size(int *width, int *height);
int platform_display_rgb(uint8_t *rgb);
// A PNG file of an RGB picture; 0 on success.
int platform_write_png(const char *host_path, const uint8_t *rgb, int width, int height);
// The upright picture of the display as a PNG file; 0 on success.
int platform_screenshot(const char *host_path);

// The program folder as a host path (see above), and an override that
// takes effect for later GetModuleFileNameW calls.
void platform_set_program_folder(const char *host_folder);
const char *platform_program_folder(void);

// The text on the desktop's clipboard, in UTF-8 ("" when it holds none or
// there is no desktop).
std::string platform_clipboard_text();

// The registry file (host path); null keeps the registry in memory.
void platform_set_registry_file(const char *host_path);

// The window's whole scale factor: before the window opens, the scale it
// opens at; once it is open, the window is resized to show its picture at
// that scale (in full screen, the scale it comes back to). 1 to 16.
void platform_set_scale(int scale);
// The whole scale the window shows its picture at now (in full screen, the
// windowed one), and whether the command line or SPINDLEWICK_SCALE chose it.
int platform_window_scale(void);
int platform_scale_chosen(void);
// Full screen (the desktop's size, the picture in the middle at the largest
// whole scale, black round it). F11 and Alt+Enter switch it on the window.
void platform_set_fullscreen(int on);
int platform_fullscreen(void);
// The desktop window's title (UTF-8), "Spindlewick" at start.
void platform_set_window_title(const char *utf8);
const char *platform_window_title(void);

// The picture view: instead of the handheld's display, the window shows an
// upright picture of any size that the program presents, at a whole scale
// (nearest neighbour, never less than one window pixel per picture pixel),
// in the middle of the window on black. Chosen before the window opens, with
// the size of the picture it opens for; 0 x 0 goes back to the display. While
// it is on, the window's mouse points reach the program as picture points
// (x right, y down from the picture's top left) in the stylus messages, and
// platform_display_size, platform_display_rgb and the screenshots are of the
// picture last presented (black before any).
void platform_use_picture_view(int width, int height);
int platform_picture_view(void);
// Presents a picture of palette indices (palette: 0xRRGGBB per index), or of
// 0xRRGGBB pixels, rows top to bottom. Returns 0, or 1 outside the picture
// view or for a size of 0 or past 4096. Presenting the same picture again
// costs a comparison only.
int platform_present_indexed(const uint8_t *pixels, int width, int height, const uint32_t *palette);
int platform_present_rgb(const uint32_t *pixels, int width, int height);
// Pictures presented that changed what the window shows, since the start.
uint32_t platform_picture_changes(void);

// One window per desktop (per X display on Linux): a later start with a file
// hands it to the copy already running there, which opens it as if it had
// been dropped on its window. Returns 1 and that copy's process id when one
// took the file (host_path null: only brought forward), 0 when none runs.
int platform_hand_to_running(const char *host_path, long *pid);
// 0: this copy neither finds nor answers others (--new); 1 at start.
void platform_set_single_instance(int single);

// Closing the window (see above).
void platform_set_close_hook(void (*hook)(void));
int platform_quit_requested(void);
// The program asked the user instead of stopping: the window stays open and
// the next close request is a first one again.
void platform_keep_running(void);

// Ctrl+C and SIGTERM: once caught (platform_init does it for the window),
// the first of them is a close request taken in the message pump, as the
// close button's; a second one ends the process. platform_quit_signal is
// the signal received (SIGINT or SIGTERM), 0 before any.
void platform_catch_quit_signals(void);
int platform_quit_signal(void);

// Raw desktop keys, for typing PC keys into the Spectrum. The hook sees
// every key press and release (auto-repeats included) before its window
// message is queued, inside the message pump.
struct platform_key_event {
    int down;      // 1 press, 0 release
    int repeat;    // 1 for an auto-repeated press
    int vk;        // the virtual-key code the key produces (wince.h), or 0
    int scancode;  // the key's position (USB HID usage, as SDL reports it)
    int keycode;   // the layout's key: the character for printing keys
                   // ('a', '1', ';'), SDL's code for others
    int shift;     // a Shift key is held
    int control;   // a Ctrl key is held
    int alt;       // an Alt key is held
};
void platform_set_key_hook(void (*hook)(const platform_key_event *event));

// Typed text, for typing PC characters into the Spectrum: the hook sees the
// characters a key press produces in the desktop's keyboard layout (UTF-8,
// one or more characters), after the press's key event and before its
// WM_CHAR messages are queued, inside the message pump. Key presses that
// make no character (Enter, Backspace, arrows, F-keys, Ctrl combinations)
// give no text.
void platform_set_text_hook(void (*hook)(const char *utf8));

// Files dropped on the window (SDL backend), as host paths, one call each,
// inside the message pump.
void platform_set_drop_hook(void (*hook)(const char *host_path));

// The user's pictures folder (XDG_PICTURES_DIR from the environment or from
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Pictures), where F12 saves a
// screenshot of the display as "spindlewick-N.png" (the first free N) and
// says so on stdout. Returns 0 and the file's path, or 1 after a message.
int platform_save_screenshot(char *saved_path, size_t size);
