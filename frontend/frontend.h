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

// --- Settings ----------------------------------------------------------------

// The user's choices, kept under HKEY_LOCAL_MACHINE\Software\Brannock\Spindlewick
// as REG_DWORD values "Machine", "Screen", "Sound", "Speed", "Joystick",
// "Joystick_0" to "Joystick_4", "FastLoad", "UlaLate" and "AyStereo".
struct emulator_settings_record {
    int machine;   // 0 48K, 1 128K, 2 +2, 3 +3, 4 +2A
    int speed;     // one presentation every `speed` frames, 1 to 4
    int screen;    // 0 SHRINK, 1 ALIGN MIDDLE, 2 ALIGN LEFT, 3 ALIGN RIGHT
    int sound;     // 0 AUTO, 1 MAXIMUM, 2 MEDIUM, 3 MINIMUM, 4 OFF
    int joystick;  // 0 Kempston, 1 user keys
    // User keys in the order UP, DOWN, LEFT, RIGHT, FIRE, one byte each (see
    // user_key_from_code for the byte form of each key).
    uint8_t joystick_keys[5];
    int fast_load;  // 1: a tape the program reads plays unpaced (FAST LOAD ON)
    int ula_late;   // 1: the 48K has the late ULA (machine_set_ula_late)
    int ay_stereo;  // the AY's stereo: ay_stereo_mono, _abc or _acb (audio/audio.h)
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
extern const char joystick_options[2][32];

// What is open over the menu (2 is never used).
constexpr int menu_state_menu = 0;  // the menu only
constexpr int menu_state_target = 1;
constexpr int menu_state_sound = 3;
constexpr int menu_state_speed = 4;
constexpr int menu_state_screen = 5;
constexpr int menu_state_name_dialog = 6;
constexpr int menu_state_joystick_dialog = 7;
constexpr int menu_state_joystick = 8;
extern int menu_state;

// Menu button: opens the menu from emulation mode, closes it otherwise.
// Called with zeros to reopen and rebuild the menu.
int toggle_menu(int x, int y, int column, int row);
// The menu area; `row` is the menu line under the pointer.
int menu_tap(int x, int y, int column, int row);
// Rebuilds menu lines 0 to 4 from emulator_settings.
void menu_rebuild_lines();
void draw_option_picker(const char *title, const char (*options)[32], int count, int y0);

// --- Snapshot naming and joystick dialogs ------------------------------------

extern char snapshot_name[16];
extern int snapshot_name_length;
extern int joystick_key_index;

// Both dialogs take keys from the virtual keyboard, so they sit just above
// it, where the panel view (turned to when they open) shows them together.
constexpr int name_dialog_top = 124;
constexpr int joystick_dialog_top = 117;
void draw_name_dialog(int y0);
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

// --- File browsers -----------------------------------------------------------

struct file_entry {
    char name[64];         // upper-cased, at most 63 characters: what the list shows
    char found_name[260];  // the name as the folder gave it: what is opened
    file_entry *next;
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
// The file of the drive's disk, "" when empty.
const char *disk_file_name(int drive);
// True while a disk holds writes not yet saved.
bool disk_file_unsaved();

// The drive light on the icon bar (216, 305)-(221, 310): 0 none (not a +3),
// 1 idle, 2 lit. disk_light_frame draws it when it changed, once a frame;
// disk_light_forget makes the next call draw it (after the panel is drawn
// anew).
int disk_light_state();
void disk_light_frame();
void disk_light_forget();

// The tape strip buttons of the keyboard panel.
int tape_play_button(int x, int y, int column, int row);
int tape_stop_button(int x, int y, int column, int row);
int tape_rewind_button(int x, int y, int column, int row);
// Copies the traps-on or traps-off tape strip to (166, 301)-(213, 315).
void draw_tape_strip(int traps_on);

// Adds a name in sorted position (byte order after upper-casing; equal names
// go after those present). Returns 0, or 1 when no entry could be allocated.
int file_list_insert(const char *name);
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
