// The Spectrum keys that the PC's keys and characters make, for every host
// keyboard the program has: the desktop's (shell/pc_keyboard.cpp, which
// types characters) and a libretro frontend's (tools/libretro, which holds
// keys). Data and constexpr only: the libretro core is linked from the
// core's libraries alone.
#pragma once

#include "machine/machine.h"

constexpr int key_none = -1;

// The keys of one press, at most three, key_none for the unused places.
struct key_combination {
    int keys[3];
};

// A character and what types it on a 48K in L (or C) mode. Characters that
// need the extended mode first take two presses (extended is CAPS SHIFT with
// SYMBOL SHIFT). The keywords' characters (<=, >=, <>) are their own keys.
struct typed_character {
    char32_t character;
    key_combination press;
    bool extended;  // the extended mode first
};

// clang-format off
inline constexpr typed_character symbol_characters[] = {
    // The digit row with SYMBOL SHIFT.
    {U'!', {{key_symbol_shift, '1', key_none}}, false},
    {U'@', {{key_symbol_shift, '2', key_none}}, false},
    {U'#', {{key_symbol_shift, '3', key_none}}, false},
    {U'$', {{key_symbol_shift, '4', key_none}}, false},
    {U'%', {{key_symbol_shift, '5', key_none}}, false},
    {U'&', {{key_symbol_shift, '6', key_none}}, false},
    {U'\'', {{key_symbol_shift, '7', key_none}}, false},
    {U'(', {{key_symbol_shift, '8', key_none}}, false},
    {U')', {{key_symbol_shift, '9', key_none}}, false},
    {U'_', {{key_symbol_shift, '0', key_none}}, false},
    // Q to P.
    {U'\u2264', {{key_symbol_shift, 'q', key_none}}, false},  // <=
    {U'\u2260', {{key_symbol_shift, 'w', key_none}}, false},  // <>
    {U'\u2265', {{key_symbol_shift, 'e', key_none}}, false},  // >=
    {U'<', {{key_symbol_shift, 'r', key_none}}, false},
    {U'>', {{key_symbol_shift, 't', key_none}}, false},
    {U';', {{key_symbol_shift, 'o', key_none}}, false},
    {U'"', {{key_symbol_shift, 'p', key_none}}, false},
    // A to L.
    {U'^', {{key_symbol_shift, 'h', key_none}}, false},  // the up arrow
    {U'-', {{key_symbol_shift, 'j', key_none}}, false},
    {U'+', {{key_symbol_shift, 'k', key_none}}, false},
    {U'=', {{key_symbol_shift, 'l', key_none}}, false},
    // Z to M.
    {U':', {{key_symbol_shift, 'z', key_none}}, false},
    {U'\u00A3', {{key_symbol_shift, 'x', key_none}}, false},  // pound
    {U'?', {{key_symbol_shift, 'c', key_none}}, false},
    {U'/', {{key_symbol_shift, 'v', key_none}}, false},
    {U'*', {{key_symbol_shift, 'b', key_none}}, false},
    {U',', {{key_symbol_shift, 'n', key_none}}, false},
    {U'.', {{key_symbol_shift, 'm', key_none}}, false},
    // The extended mode's symbols.
    {U'[', {{key_symbol_shift, 'y', key_none}}, true},
    {U']', {{key_symbol_shift, 'u', key_none}}, true},
    {U'~', {{key_symbol_shift, 'a', key_none}}, true},
    {U'|', {{key_symbol_shift, 's', key_none}}, true},
    {U'\\', {{key_symbol_shift, 'd', key_none}}, true},
    {U'{', {{key_symbol_shift, 'f', key_none}}, true},
    {U'}', {{key_symbol_shift, 'g', key_none}}, true},
    {U'\u00A9', {{key_symbol_shift, 'p', key_none}}, true},  // copyright
};
// clang-format on

// The extended mode: CAPS SHIFT with SYMBOL SHIFT.
constexpr key_combination extended_mode_press = {{key_caps_shift, key_symbol_shift, key_none}};

// The PC keys that make no character, and the Spectrum keys each holds.
enum pc_named_key : int {
    named_enter,
    named_backspace,
    named_delete,
    named_escape,
    named_left,
    named_down,
    named_up,
    named_right,
    named_shift,
    named_control,
    named_key_count,
};
inline constexpr key_combination named_key_presses[named_key_count] = {
    {{key_enter, key_none, key_none}},  // ENTER
    {{key_caps_shift, '0', key_none}},  // DELETE
    {{key_caps_shift, '0', key_none}},  // DELETE
    {{key_caps_shift, ' ', key_none}},  // BREAK
    {{key_caps_shift, '5', key_none}},  // the cursor keys, CAPS SHIFT with 5 to 8
    {{key_caps_shift, '6', key_none}},
    {{key_caps_shift, '7', key_none}},
    {{key_caps_shift, '8', key_none}},
    {{key_caps_shift, key_none, key_none}},    // Shift is CAPS SHIFT
    {{key_symbol_shift, key_none, key_none}},  // Ctrl is SYMBOL SHIFT
};

// The combination that types a character (after the extended mode where
// extended is set), false for one the Spectrum's keyboard has not.
constexpr bool character_combination(char32_t c, key_combination &press, bool &extended) {
    extended = false;
    if (c >= U'a' && c <= U'z') {
        press = {{static_cast<int>(c), key_none, key_none}};
        return true;
    }
    if (c >= U'A' && c <= U'Z') {
        press = {{key_caps_shift, static_cast<int>(c - U'A' + U'a'), key_none}};
        return true;
    }
    if ((c >= U'0' && c <= U'9') || c == U' ') {
        press = {{static_cast<int>(c), key_none, key_none}};
        return true;
    }
    for (const typed_character &t : symbol_characters) {
        if (t.character != c) continue;
        press = t.press;
        extended = t.extended;
        return true;
    }
    return false;
}
