// The Spectrum's keys from the frontend's keyboard and RetroPad. Each source
// keeps the keys it holds, so that a key held on the PC keyboard and by the
// joystick at once is let go only when both have let it go.
#include "tools/libretro/libretro_keys.h"

#include <cstdint>

#include "machine/machine.h"
#include "shell/spectrum_keys.h"

namespace {

// How many sources hold each key code (the 40 keys by their codes: letters
// and digits as themselves, key_enter, key_caps_shift, key_symbol_shift).
constexpr int code_count = 260;
uint8_t holders[code_count];

void hold(int code) {
    if (code < 0 || code >= code_count) return;
    if (holders[code]++ == 0) key_press(code);
}
void let_go(int code) {
    if (code < 0 || code >= code_count || holders[code] == 0) return;
    if (--holders[code] == 0) key_release(code);
}

// The PC keys that are Spectrum keys of their own: letters, digits, space.
int spectrum_code(unsigned keycode) {
    if (keycode >= RETROK_a && keycode <= RETROK_z) return static_cast<int>(keycode);
    if (keycode >= RETROK_0 && keycode <= RETROK_9) return static_cast<int>(keycode);
    if (keycode == RETROK_SPACE) return ' ';
    return -1;
}

// The frontend's keys that make no character, as on the desktop: both Enter
// keys are ENTER, Backspace DELETE and the arrows the cursor keys, both
// Shift keys CAPS SHIFT and both Ctrl keys SYMBOL SHIFT. Escape is left to
// the frontend, which quits with it.
struct frontend_key {
    unsigned keycode;
    pc_named_key key;
};
constexpr frontend_key frontend_keys[] = {
    {RETROK_RETURN, named_enter},        {RETROK_KP_ENTER, named_enter},
    {RETROK_BACKSPACE, named_backspace}, {RETROK_LEFT, named_left},
    {RETROK_DOWN, named_down},           {RETROK_UP, named_up},
    {RETROK_RIGHT, named_right},         {RETROK_LSHIFT, named_shift},
    {RETROK_RSHIFT, named_shift},        {RETROK_LCTRL, named_control},
    {RETROK_RCTRL, named_control},
};

bool keyboard_down[RETROK_LAST];

// The RetroPad's directions and fire, and what each joystick type makes of
// them: Kempston lines (bit 0 right, 1 left, 2 down, 3 up, 4 fire), or keys.
constexpr unsigned pad_buttons[5] = {RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_LEFT,
                                     RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_UP,
                                     RETRO_DEVICE_ID_JOYPAD_B};
// Keys for right, left, down, up, fire.
constexpr int joystick_keys[4][5] = {
    {-1, -1, -1, -1, -1},       // Kempston: lines, not keys
    {'7', '6', '8', '9', '0'},  // Sinclair 1
    {'2', '1', '3', '4', '5'},  // Sinclair 2
    {'8', '5', '6', '7', '0'},  // Cursor
};
int joystick = joystick_kempston;
bool pad_down[5];

}  // namespace

void libretro_joystick_type(int type) {
    if (type == joystick) return;
    for (int i = 0; i < 5; ++i) {
        if (pad_down[i]) let_go(joystick_keys[joystick][i]);
        pad_down[i] = false;
    }
    kempston_lines = 0;
    joystick = type >= 0 && type <= 3 ? type : joystick_kempston;
}

void libretro_joypad(retro_input_state_t input_state) {
    uint8_t lines = 0;
    for (int i = 0; i < 5; ++i) {
        const bool down = input_state(0, RETRO_DEVICE_JOYPAD, 0, pad_buttons[i]) != 0;
        if (down) lines |= static_cast<uint8_t>(1 << i);
        if (joystick == joystick_kempston || down == pad_down[i]) continue;
        pad_down[i] = down;
        if (down)
            hold(joystick_keys[joystick][i]);
        else
            let_go(joystick_keys[joystick][i]);
    }
    if (joystick == joystick_kempston) kempston_lines = lines;
}

void RETRO_CALLCONV libretro_keyboard_event(bool down, unsigned keycode, uint32_t, uint16_t) {
    if (keycode >= RETROK_LAST || keyboard_down[keycode] == down) return;
    keyboard_down[keycode] = down;
    for (const frontend_key &k : frontend_keys) {
        if (k.keycode != keycode) continue;
        const int *keys = named_key_presses[k.key].keys;
        if (down) {
            for (int i = 0; i < 3; ++i) hold(keys[i]);
        } else {
            for (int i = 2; i >= 0; --i) let_go(keys[i]);
        }
        return;
    }
    const int code = spectrum_code(keycode);
    if (down)
        hold(code);
    else
        let_go(code);
}
