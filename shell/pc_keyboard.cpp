// Typing on the desktop's keyboard. The handheld has no keyboard of its own;
// on a PC the keys type into the Spectrum while the Spectrum picture fills
// the display (direct control).
//
// What a key types is the character printed on it, in whatever layout the
// desktop has: the characters come from the host's text input, and each is
// typed as the Spectrum key combination that produces it ("(" is SYMBOL
// SHIFT with 8, "A" CAPS SHIFT with A, "[" the extended mode and then SYMBOL
// SHIFT with Y). Keys that make no character keep a direct mapping: Enter
// is ENTER, Backspace and Delete are DELETE, Escape is BREAK, Shift is CAPS
// SHIFT and the left Ctrl SYMBOL SHIFT (so Ctrl with a key, which makes no
// text, gives that key's symbol or keyword), and an arrow key with Shift or
// Ctrl held is a cursor key. The key matrix is brought in line with what is
// typed on every input pass.
//
// Every press counts. An input pass comes once per emulated frame, after the
// frame's 20 ms pacing wait, and the window messages are dispatched during
// that wait: a key that goes down and up within it (a quick tap, or a key
// typed by a program such as xdotool) is never seen held. And the Spectrum
// looks at its keyboard only once a frame, at the frame interrupt; the 48K
// ROM keeps two key records, frees one only after five scans without its key,
// and takes a key it still has a record of for one held on, not a new press.
// So the platform's raw key and text hooks record every press as it
// happens, and the presses go down in the matrix in the order they were
// made, each for at least tap_frames frames (longer while its PC key is
// held), a new press at most every press_spacing_frames frames (after an
// ENTER, after_enter_frames, while the ROM takes the line), and a key
// pressed again only once it has been up for same_key_gap_frames. Keys typed
// at a human pace (or held) go down on the first pass that sees them; only
// quicker ones wait their turn.
#include <cctype>
#include <cstdint>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/monitor_panel.h"
#include "shell/rewind.h"
#include "shell/shell.h"
#include "shell/spectrum_keys.h"
#include "shell/utf8.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// Spectrum key codes of the key matrix.
constexpr int caps = key_caps_shift;
constexpr int symbol = key_symbol_shift;
constexpr int none = key_none;

// USB HID usages (the platform's scan codes) of the arrow keys.
constexpr int scan_right = 0x4F;
constexpr int scan_left = 0x50;
constexpr int scan_down = 0x51;
constexpr int scan_up = 0x52;
constexpr int scan_count = 512;
constexpr int enter_tap_passes = 3;

// Frames a recorded press stays in the matrix at least: the ROM's scans at
// two frame interrupts see it.
constexpr uint32_t tap_frames = 2;
// Frames from one press going down to the next: with one key seen at two
// scans and the next two frames later, one of the ROM's two key records has
// always been freed for the next key.
constexpr uint32_t press_spacing_frames = 4;
// Frames from an ENTER going down to the next press: the ROM works on the
// line it was given (checks it, stores it, lists the program) before it
// reads a key again, and drops a key typed meanwhile; with the processor
// waiting for the ULA as it does on the machine, a one-line program takes
// the 48K ROM five frames.
constexpr uint32_t after_enter_frames = 10;
// Frames a key must have been up before it goes down again: five scans
// without it free its record, so the ROM takes the press as a new key.
constexpr uint32_t same_key_gap_frames = 5;
constexpr uint32_t long_ago = 1000;  // frames: older than every gap
constexpr int press_queue_size = 256;
constexpr int active_press_size = 16;
constexpr int dialog_queue_size = 32;

constexpr int code_count = 259;  // key codes 0 to 258

// A press recorded by a hook: the Spectrum keys it puts down, and the PC key
// that made it (-1: none known), which keeps it down while held.
struct key_press_record {
    key_combination press;
    int scancode;
    uint32_t down_from;  // frame it went down in the matrix (once active)
    bool let_go;         // the PC key has been seen up since
};

struct pc_keyboard_state {
    bool pressed_by_pc[code_count];  // keys this keyboard holds in the matrix
    bool scan_held[scan_count];      // PC keys the key hook has seen down

    // What the key hook has seen: the modifiers held, and a modifier gone
    // down with no other key after it (a lone tap of it is a press too).
    bool hook_shift;
    bool hook_control;
    bool lone_shift;
    bool lone_control;
    bool lone_pair;  // both went down, with no other key
    // The key whose text has not come yet, and whether it was a repeat.
    int text_scancode;
    bool text_repeat;

    // Recorded presses waiting for their turn, oldest first, and those down
    // in the matrix.
    key_press_record waiting[press_queue_size];
    int waiting_count;
    key_press_record active[active_press_size];
    int active_count;
    uint32_t last_press_from;  // frame the last press went down
    int last_press_key;        // its main key (main_key)

    // Characters for the snapshot-name dialog, typed on the next pass.
    int dialog_characters[dialog_queue_size];
    int dialog_count;
    // Passes left in which Enter, pressed to type, has its action-key tap
    // dropped: the key's message may reach the window procedure a pass
    // after the key hook saw it.
    int enter_typed_passes;

    // Emulated frames counted by the passes, from the machine's frame clock.
    uint32_t frames;
    uint32_t frame_seen;

    // Per Spectrum key: the frame it last went up.
    uint32_t up_since[code_count];

    // The rest of a keyword the 48K's editor has just been given from its
    // key in K mode ("RINT" after P for PRINT): letters typed next that
    // spell it are dropped, then one space. Null while none is.
    const char *keyword_rest;
    // The text that follows a key the program took for itself (Ctrl+Shift+V)
    // types nothing.
    bool swallow_text;

    bool ready;  // set by the first pass
};
pc_keyboard_state kb;

bool held(int vk) {
    return is_key_down(vk);
}

// The snapshot-name dialog, the number entry and the questions before a
// program or a disk's changes are lost take what is typed.
bool name_dialog_open() {
    return ui_mode == ui_mode_menu &&
           (menu_state == menu_state_name_dialog || menu_state == menu_state_confirm ||
            menu_state == menu_state_disk_question || menu_state == menu_state_value_dialog);
}

void record(const key_combination &press, int scancode) {
    if (kb.waiting_count == press_queue_size) return;  // typed far ahead of the Spectrum
    kb.waiting[kb.waiting_count++] = {press, scancode, 0, false};
}

void record_for_dialog(int character) {
    if (kb.dialog_count < dialog_queue_size) kb.dialog_characters[kb.dialog_count++] = character;
}

// The key a press types besides its shifts (what the ROM keeps its records
// by); -1 for shifts alone.
int main_key(const key_press_record &p) {
    for (int k : p.press.keys)
        if (k != none && k != caps && k != symbol) return k;
    return -1;
}

bool has_key(const key_press_record &p, int key) {
    for (int k : p.press.keys)
        if (k == key) return true;
    return false;
}

// The press is still down in the matrix: for its first tap_frames, and then
// for as long as its PC key stays held.
bool active_down(const key_press_record &p) {
    return kb.frames - p.down_from < tap_frames || !p.let_go;
}

bool scan_is_held(int scancode) {
    return scancode >= 0 && scancode < scan_count && kb.scan_held[scancode];
}

// The combination of a key that makes no character, pressed with the
// modifiers held; false for a key that types nothing this way.
bool direct_combination(const platform_key_event *e, key_combination &press) {
    const int vk = e->vk;
    int named = named_key_count;
    if (vk == VK_RETURN) named = named_enter;
    if (vk == VK_BACK) named = named_backspace;
    if (vk == VK_DELETE) named = named_delete;
    if (vk == VK_ESCAPE) named = named_escape;
    // An arrow with a modifier: the cursor keys.
    if (kb.hook_shift || kb.hook_control) {
        switch (e->scancode) {
            case scan_left: named = named_left; break;
            case scan_down: named = named_down; break;
            case scan_up: named = named_up; break;
            case scan_right: named = named_right; break;
            default: break;
        }
    }
    if (named != named_key_count) {
        press = named_key_presses[named];
        return true;
    }
    // Ctrl with a letter, digit or space makes no text: SYMBOL SHIFT with the
    // key (and with Shift as well, the extended mode's shifts with it).
    if (kb.hook_control) {
        int key = 0;
        if (vk >= 'A' && vk <= 'Z') key = vk - 'A' + 'a';
        if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) key = vk;
        if (key != 0) {
            press = {{symbol, key, kb.hook_shift ? caps : none}};
            return true;
        }
    }
    return false;
}

// The frames emulated since the last pass, from the machine's frame clock.
void count_frames() {
    uint32_t now = frame_count;
    kb.frames += now - kb.frame_seen;
    kb.frame_seen = now;
}

// The ROM's editor state in memory: FLAGS bit 3 is clear in K mode, MODE is
// 0 outside the extended and graphics modes. The editor runs in the ROM with
// IY at 0x5C3A, the system variables' base; a program that took the machine
// over has moved one or the other.
constexpr uint16_t sysvar_flags = 0x5C3B;
constexpr uint16_t sysvar_mode = 0x5C41;
constexpr uint16_t sysvar_base = 0x5C3A;
constexpr uint8_t flags_l_mode = 0x08;

bool editor_in_k_mode() {
    if (!editor_takes_keyword_keys()) return false;
    if (z80_registers.pc >= 0x4000 || z80_registers.iy.w != sysvar_base) return false;
    return (machine_read_byte(sysvar_flags) & flags_l_mode) == 0 &&
           machine_read_byte(sysvar_mode) == 0;
}

// The letter a press types (with or without CAPS SHIFT), ' ' for SPACE
// alone, 0 for anything else.
int typed_letter(const key_press_record &p) {
    int letter = 0;
    for (int k : p.press.keys) {
        if (k == none || k == caps) continue;
        if (k >= 'a' && k <= 'z' && letter == 0)
            letter = k;
        else if (k == ' ' && letter == 0 && !has_key(p, caps))
            letter = ' ';
        else
            return 0;
    }
    return letter;
}

// Whether the press, about to go down, only spells the rest of the keyword
// just given and is dropped. Starts that spelling when a letter goes down
// in K mode.
bool keyword_letter_dropped(const key_press_record &p) {
    const int letter = typed_letter(p);
    if (kb.keyword_rest != nullptr) {
        const char *rest = kb.keyword_rest;
        if (letter != 0 && letter != ' ')
            while (*rest == ' ') rest++;  // GOTO for GO TO
        if (*rest == 0) {
            kb.keyword_rest = nullptr;
            return letter == ' ';  // the ROM lists the keyword with its space
        }
        if (letter != 0 && std::toupper(letter) == *rest) {
            kb.keyword_rest = rest + 1;
            return true;
        }
        kb.keyword_rest = nullptr;
    }
    if (letter >= 'a' && letter <= 'z' && emulator_settings.whole_keywords && editor_in_k_mode())
        kb.keyword_rest = keyword_rest_for_key(letter);
    return false;
}

// Settles the recorded presses against the keys held now and the frames
// passed, lets the next waiting press go down when its turn has come, and
// marks in wanted the Spectrum keys the presses hold.
void settle_presses(bool (&wanted)[code_count]) {
    int kept = 0;
    for (int i = 0; i < kb.active_count; i++) {
        key_press_record &p = kb.active[i];
        if (!scan_is_held(p.scancode)) p.let_go = true;
        if (active_down(p)) kb.active[kept++] = p;
    }
    kb.active_count = kept;

    if (kb.waiting_count > 0 && kb.active_count < active_press_size) {
        key_press_record &next = kb.waiting[0];
        uint32_t spacing =
            kb.last_press_key == key_enter ? after_enter_frames : press_spacing_frames;
        bool ready = kb.frames - kb.last_press_from >= spacing;
        // The ROM keeps its records by the key, whatever the shifts with it:
        // the PC's P and " are both the Spectrum's P. A press of shifts
        // alone waits until no other press is down.
        const int key = main_key(next);
        if (key >= 0 &&
            (kb.pressed_by_pc[key] || kb.frames - kb.up_since[key] < same_key_gap_frames))
            ready = false;
        if (key < 0 && kb.active_count > 0) ready = false;
        for (int i = 0; i < kb.active_count; i++)
            if (key >= 0 && has_key(kb.active[i], key)) ready = false;
        if (ready && keyword_letter_dropped(next)) {
            for (int i = 0; i + 1 < kb.waiting_count; i++) kb.waiting[i] = kb.waiting[i + 1];
            kb.waiting_count--;
            ready = false;
        }
        if (ready) {
            program_at_stake = true;
            next.down_from = kb.frames;
            next.let_go = !scan_is_held(next.scancode);
            kb.active[kb.active_count++] = next;
            kb.last_press_from = kb.frames;
            kb.last_press_key = key;
            for (int i = 0; i + 1 < kb.waiting_count; i++) kb.waiting[i] = kb.waiting[i + 1];
            kb.waiting_count--;
        }
    }

    for (int i = 0; i < kb.active_count; i++)
        for (int k : kb.active[i].press.keys)
            if (k != none) wanted[k] = true;
}

void forget_presses() {
    kb.waiting_count = 0;
    kb.active_count = 0;
    kb.last_press_from = kb.frames - long_ago;
    kb.last_press_key = none;
    kb.lone_shift = false;
    kb.lone_control = false;
    kb.lone_pair = false;
    kb.text_scancode = -1;
    kb.keyword_rest = nullptr;
}

// The desktop's codes (platform_key_event::keycode) of the Pause key: SDL's
// and Windows'.
constexpr int keycode_pause_sdl = 0x40000048;
constexpr int keycode_pause_windows = 0x13;

}  // namespace

bool pc_keyboard_character_keys(char32_t c, int keys[3], bool &extended) {
    key_combination press;
    if (!character_combination(c, press, extended)) return false;
    for (int i = 0; i < 3; i++) keys[i] = press.keys[i];
    return true;
}

// Exactly while the window procedure is in direct control, where the
// handheld's own keys are the game keys and nothing moves the pointer.
bool pc_keyboard_typing() {
    return in_direct_control() && !monitor_panel_shown();
}

bool pc_keyboard_took_enter() {
    if (kb.enter_typed_passes == 0) return false;
    kb.enter_typed_passes--;
    return true;
}

void pc_keyboard_key_event(const platform_key_event *event) {
    const int vk = event->vk;
    const int scan = event->scancode;
    if (scan >= 0 && scan < scan_count) kb.scan_held[scan] = event->down != 0;
    if (monitor_panel_key(event)) return;  // F9, and every key while the monitor is open
    if (vk == VK_SHIFT || vk == VK_CONTROL) {
        bool &modifier = vk == VK_SHIFT ? kb.hook_shift : kb.hook_control;
        bool &lone = vk == VK_SHIFT ? kb.lone_shift : kb.lone_control;
        const bool other = vk == VK_SHIFT ? kb.hook_control : kb.hook_shift;
        if (event->down) {
            if (!event->repeat && !modifier) {
                // Both together, with no other key, are the extended mode.
                if (other && (kb.lone_shift || kb.lone_control || kb.lone_pair)) {
                    kb.lone_pair = true;
                    kb.lone_shift = kb.lone_control = false;
                } else {
                    lone = true;
                }
            }
            modifier = true;
            return;
        }
        modifier = false;
        if (pc_keyboard_typing()) {
            if (lone) record(named_key_presses[vk == VK_SHIFT ? named_shift : named_control], -1);
            if (kb.lone_pair && !other) record(extended_mode_press, -1);
        }
        lone = false;
        if (!other) kb.lone_pair = false;
        return;
    }
    if (!event->down) return;
    // The text of this press, if it makes any, follows.
    kb.swallow_text = false;
    kb.text_scancode = scan;
    kb.text_repeat = event->repeat != 0;
    if (event->repeat) return;
    kb.lone_shift = false;
    kb.lone_control = false;
    kb.lone_pair = false;
    // Pause, and Ctrl+Shift+V for paste, wherever the program is.
    if (event->keycode == keycode_pause_sdl || event->keycode == keycode_pause_windows) {
        pause_set(!emulation_paused);
        return;
    }
    if (event->control && event->shift && (event->keycode == 'v' || event->keycode == 'V')) {
        if (!event->repeat && pc_keyboard_typing()) paste_clipboard();
        kb.text_scancode = -1;
        kb.swallow_text = true;
        return;
    }
    // Backspace with Ctrl or Alt steps back a second (alone it is DELETE).
    if (vk == VK_BACK && (event->control || event->alt) && !name_dialog_open()) {
        if (pc_keyboard_typing()) rewind_window_step();
        kb.text_scancode = -1;
        kb.swallow_text = true;
        return;
    }
    if (vk == VK_RETURN && (name_dialog_open() || pc_keyboard_typing()))
        kb.enter_typed_passes = enter_tap_passes;
    if (name_dialog_open() && (vk == VK_BACK || vk == VK_DELETE)) {
        record_for_dialog(8);
        return;
    }
    if (name_dialog_open() && vk == VK_RETURN) {
        record_for_dialog('\r');
        return;
    }
    key_combination press;
    if (pc_keyboard_typing() && direct_combination(event, press)) record(press, scan);
}

void pc_keyboard_text_event(const char *utf8) {
    // A held key repeats its text as well; the Spectrum's ROM repeats a held
    // key itself.
    if (monitor_panel_text(utf8)) return;
    if (kb.swallow_text) {
        kb.swallow_text = false;
        return;
    }
    if (kb.text_repeat || utf8 == nullptr) return;
    const bool dialog = name_dialog_open();
    if (!dialog && !pc_keyboard_typing()) return;
    int scancode = kb.text_scancode;
    kb.text_scancode = -1;
    for (char32_t c : utf8_decode(utf8)) {
        if (dialog) {
            if (c < 0x80) record_for_dialog(static_cast<int>(c));
            continue;
        }
        key_combination press;
        bool extended = false;
        if (!character_combination(c, press, extended)) continue;
        if (extended) record(extended_mode_press, -1);
        record(press, scancode);
        scancode = -1;  // only the first character is held with its key
    }
}

int pc_keyboard_release_all() {
    for (int code = 0; code < code_count; code++) {
        if (!kb.pressed_by_pc[code]) continue;
        key_release(code);
        kb.pressed_by_pc[code] = false;
    }
    forget_presses();
    kb.dialog_count = 0;
    for (uint32_t &since : kb.up_since) since = kb.frames - long_ago;
    return 0;
}

int pc_keyboard_dispatch() {
    // Set on every pass: a restarted platform forgets its hooks.
    platform_set_key_hook(pc_keyboard_key_event);
    platform_set_text_hook(pc_keyboard_text_event);
    count_frames();
    if (!kb.ready) {
        kb.ready = true;
        for (bool &s : kb.scan_held) s = false;
        kb.text_scancode = -1;
        pc_keyboard_release_all();
    }
    if (kb.dialog_count > 0) {
        for (int i = 0; i < kb.dialog_count; i++) name_dialog_type(kb.dialog_characters[i]);
        kb.dialog_count = 0;
    }
    if (!pc_keyboard_typing()) {
        // What is typed outside the Spectrum view is not typed later; the
        // keys held meanwhile are not held on into it either.
        pc_keyboard_release_all();
        return 0;
    }

    // The modifiers the window messages report up are up (the hook misses
    // the releases of a window losing the focus).
    if (!held(VK_SHIFT)) kb.hook_shift = false;
    if (!held(VK_CONTROL)) kb.hook_control = false;
    if (held(VK_SHIFT)) kb.lone_shift = false;
    if (held(VK_CONTROL)) kb.lone_control = false;

    bool wanted[code_count] = {};
    settle_presses(wanted);
    // A held modifier is down by itself (games take CAPS SHIFT and SYMBOL
    // SHIFT as keys), except while a typed character is down, whose
    // combination says which shifts it needs: Shift with 8 is "(", SYMBOL
    // SHIFT with 8, not CAPS SHIFT as well.
    if (kb.active_count == 0) {
        if (held(VK_SHIFT)) wanted[caps] = true;
        if (held(VK_CONTROL)) wanted[symbol] = true;
    }

    for (int code = 0; code < code_count; code++) {
        if (wanted[code]) {
            // Pressed again on every pass: the joystick's user keys may have
            // let go of the same key earlier in the pass.
            key_press(code);
            kb.pressed_by_pc[code] = true;
        } else if (kb.pressed_by_pc[code]) {
            key_release(code);
            kb.pressed_by_pc[code] = false;
            kb.up_since[code] = kb.frames;
        }
    }
    return 0;
}
