// The monitor: breakpoints, watches, stepping, and the commands that show and
// change the machine, for people who write and study Spectrum programs.
//
// Use: the host installs monitor_hooks (what to do when a frame ends, and
// whether the run should end), then feeds command lines to monitor_command,
// which answers in text, one line per answer. Commands that run the machine
// (step, next, finish, continue, tstates) run it here, frame events and all,
// and say where and why it stopped ("break at 8002"). Between frames the
// host can ask monitor_needs_steps(): while it is false nothing here is
// armed, and the host runs its frames as always; while it is true the host
// runs each frame through monitor_frame, which looks at what is armed.
//
// How it looks without slowing the processor: cpu_run, the instruction loop,
// knows nothing of the monitor. While breakpoints are set the machine runs
// in cpu_run_to_mark (z80/), a copy of the loop that looks up each new PC in
// the monitor's table of marked addresses. Memory watches empty the bank
// tables of the watched banks while it runs, so that their accesses reach
// the bus hooks, which the monitor holds for that time (port breakpoints
// hold the port hooks the same way); a hit ends the run after its
// instruction. The trace and the stepping commands go one instruction at a
// time, by asking the loop to stop at the next T-state (next_event_tstates).
#pragma once

#include <cstdint>
#include <string>

struct monitor_hooks_record {
    // After the frame event has run: the rest of the host's frame sequence
    // (the redraw, the sound, presenting). True: end the run here (the
    // host's last frame, a quit signal); the running command stops.
    bool (*frame_end)();
    // The run has a last frame (frame_end ends it there), or the host can
    // stop a command (monitor_stop), so that a `continue` with nothing
    // armed comes to an end.
    bool run_has_end;
};
extern monitor_hooks_record monitor_hooks;

// Forgets every breakpoint, watch, symbol and trace; the hooks stay.
void monitor_reset();

// Runs one command line; the answer, each line ending in '\n' ("" for a
// blank line). A bad command answers "error: ..." and changes nothing.
std::string monitor_command(const std::string &line);
// True once "quit" has been given; monitor_quit_forget clears it (a host
// that leaves the monitor and may come back to it).
bool monitor_quit_requested();
void monitor_quit_forget();

// Called from frame_end while a command runs the machine (the window's F9):
// the command stops at the end of this frame and answers "stopped at PC".
// The run is not over: the next command goes on from there.
void monitor_stop();

// One frame with the breakpoints stopping it (the host runs its frames so
// while anything is armed and it wants to hear of a hit): to the frame
// event and frame_end, or to a stop. "" when the frame ran to its end,
// else what stopped it ("break at 8002", "stopped at 8002" after
// monitor_stop); the machine then stands there, inside its frame.
std::string monitor_run_frame();

// Whether anything is armed that needs every instruction looked at.
bool monitor_needs_steps();
// One frame, every instruction looked at: to the frame event and the host's
// frame_end. Breakpoints do not stop it (they may start a trace). 0, or
// nonzero when frame_end asked to end the run.
int monitor_frame();

// The trace: every instruction executed, one line each, from the time it
// is started, for `count` instructions (0 or less: until the run ends).
// Starts at once, or, with start_at an address, when PC first reaches it.
// False when the file cannot be opened (said on stderr).
bool monitor_trace_open(const std::string &path, long count);
void monitor_trace_start();
void monitor_trace_start_at(uint16_t address);
// Writes what is buffered and closes the file; false when a write failed.
bool monitor_trace_close();
