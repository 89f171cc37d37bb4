// The calls the emulation core makes upwards, gathered in one record.
//
// The core is built in floors: z80/ at its base, then the chips' synthesis
// (video/, audio/), the board that wires them (machine/) and the tapes and
// snapshots (media/) on top. Each folder calls only the folders below it.
// The few things a lower part must ask of a higher one (the processor's tape
// traps, the joystick the Kempston port reads, where error reports go, the
// end of each frame, the sound icon) go through the operation pointers below.
// Every pointer starts with a safe default, so a test or a tool that brings
// up only part of the program has a working core; the upper floors install
// their own at start-up (core_start installs the tape's, the application its
// own), and a test installs recorders instead of linking stand-ins.
//
// The scheduler's next_event_tstates is defined here too: the processor runs
// to it, the event scheduler (machine/) writes it.
#pragma once

#include <cstdint>

#include "platform/program_name.h"

struct core_hooks_record {
    // The ROM tape traps, called by the instruction loop with PC just past
    // RET NZ at 0x056B (load) and EX AF,AF' at 0x04D0 (save). 0: the trap
    // did the work and set PC; nonzero (the default): run the instruction.
    int (*tape_load_trap)();
    int (*tape_save_trap)();
    // Right after the core has written a message about an impossible state to
    // stderr; processing continues. The default returns its argument.
    int (*abort)(int value);
    // Receives the core's formatted file error messages (a missing ROM, a
    // file that cannot be read or written). The default writes the message
    // to stderr on a line of its own. Returns 0.
    int (*report_error)(const char *message);
    // The folder holding the program file, where ROM images are looked for
    // last (no trailing separator). The default is "".
    const char *(*program_folder)();
    // The Kempston interface's lines: bit 0 right, 1 left, 2 down, 3 up,
    // 4 fire; set = pressed. The default is nothing pressed.
    uint8_t (*joystick)();
    // Called by machine_select once the model is current: whatever plays
    // against the old machine stops (the tape). The default does nothing.
    void (*machine_selected)();
    // Called by the frame event once the frame has ended. Does nothing by
    // default.
    void (*frame_done)();
    // Called when the sound button has muted (0) or unmuted (1) the sound:
    // the application redraws its icon. Does nothing by default.
    void (*sound_icon)(int on);
};
extern core_hooks_record core_hooks;

// Puts every pointer back to its default.
void core_hooks_reset();

// Case-insensitive comparison of at most n characters; each string is first
// cut to 99 characters. 0 when equal, negative or positive otherwise. (The
// snapshot loader's test for a ".sna" name.)
int compare_nocase(const char *a, const char *b, int n);

// The named forms the core's own code calls.
inline int core_report_error(const char *message) {
    return core_hooks.report_error(message);
}
inline int core_abort_hook(int value) {
    return core_hooks.abort(value);
}

// Time of the earliest pending event (0xFFFFFFFF when none). The instruction
// loop reads it before every instruction; only the scheduler writes it.
extern uint32_t next_event_tstates;
