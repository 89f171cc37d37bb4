// --trace-ports F:N: the processor's port hooks wrapped, from frame F, so
// that each of the next N port accesses prints one line on stdout:
//   frame F tstate T read|write 0xPORT 0xVALUE
// T is cpu_tstates when the machine sees the access, counted from the start
// of the frame (the interrupt). The runner's frames count as its other
// options do: frame F is the one that begins once F frames have run.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/runner/runner.h"
#include "z80/z80.h"

namespace {

port_read_hook traced_read_next;
port_write_hook traced_write_next;
long traced_left;

void trace_end() {
    machine_read_port = traced_read_next;
    machine_write_port = traced_write_next;
    std::fflush(stdout);
}

void trace_line(const char *kind, uint16_t port, uint8_t value) {
    std::printf("frame %d tstate %u %s 0x%04X 0x%02X\n", runner_frames_run,
                static_cast<unsigned>(cpu_tstates), kind, port, value);
    if (--traced_left == 0) trace_end();
}

uint8_t traced_read(uint16_t port) {
    uint8_t value = traced_read_next(port);
    trace_line("read", port, value);
    return value;
}

void traced_write(uint16_t port, uint8_t value) {
    traced_write_next(port, value);
    trace_line("write", port, value);
}

}  // namespace

int option_trace_ports(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, count = 0;
    if (!runner_split(argument, 2, parts))
        return runner_error("--trace-ports wants FRAME:COUNT, not `%s'", argument);
    if (!runner_parse_number(parts[0], 0, 100000000, frame))
        return runner_error("bad frame in `%s'", argument);
    if (!runner_parse_number(parts[1], 1, 100000000, count))
        return runner_error("bad access count in `%s' (1 or more)", argument);
    runner_at(static_cast<int>(frame), [count] {
        if (traced_left > 0) return runner_error("--trace-ports is given once only");
        traced_read_next = machine_read_port;
        traced_write_next = machine_write_port;
        machine_read_port = traced_read;
        machine_write_port = traced_write;
        traced_left = count;
        return 0;
    });
    return 0;
}
