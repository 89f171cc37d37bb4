// spindlewick-demo: tries the framework in a real window without the
// emulator. It shows the panels and pictures, moves the pointer with the
// keys and the mouse, and reacts to taps:
//
//   icon bar     SNAP / MENU / TAPE open the three upper panels, JOY / KEYS
//                switch the lower panel
//   tape strip   PLAY shows a test picture in spectrum_frame (emulation
//                mode; F10 shifts the view to the keyboard and its small
//                copy of the picture), STOP returns to the panels, REWIND
//                swaps the strip's two forms
//   sound icon   swaps its two forms
//   elsewhere    marks the tap and writes where it was
//   Escape, closing the window: ends the demo
//
//   spindlewick-demo [--display=NAME] [--scale=N] [--shifted] [--frames=N --screenshot=FILE]
//
// With --frames the demo ends by itself after that many presents, writing
// the display's picture to FILE first (if given); --shifted starts with the
// view on the lower panel.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/framework.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

int frames_left = -1;
const char *screenshot_path = nullptr;
bool demo_quit = false;
bool start_shifted = false;

uint16_t icons[128 * 128];
bool sound_on = true;
bool traps_on = true;
int upper_panel = 0;  // 0 menu, 1 snapshots, 2 tapes
int taps = 0;

void on_close() {
    demo_quit = true;
}

// Copies a w x h piece of the icon sheet at (sx, sy) to back_buffer (x, y).
void blit_icon(int sx, int sy, int w, int h, int x, int y) {
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            back_buffer[(y + r) * back_buffer_width + x + c] = icons[(sy + r) * 128 + sx + c];
        }
    }
}

void draw_status_icons() {
    blit_icon(sound_on ? 14 : 0, 0, 14, 12, 225, 302);
    if (overlay_panel == overlay_keyboard) blit_icon(0, traps_on ? 28 : 12, 48, 15, 166, 301);
}

void draw_lower_panel() {
    load_tga_gz(overlay_panel == overlay_keyboard ? "keyboard.tga.gz" : "virt_joy.tga.gz", 240, 128,
                back_buffer + lower_panel_top * back_buffer_width);
    draw_status_icons();
}

void draw_upper_panel() {
    static const char *const names[3] = {"configure.tga.gz", "load.tga.gz", "tape.tga.gz"};
    load_tga_gz(names[upper_panel], 240, 192, back_buffer);
    const char *lines[] = {"framework demo",
                           "",
                           "arrows or 2 4 6 8 move",
                           "the pointer, enter or",
                           "a click taps.",
                           "f10 shifts the view.",
                           "",
                           "tap the icon bar and",
                           "the tape strip below.",
                           "escape ends the demo."};
    int y = upper_panel == 0 ? 24 : 26;
    for (const char *line : lines) {
        draw_text(line, 20, y, 0);
        y += upper_panel == 0 ? 12 : 10;
    }
    char line[64];
    std::snprintf(line, sizeof line, "display %s", platform_display_name());
    draw_text(line, 20, y + 4, 0x001F);
}

void show_panels() {
    ui_mode = ui_mode_menu;
    draw_upper_panel();
    draw_lower_panel();
}

// A test picture for the emulation view: the Spectrum's eight colours as
// bars across the turned frame, with a white frame round it.
void draw_test_frame() {
    const uint16_t bars[8] = {0x0000, 0x001A, 0xD000, 0xD01A, 0x06A0, 0x06BA, 0xD6A0, 0xD6BA};
    for (int r = 0; r < frame_height; r++) {
        for (int c = 0; c < frame_width; c++) {
            uint16_t colour = bars[r * 8 / frame_height];
            if (r < 3 || r >= frame_height - 3 || c < 3 || c >= frame_width - 3) colour = 0xFFFF;
            spectrum_frame[r * frame_width + c] = colour;
        }
    }
    spectrum_frame_changed();
}

void write_status() {
    char text[64];
    fill_rect(10, 164, 217, 176, 0xFFFF);
    std::snprintf(text, sizeof text, "pointer %d,%d taps %d", pointer_x(), pointer_y(), taps);
    draw_text(text, 20, 166, 0);
}

// The demo has no panel that takes the keyboard.
bool keys_not_taken() {
    return false;
}

bool inside(int x, int y, int left, int top, int right, int bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

void tap(int x, int y) {
    taps++;
    if (inside(x, y, 1, 286, 32, 319)) {
        upper_panel = 1;
        show_panels();
    } else if (inside(x, y, 33, 286, 64, 319)) {
        overlay_panel = overlay_panel == overlay_keyboard ? overlay_joystick : overlay_keyboard;
        draw_lower_panel();
    } else if (inside(x, y, 65, 286, 96, 319)) {
        upper_panel = 0;
        show_panels();
    } else if (inside(x, y, 97, 286, 128, 319) && overlay_panel == overlay_keyboard) {
        upper_panel = 2;
        show_panels();
    } else if (inside(x, y, 166, 302, 182, 316) && overlay_panel == overlay_keyboard) {
        draw_test_frame();
        ui_mode = ui_mode_emulation;
    } else if (inside(x, y, 183, 302, 196, 316) && overlay_panel == overlay_keyboard) {
        view_shifted = false;
        show_panels();
    } else if (inside(x, y, 198, 302, 213, 316) && overlay_panel == overlay_keyboard) {
        traps_on = !traps_on;
        draw_status_icons();
    } else if (inside(x, y, 225, 302, 239, 314)) {
        sound_on = !sound_on;
        draw_status_icons();
    } else if (x >= 2 && x <= 237 && y >= 2 && y <= 317) {
        // A small mark where the tap landed.
        draw_line(x - 2, y - 2, x + 2, y + 2, 0xF800);
        draw_line(x - 2, y + 2, x + 2, y - 2, 0xF800);
    }
}

}  // namespace

// The shell's operations the framework calls, for the demo.
int program_main() {
    load_tga_gz("Images.tga.gz", 128, 128, icons);
    clear_back_buffer(0);
    load_tga_gz("SpindlewickLogo.tga.gz", 240, 85, back_buffer + 40 * back_buffer_width);
    draw_text("framework demo", 60, 140, -1);
    draw_text("press a key", 76, 160, -1);
    overlay_panel = overlay_keyboard;
    ui_mode = ui_mode_none;
    timer_start();
    // The splash waits for a key (or a second and a half in a timed run).
    while (!any_key_down() && !demo_quit) {
        present_and_pump(true, 320);
        if (frames_left >= 0 && timer_elapsed() > 1500) break;
    }
    show_panels();
    view_shifted = start_shifted;

    uint32_t last = tick_count();
    while (!demo_quit) {
        if (take_tap()) tap(pointer_x(), pointer_y());
        if (is_key_down(0x1B)) break;
        if (tick_count() - last < 20) {
            present_and_pump(false, 0);
            continue;
        }
        last = tick_count();
        if (ui_mode != ui_mode_emulation || view_shifted) write_status();
        present_and_pump(true, 320);
        if (frames_left > 0 && --frames_left == 0) {
            if (screenshot_path != nullptr && platform_screenshot(screenshot_path) != 0) {
                std::fprintf(stderr, "spindlewick-demo: cannot write %s\n", screenshot_path);
            }
            break;
        }
    }
    return 0;
}

int app_activate() {
    app_paused = 0;
    present_and_pump(true, 320);
    return 0;
}

int app_deactivate() {
    app_paused = 1;
    return 0;
}

// The panels are shown a quarter turn round: the up and down keys move
// along x, right and left along y, a key cell at a time.
int pointer_navigate(int direction, int &x, int &y) {
    switch (direction) {
        case 4: x -= 24; break;
        case 2: x += 24; break;
        case 1: y -= 20; break;
        case 3: y += 20; break;
        default: break;
    }
    if (x < 1) x = 1;
    if (x > 239) x = 239;
    if (y < 1) y = 1;
    if (y > 203) y = 203;
    return 0;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) frames_left = std::atoi(argv[i] + 9);
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0) screenshot_path = argv[i] + 13;
        if (std::strcmp(argv[i], "--shifted") == 0) start_shifted = true;
    }
    platform_set_close_hook(on_close);
    framework_hooks = {
        program_main, pointer_navigate, app_activate, app_deactivate, ui_emulation_shown,
        nullptr,      nullptr,          nullptr,      nullptr,        keys_not_taken};
    return platform_run(argc, argv, framework_main);
}
