// The +3's drive light, on the icon bar between the tape strip and the
// sound icon: bright while the motor turns or the controller was just
// used, dim while the drive is idle, and not there on the other models.
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "shell/shell.h"

namespace {
constexpr int light_left = 216, light_top = 305, light_right = 221, light_bottom = 310;
constexpr uint16_t light_on = 0xF800;   // red
constexpr uint16_t light_off = 0x3800;  // dark red
constexpr uint16_t no_light = 0x0000;   // the icon bar's black
int light_shown = -1;
}  // namespace

int disk_light_state() {
    if (machine_current == nullptr || machine_current->type != machine_type_plus3) return 0;
    return disk_light_on() ? 2 : 1;
}

void disk_light_frame() {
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
