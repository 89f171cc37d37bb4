// --monitor: the monitor's commands on stdin, its answers on stdout; and
// --trace, every instruction run written to a file. Both run the frames
// through the monitor (monitor/), which ends each frame with the
// program's own frame sequence and the runner's actions.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "shell/shell.h"
#include "monitor/monitor.h"
#include "tools/runner/runner.h"

namespace {

bool monitor_session = false;

struct trace_request {
    std::string path;      // "" for no trace
    std::string partial;   // written here, and renamed to path once whole
    long from_frame = -1;  // -1: not given
    long at = -1;          // an address, -1: not given
    long count = 1000000;
    bool open = false;
};
trace_request trace;

int (*frame_actions)() = nullptr;
int frame_status = 0;

// The monitor's end of a frame: the program's steps after the emulation,
// then the runner's count and actions. True ends the run: its last frame,
// a failed action, or Ctrl+C.
bool runner_frame_end() {
    frame_finish();
    if (frame_actions() != 0) frame_status = runner_status_failed;
    return frame_status != 0 || runner_frames_run >= runner.frames || platform_quit_signal() != 0;
}

// One answer: each of its lines on stdout, and a refusal on stderr too.
void answer(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (text.rfind("error: ", 0) == 0) {
        const std::string message = text.substr(7, text.find('\n') - 7);
        runner_error("monitor: %s", message.c_str());
    }
}

int run_session() {
    // Without --frames a session runs as long as its commands ask.
    if (!runner.frames_given) runner.frames = 100000000;
    monitor_hooks.run_has_end = runner.frames_given;
    std::string line;
    while (!monitor_quit_requested() && platform_quit_signal() == 0 &&
           std::getline(std::cin, line)) {
        answer(monitor_command(line));
        if (frame_status != 0) return frame_status;
    }
    return 0;
}

int start_trace() {
    if (trace.path.empty()) {
        if (trace.from_frame >= 0 || trace.at >= 0)
            return runner_error("--trace-from and --trace-at want --trace FILE");
        return 0;
    }
    if (trace.from_frame >= 0 && trace.at >= 0)
        return runner_error("the trace starts at a frame or at an address, not both");
    // The finished trace is renamed over the name: never over a folder, a
    // FIFO or a device that happens to have it.
    struct stat existing {};
    if (stat(trace.path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return runner_error("--trace `%s' is not a regular file", trace.path.c_str());
    trace.partial = trace.path + ".spindlewick-partial";
    if (!monitor_trace_open(trace.partial, trace.count))
        return runner_error("can't write the trace `%s'", trace.path.c_str());
    trace.open = true;
    if (trace.at >= 0) {
        monitor_trace_start_at(static_cast<uint16_t>(trace.at));
    } else {
        runner_at(static_cast<int>(trace.from_frame < 0 ? 0 : trace.from_frame), [] {
            monitor_trace_start();
            return 0;
        });
    }
    runner_at_end([] {
        trace.open = false;
        if (!monitor_trace_close()) {
            std::remove(trace.partial.c_str());
            return runner_error("writing the trace `%s' failed", trace.path.c_str());
        }
#ifdef _WIN32
        std::remove(trace.path.c_str());  // Windows' rename does not replace
#endif
        if (std::rename(trace.partial.c_str(), trace.path.c_str()) != 0) {
            std::remove(trace.partial.c_str());
            return runner_error("can't write the trace `%s'", trace.path.c_str());
        }
        return 0;
    });
    return 0;
}

// The trace's start is checked and made once the machine is up, whichever
// of its options came.
void schedule_trace() {
    static bool scheduled = false;
    if (!scheduled) runner_at_start(start_trace);
    scheduled = true;
}

bool parse_count(const char *argument, long low, long high, long &value, const char *option) {
    schedule_trace();
    if (runner_parse_number(argument, low, high, value)) return true;
    runner_error("%s: bad number `%s'", option, argument);
    return false;
}

}  // namespace

int option_monitor(const char *) {
    monitor_session = true;
    return 0;
}

int option_trace(const char *argument) {
    if (*argument == '\0') return runner_error("--trace wants a file name");
    trace.path = argument;
    schedule_trace();
    return 0;
}

int option_trace_from(const char *argument) {
    return parse_count(argument, 0, 100000000, trace.from_frame, "--trace-from") ? 0 : 1;
}

int option_trace_at(const char *argument) {
    return parse_count(argument, 0, 0xFFFF, trace.at, "--trace-at") ? 0 : 1;
}

int option_trace_count(const char *argument) {
    return parse_count(argument, 1, 1000000000, trace.count, "--trace-count") ? 0 : 1;
}

int runner_run_frames(int (*end_of_frame)()) {
    frame_actions = end_of_frame;
    monitor_hooks.frame_end = runner_frame_end;
    if (monitor_session) return run_session();
    while (frame_status == 0 && runner_frames_run < runner.frames && platform_quit_signal() == 0) {
        if (monitor_needs_steps()) {
            monitor_frame();
            continue;
        }
        frame_run();
        if (frame_actions() != 0) return runner_status_failed;
    }
    return frame_status;
}

void runner_trace_abandon() {
    if (!trace.open) return;
    trace.open = false;
    monitor_trace_close();
    std::remove(trace.partial.c_str());
}
