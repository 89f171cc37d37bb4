// The trace: one line for each instruction the processor runs, with the
// frame, the T-state in it, PC, the instruction and the registers as the
// instruction finds them. The machine runs the same way every time from the
// same start, so a trace of one run is the same every time.
#include <sys/stat.h>

#include <cstdio>

#include "machine/machine.h"
#include "monitor/monitor.h"
#include "monitor/monitor_internal.h"
#include "z80/z80.h"

namespace monitor {

void trace_write_step(bool interrupt) {
    trace_record &t = state.trace;
    const z80_register_file &r = z80_registers;
    const std::string text = interrupt ? "(interrupt)" : instruction_at(r.pc).text;
    const int written = std::fprintf(
        t.file, "%u %5u %04X  %-20s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X\n",
        frame_count, cpu_tstates, r.pc, text.c_str(), r.af.w, r.bc.w, r.de.w, r.hl.w, r.ix.w,
        r.iy.w, r.sp);
    if (written < 0) t.failed = true;
}

}  // namespace monitor

using namespace monitor;

bool monitor_trace_open(const std::string &path, long count) {
    trace_record &t = state.trace;
    if (t.file != nullptr) monitor_trace_close();
    // Text to a regular file only: never into a FIFO that would hold the
    // machine, or over a device.
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        std::fprintf(stderr, "%s: the trace `%s' is not a regular file\n", program_name,
                     path.c_str());
        return false;
    }
    t.file = std::fopen(path.c_str(), "w");
    if (t.file == nullptr) {
        std::fprintf(stderr, "%s: can't write the trace `%s'\n", program_name, path.c_str());
        return false;
    }
    t.path = path;
    t.left = count > 0 ? count : -1;
    t.active = t.armed_at = t.failed = false;
    return true;
}

void monitor_trace_start() {
    trace_record &t = state.trace;
    if (t.file == nullptr) return;
    t.active = true;
    t.armed_at = false;
}

void monitor_trace_start_at(uint16_t address) {
    trace_record &t = state.trace;
    if (t.file == nullptr) return;
    t.armed_at = true;
    t.start_address = address;
    breakpoints_changed();
}

bool monitor_trace_close() {
    trace_record &t = state.trace;
    if (t.file == nullptr) return true;
    bool ok = !t.failed;
    if (std::fclose(t.file) != 0) ok = false;
    if (!ok)
        std::fprintf(stderr, "%s: writing the trace `%s' failed\n", program_name, t.path.c_str());
    t.file = nullptr;
    t.active = t.armed_at = false;
    breakpoints_changed();
    return ok;
}
