// The machine table (one record per model, all ROMs read at start-up), model
// selection, ROM loading and the frame event.
#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "audio/audio.h"
#include "machine/machine_internal.h"
#include "video/video.h"
#include "z80/z80.h"

machine_info *machine_current = nullptr;
machine_info **machine_table = nullptr;
int machine_count = 0;
int machine_current_index = 0;
machine_options_record machine_options = {0, 1, 0};

int machine_out_of_memory(const char *what) {
    std::fprintf(stderr, "%s: out of memory for %s\n", program_name, what);
    return 1;
}

int machine_options_init() {
    machine_options.kempston = 0;
    machine_options.tape_traps = 1;
    machine_options.ula_late = 0;
    return 0;
}

int machine_table_init() {
    if (machine_choose_roms()) return machine_add(spec48_init);  // the 48K alone, on the free ROM
    int (*const set_ups[])(machine_info *) = {spec48_init, spec128_init, plus2_init, plus3_init,
                                                plus2a_init};
    for (auto set_up : set_ups) {
        int result = machine_add(set_up);
        if (result != 0) return result;
    }
    return 0;
}

int machine_add(int (*set_up)(machine_info *record)) {
    machine_info **grown = static_cast<machine_info **>(
        std::realloc(machine_table, sizeof(machine_info *) * (machine_count + 1)));
    if (grown == nullptr) return machine_out_of_memory("the machine table");
    machine_table = grown;
    machine_info *record = new (std::nothrow) machine_info{};
    if (record == nullptr) return machine_out_of_memory("a machine record");
    record->tape_routines = &rom_no_entry_points;
    machine_table[machine_count++] = record;
    return set_up(record);
}

int machine_set_timings(machine_info *record, uint32_t clock, uint16_t left_border, uint16_t paper,
                        uint16_t right_border, uint16_t retrace, uint16_t lines) {
    record->clock = clock;
    record->line = static_cast<uint16_t>(left_border + paper + right_border + retrace);
    record->frame = static_cast<uint32_t>(record->line) * lines;
    return 0;
}

int machine_alloc_roms(machine_info *record, int count) {
    record->rom_count = count;
    record->roms = new (std::nothrow) uint8_t *[count]();
    if (record->roms == nullptr) {
        record->rom_count = 0;
        return machine_out_of_memory("the ROM list");
    }
    return 0;
}

int machine_load_rom(machine_info *record, int index, const char *name) {
    if (free_rom_in_use && record->type == machine_type_48k) name = free_rom_in_use;
    uint8_t *image = nullptr;
    size_t size = 0;
    if (core_hooks.read_rom(name, &image, &size, 1) != 0) return 1;
    // Bank 0 reads any offset up to 0x3FFF, so a shorter image would be read
    // past its end: such a file is not a Spectrum ROM and is refused.
    if (size < rom_size) {
        std::fprintf(stderr, "%s: ROM `%s' is %zu bytes long; a ROM image has %zu bytes\n",
                     program_name, name, size, rom_size);
        std::free(image);
        return 1;
    }
    record->roms[index] = image;
    if (index == record->tape_rom) record->tape_routines = rom_entry_points_of(name, image);
    return 0;
}

int machine_select(machine_info *record) {
    machine_current = record;
    cpu_tstates = 0;
    event_reset();
    event_schedule(machine_frame_event, record->frame);
    sound_machine = {record->frame, record->clock, record->ay_present};
    // Whatever played against the old machine stops (the tape); its edge
    // event went with the reset of the list.
    core_hooks.machine_selected();
    // The tape traps at this model's ROM routines.
    const rom_entry_points &tape = *record->tape_routines;
    cpu_trap_sites = tape.ld_bytes_trap != 0
                         ? cpu_trap_sites_record{tape.ld_bytes_trap, tape.sa_bytes_trap}
                         : cpu_trap_sites_record{cpu_no_trap_site, cpu_no_trap_site};
    machine_read_byte = machine_memory_read;
    machine_read_screen_byte = record->read_screen_byte;
    beam_timing = {record->line, record->paper_fetch_start};
    machine_write_byte = machine_memory_write;
    machine_read_port = machine_port_read;
    machine_write_port = machine_port_write;
    rom_pages = record->roms;
    record->reset();
    memory_map_refresh();
    picture_resync();  // the ULA now fetches this model's screen
    return 0;
}

int machine_select_type(int type) {
    for (int i = 0; i < machine_count; i++) {
        if (machine_table[i]->type == type) {
            machine_current_index = i;
            return machine_select(machine_table[i]);
        }
    }
    std::fprintf(stderr, "%s: Machine type `%d' unavailable\n", program_name, type);
    return 1;
}

int machine_select_first() {
    if (machine_count == 0) return 1;
    machine_current_index = 0;
    return machine_select(machine_table[0]);
}

int machine_table_end() {
    for (int i = 0; i < machine_count; i++) {
        machine_info *record = machine_table[i];
        for (int r = 0; r < record->rom_count; r++) std::free(record->roms[r]);
        delete[] record->roms;
        delete[] record->contention_delays;
        delete record;
    }
    std::free(machine_table);
    machine_table = nullptr;
    machine_count = 0;
    machine_current_index = 0;
    machine_current = nullptr;
    rom_pages = nullptr;
    memory_map_clear();
    return 0;
}

namespace {
void frame_event_due() {
    machine_frame();
}
}  // namespace

core_event machine_frame_event = {"frame", frame_event_due, 0, nullptr, false};
uint32_t frame_count = 0;

// The end of one video frame. The order matters: the time base moves first,
// so that the sound and every pending event are measured in the new frame;
// the flash is counted before the interrupt, and the ULA raises INT at the
// very start of the new frame and holds it for its pulse length.
int machine_frame() {
    uint32_t frame = machine_current->frame;
    screen_frame_end();  // the ULA's frame: the paper's last fetches, the border's colours
    // The instruction that crossed the boundary is never split: its overshoot
    // counts towards the new frame.
    cpu_time_back(frame);
    event_reduce_tstates(frame);
    sound_end_frame();  // does nothing while sound is disabled
    screen_frame_tick();
    cpu_interrupt_line(machine_current->interrupt_length);
    event_schedule(machine_frame_event, frame);
    frame_count++;
    core_hooks.frame_done();
    return 0;
}

int machine_run_frame() {
    const uint32_t frame = frame_count;
    while (frame_count == frame) {
        machine_idle_run();
        event_dispatch();
    }
    return 0;
}
