// Typing on the desktop's keyboard. The handheld has no keyboard of its own;
// on a PC the keys type into the Spectrum while the Spectrum picture fills
// the display (direct control). The key matrix is brought in line with the
// keys held on every input pass, so a PC key is down in the matrix while it
// is held, whatever else (the joystick's user keys, the virtual keyboard)
// presses and releases meanwhile.
//
// Quick taps. An input pass comes once per emulated frame, after the frame's
// 20 ms pacing wait, and the window messages are dispatched during that
// wait: a key that goes down and up within it (a quick tap, or a key typed by
// a program such as xdotool) is never seen held. The Spectrum itself only
// looks at its keyboard once a frame, at the frame interrupt, so a press must
// stay in the matrix across interrupts to count. The platform's raw key hook
// therefore records every press as it happens. A press that a pass sees held
// stays in the matrix for at least tap_frames frames (longer while held); a
// press already let go by then is typed from a queue, one at a time, for
// tap_frames frames each.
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

// Frames a recorded press stays in the matrix at least: the ROM's keyboard
// scan at two frame interrupts sees it.
constexpr uint32_t tap_frames = 2;
// Frames with the key matrix clear of the last queued tap before the next
// one goes down. The 48K ROM keeps two key records, and a record is freed
// only after five scans without its key; with two frames between taps one
// record is always free for the next key.
constexpr uint32_t tap_gap_frames = 2;
// The same key again must stay up for those five scans first, or the ROM
// takes the second press for the first one still held.
constexpr uint32_t tap_same_key_gap_frames = 5;
constexpr int tap_queue_size = 256;
constexpr uint32_t long_ago = 1000;  // frames: older than every gap

constexpr int code_count = 259;  // key codes 0 to 258

// A press recorded by the key hook, with the modifiers held as it went down.
struct key_tap {
    int vk;
    bool shift;
    bool control;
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

    // Recorded presses waiting for a pass, oldest first.
    key_tap queue[tap_queue_size];
    int queued;

    // The queued tap being typed, and when it went down (in frames).
    bool serving;
    key_tap served;
    uint32_t served_from;
    uint32_t served_end;  // when the last queued tap went up

    // Emulated frames counted by the passes, from the flash counter.
    uint32_t frames;
    int flash_seen;

    // Per PC key: typed on the last pass; a recorded press keeps it typed
    // until kept_until; when it last went up.
    bool typed[256];
    uint32_t kept_until[256];
    uint32_t up_since[256];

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
    if (kb.queued == tap_queue_size) return;  // typed far ahead of the Spectrum
    kb.queue[kb.queued++] = {vk, shift, control};
}

void forget_press(int index) {
    for (int i = index; i + 1 < kb.queued; i++) kb.queue[i] = kb.queue[i + 1];
    kb.queued--;
}

// The frame interrupts since the last pass: the video's flash counter steps
// once per emulated frame and wraps at 32, and a pass runs every frame.
void count_frames() {
    int now = flash_frames;
    kb.frames += static_cast<uint32_t>((now - kb.flash_seen) & 31);
    kb.flash_seen = now;
}

// Settles the recorded presses against the keys held now and adds the keys
// they keep typed to down: a press seen held is kept at least tap_frames; the
// queued tap in turn goes down when the gaps allow.
void add_recorded_presses(bool (&down)[256]) {
    // Modifiers the window messages report up are up (the hook misses the
    // releases of a window losing the focus).
    if (!held(VK_SHIFT)) kb.hook_shift = false;
    if (!held(VK_CONTROL)) kb.hook_control = false;
    if (held(VK_SHIFT)) kb.lone_shift = false;
    if (held(VK_CONTROL)) kb.lone_control = false;

    for (int i = 0; i < kb.queued;) {
        const int vk = kb.queue[i].vk;
        if (!held(vk)) {
            i++;
            continue;
        }
        // Seen held: typed from now on as any held key, and for tap_frames
        // at least.
        if (!kb.typed[vk]) kb.kept_until[vk] = kb.frames + tap_frames;
        forget_press(i);
    }

    if (kb.serving && kb.frames - kb.served_from >= tap_frames) {
        kb.serving = false;
        kb.served_end = kb.frames;
    }
    if (!kb.serving && kb.queued > 0) {
        const key_tap &next = kb.queue[0];
        const bool gap_over = kb.frames - kb.served_end >= tap_gap_frames && !kb.typed[next.vk] &&
                              kb.frames - kb.up_since[next.vk] >= tap_same_key_gap_frames;
        if (gap_over) {
            kb.served = next;
            kb.serving = true;
            kb.served_from = kb.frames;
            forget_press(0);
        }
    }

    for (int vk = 0; vk < 256; vk++)
        if (kb.typed[vk] && static_cast<int32_t>(kb.kept_until[vk] - kb.frames) > 0)
            down[vk] = true;
    if (kb.serving) {
        down[kb.served.vk] = true;
        if (kb.served.shift) down[VK_SHIFT] = true;
        if (kb.served.control) down[VK_CONTROL] = true;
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
    kb.queued = 0;
    kb.serving = false;
    kb.served_end = kb.frames - long_ago;
    kb.lone_shift = false;
    kb.lone_control = false;
    for (int vk = 0; vk < 256; vk++) {
        kb.typed[vk] = false;
        kb.kept_until[vk] = kb.frames;
        kb.up_since[vk] = kb.frames - long_ago;
    }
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

    // The PC keys typed on this pass: those held, and those a recorded press
    // keeps down.
    bool down[256] = {};
    for (int vk = 0; vk < 256; vk++) down[vk] = held(vk);
    add_recorded_presses(down);

    bool wanted[code_count] = {};
    // Both Shift keys arrive as VK_SHIFT; the left Ctrl is VK_CONTROL (the
    // right one is the handheld's game key B).
    const bool shift = down[VK_SHIFT];
    const bool control = down[VK_CONTROL];

    for (int vk = 'A'; vk <= 'Z'; vk++)
        if (down[vk]) wanted[vk - 'A' + 'a'] = true;
    for (int vk = '0'; vk <= '9'; vk++)
        if (down[vk]) wanted[vk] = true;
    if (down[VK_SPACE]) wanted[' '] = true;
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
        wanted['0'] = true;
    }
    if (down[VK_ESCAPE]) {
        wanted[caps] = true;
        wanted[' '] = true;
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
        }
    }

    for (int vk = 0; vk < 256; vk++) {
        if (kb.typed[vk] && !down[vk]) kb.up_since[vk] = kb.frames;
        kb.typed[vk] = down[vk];
    }
    return 0;
}
