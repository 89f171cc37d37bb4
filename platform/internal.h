// Shared state of the platform layer's parts (inside platform/ only).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

struct ce_window {
    std::u16string class_name;
    std::u16string title;
    WNDPROC proc = nullptr;
    RECT rect = {0, 0, 0, 0};
    bool visible = false;
    bool taskbar = false;  // the stand-in for the handheld's taskbar
    int remote_fd = -1;    // the running program of another process
};

namespace plat {

enum class backend { headless, sdl };

// A message or action that waits for its time on the headless clock.
struct timed_item {
    uint64_t time;
    uint64_t order;
    MSG msg;
    void (*action)(void *);
    void *context;
};

// One display description (platform/gapi.h).
struct display_desc {
    const char *name;
    int bpp;
    int width, height;     // as GXGetDisplayProperties reports them
    int x_pitch, y_pitch;  // bytes
    size_t bytes;          // display memory
    size_t origin;         // offset of pixel (0, 0) in the memory
    int view_width, view_height;
    int view;  // how the desktop shows it (display.cpp)
};

struct state {
    backend which = backend::headless;
    bool initialised = false;
    bool realtime = false;   // headless in real time
    bool sdl_video = false;  // SDL's video subsystem is up

    // Clock
    uint64_t virtual_ms = 0;
    uint64_t real_base_ms = 0;  // host clock at start

    // Windows and messages
    std::map<std::u16string, WNDCLASSW> classes;  // by lower-case name
    std::vector<std::unique_ptr<ce_window>> windows;
    std::deque<MSG> queue;
    std::vector<timed_item> timed;  // kept in (time, order) order
    uint64_t timed_order = 0;
    bool quit_posted = false;
    uint64_t last_empty_poll_us = 0;  // real time: when a poll last found nothing

    // Program folder (host path, no trailing slash except the root)
    std::string program_folder;
    std::string module_name;
    bool folder_overridden = false;

    // Display
    const display_desc *desc = nullptr;
    std::vector<uint8_t> display;
    bool display_open = false;
    bool display_withheld = false;
    int begin_draws = 0, end_draws = 0;
    int scale = 3;
    bool scale_chosen = false;  // by --scale or SPINDLEWICK_SCALE
    bool fullscreen = false;
    std::string title = "Spindlewick";

    // The picture view (platform_use_picture_view): the size the window
    // opens for (0: the display's), and the picture last presented.
    int view_width = 0, view_height = 0;
    std::vector<uint32_t> picture;  // 0xRRGGBB
    int picture_width = 0, picture_height = 0;
    uint32_t picture_changes = 0;

    // One window per desktop (platform_set_single_instance).
    bool single_instance = true;

    // Window close and keys
    void (*close_hook)(void) = nullptr;
    bool quit_requested = false;
    uint64_t quit_time = 0;
    bool quit_signal_taken = false;  // SIGINT or SIGTERM, taken as a close
    void (*key_hook)(const platform_key_event *) = nullptr;
    void (*text_hook)(const char *) = nullptr;
    void (*drop_hook)(const char *) = nullptr;

    // Other services
    int idle_resets = 0;
    DWORD last_error = 0;
};

extern state g;

// core.cpp
uint64_t now_ms();
uint64_t host_us();  // the host's monotonic clock, whatever the backend
void service();      // the wave device's done flags, run inside the calls
std::string lower_ascii(const std::string &s);
std::u16string lower_ascii16(const std::u16string &s);
std::string to_utf8(const std::u16string &s);
std::u16string to_utf16(const std::string &s);
const std::string &program_folder();
ce_window *main_window();

// closing.cpp
void window_close_requested();
void check_forced_quit();

// files.cpp
std::string host_path(const std::string &path);
// Before SDL starts: SDL leaves SIGINT and SIGTERM to us.
void sdl_keep_signals();
// A SIGINT or SIGTERM received: taken once as a close of the window.
void check_quit_signal();
// The file a host path leads to through its symbolic links.
std::string resolve_links(std::string path);
// ce_replace_file for a host path; a new file gets mode less the umask.
int replace_host_file(const std::string &path, const void *data, size_t size, unsigned mode);

// display.cpp
const display_desc *find_display(const char *name);
const display_desc *current_display();
void display_reset();
void display_view_rgb(uint8_t *rgb);
// The display, scale and program folder chosen by the environment
// (SPINDLEWICK_DISPLAY, SPINDLEWICK_SCALE) and the command line (--display=,
// --scale=, --home=), alike on every host.
void apply_host_options(int argc, char **argv);
// Display coordinates of an upright picture point, false outside it.
bool display_point_from_view(int u, int v, int *x, int *y);

// screenshots.cpp
std::string pictures_folder();

// picture.cpp
bool picture_view();
// The size of what the window shows: the picture view's, or the display's
// upright picture.
void shown_size(int *width, int *height);
// The picture last presented as R, G, B triples (black before any).
void picture_rgb(uint8_t *rgb);
// The largest whole scale at which a picture fits a space, at least 1.
int whole_scale_within(int space_width, int space_height, int width, int height);

// messages.cpp
void messages_reset();
void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void deliver_due();

// wave.cpp
void wave_reset();
void wave_service();
// Headless virtual time: the first millisecond of the clock at which
// wave_service will find a header played (UINT64_MAX: none is queued).
uint64_t wave_next_done_ms();
void wave_shutdown();
int wave_start_sdl_sound();

// registry.cpp
void registry_reset();
void registry_use_file(const std::string &path);
void registry_flush();

// sdl.cpp
int sdl_init();
void sdl_shutdown();
void sdl_pump();        // events into the queue
void sdl_wait(int ms);  // up to ms for an event
void sdl_window_created(ce_window *window, bool visible);
void sdl_show(ce_window *window, int command);
void sdl_present();           // the display memory onto the window
void sdl_present_picture();   // the picture view's picture onto the window
void sdl_apply_scale();       // the window resized for g.scale
void sdl_apply_fullscreen();  // into or out of full screen as g.fullscreen says
void sdl_apply_title();       // g.title onto the window
// A later start's file for the copy already running, as platform_hand_to_running.
int sdl_hand_to_running(const char *host_path, long *pid);
// The desktop window's size and full-screen state, and a resize as the
// user's (for tests).
void sdl_window_size(int *width, int *height);
bool sdl_window_fullscreen();
void sdl_resize_window(int width, int height);
ce_window *sdl_find_running();  // the running program, or null
void sdl_raise_remote(ce_window *remote);

}  // namespace plat
