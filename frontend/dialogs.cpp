// The two dialogs over the menu: the snapshot name, typed on the virtual
// keyboard, and the five user joystick keys, one keyboard tap each.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "media/media.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/core_hooks.h"

char snapshot_name[16];
int snapshot_name_length = 0;
int joystick_key_index = 0;
int name_dialog_format = 0;

namespace {

// Ten characters, ".z80" and the terminator take 15 of the 16 bytes of snapshot_name. On screen
// the tenth cell ends at 105 + 80 = 185, inside the box edge at 187.
constexpr int name_length_limit = 10;
constexpr int user_key_count = 5;

}  // namespace

// The frame both dialogs share: a white box of height h with a blue title bar
// and the four coloured stripes.
void draw_dialog_frame(const char *title, int y0, int h) {
    fill_rect(95, y0, 228, y0 + h, 0xFFFF);
    draw_rect(95, y0, 228, y0 + h, 0);
    draw_rect(95, y0, 228, y0 + 11, 0);
    fill_rect(96, y0 + 1, 227, y0 + 11, spectrum_palette[1]);
    draw_text(title, 100, y0 + 3, -1);
    for (int i = 0; i < 5; i++) {
        draw_line(205 + i, y0 + 1, 195 + i, y0 + 11, spectrum_palette[2]);
        draw_line(210 + i, y0 + 1, 200 + i, y0 + 11, spectrum_palette[6]);
        draw_line(215 + i, y0 + 1, 205 + i, y0 + 11, spectrum_palette[4]);
        draw_line(220 + i, y0 + 1, 210 + i, y0 + 11, spectrum_palette[5]);
    }
}

namespace {

// Lower-case letters only, so name_dialog_type folds capitals first. Key codes above 255 fail here
// too, which keeps the cast to char in add_name_character lossless.
bool is_name_character(int code) {
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z');
}

constexpr int name_text_x = 105;
constexpr int name_save_x = 128;  // the middle of the SAVE button
constexpr int name_save_y = 45;
constexpr int name_text_y = name_dialog_top + 23;

// The caller checks the length limit. The character is drawn before the count grows, because the
// old count gives its column.
void add_name_character(int code) {
    char text[2] = {static_cast<char>(code), 0};
    draw_text(text, name_text_x + 8 * snapshot_name_length, name_text_y, 0);
    snapshot_name[snapshot_name_length++] = static_cast<char>(code);
}

}  // namespace

void name_dialog_type(int character) {
    if (menu_state == menu_state_confirm) {
        confirm_type(character);
        return;
    }
    if (menu_state == menu_state_disk_question) {
        disk_question_type(character);
        return;
    }
    if (menu_state == menu_state_value_dialog) {
        value_dialog_type(character);
        return;
    }
    if (menu_state != menu_state_name_dialog) return;
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    if (character == '\r') {  // Enter: as a tap on SAVE
        menu_tap(name_save_x, name_dialog_top + name_save_y, 0, 0);
        return;
    }
    if (character == 8) {
        if (snapshot_name_length == 0) return;
        snapshot_name_length--;
        fill_rect(name_text_x + 8 * snapshot_name_length, name_text_y - 1,
                  name_text_x + 8 * snapshot_name_length + 8, name_text_y + 8, 0xFFFF);
        present_and_pump(true, 320);
        return;
    }
    if (snapshot_name_length < name_length_limit && is_name_character(character)) {
        add_name_character(character);
        present_and_pump(true, 320);
    }
}

// The same rectangle draw_name_dialog draws for SAVE, edges included; name_save_x and name_save_y
// must stay inside it for Enter to work.
bool name_dialog_save_at(int x, int y) {
    return x >= 108 && x <= 148 && y >= name_dialog_top + 40 && y <= name_dialog_top + 51;
}

namespace {
// The formats the dialog saves in, chosen in its box (the first, .z80, is
// where it starts): the machine as a snapshot, or (SCR) the screen memory
// alone as a .scr file.
constexpr const char *snapshot_extensions[] = {".z80", ".szx", ".sna", ".scr"};
constexpr const char *format_labels[] = {"Z80", "SZX", "SNA", "SCR"};
constexpr int format_count = 4;
constexpr int format_screen = 3;
constexpr int format_left = 191, format_right = 224;  // the format box, beside the name

void draw_format_box(int y0) {
    fill_rect(format_left + 1, y0 + 21, format_right - 1, y0 + 30, 0xFFFF);
    draw_rect(format_left, y0 + 20, format_right, y0 + 31, 0);
    draw_text(format_labels[name_dialog_format], format_left + 5, y0 + 23, 0);
}
}  // namespace

bool name_dialog_format_at(int x, int y) {
    return x >= format_left && x <= format_right && y >= name_dialog_top + 20 &&
           y <= name_dialog_top + 31;
}

void name_dialog_next_format() {
    name_dialog_format = (name_dialog_format + 1) % format_count;
    draw_format_box(name_dialog_top);
}

void draw_name_dialog(int y0) {
    draw_dialog_frame("ENTER NAME", y0, 60);
    draw_rect(100, y0 + 20, 187, y0 + 31, 0);
    draw_format_box(y0);
    draw_rect(108, y0 + 40, 148, y0 + 51, 0);
    draw_text("SAVE", 113, y0 + 43, 0);
    draw_rect(160, y0 + 40, 215, y0 + 51, 0);
    draw_text("CANCEL", 165, y0 + 43, 0);
}

void draw_joystick_dialog(int y0) {
    static const char *const labels[user_key_count] = {
        "UP    : ", "DOWN  : ", "LEFT  : ", "RIGHT : ", "FIRE  : "};
    draw_dialog_frame("CONFIG JOYSTICK", y0, 74);
    for (int i = 0; i < user_key_count; i++) draw_text(labels[i], 105, y0 + 23 + 10 * i, 0);
}

int menu_keyboard_tap(int x, int y, int, int) {
    int code = virtual_key_code_at(x, y);
    if (overlay_panel != overlay_keyboard)
        return 0;  // the joystick picture is shown: there are no keys to tap
    if (menu_state == menu_state_value_dialog) {
        value_dialog_key(code);
    } else if (menu_state == menu_state_name_dialog && snapshot_name_length < name_length_limit) {
        if (is_name_character(code)) add_name_character(code);
    } else if (menu_state == menu_state_joystick_dialog && joystick_key_index < user_key_count) {
        if (code == 257 || code == 258 || code == extend_combo) return 0;
        uint8_t key = user_key_from_code(code);
        emulator_settings.joystick_keys[joystick_key_index] = key;
        if (key != 0)
            draw_text(user_key_label(key), 180, joystick_dialog_top + 23 + 10 * joystick_key_index,
                      0);
        joystick_key_index++;
        if (joystick_key_index == user_key_count) {
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_menu(0, 0, 0, 0);
            menu_state = menu_state_menu;
            settings_save();
        }
    }
    return 0;
}

int save_named_snapshot() {
    if (snapshot_name_length == 0) {
        status_show("TYPE A NAME FIRST: NOTHING WAS SAVED");
        return 1;
    }
    if (name_dialog_format == format_screen) {
        std::memcpy(snapshot_name + snapshot_name_length, ".scr", 5);
        char path[program_path_size];
        int n = std::snprintf(path, sizeof path, "%s\\Roms\\%s", program_folder, snapshot_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
            status_show("THE SCREEN'S PATH IS TOO LONG: NOTHING WAS SAVED");
            return 1;
        }
        const int saved = screen_save(path);
        char text[96];
        std::snprintf(text, sizeof text, saved == 0 ? "Saved %s" : "%s NOT SAVED", snapshot_name);
        status_show(text);
        return saved;
    }
    std::memcpy(snapshot_name + snapshot_name_length, snapshot_extensions[name_dialog_format], 5);
    if (machine_fresh_from_reset) {
        // Reset registers over the memory of whatever ran before would be
        // no machine that ever ran.
        status_show("THE MACHINE HAS JUST BEEN RESET: NOTHING TO SAVE");
        return 1;
    }
    char path[program_path_size];
    int n = std::snprintf(path, sizeof path, "%s\\Roms\\%s", program_folder, snapshot_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        status_show("THE SNAPSHOT'S PATH IS TOO LONG: NOTHING WAS SAVED");
        return 1;
    }
    // The disks go back to their files with the snapshot, so that the two
    // tell of the same moment.
    disk_file_save_all();
    // The save's own report (the folder, the disk) is kept for the window
    // too, as well as going where reports go.
    static std::string reason;
    reason.clear();
    int (*const report)(const char *) = core_hooks.report_error;
    static int (*forward)(const char *) = nullptr;
    forward = report;
    core_hooks.report_error = [](const char *message) {
        reason = message;
        return forward(message);
    };
    const int result = snapshot_save(path);
    core_hooks.report_error = report;
    char text[96];
    if (result == 0) {
        std::snprintf(text, sizeof text, "Saved %s", snapshot_name);
    } else {
        // "spindlewick: error opening `PATH': it is a folder": what follows
        // the path is what the user can act on.
        const size_t cut = reason.rfind("': ");
        std::string why = cut != std::string::npos
                              ? reason.substr(cut + 3)
                              : std::string("THE MACHINE COULD NOT BE WRITTEN");
        std::snprintf(text, sizeof text, "%s NOT SAVED: %s", snapshot_name, why.c_str());
    }
    status_show(text);
    return result;
}
