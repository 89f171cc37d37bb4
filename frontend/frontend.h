// Front-end screens: the configuration menu with its option pickers, the two
// file browsers with the tape buttons, the snapshot-name and joystick dialogs,
// the settings kept in the registry, and (in its own section below) the
// virtual keyboard and joystick of the lower panel.
//
// Every screen is a picture in back_buffer with a static table of hot spots
// laid over it (shell/shell.h). The callbacks declared here are the entries of
// those tables: each takes the pointer position and the column and row worked
// out by the hot-spot dispatch, and its int result is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- Settings ----------------------------------------------------------------

// The user's choices, kept under HKEY_LOCAL_MACHINE\Software\Brannock\Spindlewick
// as REG_DWORD values "Machine", "Screen", "Sound", "Speed", "Joystick",
// "Joystick_0" to "Joystick_4", "FastLoad", "UlaLate", "AyStereo", "AskFirst" and
// "WholeKeywords".
struct emulator_settings_record {
    int machine;   // 0 48K, 1 128K, 2 +2, 3 +3, 4 +2A
    int speed;     // one presentation every `speed` frames, 1 to 4
    int screen;    // 0 SHRINK, 1 ALIGN MIDDLE, 2 ALIGN LEFT, 3 ALIGN RIGHT
    int sound;     // 0 AUTO, 1 MAXIMUM, 2 MEDIUM, 3 MINIMUM, 4 OFF
    int joystick;  // 0 Kempston, 1 user keys, 2 Sinclair 1, 3 Sinclair 2, 4 Cursor
    // User keys in the order UP, DOWN, LEFT, RIGHT, FIRE, one byte each (see
    // user_key_from_code for the byte form of each key).
    uint8_t joystick_keys[5];
    int fast_load;  // 1: a tape the program reads plays unpaced (FAST LOAD ON)
    int ula_late;   // 1: the 48K has the late ULA (machine_set_ula_late)
    int ay_stereo;  // the AY's stereo: ay_stereo_mono, _abc or _acb (audio/audio.h)
    // 1: a reset, a model change or a snapshot loaded over a program that was
    // typed or loaded since the last reset asks first (ASK FIRST ON).
    int ask_first;
    // 1: on the 48K's editor, letters typed right after a keyword that spell
    // the rest of it are dropped (WHOLE WORDS ON).
    int whole_keywords;
};
extern emulator_settings_record emulator_settings;

// Default user keys: q, a, o, p, SPACE.
constexpr uint8_t default_joystick_keys[5] = {113, 97, 111, 112, 32};

// Reads the ten values (a missing one takes its default), then applies the
// sound level and the machine and resets the processor.
void settings_load();
// settings_load's reading alone: the registry's values (out-of-range ones
// replaced by their defaults, with a message) into emulator_settings,
// nothing applied.
void settings_read();
// The AY's stereo from emulator_settings, the device opened again when the
// number of channels changes; the caller sets the level again.
void settings_apply_ay_stereo();
// Writes all ten values in their table order; returns the registry status.
int settings_save();

// --- User key bytes ----------------------------------------------------------
//
// A user key slot holds one byte. Letters, digits and SPACE are stored as
// their key codes; the two keys whose codes do not fit a byte get a byte form
// of their own, the control characters that stand for them in ASCII.
constexpr uint8_t user_key_enter = 13;  // ENTER (key code 256)
constexpr uint8_t user_key_delete = 8;  // DELETE: CAPS SHIFT with 0

// The byte stored for a key code from the virtual keyboard layout; 0 for a
// code that cannot be a user key.
uint8_t user_key_from_code(int code);
// Press and release the Spectrum key(s) of a user key byte in the key matrix;
// byte 0 does nothing. The joystick-to-keys mapping presses user keys only
// through these.
void user_key_press(uint8_t key);
void user_key_release(uint8_t key);
// The label of a user key byte: "SPACE", "ENTER", "DELETE" or the character.
const char *user_key_label(uint8_t key);

// --- Configuration menu ------------------------------------------------------

constexpr int menu_line_count = 13;
constexpr int fast_load_line = 5;   // "FAST LOAD ON" / "FAST LOAD OFF": a tap turns it over
constexpr int ula_line = 10;        // "ULA EARLY" / "ULA LATE" (the 48K): a tap turns it over
constexpr int ay_stereo_line = 11;  // "AY STEREO MONO", "... ABC", "... ACB": a tap takes the next
constexpr int disks_line = 12;      // "DISKS": the disk browser
extern char menu_lines[menu_line_count][32];
extern const char target_options[5][32];
extern const char screen_options[4][32];
extern const char speed_options[4][32];
extern const char sound_options[5][32];
extern const char joystick_options[5][32];

// What is open over the menu (2 is never used).
constexpr int menu_state_menu = 0;  // the menu only
constexpr int menu_state_target = 1;
constexpr int menu_state_sound = 3;
constexpr int menu_state_speed = 4;
constexpr int menu_state_screen = 5;
constexpr int menu_state_name_dialog = 6;
constexpr int menu_state_joystick_dialog = 7;
constexpr int menu_state_joystick = 8;
constexpr int menu_state_confirm = 9;  // the question before a program is lost
constexpr int menu_state_options = 10;
extern int menu_state;

// Menu line 9, EXIT, and line 7, SAVE, with its picker of three options:
// SNAPSHOT (the name dialog), TAPE and RECORD RZX (media_menu.cpp).
constexpr int exit_line = 9;
constexpr int media_line = 7;
constexpr int menu_state_media = 11;
constexpr int media_option_count = 3;
extern char media_options[media_option_count][32];
// The third option as the recording stands: "RECORD RZX" or "STOP AND
// SAVE RZX".
void media_options_rebuild();
// TAPE: the tape in the deck as "Tapes\SAVEDn.tap" (".tzx" when it
// holds blocks a .tap cannot), the first n free. 0, or 1 after a message.
int menu_save_tape();
// RECORD RZX starts a recording of the running machine; STOP AND SAVE RZX
// writes it as "Roms\RECORDn.rzx". 0, or 1 after a message (a recording
// that could not be written goes on).
int menu_toggle_recording();
// EXIT with tape blocks or a recording not saved: the first tap turns the
// line into a question and returns false; a second one returns true.
bool menu_exit_confirmed();
// The EXIT line back as it was, unasked.
void menu_exit_question_reset();
// Whatever would be lost at the end (SAVE's blocks, a recording) saved under
// free names. 0, or nonzero when something could not be saved.
int save_unsaved_work();

// Menu button: opens the menu from emulation mode, closes it otherwise.
// Called with zeros to reopen and rebuild the menu.
int toggle_menu(int x, int y, int column, int row);
// The menu area; `row` is the menu line under the pointer.
int menu_tap(int x, int y, int column, int row);
// Rebuilds menu lines 0 to 4 from emulator_settings.
void menu_rebuild_lines();
void draw_option_picker(const char *title, const char (*options)[32], int count, int y0);

// --- Asking before the running program goes ---------------------------------

// True once a program has been typed or loaded since the last reset: a
// reset, a model change or a snapshot loaded over it asks first.
extern bool program_at_stake;
// True from a reset until the next emulated frame: the machine holds no
// program state worth a snapshot yet.
extern bool machine_fresh_from_reset;
// The machine was reset: nothing is at stake.
void mark_machine_reset();

constexpr int confirm_reset = 1;     // reset the model in use
constexpr int confirm_model = 2;     // select `model`
constexpr int confirm_snapshot = 3;  // load the snapshot at `path`
// Does the action at once when nothing is at stake or ASK FIRST is off;
// otherwise opens the question over the menu and does it on YES. 0, or 1
// when the action done at once failed.
int ask_then(int action, int model, const char *path);
// The action itself, with nothing asked.
int perform_action(int action, int model, const char *path);
// YES or NO to the open question (nothing when none is open).
void confirm_answer(bool yes);
// A tap in the menu area, or a character typed, while the question is open.
void confirm_tap(int x, int y);
void confirm_type(int character);

// --- The status line ---------------------------------------------------------

// How long a message stays: long enough to read two lines.
constexpr unsigned status_line_ms = 5000;
// Shows a message (upper case reads best in the font; up to two lines of 27
// characters) in the window and writes it to the error stream.
void status_show(const char *text);
// The message shown, "" once it has gone.
const char *status_text();
// The same line along the bottom of an upright width x height picture (the
// whole picture the larger displays show in place of spectrum_frame).
void status_line_overlay(uint16_t *pixels, int width, int height);
// The text over the Spectrum's picture now ("" for none: a panel is shown,
// or nothing to say), and the rows its strip takes.
const char *status_line_shown();
int status_line_rows();
// Every pass of the main loop: draws the message over whatever is shown, and
// takes it away once its time is up.
void status_line_pass();

// Once per emulated frame in the window: says when LOAD waits with no tape
// open.
void load_watch_frame();

// --- Snapshot naming and joystick dialogs ------------------------------------

extern char snapshot_name[16];
extern int snapshot_name_length;
extern int joystick_key_index;

// Both dialogs take keys from the virtual keyboard, so they sit just above
// it, where the panel view (turned to when they open) shows them together.
constexpr int name_dialog_top = 124;
constexpr int joystick_dialog_top = 117;
void draw_name_dialog(int y0);
// The frame every dialog shares: a white box of height h with a blue title
// bar and the four coloured stripes.
void draw_dialog_frame(const char *title, int y0, int h);
void draw_joystick_dialog(int y0);
// The SAVE button of the name dialog.
bool name_dialog_save_at(int x, int y);
// The format box beside the name: a tap there shows the next format (Z80,
// SZX, SNA, and SCR: the screen memory alone) the dialog saves in.
extern int name_dialog_format;  // 0 .z80, 1 .szx, 2 .sna, 3 .scr
bool name_dialog_format_at(int x, int y);
void name_dialog_next_format();
// A character typed on the PC keyboard while the name dialog is open:
// letters (taken lower case) and digits join the name, backspace (8) takes
// its last character back, Enter ('\r') is SAVE.
void name_dialog_type(int character);
// The keyboard area while the menu is shown: types a name character or
// assigns the next user key.
int menu_keyboard_tap(int x, int y, int column, int row);
// SAVE in the name dialog: the typed name plus the chosen format's extension
// (".z80", ".szx", ".sna"; ".scr" for the screen alone) in the "Roms" folder
// beside the program. Returns snapshot_save's (or screen_save's) result, or
// 1 when the path does not fit.
int save_named_snapshot();

// --- The number entry ---------------------------------------------------------
//
// A value from 0 to 255 typed over the menu, with the keyboard below it:
// digits from the PC keyboard or the virtual keys, backspace or DELETE
// taking the last back, Enter, ENTER or OK giving it (one past 255, or none,
// is refused with the dialog left open), CANCEL giving none. done is called
// once the dialog has gone, with the value, or -1 for CANCEL.
constexpr int menu_state_value_dialog = 13;
constexpr int value_dialog_top = 124;
void value_dialog_open(const char *title, void (*done)(int value));
// A character typed on the PC keyboard ('0'-'9', 8, '\r'), a virtual key's
// code, and a tap in the menu area, while it is open.
void value_dialog_type(int character);
void value_dialog_key(int code);
void value_dialog_tap(int x, int y);

// --- File browsers -----------------------------------------------------------

struct file_entry {
    char name[64];         // upper-cased, at most 63 characters: what the list shows
    char found_name[260];  // the name as the folder gave it: what is opened
    file_entry *next;
    bool folder = false;  // a folder to go into ("/" after its name), or ".." to go up
};
struct file_list_record {
    file_entry *head;
    file_entry *tail;
};
extern file_list_record file_list;

extern int list_top;
extern int snapshot_list_top;
extern int tape_list_top;

int toggle_snapshot_browser(int x, int y, int column, int row);
int toggle_tape_browser(int x, int y, int column, int row);
int snapshot_list_tap(int x, int y, int column, int row);
int tape_list_tap(int x, int y, int column, int row);
// The browser's title bar: up to the folder above the one listed.
int browser_folder_up(int x, int y, int column, int row);
// The disk browser: ".dsk" files in "Disks", opened from the menu; a tap on
// a name puts the disk in drive A: of the +3.
int toggle_disk_browser(int x, int y, int column, int row);
int disk_list_tap(int x, int y, int column, int row);
void scan_disk_files();
int list_page_up(int x, int y, int column, int row);
int list_page_down(int x, int y, int column, int row);
int list_jump_to_key(int x, int y, int column, int row);

// Opens any Spectrum file, as the browsers do: a snapshot, a tape (with the
// tape traps on for a .tap and the formats like it, off for one that plays
// in real time: .tzx, .pzx, .csw, .wav), a .scr screen, a .pok file (its
// trainers listed in the snapshot browser's list, each turned on and off by
// a tap), or a zip archive (its one Spectrum file opened; several listed to
// choose one from). The path may be a host path. 0, or 1 after a message
// naming the file and what is wrong (the machine and the tape in use stay
// as they were).
int open_media_file(const char *path);
// A .dsk disk into drive A: of the +3 (another model gives way to the +3
// once the disk has been read and found sound). 0, or 1 after a message.
int open_disk_file(const char *path);
// The same for a file's bytes, its kind by name.
int open_media_bytes(const uint8_t *bytes, size_t size, const char *name);
// The snapshot browser's list showing a zip's files or a .pok file's
// trainers (frontend/file_choice.cpp): whether it is, a tap on one of its
// entries (null: below the last), and its end (the browser closing).
bool choice_list_shown();
int choice_list_tap(const file_entry *entry);
void choice_list_end();
// The snapshot browser showing a list that fill puts into file_list, and
// closed again (browsers.cpp).
void browser_show_list(void (*fill)());
void browser_close_list();
// Loads a snapshot over the running machine, with nothing asked; on failure
// the window says what is wrong with the file. 0 or 1.
int load_snapshot_file(const char *path);
// What is wrong with a file that did not open as a `kind` ("tape",
// "snapshot"; null: one of neither extension), naming it; and the same
// said on the status line.
std::string file_problem_text(const char *path, const char *kind);
void say_file_problem(const char *path, const char *kind);

// --- Disk files ---------------------------------------------------------------
//
// The file behind each drive's disk. A disk is written back only through
// disk_file_save (atomically, the old file whole until the new one is on the
// disk), and only when the machine wrote to it.

// Reads and parses a .dsk file and puts it in drive 0 (A:) or 1 (B:), after
// saving the disk that was there. With `create`, a file that does not exist
// is made as an empty 180K +3 disk. 0, or 1 after a message on stderr (a
// damaged image, an unreadable file): the drive keeps the disk it had.
int disk_file_insert(int drive, const char *path, bool create);
// Writes the drive's disk to its file if it was written to. 0 (also when
// there was nothing to write), or 1 after a message: the file is as it was
// and the disk stays unsaved.
int disk_file_save(int drive);
int disk_file_save_all();
// Saves, then takes the disk out. 0, or 1 (nothing taken out) when the save
// failed.
int disk_file_eject(int drive);
// The drive's disk keeps what the machine wrote, but as a disk with nothing
// to save: the user chose not to keep the changes.
void disk_file_discard(int drive);
// The file of the drive's disk, "" when empty.
const char *disk_file_name(int drive);
// True while a disk (the drive's, or any) holds writes not yet saved.
bool disk_file_unsaved(int drive);
bool disk_file_unsaved();

// --- Asking before a written disk goes ----------------------------------------
//
// In the window a disk the machine wrote to is not saved behind the user's
// back: before it is thrown away (another disk put in its drive, the program
// left) a question over the menu, "SAVE CHANGES TO NAME?", takes YES (saved
// through disk_file_save), NO (the changes dropped) or CANCEL (nothing done,
// the disk still in with its changes).
constexpr int menu_state_disk_question = 12;
constexpr int disk_answer_yes = 0, disk_answer_no = 1, disk_answer_cancel = 2;
// A disk into drive A: (as open_disk_file does), asking first when the disk
// there holds unsaved writes. 0: done or asked; 1 after a message.
int disk_insert_asking(const char *path);
// The menu's EXIT: quit_requested set at once when no disk holds unsaved
// writes, else once the question is answered YES (and the disks saved) or NO.
void disk_exit_asking();
void disk_question_answer(int answer);
// A tap in the menu area, or a character typed (Y, N, C), while it is open;
// Escape, closing the menu, is CANCEL too.
void disk_question_tap(int x, int y);
void disk_question_type(int character);

// The drive light on the icon bar (216, 305)-(221, 310): 0 none (not a +3),
// 1 idle, 2 lit. disk_light_frame draws it when it changed, once a frame,
// and the same light over the handheld's picture (spectrum_frame);
// disk_light_forget makes the next call draw it (after the panel is drawn
// anew).
int disk_light_state();
void disk_light_frame();
void disk_light_forget();
// Over the Spectrum's picture, in the views without the icon bar (the
// handheld's picture, the larger displays' whole picture, the desktop's TV
// view): a square of picture_light_size pixels, picture_light_margin in
// from the picture's top right corner.
constexpr int picture_light_size = 6;
constexpr int picture_light_margin = 3;
// The light's colour now (RGB565); false while there is none (not a +3).
bool disk_light_colour(uint16_t &colour);
// Draws it over an upright width x height RGB565 picture.
void disk_light_overlay(uint16_t *pixels, int width, int height);

// The tape strip buttons of the keyboard panel.
int tape_play_button(int x, int y, int column, int row);
int tape_stop_button(int x, int y, int column, int row);
int tape_rewind_button(int x, int y, int column, int row);
// Copies the traps-on or traps-off tape strip to (166, 301)-(213, 315).
void draw_tape_strip(int traps_on);

// Adds a name in sorted position (byte order after upper-casing; equal names
// go after those present). Returns 0, or 1 when no entry could be allocated.
int file_list_insert(const char *name);
// A folder: listed after every file, ".." (the one above) first of them.
int file_list_insert_folder(const char *name);
// The folder each browser lists (a handheld path, without its final
// backslash): "Roms" and "Tapes" in the program folder until the user goes
// into another; set back by browser_folders_reset.
extern char snapshot_folder[260];
extern char tape_folder[260];
void browser_folders_reset();
void file_list_clear();
// The entry n places after the first (n below 1: the first); null past the end.
file_entry *file_list_at(int n);
int file_list_count();
void scan_snapshot_files();
void scan_tape_files();
void draw_file_rows();

// Size of every path buffer, the handheld's MAX_PATH.
constexpr size_t program_path_size = 260;
// program_folder_wide (with its trailing backslash) in the system code page,
// then `relative`. Returns 0, or 1 (with a message on the error stream and an
// empty buffer) when the path does not fit in program_path_size bytes.
int build_program_path(char *buffer, const char *relative);
// Appends `tail` to the path in `buffer`; 1 (buffer unchanged) when it does not fit.
int append_program_path(char *buffer, const char *tail);

// --- Virtual keyboard and joystick -------------------------------------------
// (the lower panel; maintained in its own files of this folder)

// Key codes of the two cells that press a combination.
constexpr int delete_combo = 514;  // CAPS SHIFT and 0, SYMBOL SHIFT let go
constexpr int extend_combo = 515;  // CAPS SHIFT and SYMBOL SHIFT together
// 50 key codes, cell index = column + 10 x row; cell under (x, y) is column
// (x - 1) / 24, row (y - 202) / 20.
extern const int virtual_key_layout[50];
// The key code of the keyboard cell under (x, y) (0 for an empty cell or a
// point outside the ten columns and five rows).
int virtual_key_code_at(int x, int y);

// The last key pressed through the keyboard (0: none), and the two shift
// latches: a lone tap of CAPS SHIFT or SYMBOL SHIFT keeps it down until the
// next ordinary key has been pressed and released.
extern int last_virtual_key;
extern int caps_latched;
extern int symbol_latched;

// Callback of both keyboard hot spots (hold): presses the key of the cell
// under (x, y) in the key matrix. column and row are not used.
int virtual_key_press(int x, int y, int column, int row);
// Every dispatch pass while the pen is up: lets go of the last key and, after
// an ordinary key, of the latched shifts.
int virtual_key_release();
// The two latch indicators beside EXTEND, white while latched.
int draw_shift_indicators();
// Forgets the last key and both latches (the matrix is left alone).
int virtual_keyboard_reset();

// The joystick. Each callback pushes its Kempston bits into the machine's
// kempston_lines (machine/machine.h: bit 0 right, 1 left, 2 down, 3 up,
// 4 fire; set = pressed), which the Kempston port reads; the arguments are
// ignored.
int joystick_up(int x, int y, int column, int row);
int joystick_up_right(int x, int y, int column, int row);
int joystick_right(int x, int y, int column, int row);
int joystick_down_right(int x, int y, int column, int row);
int joystick_down(int x, int y, int column, int row);
int joystick_down_left(int x, int y, int column, int row);
int joystick_left(int x, int y, int column, int row);
int joystick_up_left(int x, int y, int column, int row);
int joystick_fire(int x, int y, int column, int row);
// Adds bits (bit 0 right, 1 left, 2 down, 3 up, 4 fire) to kempston_lines: a
// direction joins the held ones only to make a diagonal, else replaces them;
// fire is always kept. With the user-keys setting, presses the user key of
// every set bit.
int joystick_push(int bits);
// Kempston setting: clears the direction bits (or the fire bit) of
// kempston_lines; user-keys setting: releases the UP, DOWN, LEFT and RIGHT
// keys (or the FIRE key).
int joystick_clear_directions();
int joystick_clear_fire();

// The icon-bar button that swaps the keyboard and joystick panels (click).
int toggle_overlay(int x, int y, int column, int row);
