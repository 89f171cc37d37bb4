// Typing on the desktop's keyboard. The handheld has no keyboard of its own;
// on a PC the keys type into the Spectrum while the Spectrum picture fills
// the display (direct control). The key matrix is brought in line with the
// keys typed on every input pass, so a PC key is down in the matrix while it
// is held, whatever else (the joystick's user keys, the virtual keyboard)
// presses and releases meanwhile.
//
// Every press counts. An input pass comes once per emulated frame, after the
// frame's 20 ms pacing wait, and the window messages are dispatched during
// that wait: a key that goes down and up within it (a quick tap, or a key
// typed by a program such as xdotool) is never seen held. And the Spectrum
// looks at its keyboard only once a frame, at the frame interrupt; the 48K
// ROM keeps two key records, frees one only after five scans without its key,
// and takes a key it still has a record of for one held on, not a new press.
// So the platform's raw key hook records every press as it happens, and the
// presses go down in the matrix in the order they were made, each for at
// least tap_frames frames (longer while held), a new press at most every
// press_spacing_frames frames, and a key pressed again only once it has been
// up for same_key_gap_frames. Keys typed at a human pace (or held) go down on
// the first pass that sees them, as before; only quicker ones wait their turn.
#include <cstdint>

#include "framework/framework.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "video/video.h"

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

// Frames a recorded press stays in the matrix at least: the ROM's scans at
// two frame interrupts see it.
constexpr uint32_t tap_frames = 2;
// Frames from one press going down to the next: with one key seen at two
// scans and the next two frames later, one of the ROM's two key records has
// always been freed for the next key.
constexpr uint32_t press_spacing_frames = 4;
// Frames a key must have been up before it goes down again: five scans
// without it free its record, so the ROM takes the press as a new key.
constexpr uint32_t same_key_gap_frames = 5;
constexpr uint32_t long_ago = 1000;  // frames: older than every gap
constexpr int press_queue_size = 256;
constexpr int active_press_size = 16;

constexpr int code_count = 259;  // key codes 0 to 258

// A press recorded by the key hook, with the modifiers held as it went down.
struct key_press_record {
    int vk;
    bool shift;
    bool control;
    uint32_t down_from;  // frame it went down in the matrix (once active)
    bool let_go;         // the PC key has been seen up since
};

struct pc_keyboard_state {
    bool pressed_by_pc[code_count];  // keys this keyboard holds in the matrix
    int punctuation_choice[256];     // per typed punctuation key: the Spectrum key picked

    // What the key hook has seen: the modifiers held, and a modifier gone
    // down with no other key after it (a lone tap of it is a press too).
    bool hook_shift;
    bool hook_control;
    bool lone_shift;
    bool lone_control;

    // Recorded presses waiting for their turn, oldest first, and those down
    // in the matrix.
    key_press_record waiting[press_queue_size];
    int waiting_count;
    key_press_record active[active_press_size];
    int active_count;
    uint32_t last_press_from;  // frame the last press went down

    // Emulated frames counted by the passes, from the machine's frame clock.
    uint32_t frames;
    uint32_t frame_seen;

    // Per Spectrum key: the frame it last went up.
    uint32_t up_since[code_count];

    bool ready;  // set by the first pass
};
pc_keyboard_state kb;

bool held(int vk) {
    return is_key_down(vk);
}

// The PC keys that type something into the Spectrum.
bool types_key(int vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return true;
    switch (vk) {
        case VK_SPACE:
        case VK_RETURN:
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_BACK:
        case VK_DELETE:
        case VK_ESCAPE: return true;
        default: break;
    }
    for (const punctuation_key &p : punctuation)
        if (p.vk == vk) return true;
    return false;
}

void record_press(int vk, bool shift, bool control) {
    if (kb.waiting_count == press_queue_size) return;  // typed far ahead of the Spectrum
    kb.waiting[kb.waiting_count++] = {vk, shift, control, 0, false};
}

// The frames emulated since the last pass, from the machine's frame clock.
void count_frames() {
    uint32_t now = frame_count;
    kb.frames += now - kb.frame_seen;
    kb.frame_seen = now;
}

// The Spectrum key a press types, without its shifts; -1 for a modifier
// alone.
int spectrum_key(const key_press_record &p) {
    if (p.vk >= 'A' && p.vk <= 'Z') return p.vk - 'A' + 'a';
    if (p.vk >= '0' && p.vk <= '9') return p.vk;
    switch (p.vk) {
        case VK_SPACE:
        case VK_ESCAPE: return ' ';
        case VK_RETURN: return key_enter;
        case VK_BACK:
        case VK_DELETE: return '0';
        default: break;
    }
    for (const punctuation_key &k : punctuation)
        if (k.vk == p.vk) return p.shift ? k.shifted : k.plain;
    return -1;
}

// The press is still down in the matrix: for its first tap_frames, and then
// for as long as the PC key stays held.
bool active_down(const key_press_record &p) {
    return kb.frames - p.down_from < tap_frames || !p.let_go;
}

// Settles the recorded presses against the keys held now and the frames
// passed, lets the next waiting press go down when its turn has come, and
// marks in down the PC keys typed on this pass.
void settle_presses(bool (&down)[256]) {
    // Modifiers the window messages report up are up (the hook misses the
    // releases of a window losing the focus). A held modifier is down at
    // once, as it only changes the keys it comes with; only a lone tap of
    // one waits its turn.
    if (!held(VK_SHIFT)) kb.hook_shift = false;
    if (!held(VK_CONTROL)) kb.hook_control = false;
    if (held(VK_SHIFT)) kb.lone_shift = false;
    if (held(VK_CONTROL)) kb.lone_control = false;

    int kept = 0;
    for (int i = 0; i < kb.active_count; i++) {
        key_press_record &p = kb.active[i];
        if (!held(p.vk)) p.let_go = true;
        if (active_down(p)) kb.active[kept++] = p;
    }
    kb.active_count = kept;

    if (kb.waiting_count > 0 && kb.active_count < active_press_size) {
        key_press_record &next = kb.waiting[0];
        bool merged = false;  // pressed again before a pass saw it up
        bool ready = kb.frames - kb.last_press_from >= press_spacing_frames;
        for (int i = 0; i < kb.active_count; i++) {
            if (kb.active[i].vk != next.vk) continue;
            if (!kb.active[i].let_go) merged = true;
            ready = false;
        }
        // The ROM keeps its records by the key, whatever the shifts with it:
        // the PC's P and " are both the Spectrum's P.
        const int key = spectrum_key(next);
        if (key >= 0 &&
            (kb.pressed_by_pc[key] || kb.frames - kb.up_since[key] < same_key_gap_frames))
            ready = false;
        if (merged || ready) {
            if (!merged) {
                next.down_from = kb.frames;
                next.let_go = !held(next.vk);
                kb.active[kb.active_count++] = next;
                kb.last_press_from = kb.frames;
            }
            for (int i = 0; i + 1 < kb.waiting_count; i++) kb.waiting[i] = kb.waiting[i + 1];
            kb.waiting_count--;
        }
    }

    // Held keys with no press waiting (those held since before typing
    // started, or every key when no hook reports presses), and the presses
    // down in the matrix with the modifiers they went down with.
    bool waiting[256] = {};
    for (int i = 0; i < kb.waiting_count; i++) waiting[kb.waiting[i].vk] = true;
    for (int vk = 0; vk < 256; vk++) down[vk] = held(vk) && !waiting[vk];
    for (int i = 0; i < kb.active_count; i++) {
        const key_press_record &p = kb.active[i];
        down[p.vk] = true;
        if (kb.frames - p.down_from < tap_frames) {
            if (p.shift) down[VK_SHIFT] = true;
            if (p.control) down[VK_CONTROL] = true;
        }
    }
}

}  // namespace

// Exactly while the window procedure is in direct control, where the
// handheld's own keys are the game keys and nothing moves the pointer.
bool pc_keyboard_typing() {
    return in_direct_control();
}

void pc_keyboard_key_event(const platform_key_event *event) {
    const int vk = event->vk;
    if (vk == VK_SHIFT || vk == VK_CONTROL) {
        bool &modifier = vk == VK_SHIFT ? kb.hook_shift : kb.hook_control;
        bool &lone = vk == VK_SHIFT ? kb.lone_shift : kb.lone_control;
        if (event->down) {
            if (!event->repeat && !modifier) lone = true;
            modifier = true;
            return;
        }
        modifier = false;
        if (lone && pc_keyboard_typing()) record_press(vk, false, false);
        lone = false;
        return;
    }
    if (!event->down || event->repeat) return;
    kb.lone_shift = false;
    kb.lone_control = false;
    if (!pc_keyboard_typing() || !types_key(vk)) return;
    record_press(vk, kb.hook_shift, kb.hook_control);
}

int pc_keyboard_release_all() {
    for (int code = 0; code < code_count; code++) {
        if (!kb.pressed_by_pc[code]) continue;
        key_release(code);
        kb.pressed_by_pc[code] = false;
    }
    for (int &choice : kb.punctuation_choice) choice = 0;
    kb.waiting_count = 0;
    kb.active_count = 0;
    kb.last_press_from = kb.frames - long_ago;
    kb.lone_shift = false;
    kb.lone_control = false;
    for (uint32_t &since : kb.up_since) since = kb.frames - long_ago;
    return 0;
}

int pc_keyboard_dispatch() {
    // Set on every pass: a restarted platform forgets its hook.
    platform_set_key_hook(pc_keyboard_key_event);
    count_frames();
    if (!kb.ready) {
        kb.ready = true;
        pc_keyboard_release_all();
    }
    if (!pc_keyboard_typing()) return pc_keyboard_release_all();

    // The PC keys typed on this pass.
    bool down[256] = {};
    settle_presses(down);

    bool wanted[code_count] = {};
    // Both Shift keys arrive as VK_SHIFT; the left Ctrl is VK_CONTROL (the
    // right one is the handheld's game key B).
    const bool shift = down[VK_SHIFT];
    const bool control = down[VK_CONTROL];

    for (int vk = 'A'; vk <= 'Z'; vk++)
        if (down[vk]) wanted[vk - 'A' + 'a'] = true;
    for (int vk = '0'; vk <= '9'; vk++)
        if (down[vk]) wanted[vk] = true;
    if (down[VK_SPACE]) wanted[int{' '}] = true;
    if (down[VK_RETURN]) wanted[key_enter] = true;

    // Punctuation is SYMBOL SHIFT with a key; the PC's Shift only picks the
    // character here, so it does not also press CAPS SHIFT. The character is
    // picked when the key goes down, as a PC does: letting go of Shift first
    // must not turn "+" into "=" while the key is still held.
    bool punctuation_held = false;
    for (const punctuation_key &p : punctuation) {
        int &choice = kb.punctuation_choice[p.vk];
        if (!down[p.vk]) {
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
    if (down[VK_BACK] || down[VK_DELETE]) {
        wanted[caps] = true;
        wanted[int{'0'}] = true;
    }
    if (down[VK_ESCAPE]) {
        wanted[caps] = true;
        wanted[int{' '}] = true;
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
