// The +3's drive light: bright while the motor turns or the controller was
// just used, dim while the drive is idle, and not there on the other models.
// The panel view has it on the icon bar, between the tape strip and the
// sound icon; the views that show the Spectrum's picture alone have it over
// the picture's top right corner, as the real drive's light sits at the
// machine's right.
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "shell/shell.h"

namespace {
constexpr int light_left = 216, light_top = 305, light_right = 221, light_bottom = 310;
constexpr uint16_t light_on = 0xF800;   // red
constexpr uint16_t light_off = 0x3800;  // dark red
constexpr uint16_t no_light = 0x0000;   // the icon bar's black
int light_shown = -1;
bool light_over_frame = false;  // spectrum_frame holds the light's square

// The square over an upright picture; true when a pixel changed.
bool draw_over(const upright_canvas &canvas, uint16_t colour) {
    const int right = canvas.width - picture_light_margin;
    bool changed = false;
    for (int v = picture_light_margin; v < picture_light_margin + picture_light_size; v++)
        for (int u = right - picture_light_size; u < right; u++)
            if (uint16_t *p = canvas.at(u, v); p != nullptr && *p != colour) {
                *p = colour;
                changed = true;
            }
    return changed;
}

// Over the handheld's picture every frame, since a paper byte redrawn under
// it paints over it.
void frame_light() {
    uint16_t colour = 0;
    if (!disk_light_colour(colour)) {
        if (light_over_frame) display_redraw();  // the paper it covered back
        light_over_frame = false;
        return;
    }
    light_over_frame = true;
    if (draw_over({frame_height, frame_width, spectrum_frame, true}, colour))
        spectrum_frame_changed();
}
}  // namespace

int disk_light_state() {
    if (machine_current == nullptr || machine_current->type != machine_type_plus3) return 0;
    return disk_light_on() ? 2 : 1;
}

bool disk_light_colour(uint16_t &colour) {
    const int state = disk_light_state();
    colour = state == 2 ? light_on : light_off;
    return state != 0;
}

void disk_light_overlay(uint16_t *pixels, int width, int height) {
    uint16_t colour = 0;
    if (disk_light_colour(colour)) draw_over({width, height, pixels, false}, colour);
}

void disk_light_frame() {
    frame_light();
    // Only the keyboard panel has the icon bar's gap for it.
    if (overlay_panel != overlay_keyboard || back_buffer == nullptr) {
        light_shown = -1;
        return;
    }
    const int state = disk_light_state();
    if (state == light_shown) return;
    light_shown = state;
    const uint16_t colour = state == 2 ? light_on : state == 1 ? light_off : no_light;
    fill_rect(light_left, light_top, light_right, light_bottom, colour);
}

void disk_light_forget() {
    light_shown = -1;
}
