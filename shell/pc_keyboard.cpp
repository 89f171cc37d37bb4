// Typing on the desktop's keyboard. The handheld has no keyboard of its own;
// on a PC the keys type into the Spectrum while the Spectrum picture fills
// the display (direct control). The key matrix is brought in line with the
// keys held on every input pass, so a PC key is down in the matrix exactly
// while it is held, whatever else (the joystick's user keys, the virtual
// keyboard) presses and releases meanwhile.
#include "framework/framework.h"
#include "machine/machine.h"
#include "platform/wince.h"
#include "shell/shell.h"

namespace {

// Spectrum key codes of the key matrix.
constexpr int caps = key_caps_shift;
constexpr int symbol = key_symbol_shift;

// A punctuation key of the PC (US layout) and the Spectrum key that, with
// SYMBOL SHIFT, gives the same character: plain and with the PC's Shift.
// 0: the Spectrum has no such key.
struct punctuation_key {
    int vk;
    int plain;
    int shifted;
};
constexpr punctuation_key punctuation[] = {
    {VK_OEM_1, 'o', 'z'},       // ;  :
    {VK_OEM_PLUS, 'l', 'k'},    // =  +
    {VK_OEM_COMMA, 'n', 'r'},   // ,  <
    {VK_OEM_MINUS, 'j', '0'},   // -  _
    {VK_OEM_PERIOD, 'm', 't'},  // .  >
    {VK_OEM_2, 'v', 'c'},       // /  ?
    {VK_OEM_7, '7', 'p'},       // '  "
};

constexpr int code_count = 259;  // key codes 0 to 258
bool pressed_by_pc[code_count];  // keys this keyboard holds in the matrix
int punctuation_choice[256];     // per held punctuation key: the Spectrum key picked

bool held(int vk) {
    return is_key_down(vk);
}

}  // namespace

// Exactly while the window procedure is in direct control, where the
// handheld's own keys are the game keys and nothing moves the pointer.
bool pc_keyboard_typing() {
    return in_direct_control();
}

int pc_keyboard_release_all() {
    for (int code = 0; code < code_count; code++) {
        if (!pressed_by_pc[code]) continue;
        key_release(code);
        pressed_by_pc[code] = false;
    }
    for (int &choice : punctuation_choice) choice = 0;
    return 0;
}

int pc_keyboard_dispatch() {
    if (!pc_keyboard_typing()) return pc_keyboard_release_all();

    bool wanted[code_count] = {};
    // Both Shift keys arrive as VK_SHIFT; the left Ctrl is VK_CONTROL (the
    // right one is the handheld's game key B).
    const bool shift = held(VK_SHIFT);
    const bool control = held(VK_CONTROL);

    for (int vk = 'A'; vk <= 'Z'; vk++)
        if (held(vk)) wanted[vk - 'A' + 'a'] = true;
    for (int vk = '0'; vk <= '9'; vk++)
        if (held(vk)) wanted[vk] = true;
    if (held(VK_SPACE)) wanted[' '] = true;
    if (held(VK_RETURN)) wanted[key_enter] = true;

    // Punctuation is SYMBOL SHIFT with a key; the PC's Shift only picks the
    // character here, so it does not also press CAPS SHIFT. The character is
    // picked when the key goes down, as a PC does: letting go of Shift first
    // must not turn "+" into "=" while the key is still held.
    bool punctuation_held = false;
    for (const punctuation_key &p : punctuation) {
        int &choice = punctuation_choice[p.vk];
        if (!held(p.vk)) {
            choice = 0;
            continue;
        }
        if (choice == 0) choice = shift ? p.shifted : p.plain;
        punctuation_held = true;
        wanted[symbol] = true;
        wanted[choice] = true;
    }
    if (shift && !punctuation_held) wanted[caps] = true;
    if (control) wanted[symbol] = true;
    // Backspace and Delete are DELETE (CAPS SHIFT with 0), Escape is BREAK
    // (CAPS SHIFT with SPACE).
    if (held(VK_BACK) || held(VK_DELETE)) {
        wanted[caps] = true;
        wanted['0'] = true;
    }
    if (held(VK_ESCAPE)) {
        wanted[caps] = true;
        wanted[' '] = true;
    }

    for (int code = 0; code < code_count; code++) {
        if (wanted[code]) {
            // Pressed again on every pass: the joystick's user keys may have
            // let go of the same key earlier in the pass.
            key_press(code);
            pressed_by_pc[code] = true;
        } else if (pressed_by_pc[code]) {
            key_release(code);
            pressed_by_pc[code] = false;
        }
    }
    return 0;
}
