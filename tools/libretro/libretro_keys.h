// The libretro core's input: the frontend's keyboard as the Spectrum's
// keys, and its RetroPad as the joystick of the chosen type.
#pragma once

#include <libretro.h>

constexpr int joystick_kempston = 0;
constexpr int joystick_sinclair_1 = 1;  // keys 6-0: left, right, down, up, fire
constexpr int joystick_sinclair_2 = 2;  // keys 1-5: left, right, down, up, fire
constexpr int joystick_cursor = 3;      // keys 5, 8, 6, 7 and 0

// The joystick the RetroPad drives from now on (its keys are let go first).
void libretro_joystick_type(int type);
// Reads the first RetroPad and sets the joystick's lines or keys.
void libretro_joypad(retro_input_state_t input_state);
// The frontend's keyboard callback: a PC key pressed or released.
void RETRO_CALLCONV libretro_keyboard_event(bool down, unsigned keycode, uint32_t character,
                                            uint16_t modifiers);
