// The number entry over the menu: a byte's value, 0 to 255, typed in digits
// on the PC keyboard or the virtual keyboard below it (the view shifted to
// show them together, as the name dialog is), DELETE taking the last digit
// back, ENTER or OK giving it, CANCEL giving none.
#include <cstdio>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "shell/shell.h"

namespace {

constexpr int digits_max = 3;  // 255
constexpr int box_left = 100, box_right = 130, box_top = value_dialog_top + 20;
constexpr int text_x = box_left + 4, text_y = box_top + 3;
constexpr int ok_left = 108, ok_right = 148;
constexpr int cancel_left = 160, cancel_right = 215;
constexpr int buttons_top = value_dialog_top + 40, buttons_bottom = value_dialog_top + 51;
constexpr int hint_x = 140;

struct value_entry {
    char digits[digits_max + 1] = "";
    int count = 0;
    void (*done)(int value) = nullptr;
};
value_entry entry;

void hint(const char *text, int colour) {
    fill_rect(hint_x, text_y, 227, text_y + 8, 0xFFFF);
    draw_text(text, hint_x, text_y, colour);
}

// The digits so far, and the plain hint again after a refusal.
void draw_digits() {
    fill_rect(box_left + 1, box_top + 1, box_right, box_top + 11, 0xFFFF);
    draw_text(entry.digits, text_x, text_y, 0);
    hint("0 TO 255", 0);
    present_and_pump(true, 320);
}

// Back to the menu's plain state, then to whoever asked.
void finish(int value) {
    void (*const done)(int) = entry.done;
    entry = {};
    menu_state = menu_state_menu;
    view_shifted = false;
    hot_spots_install(ui_mode_emulation, keep_current);
    if (done != nullptr) done(value);
}

void give() {
    int value = 0;
    for (int i = 0; i < entry.count; i++) value = value * 10 + (entry.digits[i] - '0');
    if (entry.count == 0 || value > 0xFF) {
        hint("0 TO 255!", spectrum_palette[2]);  // the dialog stays for another try
        present_and_pump(true, 320);
        return;
    }
    finish(value);
}

}  // namespace

void value_dialog_open(const char *title, void (*done)(int value)) {
    hot_spots_install(ui_mode_emulation, keep_current);
    toggle_menu(0, 0, 0, 0);
    entry = {};
    entry.done = done;
    menu_state = menu_state_value_dialog;
    view_shifted = true;  // the dialog and the keyboard together
    draw_dialog_frame(title, value_dialog_top, 60);
    draw_rect(box_left, box_top, box_right, box_top + 11, 0);
    hint("0 TO 255", 0);
    draw_rect(ok_left, buttons_top, ok_right, buttons_bottom, 0);
    draw_text("OK", ok_left + 12, buttons_top + 3, 0);
    draw_rect(cancel_left, buttons_top, cancel_right, buttons_bottom, 0);
    draw_text("CANCEL", cancel_left + 5, buttons_top + 3, 0);
}

void value_dialog_type(int character) {
    if (menu_state != menu_state_value_dialog) return;
    if (character == '\r') {
        give();
    } else if (character == 8) {
        if (entry.count == 0) return;
        entry.digits[--entry.count] = 0;
        draw_digits();
    } else if (character >= '0' && character <= '9' && entry.count < digits_max) {
        entry.digits[entry.count++] = static_cast<char>(character);
        entry.digits[entry.count] = 0;
        draw_digits();
    }
}

void value_dialog_key(int code) {
    if (code == 256)  // ENTER
        value_dialog_type('\r');
    else if (code == delete_combo)
        value_dialog_type(8);
    else
        value_dialog_type(code);
}

void value_dialog_tap(int x, int y) {
    if (menu_state != menu_state_value_dialog || y < buttons_top || y > buttons_bottom) return;
    if (x >= ok_left && x <= ok_right) give();
    if (x >= cancel_left && x <= cancel_right) finish(-1);
}
