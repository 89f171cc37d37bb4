// The calls the emulation core makes upwards, gathered in one record.
//
// The core is built in floors: z80/ at its base, then the chips' synthesis
// (video/, audio/), the board that wires them (machine/) and the tapes and
// snapshots (media/) on top. Each folder calls only the folders below it.
// The few things a lower part must ask of a higher one (the processor's tape
// traps, where error reports go, the end of each frame) and what the core
// asks of whatever hosts it (reading and writing files) go through the
// operation pointers below. The core reads no file and opens no device of
// its own: a host hands it bytes through these, and takes the sound and the
// picture from the buffers the core fills.
// Every pointer starts with a safe default, so a test or a tool that brings
// up only part of the program has a working core; the upper floors install
// their own at start-up (core_start installs the tape's, the application its
// own), and a test installs recorders instead of linking stand-ins.
//
// The scheduler's next_event_tstates is defined here too: the processor runs
// to it, the event scheduler (machine/) writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "z80/program_name.h"

// The processor's globals, which the instruction loop reads on every
// instruction, are declared core_local. The core's libraries are built as
// position-independent code (the libretro core is a shared library), where a
// global of default visibility could be replaced by another module's at load
// time, so each access would first fetch the global's address from a table:
// one more load, and one more host register taken in the loop. Hidden, they
// are addressed directly; nothing outside the program or library they are
// linked into looks them up (the libretro core exports its API alone).
// Only ELF has symbol visibility; elsewhere (Windows, the web page) it
// means nothing.
#if defined(__ELF__)
#define core_local __attribute__((visibility("hidden")))
#else
#define core_local
#endif

struct core_hooks_record {
    // The ROM tape traps, called by the instruction loop with PC just past
    // RET NZ in LD-BYTES (load) and EX AF,AF' in SA-BYTES (save), at the
    // addresses cpu_trap_sites holds (z80/z80.h). 0: the trap did the work
    // and set PC; nonzero (the default): run the instruction.
    int (*tape_load_trap)();
    int (*tape_save_trap)();
    // Right after the core has written a message about an impossible state to
    // stderr; processing continues. The default returns its argument.
    int (*abort)(int value);
    // Receives the core's formatted file error messages (a missing ROM, a
    // file that cannot be read or written). The default writes the message
    // to stderr on a line of its own. Returns 0.
    int (*report_error)(const char *message);
    // Reads the whole file at path (a tape, a snapshot) into a new buffer
    // that the core frees with std::free: 0 with *bytes (never null, even
    // for an empty file) and *size, or nonzero once the host has reported
    // why it could not. The default reads with the C library's streams, up
    // to file_read_limit bytes.
    int (*read_file)(const char *path, uint8_t **bytes, size_t *size);
    // Reads the ROM image of that name from wherever the host keeps the
    // ROMs, as read_file. Nonzero when no image can be read; the host says
    // why on the error stream only when report is set (the start-up first
    // looks for the images quietly). The default looks for NAME, then
    // "roms/NAME".
    int (*read_rom)(const char *name, uint8_t **bytes, size_t *size, int report);
    // Replaces the file at path by the bytes (a saved snapshot), so that a
    // failed write leaves the old file as it was: 0, or nonzero once the
    // host has reported why. The default writes NAME.tmp beside it with the
    // C library's streams and renames it over the file; the application
    // installs the handheld's own replacement, which also keeps folders and
    // FIFOs of the name as they are.
    int (*write_file)(const char *path, const uint8_t *bytes, size_t size);
    // Called by machine_select once the model is current: whatever plays
    // against the old machine stops (the tape). The default does nothing.
    void (*machine_selected)();
    // Called by the frame event once the frame has ended. Does nothing by
    // default.
    void (*frame_done)();
};
extern core_local core_hooks_record core_hooks;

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

// Every file the core is handed must be shorter than this (1 MB): the
// largest tape or snapshot of the machine is a fraction of it.
constexpr size_t file_read_limit = 0x100000;

// Time of the earliest pending event (0xFFFFFFFF when none). The instruction
// loop reads it before every instruction; only the scheduler writes it.
extern core_local uint32_t next_event_tstates;
