// The application's answers to what the floors below ask of it: the hooks
// it installs into the core (z80/core_hooks.h) and into the framework
// (framework/framework.h) at start-up.
#include <string_view>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "shell/file_slots.h"
#include "shell/monitor_panel.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/program_name.h"

// The host's messages and the core's begin with the same name.
static_assert(std::string_view(host_program_name) == std::string_view(program_name));

namespace {

void show_sound_icon(int on) {
    draw_sound_icon(on);
    present_and_pump(true, 320);
}

// The Spectrum's picture at one pixel per pixel, with the tape's progress
// over its bottom edge and the drive light as spectrum_frame has them.
bool whole_picture(uint16_t *pixels, int width, int height) {
    if (!handheld_whole_picture(pixels, width, height)) return false;
    tape_progress_overlay(pixels, width, height);
    disk_light_overlay(pixels, width, height);
    status_line_overlay(pixels, width, height);
    return true;
}

}  // namespace

void shell_hooks_install(int (*main_routine)()) {
    core_files_install();
    sound_icon_changed = show_sound_icon;

    if (main_routine != nullptr) framework_hooks.program_main = main_routine;
    framework_hooks.pointer_navigate = pointer_navigate;
    framework_hooks.activate = app_activate;
    framework_hooks.deactivate = app_deactivate;
    framework_hooks.emulation_shown = ui_emulation_shown;
    framework_hooks.whole_picture = whole_picture;
    framework_hooks.whole_point_in_frame = handheld_frame_pixel;
    framework_hooks.present_picture = tv_view_present;
    framework_hooks.picture_point = tv_view_pointer;
    framework_hooks.keys_taken = monitor_panel_shown;
}
