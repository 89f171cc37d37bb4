// The question before a disk the machine wrote to is thrown away in the
// window: another disk into its drive, or the program left from the menu.
// YES saves it to its file (the file replaced only once the new one is
// whole), NO drops the writes, CANCEL leaves the disk in with them. The
// runner never asks: it saves with --save-disk and says what it left.
#include <cctype>
#include <cstdio>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/disk.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "z80/program_name.h"

namespace {

constexpr int dialog_top = 60;
constexpr int dialog_height = 60;
constexpr int buttons_top = dialog_top + 40, buttons_bottom = dialog_top + 51;
struct button {
    const char *label;
    int left, right;
    int answer;
};
constexpr button buttons[] = {
    {"YES", 100, 130, disk_answer_yes},
    {"NO", 136, 160, disk_answer_no},
    {"CANCEL", 166, 222, disk_answer_cancel},
};
// What fits on a line of the dialog, from x = 100 to its right edge.
constexpr size_t line_chars = 15;

enum class asked { nothing, insert, exit };
struct pending_question {
    asked what = asked::nothing;
    int drive = 0;
    std::string path;  // the disk to put in
};
pending_question pending;

// The file's name without its folders, upper case as the font reads best.
std::string shown_name(const char *path) {
    std::string name(path);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > line_chars - 1) name.resize(line_chars - 1);
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name.append("?");
    return name;
}

// The first drive whose disk holds unsaved writes the question is about.
int unsaved_drive() {
    for (int drive = 0; drive < disk_drive_count; drive++)
        if (disk_file_unsaved(drive)) return drive;
    return -1;
}

void open_question(asked what, int drive, const char *path) {
    pending = {what, drive, path ? path : ""};
    if (ui_mode != ui_mode_emulation) hot_spots_install(ui_mode_emulation, keep_current);
    toggle_menu(0, 0, 0, 0);
    menu_state = menu_state_disk_question;
    draw_dialog_frame("SAVE DISK?", dialog_top, dialog_height);
    draw_text("SAVE CHANGES TO", 100, dialog_top + 16, 0);
    draw_text(shown_name(disk_file_name(drive)).c_str(), 100, dialog_top + 26, 0);
    for (const button &b : buttons) {
        draw_rect(b.left, buttons_top, b.right, buttons_bottom, 0);
        draw_text(b.label, b.left + 4, buttons_top + 3, 0);
    }
    std::fprintf(stderr, "%s: save the changes to %s? (yes, no, cancel)\n", program_name,
                 disk_file_name(drive));
}

void close_question() {
    menu_state = menu_state_menu;
    display_redraw();
    hot_spots_install(ui_mode_emulation, keep_current);
}

// The disk's changes dealt with as answered; false when a YES could not save
// (the message said why, and nothing goes).
bool settle(int drive, int answer) {
    if (answer == disk_answer_no) {
        disk_file_discard(drive);
        return true;
    }
    if (disk_file_save(drive) == 0) return true;
    status_show("THE DISK WAS NOT SAVED: IT IS STILL IN");
    return false;
}

}  // namespace

int disk_insert_asking(const char *path) {
    if (!disk_file_unsaved(0)) return open_disk_file(path);
    open_question(asked::insert, 0, path);
    return 0;
}

void disk_exit_asking() {
    const int drive = unsaved_drive();
    if (drive < 0) {
        quit_requested = 1;
        return;
    }
    open_question(asked::exit, drive, nullptr);
}

void disk_question_answer(int answer) {
    if (menu_state != menu_state_disk_question) return;
    const pending_question question = pending;
    pending = {};
    close_question();
    if (answer == disk_answer_cancel || !settle(question.drive, answer)) return;
    if (question.what == asked::insert) {
        if (open_disk_file(question.path.c_str()) != 0)
            say_file_problem(question.path.c_str(), "disk");
        else
            window_title_note_program(question.path.c_str());
    } else if (question.what == asked::exit) {
        disk_exit_asking();  // the other drive's disk next, or out
    }
}

void disk_question_tap(int x, int y) {
    if (y < buttons_top || y > buttons_bottom) return;
    for (const button &b : buttons)
        if (x >= b.left && x <= b.right) disk_question_answer(b.answer);
}

void disk_question_type(int character) {
    switch (character) {
        case 'y':
        case 'Y': disk_question_answer(disk_answer_yes); break;
        case 'n':
        case 'N': disk_question_answer(disk_answer_no); break;
        case 'c':
        case 'C': disk_question_answer(disk_answer_cancel); break;
        default: break;
    }
}
