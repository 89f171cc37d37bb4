// The virtual Spectrum keyboard of the lower panel: the pen held on a key
// cell presses that key in the key matrix; CAPS SHIFT and SYMBOL SHIFT tapped
// alone latch, so that shifted keys can be typed one tap at a time.
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/panel_layout.h"

namespace {
constexpr int k_enter = 256;
constexpr int k_caps = 257;
constexpr int k_symbol = 258;
constexpr int k_space = ' ';
}  // namespace

// The keyboard picture "keyboard.tga.gz" shows the keys at these cells: ten
// columns of 24 pixels from x 1, rows of 20 pixels from y 202. Row 4 holds
// only SPACE (two cells wide) and DELETE at its right end.
// clang-format off
const int virtual_key_layout[50] = {
    '1',    '2', '3', '4', '5', '6', '7', '8', '9',      '0',
    'q',    'w', 'e', 'r', 't', 'y', 'u', 'i', 'o',      'p',
    'a',    's', 'd', 'f', 'g', 'h', 'j', 'k', 'l',      k_enter,
    k_caps, 'z', 'x', 'c', 'v', 'b', 'n', 'm', k_symbol, extend_combo,
    0,      0,   0,   0,   0,   0,   0,   k_space, k_space, delete_combo,
};
// clang-format on

int last_virtual_key = 0;
int caps_latched = 0;
int symbol_latched = 0;

int virtual_key_code_at(int x, int y) {
    int column = (x - panel_key_left) / panel_key_width;
    int row = (y - panel_key_top) / panel_key_height;
    // The hot spots keep the pen inside the cells; a point outside them (an
    // x past column 9 from a caller of its own) is an empty cell.
    if (column < 0 || column > 9 || row < 0 || row > 4) return 0;
    return virtual_key_layout[column + 10 * row];
}

int virtual_key_press(int x, int y, int, int) {
    int code = virtual_key_code_at(x, y);
    switch (code) {
        case 0: break;
        case extend_combo:
            key_press(k_caps);
            key_press(k_symbol);
            last_virtual_key = extend_combo;
            break;
        case delete_combo:
            // DELETE is CAPS SHIFT with 0; a latched SYMBOL SHIFT would make it
            // "_", so it is let go in the matrix (the latch itself stays).
            key_press(k_caps);
            key_press('0');
            key_release(k_symbol);
            last_virtual_key = delete_combo;
            break;
        default:
            key_press(code);
            last_virtual_key = code;
            break;
    }
    return 0;
}

int virtual_key_release() {
    switch (last_virtual_key) {
        case 0: return 0;
        case extend_combo:
            key_release(k_symbol);
            key_release(k_caps);
            last_virtual_key = 0;
            return 0;
        case delete_combo:
            key_release(k_caps);
            key_release('0');
            last_virtual_key = 0;
            return 0;
        case k_caps:
            if (!caps_latched) {
                caps_latched = 1;  // CAPS SHIFT stays pressed
                last_virtual_key = 0;
                return 0;
            }
            break;
        case k_symbol:
            if (!symbol_latched) {
                symbol_latched = 1;  // SYMBOL SHIFT stays pressed
                last_virtual_key = 0;
                return 0;
            }
            break;
        default: break;
    }
    // General release: the latched shifts go up together with the key.
    if (caps_latched) {
        caps_latched = 0;
        key_release(k_caps);
    }
    if (symbol_latched) {
        symbol_latched = 0;
        key_release(k_symbol);
    }
    key_release(last_virtual_key);
    last_virtual_key = 0;
    return 0;
}

int draw_shift_indicators() {
    // Two small squares beside EXTEND: SYMBOL SHIFT on the right, CAPS SHIFT
    // on the left; white while latched.
    auto latch = [](panel_part part, int latched) {
        const panel_rect &r = panel_place(part);
        fill_rect(r.left, r.top, r.right, r.bottom, latched ? 0xFFFF : 0);
    };
    latch(panel_symbol_latch, symbol_latched);
    latch(panel_caps_latch, caps_latched);
    return 0;
}

int virtual_keyboard_reset() {
    last_virtual_key = 0;
    caps_latched = 0;
    symbol_latched = 0;
    return 0;
}
