// The byte form of the user joystick keys: one byte per key in the settings,
// with ENTER and DELETE, whose key codes do not fit a byte, stored as the
// ASCII control characters that stand for them.
#include "frontend/frontend.h"
#include "machine/machine.h"

uint8_t user_key_from_code(int code) {
    switch (code) {
        case 256: return user_key_enter;
        case delete_combo: return user_key_delete;
        case 257:  // the shift keys and EXTEND are never user keys
        case 258:
        case extend_combo: return 0;
        default: return code >= 0 && code < 256 ? static_cast<uint8_t>(code) : 0;
    }
}

void user_key_press(uint8_t key) {
    switch (key) {
        case user_key_enter: key_press(256); break;
        case user_key_delete:
            key_press(257);
            key_press('0');
            break;
        default: key_press(key); break;
    }
}

void user_key_release(uint8_t key) {
    switch (key) {
        case user_key_enter: key_release(256); break;
        case user_key_delete:
            key_release(257);
            key_release('0');
            break;
        default: key_release(key); break;
    }
}

const char *user_key_label(uint8_t key) {
    static char single[2];
    switch (key) {
        case ' ': return "SPACE";
        case user_key_enter: return "ENTER";
        case user_key_delete: return "DELETE";
        default:
            single[0] = static_cast<char>(key);
            single[1] = 0;
            return single;
    }
}
