#include "tests/machine/test_bus.h"

#include <bit>
#include <cstring>

#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

test_bus_record test_bus;

namespace {
void record_selection() {
    test_bus.machine_selections++;
}
void record_frame() {
    test_bus.frames_done++;
}
}  // namespace

void test_bus_reset() {
    test_bus = test_bus_record{};
    core_hooks_reset();
    core_hooks.machine_selected = record_selection;
    core_hooks.frame_done = record_frame;
    kempston_lines = 0;
    tape_ear_level = 0;
    screen_marks_clear();
}

// The marks show what the ULA fetched differently; each look at them first
// lets it fetch the rest of the frame.
void screen_marks_clear() {
    screen_frame_fetched();
    for (uint32_t &line : dirty_lines) line = 0;
}

bool screen_marked(uint16_t address) {
    screen_frame_fetched();
    const uint16_t offset = static_cast<uint16_t>(address - 0x4000);
    return (dirty_lines[byte_line[offset]] >> byte_column[offset]) & 1;
}

int screen_marked_count() {
    screen_frame_fetched();
    int count = 0;
    for (uint32_t line : dirty_lines) count += std::popcount(line);
    return count;
}
