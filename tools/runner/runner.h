// The headless runner: runs one Spectrum model through the program's own
// frame cycle (cpu_run, event_dispatch, the frame event with its sound and
// pacing) on the headless platform's virtual clock, applies the actions the
// command line asks for between frames, and writes what it was asked to
// capture at the end.
//
// Adding an option: one row in runner_options (options.cpp) with a handler
// that checks its argument and schedules its work with runner_at (between
// two frames), runner_at_start (once the machine is up, before frame 0's
// actions) or runner_at_end (after the last frame). A handler or an action
// that fails says why on stderr and returns nonzero.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Exit statuses.
constexpr int runner_status_ok = 0;
constexpr int runner_status_failed = 1;  // a file, the start-up or an action failed
constexpr int runner_status_usage = 2;   // the command line is wrong
// Ended by SIGINT or SIGTERM: 128 plus the signal's number, as a shell
// reports it (130, 143); the outputs are not written.

using runner_action = std::function<int()>;

struct runner_option {
    const char *name;      // "--frames"
    const char *argument;  // the argument's form for the usage text, null for none
    const char *help;
    int (*handle)(const char *argument);
};
extern const runner_option runner_options[];
extern const int runner_option_count;

struct runner_settings {
    int machine_type = 0;
    bool machine_given = false;  // --machine was given
    bool disk_given = false;     // --disk or --disk-b: the +3 unless --machine says otherwise
    bool save_disk = false;      // --save-disk
    bool fast_disk = true;       // --fast-disk
    int frames = 250;
    bool frames_given = false;  // --frames was on the command line
    bool realtime = false;
    bool fast_load = true;  // FAST LOAD, which only a real-time run has use for
    std::string display;    // the emulated display (--display, SPINDLEWICK_DISPLAY)
    bool wav = false;       // --wav: the played sound is kept for the file
    std::string rzx;        // --rzx: the recording played
};
// True for a display name the platform knows; else says so on stderr.
bool runner_display_known(const char *name);
extern runner_settings runner;

// Frames run so far: while frame F runs (and in the actions after F frames),
// this is F.
extern int runner_frames_run;

// The last frame whose actions ran or in which --type was still typing
// (-1 before any): what a run of the same frames again would not repeat.
extern int runner_last_input_frame;

// Runs action between frames, when `frame` frames have run since the
// machine was selected (frame 0: before the first one). Actions of one frame
// run in the order they were added.
void runner_at(int frame, runner_action action);
void runner_at_start(runner_action action);
void runner_at_end(runner_action action);

// "spindlewick-run: " followed by the formatted message and a line end, on
// stderr. Returns 1.
int runner_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Numbers in decimal or with 0x in hexadecimal; false unless the whole text
// is a number from low to high.
bool runner_parse_number(const std::string &text, long low, long high, long &value);
// Splits "a:b:c" at its first `count - 1` colons (the last part keeps the
// rest, so file names may hold colons). False with fewer parts.
bool runner_split(const char *text, int count, std::vector<std::string> &parts);

// --trace-ports F:N (port_trace.cpp).
int option_trace_ports(const char *argument);

// --monitor and the trace (monitor_session.cpp).
int option_monitor(const char *argument);
int option_trace(const char *argument);
int option_trace_from(const char *argument);
int option_trace_at(const char *argument);
int option_trace_count(const char *argument);
// The frames from the first on: a monitor session on stdin with --monitor,
// else each frame in turn (through the monitor while a trace needs every
// instruction). end_of_frame counts a frame and runs its actions; nonzero
// when one failed.
int runner_run_frames(int (*end_of_frame)());
// An interrupted run: the trace being written is dropped.
void runner_trace_abandon();

// --rewind, --rewind-check and --rewind-fault (rewind_check.cpp).
int option_rewind(const char *argument);
int option_rewind_check(const char *argument);
int option_rewind_fault(const char *argument);

// Screen captures (screen_output.cpp).
int runner_write_scr(const std::string &path);
int runner_write_screen_png(const std::string &path);
int runner_write_tv_png(const std::string &path);
int runner_print_screen_text();
// The screen as 24 lines of 32 characters (UTF-8 for the pound and
// copyright signs), each cell matched against the ROM character set.
std::vector<std::string> runner_screen_text();
