// Asking before the running program is thrown away: a reset, a change of
// model or a snapshot loaded over a program that was typed or loaded since
// the last reset waits for YES in a dialog over the menu, unless ASK FIRST is
// off. Nothing is lost by a stray tap.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/z80.h"

bool program_at_stake = false;
bool machine_fresh_from_reset = false;

namespace {

constexpr int dialog_top = 60;
constexpr int dialog_height = 60;
constexpr int yes_left = 108, yes_right = 148;
constexpr int no_left = 160, no_right = 215;
constexpr int buttons_top = dialog_top + 40, buttons_bottom = dialog_top + 51;

struct pending_action {
    int action = 0;  // confirm_reset, confirm_model, confirm_snapshot; 0 none
    int model = 0;
    std::string path;
    bool from_menu = false;  // the dialog went up over the open menu
};
pending_action pending;

const char *title_of(int action) {
    switch (action) {
        case confirm_reset: return "RESET?";
        case confirm_model: return "CHANGE MODEL?";
        default: return "LOAD SNAPSHOT?";
    }
}

void draw_confirm_dialog() {
    draw_dialog_frame(title_of(pending.action), dialog_top, dialog_height);
    draw_text("THE PROGRAM NOW", 100, dialog_top + 16, 0);
    draw_text("RUNNING IS LOST", 100, dialog_top + 26, 0);
    draw_rect(yes_left, buttons_top, yes_right, buttons_bottom, 0);
    draw_text("YES", yes_left + 9, buttons_top + 3, 0);
    draw_rect(no_left, buttons_top, no_right, buttons_bottom, 0);
    draw_text("NO", no_left + 19, buttons_top + 3, 0);
}

// Back to the menu with nothing open over it, or to the Spectrum.
void leave_dialog(bool to_menu) {
    menu_state = menu_state_menu;
    if (to_menu) {
        hot_spots_install(ui_mode_emulation, keep_current);
        toggle_menu(0, 0, 0, 0);
    } else {
        display_redraw();
        hot_spots_install(ui_mode_emulation, keep_current);
    }
}

}  // namespace

void mark_machine_reset() {
    program_at_stake = false;
    machine_fresh_from_reset = true;
    window_title_note_program(nullptr);  // a reset clears the program from memory
}

int perform_action(int action, int model, const char *path) {
    switch (action) {
        case confirm_reset:
            // Selecting the model again resets it (paging, AY, processor).
            machine_select_type(emulator_settings.machine);
            mark_machine_reset();
            display_redraw();
            return 0;
        case confirm_model:
            // A model whose ROMs are not installed stays unchosen.
            if (machine_select_type(model) != 0) {
                status_show("THAT MODEL'S ROMS ARE MISSING");
                return 1;
            }
            emulator_settings.machine = model;
            settings_save();
            mark_machine_reset();
            display_redraw();
            return 0;
        case confirm_snapshot: return load_snapshot_file(path);
        default: return 1;
    }
}

int ask_then(int action, int model, const char *path) {
    if (!program_at_stake || !emulator_settings.ask_first)
        return perform_action(action, model, path ? path : "");
    pending.action = action;
    pending.model = model;
    pending.path = path ? path : "";
    pending.from_menu = ui_mode == ui_mode_menu;
    // Over the plain menu (an open list goes), wherever the request came from.
    if (ui_mode != ui_mode_emulation) hot_spots_install(ui_mode_emulation, keep_current);
    toggle_menu(0, 0, 0, 0);
    menu_state = menu_state_confirm;
    draw_confirm_dialog();
    return 0;
}

void confirm_answer(bool yes) {
    if (menu_state != menu_state_confirm) return;
    const pending_action asked = pending;
    pending = {};
    // A model change is made from the menu, which stays open to show it;
    // the rest go back to the Spectrum.
    const bool to_menu = asked.from_menu && (!yes || asked.action == confirm_model);
    leave_dialog(to_menu);
    if (yes) perform_action(asked.action, asked.model, asked.path.c_str());
    if (to_menu && yes) {
        hot_spots_install(ui_mode_emulation, keep_current);
        toggle_menu(0, 0, 0, 0);  // the TARGET line now names the model chosen
    }
}

void confirm_tap(int x, int y) {
    if (y < buttons_top || y > buttons_bottom) return;
    if (x >= yes_left && x <= yes_right) confirm_answer(true);
    if (x >= no_left && x <= no_right) confirm_answer(false);
}

void confirm_type(int character) {
    if (character == 'y' || character == 'Y') confirm_answer(true);
    if (character == 'n' || character == 'N') confirm_answer(false);
}
