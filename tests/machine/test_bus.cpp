// Stand-ins for the machine's neighbours. Each records its call; the letters
// in test_bus.calls are: R cpu_reset, I cpu_interrupt_line, S sound_end_frame,
// P audio_pace_silent_frame, F screen_frame_tick, D frame_done_hook is not
// replaced (the shell's own one is linked), T tape_next_edge, A ay_reset.
#include "tests/machine/test_bus.h"

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/z80.h"

test_bus_record test_bus;

void test_bus_reset() {
    test_bus = test_bus_record{};
    tape_ear_level = 0;
    tape_playing = 0;
    sound_enabled = 0;
    joystick_state = 0;
}

// Processor
z80_register_file z80_registers;
uint32_t cpu_tstates = 0;
uint32_t cpu_interrupt_until = 0;
cpu_contention_state cpu_contention;
memory_read_hook machine_read_byte = nullptr;
memory_write_hook machine_write_byte = nullptr;
port_read_hook machine_read_port = nullptr;
port_write_hook machine_write_port = nullptr;
void cpu_reset() {
    z80_registers = z80_register_file{};
    test_bus.cpu_resets++;
    test_bus.calls += 'R';
}
void cpu_interrupt_line(uint32_t until) {
    cpu_interrupt_until = until;
    test_bus.interrupts++;
    test_bus.calls += 'I';
}

// Video
void screen_write_check(uint16_t address, uint8_t value) {
    test_bus.screen_writes.push_back({address, value});
}
void redraw_screen() {
    test_bus.redraws++;
}
void set_border_colour(int colour) {
    test_bus.border = colour;
}
int screen_frame_tick() {
    test_bus.calls += 'F';
    return 0;
}

// Sound
int sound_enabled = 0;
void sound_set_level(int channel, int on) {
    if (channel == sound_channel_speaker) test_bus.speaker_levels.push_back(on != 0);
}
void sound_end_frame() {
    test_bus.calls += 'S';
}
void ay_change_log_add(int reg, int value, uint32_t tstates) {
    test_bus.ay_writes.push_back({reg, value, tstates});
}
void ay_reset() {
    test_bus.calls += 'A';
}
int audio_pace_silent_frame() {
    test_bus.calls += 'P';
    return 0;
}

// Tape
int tape_playing = 0;
int tape_ear_level = 0;
int tape_stop() {
    test_bus.tape_stops++;
    tape_playing = 0;
    return 0;
}
int tape_next_edge() {
    test_bus.tape_edges++;
    test_bus.calls += 'T';
    if (test_bus.edges_to_schedule > 0) {
        test_bus.edges_to_schedule--;
        event_add(cpu_tstates + test_bus.edge_length, event_tape_edge);
    }
    return 0;
}

// Joystick: a minimal Kempston port in the front end's place, for the port
// table's row.
uint8_t joystick_state = 0;
uint8_t kempston_read(uint16_t) {
    return machine_options.kempston ? joystick_state : 0xFF;
}
void port_write_ignore(uint16_t, uint8_t) {}
