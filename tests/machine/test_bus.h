// What the machine's tests see of its neighbours. Below it the real floors
// run (the processor, the video's screen tracking, the sound); above it the
// tests install recorders in core_hooks instead of the tape and the front
// end.
#pragma once

#include <cstdint>

struct test_bus_record {
    int machine_selections = 0;  // core_hooks.machine_selected calls
    int frames_done = 0;         // core_hooks.frame_done calls
};
extern test_bus_record test_bus;

// Clears the record, installs the recorders and clears the screen's change
// marks.
void test_bus_reset();

// The video's change marks, each once the ULA has fetched the rest of the
// frame: forgets them all; whether the byte at a screen address
// (0x4000-0x57FF) is marked; how many bytes are marked.
void screen_marks_clear();
bool screen_marked(uint16_t address);
int screen_marked_count();
