// The joystick: the zones of the joystick panel, the zones over the Spectrum
// picture and the handheld's buttons all push bits into one Kempston byte,
// rebuilt on every pass of the input dispatch. With the user-keys setting the
// same directions press five chosen Spectrum keys instead.
#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/shell.h"
#include "shell/sound_output.h"

namespace {

// Kempston interface bits (port 0x1F): a set bit is an active contact.
constexpr uint8_t kempston_right = 0x01;
constexpr uint8_t kempston_left = 0x02;
constexpr uint8_t kempston_down = 0x04;
constexpr uint8_t kempston_up = 0x08;
constexpr uint8_t kempston_fire = 0x10;
constexpr uint8_t kempston_directions = 0x0F;

// The user keys in their settings order.
enum { user_up, user_down, user_left, user_right, user_fire };

bool user_keys_selected() {
    return emulator_settings.joystick == 1;
}

void user_key(int slot, bool press) {
    uint8_t key = emulator_settings.joystick_keys[slot];
    if (press)
        user_key_press(key);
    else
        user_key_release(key);
}

}  // namespace

int joystick_push(int bits) {
    int combined = (bits | kempston_lines) & kempston_directions;
    // A direction joins the held ones only when the two make a diagonal;
    // otherwise it replaces them (left after right, or a third direction).
    // Fire is always kept.
    bool diagonal = combined == 0x05 || combined == 0x06 || combined == 0x09 || combined == 0x0A;
    if (diagonal || bits == kempston_fire)
        kempston_lines = static_cast<uint8_t>(bits | kempston_lines);
    else
        kempston_lines = static_cast<uint8_t>(bits | (kempston_lines & kempston_fire));

    if (user_keys_selected()) {
        if (kempston_lines & kempston_right) user_key(user_right, true);
        if (kempston_lines & kempston_left) user_key(user_left, true);
        if (kempston_lines & kempston_down) user_key(user_down, true);
        if (kempston_lines & kempston_up) user_key(user_up, true);
        if (kempston_lines & kempston_fire) user_key(user_fire, true);
    }
    return 0;
}

int joystick_clear_directions() {
    if (!user_keys_selected()) {
        kempston_lines &= 0xF0;
        return 0;
    }
    user_key(user_up, false);
    user_key(user_down, false);
    user_key(user_left, false);
    user_key(user_right, false);
    return 0;
}

int joystick_clear_fire() {
    if (!user_keys_selected()) {
        kempston_lines &= static_cast<uint8_t>(~kempston_fire);
        return 0;
    }
    user_key(user_fire, false);
    return 0;
}

int joystick_up(int, int, int, int) {
    return joystick_push(kempston_up);
}
int joystick_up_right(int, int, int, int) {
    return joystick_push(kempston_up | kempston_right);
}
int joystick_right(int, int, int, int) {
    return joystick_push(kempston_right);
}
int joystick_down_right(int, int, int, int) {
    return joystick_push(kempston_down | kempston_right);
}
int joystick_down(int, int, int, int) {
    return joystick_push(kempston_down);
}
int joystick_down_left(int, int, int, int) {
    return joystick_push(kempston_down | kempston_left);
}
int joystick_left(int, int, int, int) {
    return joystick_push(kempston_left);
}
int joystick_up_left(int, int, int, int) {
    return joystick_push(kempston_up | kempston_left);
}
int joystick_fire(int, int, int, int) {
    return joystick_push(kempston_fire);
}

int toggle_overlay(int, int, int, int) {
    uint16_t *lower_panel = back_buffer + 192 * 256;
    if (overlay_panel == overlay_joystick) {
        load_tga_gz("keyboard.tga.gz", 240, 128, lower_panel);
        redraw_status_icons();
        hot_spots_install(keep_current, overlay_keyboard);
    } else {
        load_tga_gz("virt_joy.tga.gz", 240, 128, lower_panel);
        draw_sound_icon(sound_output_state ==
                        sound_output_on);  // the joystick panel has no tape strip
        hot_spots_install(keep_current, overlay_joystick);
    }
    present_and_pump(1, 320);
    return 0;
}
