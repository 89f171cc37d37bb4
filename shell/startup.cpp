// Start-up, the main loop and shutdown of the program, the splash panel, the
// activation hooks and the status icons. program_main itself (program_main.cpp)
// only strings these together, so that tests can run the same steps one at a
// time.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/monitor_panel.h"
#include "shell/panel_layout.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/z80.h"

// Line 3 carries the release with 9 spaces before and 8 after it; every line
// is 31 characters wide so that the panel is the same width throughout.
// clang-format off
const char splash_lines[splash_line_count][32] = {
    "                               ",
    "                               ",
    "  Snapshots, tapes and sound   ",
    "         Release 2B-0.1        ",
    "     Press a key to start      ",
    "                               ",
    "                               ",
};
// clang-format on

int program_exit_status = 0;

int app_deactivate() {
    app_paused = 1;
    return 0;
}

int app_activate() {
    app_paused = 0;
    present_and_pump(true, 320);
    return 0;
}

namespace {
// The sound icon in icon_image (off form at column 0, on at column 14) and its
// place on the keyboard panel.
constexpr int sound_icon_width = 14;
constexpr int sound_icon_height = 12;
constexpr int sound_icon_left = panel_place(panel_sound_icon).left;
constexpr int sound_icon_top = panel_place(panel_sound_icon).top;
}  // namespace

int draw_sound_icon(int on) {
    int source_column = on ? sound_icon_width : 0;
    for (int y = 0; y < sound_icon_height; ++y) {
        std::memcpy(&back_buffer[(sound_icon_top + y) * back_buffer_width + sound_icon_left],
                    &icon_image[y * icon_image_size + source_column],
                    sound_icon_width * sizeof(uint16_t));
    }
    return 0;
}

int redraw_status_icons() {
    draw_sound_icon(sound_output_state == sound_output_on);
    draw_tape_strip(machine_options.tape_traps != 0);
    disk_light_forget();
    disk_light_frame();
    present_and_pump(true, 320);
    return 0;
}

int show_splash() {
    ui_mode = ui_mode_none;
    clear_back_buffer(0);
    load_tga_gz("SpindlewickLogo.tga.gz", 240, 85, back_buffer + 40 * back_buffer_width);
    const int line_y[splash_line_count] = {90, 115, 140, 165, 190, 195, 205};
    for (int i = 0; i < splash_line_count; i++) draw_text(splash_lines[i], 0, line_y[i], 0xFFFF);

    // A key already held when the splash appears does not end it: first every
    // key must be up, then one pressed. The view key and the stylus do not
    // count (any_key_down leaves out 0x79; the pen is not a key).
    while (any_key_down() && !window_closed()) present_and_pump(true, 320);
    while (!any_key_down() && !window_closed()) present_and_pump(true, 320);

    ui_mode = ui_mode_emulation;
    clear_back_buffer(0);
    load_tga_gz("keyboard.tga.gz", 240, 128, back_buffer + lower_panel_top * back_buffer_width);
    redraw_status_icons();
    return 0;
}

namespace {

// "Stop": the step's own message is on stderr already; say that the program
// gives up, so that a user sees why nothing appears.
int stop(const char *step) {
    std::fprintf(stderr, "%s: start-up failed (%s), stopping\n", program_name, step);
    program_exit_status = 1;
    return 1;
}

// The folder strings from the module path, cut at its last backslash:
// narrow without the backslash, wide with it.
int derive_program_folders() {
    WCHAR path[program_folder_wide_size + 1] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, program_folder_wide_size);
    if (length >= program_folder_wide_size) length = program_folder_wide_size - 1;
    path[length] = 0;

    int cut = -1;
    for (int i = 0; path[i] != 0; i++)
        if (path[i] == u'\\') cut = i;

    // Wide: everything up to and including the backslash.
    std::memset(program_folder_wide, 0, sizeof(program_folder_wide));
    for (int i = 0; i <= cut; i++) program_folder_wide[i] = path[i];

    // Narrow: the part before it, terminator converted with it.
    WCHAR folder[program_folder_wide_size + 1] = {};
    for (int i = 0; i < cut; i++) folder[i] = path[i];
    std::memset(program_folder, 0, sizeof(program_folder));
    int converted = WideCharToMultiByte(CP_ACP, 0, folder, -1, program_folder, program_folder_size,
                                        nullptr, nullptr);
    if (converted == 0) {
        // Cut short, the folder would name some other place: ROMs and
        // snapshots would be looked for (and written) there.
        std::fprintf(stderr, "%s: the program folder's name is longer than %d bytes\n",
                     program_name, program_folder_size - 1);
        program_folder[0] = 0;
        return 1;
    }
    return 0;
}

}  // namespace

// The desktop's close button: the platform reports it through the hook and
// platform_quit_requested; the main loop and the splash stop on it, and the
// program shuts down in order.
bool window_closed() {
    return platform_quit_requested() != 0;
}

namespace {
void window_close_hook() {}
}  // namespace

int program_start() {
    program_exit_status = 0;
    platform_set_close_hook(window_close_hook);
    if (derive_program_folders() != 0) return stop("program folder");
    load_tga_gz("Images.tga.gz", icon_image_size, icon_image_size, icon_image);

    const char *failed_step = nullptr;
    if (core_start(true, &failed_step) != 0) return stop(failed_step);
    audio_start();  // the core makes the samples; the device is the program's
    settings_load();
    if (tv_view_used()) window_settings_load();
    window_title_update();

    show_splash();
    display_redraw();
    hot_spots_install(ui_mode_emulation, overlay_keyboard);
    redraw_status_icons();
    draw_tape_strip(1);
    present_and_pump(true, 320);
    desktop_files_start();
    timer_start();
    return 0;
}

void pause_set(bool paused) {
    emulation_paused = paused;
    status_line_pass();  // "PAUSED" over the picture, or the picture back
    present_and_pump(true, 320);
}

int main_loop_pass() {
    if (app_paused) {
        // Inactive: only window messages; no emulated time passes.
        present_and_pump(false, 0);
        return 0;
    }
    if (monitor_panel_shown()) monitor_panel_pass();  // the command typed, run here
    if (ui_mode == ui_mode_emulation && !emulation_paused && !monitor_panel_shown()) {
        monitor_panel_frame();  // frame_run, or through the monitor while it has breakpoints
        machine_fresh_from_reset = false;
        load_watch_frame();
    } else if (timer_elapsed() >= 20) {
        // A panel is shown: keep the wave device playing and the picture fresh.
        audio_feed_silence();
        timer_start();
        present_and_pump(true, 320);
    } else {
        // Between two presentations only the messages. The handheld spun here;
        // on a desktop that holds a processor at full load, and the headless
        // clock moves only while messages are pumped. The platform's message
        // poll waits about a millisecond when there is none.
        present_and_pump(false, 0);
    }
    input_dispatch();
    window_title_update();
    status_line_pass();
    return 0;
}

int main_loop() {
    while (!quit_requested) {
        if (window_closed()) {
            // Closed by the desktop: what SAVE put on the tape and a
            // recording under way are saved under free names rather than
            // lost (EXIT in the menu asks, and the user chose). A disk the
            // machine wrote to is asked about as EXIT asks, the window kept
            // open meanwhile; a close while it is asked, or a signal, ends
            // the program, and the shutdown saves the disk.
            save_unsaved_work();
            if (platform_quit_signal() != 0 || menu_state == menu_state_disk_question ||
                !disk_file_unsaved())
                break;
            platform_keep_running();
            disk_exit_asking();
            continue;
        }
        main_loop_pass();
    }
    return 0;
}

int program_shutdown() {
    if (tv_view_used()) window_settings_save();
    // What the machine wrote to its disks goes back to their files; a disk
    // that cannot be saved says so, and its file stays as it was.
    disk_file_save_all();
    audio_stop();
    core_end();
    return 0;
}

void ui_reset() {
    ui_mode = ui_mode_emulation;
    overlay_panel = overlay_keyboard;
    quit_requested = 0;
    app_paused = 0;
    view_shifted = false;
    pointer = {100, 100};
    for (bool &k : key_down_table) k = false;
    for (bool &b : button_held) b = false;
    virtual_keyboard_reset();
    kempston_lines = 0;
    pc_keyboard_release_all();
    list_top = snapshot_list_top = tape_list_top = 0;
    browser_folders_reset();
    emulator_settings = {0, 1, 0, 0, 0, {0, 0, 0, 0, 0}, 1, 0, 0, 1, 1};
    frames_since_present = 0;
    emulation_paused = false;
    program_at_stake = false;
    typing_cancel();
    monitor_panel_reset();
}
