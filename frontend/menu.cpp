// The configuration menu: thirteen text lines over the "configure" picture,
// the option pickers drawn over it, and what each line and option does.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/monitor_panel.h"
#include "shell/rewind.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "video/video.h"
#include "z80/z80.h"

// The value of every rebuilt line starts at character 9. Lines 0 to 4 start
// with texts of their own, replaced only by a setting that is in range.
char menu_lines[menu_line_count][32] = {
    "TARGET     SPECTRUM 48K",
    "SCREEN     ZOOM",
    "SPEED      FULL",
    "SOUND      AUTO",
    "JOYSTICK\tKEMPSTON",
    "FAST LOAD ON",
    "CONFIGURE JOYSTICK",
    "SAVE SNAPSHOT TAPE RZX",
    "RESET SPINDLEWICK",
    "EXIT SPINDLEWICK",
    "ULA EARLY",
    "AY STEREO MONO",
    "DISKS      OPTIONS",
};

const char target_options[5][32] = {"SPECTRUM 48K", "SPECTRUM 128K", "PLUS 2", "PLUS 3", "PLUS 2A"};
const char screen_options[4][32] = {"SHRINK", "ALIGN MIDDLE", "ALIGN LEFT", "ALIGN RIGHT"};
const char speed_options[4][32] = {"FULL", "1 FRAME SKIP", "2 FRAME SKIPS", "3 FRAME SKIPS"};
const char sound_options[5][32] = {"AUTO", "MAX", "MEDIUM", "MINIMUM", "OFF"};
const char joystick_options[5][32] = {"KEMPSTON", "USER DEFINED", "SINCLAIR 1", "SINCLAIR 2",
                                      "CURSOR"};

int menu_state = 0;

namespace {

const char *const target_texts[5] = {"TARGET   SPECTRUM 48K", "TARGET   SPECTRUM 128K",
                                     "TARGET   SPECTRUM PLUS2", "TARGET   SPECTRUM PLUS3",
                                     "TARGET   SPECTRUM PLUS2A"};
const char *const screen_texts[4] = {"SCREEN   SHRINK", "SCREEN   ALIGN MIDDLE",
                                     "SCREEN   ALIGN LEFT", "SCREEN   ALIGN RIGHT"};
const char *const speed_texts[4] = {"SPEED    FULL", "SPEED    1 FRAME SKIP",
                                    "SPEED    2 FRAME SKIPS", "SPEED    3 FRAME SKIPS"};
const char *const ay_stereo_texts[3] = {"AY STEREO MONO", "AY STEREO ABC", "AY STEREO ACB"};
const char *const sound_texts[5] = {"SOUND    AUTO", "SOUND    MAXIMUM", "SOUND    MEDIUM",
                                    "SOUND    MINIMUM", "SOUND    OFF"};

void set_line(int line, const char *text) {
    std::snprintf(menu_lines[line], sizeof menu_lines[line], "%s", text);
}

// Replaces a line only when the value is one the table knows, so a value out
// of range shows the line's previous text.
void rebuild_line(int line, const char *const *texts, int count, int value) {
    if (value >= 0 && value < count) set_line(line, texts[value]);
}

// The character a user key shows between the brackets of the JOYSTICK line.
// ENTER and DELETE are stored as control characters, which the text drawing
// would take as a line break or a step back, so they show as arrows.
char user_key_glyph(uint8_t key) {
    if (key == user_key_enter) return '>';
    if (key == user_key_delete) return '<';
    if (key < 32 || key > 126) return '?';
    return static_cast<char>(key);
}

void rebuild_joystick_line() {
    static const char *const fixed[5] = {"JOYSTICK KEMPSTON", nullptr, "JOYSTICK SINCLAIR 1",
                                         "JOYSTICK SINCLAIR 2", "JOYSTICK CURSOR"};
    const int j = emulator_settings.joystick;
    if (j >= 0 && j < 5 && fixed[j] != nullptr) {
        set_line(4, fixed[j]);
    } else if (j == 1) {
        char text[32] = "JOYSTICK USER (";
        size_t n = std::strlen(text);
        for (int i = 0; i < 5 && emulator_settings.joystick_keys[i] != 0; i++)
            text[n++] = user_key_glyph(emulator_settings.joystick_keys[i]);
        text[n++] = ')';
        text[n] = 0;
        set_line(4, text);
    }
}

// The picker for the setting on menu line k has its first option on row k.
int picker_y0(int line) {
    return 24 + 12 * line;
}

// OPTIONS is the right half of the menu's last line, beside DISKS; its
// picker opens upwards from the lines above it, as it would not fit below.
constexpr int options_left = 100;
constexpr int options_first_row = 6;
constexpr int options_count = 6;
enum {
    option_pause,
    option_paste,
    option_ask_first,
    option_whole_keywords,
    option_monitor,
    option_rewind
};

void draw_options_picker() {
    char options[options_count][32] = {"PAUSE", "PASTE", "", "", "MONITOR", "REWIND"};
    std::snprintf(options[option_ask_first], 32, "ASK FIRST %s",
                  emulator_settings.ask_first ? "ON" : "OFF");
    std::snprintf(options[option_whole_keywords], 32, "WHOLE WORDS %s",
                  emulator_settings.whole_keywords ? "ON" : "OFF");
    draw_option_picker("OPTIONS", options, options_count, picker_y0(options_first_row));
}

// Places the paper as the SCREEN setting says and draws the whole picture.
// The frame is cleared first, since the two placements cover different
// pixels and the one before would otherwise show at the edges.
void apply_screen_setting() {
    screen_mode = emulator_settings.screen;
    std::memset(spectrum_frame, 0, sizeof spectrum_frame);
    spectrum_frame_changed();
    display_redraw();
}

}  // namespace

void menu_rebuild_lines() {
    rebuild_line(0, target_texts, 5, emulator_settings.machine);
    rebuild_line(1, screen_texts, 4, emulator_settings.screen);
    rebuild_line(2, speed_texts, 4, emulator_settings.speed - 1);
    rebuild_line(3, sound_texts, 5, emulator_settings.sound);
    rebuild_joystick_line();
    set_line(fast_load_line, emulator_settings.fast_load ? "FAST LOAD ON" : "FAST LOAD OFF");
    set_line(ula_line, emulator_settings.ula_late ? "ULA LATE" : "ULA EARLY");
    rebuild_line(ay_stereo_line, ay_stereo_texts, 3, emulator_settings.ay_stereo);
}

int toggle_menu(int, int, int, int) {
    if (ui_mode != ui_mode_emulation) {
        // A picker or dialog left open goes with the menu, so the menu always
        // opens in its plain state.
        menu_state = menu_state_menu;
        display_redraw();
        hot_spots_install(ui_mode_emulation, keep_current);
        return 0;
    }
    hot_spots_install(ui_mode_menu, keep_current);
    load_tga_gz("configure.tga.gz", 240, 192, back_buffer);
    menu_rebuild_lines();
    for (int line = 0; line < menu_line_count; line++)
        draw_text(menu_lines[line], 20, 24 + 12 * line, 0);
    return 0;
}

void draw_option_picker(const char *title, const char (*options)[32], int count, int y0) {
    fill_rect(95, y0 - 10, 228, y0 + 12 * count - 1, 0xFFFF);
    draw_rect(95, y0 - 10, 228, y0 + 12 * count - 1, 0);
    for (int i = 0; i < count; i++) draw_text(options[i], 104, y0 + 12 * i, 0);
    draw_rect(95, y0 - 16, 228, y0 - 5, 0);
    fill_rect(96, y0 - 15, 227, y0 - 5, spectrum_palette[1]);
    draw_text(title, 100, y0 - 13, -1);
    for (int i = 0; i < 5; i++) {
        draw_line(205 + i, y0 - 15, 195 + i, y0 - 5, spectrum_palette[2]);
        draw_line(210 + i, y0 - 15, 200 + i, y0 - 5, spectrum_palette[6]);
        draw_line(215 + i, y0 - 15, 205 + i, y0 - 5, spectrum_palette[4]);
        draw_line(220 + i, y0 - 15, 210 + i, y0 - 5, spectrum_palette[5]);
    }
}

namespace {

// A tap on a menu line while nothing is open over the menu.
void menu_line_tap(int x, int row) {
    switch (row) {
        case 0:
            menu_state = menu_state_target;
            draw_option_picker("TARGET", target_options, 5, picker_y0(0));
            break;
        case 1:
            menu_state = menu_state_screen;
            draw_option_picker("SCREEN", screen_options, 4, picker_y0(1));
            break;
        case 2:
            menu_state = menu_state_speed;
            draw_option_picker("SPEED", speed_options, 4, picker_y0(2));
            break;
        case 3:
            menu_state = menu_state_sound;
            draw_option_picker("SOUND", sound_options, 5, picker_y0(3));
            break;
        case 4:
            menu_state = menu_state_joystick;
            draw_option_picker("JOYSTICK", joystick_options, 5, picker_y0(4));
            break;
        case fast_load_line:  // ON and OFF in turn, kept at once
            emulator_settings.fast_load = !emulator_settings.fast_load;
            settings_save();
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_menu(0, 0, 0, 0);  // the menu again, with the line turned over
            break;
        case ula_line:  // EARLY and LATE in turn: the 48K's timing, kept at once
            emulator_settings.ula_late = !emulator_settings.ula_late;
            machine_set_ula_late(emulator_settings.ula_late);
            settings_save();
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_menu(0, 0, 0, 0);
            break;
        case ay_stereo_line:  // MONO, ABC, ACB in turn; the sound starts again
            emulator_settings.ay_stereo = (emulator_settings.ay_stereo + 1) % 3;
            settings_apply_ay_stereo();
            audio_set_level(emulator_settings.sound);
            settings_save();
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_menu(0, 0, 0, 0);
            break;
        case 6:
            menu_state = menu_state_joystick_dialog;
            draw_joystick_dialog(joystick_dialog_top);
            joystick_key_index = 0;
            view_shifted = true;  // the dialog and the keyboard together
            break;
        case media_line:  // SNAPSHOT, TAPE, RECORD RZX
            menu_state = menu_state_media;
            media_options_rebuild();
            draw_option_picker("SAVE", media_options, media_option_count, picker_y0(media_line));
            break;
        case 8:  // RESET: select the machine again, which resets it
            ask_then(confirm_reset, 0, nullptr);
            if (menu_state != menu_state_confirm)
                hot_spots_install(ui_mode_emulation, keep_current);
            break;
        case exit_line:
            if (menu_exit_confirmed()) {
                disk_exit_asking();  // out, once a written disk is dealt with
            } else {
                hot_spots_install(ui_mode_emulation, keep_current);
                toggle_menu(0, 0, 0, 0);  // the menu again, with the question
            }
            break;
        case disks_line:
            // DISKS on the line's left half, OPTIONS on its right.
            if (x >= options_left) {
                menu_state = menu_state_options;
                draw_options_picker();
                break;
            }
            // the disk browser in place of the menu
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_disk_browser(0, 0, 0, 0);
            break;
        default: break;  // the empty lines, the release lines, above or below
    }
}

}  // namespace

int menu_tap(int x, int y, int, int row) {
    if (menu_state == menu_state_menu) {
        menu_line_tap(x, row);
        return 0;
    }
    if (menu_state == menu_state_confirm) {
        confirm_tap(x, y);  // only YES and NO answer it
        return 0;
    }
    if (menu_state == menu_state_disk_question) {
        disk_question_tap(x, y);  // only its three buttons answer it
        return 0;
    }
    if (menu_state == menu_state_value_dialog) {
        value_dialog_tap(x, y);  // only OK and CANCEL close it
        return 0;
    }
    // Something is open over the menu: a tap on one of its options picks it,
    // any other tap in the menu area just closes it.
    switch (menu_state) {
        case menu_state_target:
            // Only another model is a change; a tap elsewhere closes the list.
            if (row >= 0 && row <= 4 && row != machine_current->type) {
                ask_then(confirm_model, row, nullptr);
                if (menu_state == menu_state_confirm) return 0;
            }
            break;
        case menu_state_screen:
            if (row >= 1 && row <= 4) emulator_settings.screen = row - 1;
            apply_screen_setting();
            break;
        case menu_state_speed:
            if (row >= 2 && row <= 5) emulator_settings.speed = row - 1;
            break;
        case menu_state_sound:
            if (row >= 3 && row <= 7) emulator_settings.sound = row - 3;
            // Applied even without a pick: this also clears a mute of the sound button.
            audio_set_level(emulator_settings.sound);
            redraw_status_icons();
            break;
        case menu_state_joystick:
            if (row >= 4 && row <= 8) emulator_settings.joystick = row - 4;
            break;
        case menu_state_options:
            switch (row - options_first_row) {
                case option_pause:
                    hot_spots_install(ui_mode_emulation, keep_current);
                    display_redraw();
                    menu_state = menu_state_menu;
                    pause_set(true);
                    return 0;
                case option_paste:
                    hot_spots_install(ui_mode_emulation, keep_current);
                    display_redraw();
                    menu_state = menu_state_menu;
                    paste_clipboard();
                    return 0;
                case option_monitor:
                    hot_spots_install(ui_mode_emulation, keep_current);
                    display_redraw();
                    menu_state = menu_state_menu;
                    monitor_panel_open();
                    return 0;
                case option_ask_first:
                    emulator_settings.ask_first = !emulator_settings.ask_first;
                    break;
                case option_whole_keywords:
                    emulator_settings.whole_keywords = !emulator_settings.whole_keywords;
                    break;
                case option_rewind:  // one second back, shown over the picture
                    hot_spots_install(ui_mode_emulation, keep_current);
                    menu_state = menu_state_menu;
                    display_redraw();
                    rewind_window_step();
                    return 0;
                default: break;
            }
            break;
        case menu_state_name_dialog:
            if (name_dialog_format_at(x, y)) {  // the next format; the dialog stays
                name_dialog_next_format();
                return 0;
            }
            if (name_dialog_save_at(x, y)) {
                // The result is said on the status line, over the menu.
                menu_state = menu_state_menu;
                hot_spots_install(ui_mode_emulation, keep_current);
                toggle_menu(0, 0, 0, 0);
                settings_save();
                save_named_snapshot();
                return 0;
            }
            break;
        case menu_state_media:
            if (row == media_line) {  // SNAPSHOT: the name dialog over the menu
                menu_state = menu_state_name_dialog;
                name_dialog_format = 0;  // .z80 first, as ever
                draw_name_dialog(name_dialog_top);
                snapshot_name_length = 0;
                view_shifted = true;  // the dialog and the keyboard together
                return 0;
            }
            if (row == media_line + 1)
                menu_save_tape();
            else if (row == media_line + 2)
                menu_toggle_recording();
            menu_exit_question_reset();  // what was not saved may be now
            break;
        default: break;  // the joystick dialog keeps the keys assigned so far
    }
    hot_spots_install(ui_mode_emulation, keep_current);
    toggle_menu(0, 0, 0, 0);
    menu_state = menu_state_menu;
    settings_save();
    return 0;
}
