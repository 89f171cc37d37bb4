// A recording stand-in for everything the machine calls outside itself (the
// processor, the display, the sound, the tape and the joystick), so that the
// machine's own rules can be tested before and apart from those parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct screen_write {
    uint16_t address;
    uint8_t value;
};

struct ay_write {
    int reg;
    int value;
    uint32_t tstates;
};

struct test_bus_record {
    std::string calls;  // one letter per call, in order (see test_bus.cpp)
    int cpu_resets = 0;
    int interrupts = 0;
    int redraws = 0;
    uint8_t ula_bus = 0xFF;  // what ula_bus_value returns
    int ula_bus_reads = 0;
    int screen_switches = 0;         // screen_source_changing calls
    int page_at_screen_switch = -1;  // the displayed page when it was called
    int tape_stops = 0;
    int tape_edges = 0;
    int border = -1;
    std::vector<screen_write> screen_writes;
    std::vector<int> speaker_levels;
    std::vector<ay_write> ay_writes;
    // tape_next_edge schedules the next edge this many T-states after
    // cpu_tstates while edges_to_schedule is above 0.
    int edges_to_schedule = 0;
    uint32_t edge_length = 0;
};
extern test_bus_record test_bus;

// Clears the record and the stand-ins' state.
void test_bus_reset();
