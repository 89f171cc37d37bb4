// The Spectrum machine, the board of the core: the event scheduler that
// drives each frame, the four models with their ROMs and timing, the memory
// maps and paging ports, the port tables with the ULA, the AY register ports
// and the keyboard matrix and joystick lines the host sets.
//
// It sits on the processor (z80/) and the chips' synthesis (video/, audio/)
// and wires them: it calls down into them and never up. What it must ask of
// the parts above it (the tape to stop on a new machine, the end of each
// frame, error reports, the ROM images) goes through core_hooks
// (z80/core_hooks.h).
//
// How it runs: machine_select fills the processor's bank tables from the
// model's memory map, installs the memory hooks and port dispatch into the
// processor's bus pointers (z80/z80.h), restarts the event list with the
// frame event and resets the model. machine_run_frame then
// alternates cpu_run (runs until cpu_tstates reaches next_event_tstates) and
// event_dispatch (runs every event that is due) until the frame event has
// run. The frame event, machine_frame, closes each 20 ms frame: it moves the
// time base on, completes the frame's sound, ticks the flash and raises the
// frame interrupt. Redrawing, queuing the sound, presenting and pacing
// follow in the frame sequence of the application (shell/frame.cpp).
//
// Start-up order: see core_start (media/media.h), which brings up the whole
// core in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/video.h"
#include "z80/core_hooks.h"

// ---------------------------------------------------------------------------
// Event scheduler

// A named event, a fixed record embedded in the part that owns it (the
// machine's frame event, the tape's edge event). Scheduling links the record
// into the pending list and allocates nothing; an event is pending at most
// once, and scheduling a pending event moves it.
struct core_event {
    const char *name;
    void (*handler)();
    uint32_t tstates;  // T-states from the start of the current frame
    core_event *next;  // the next pending event
    bool pending;
};

// Pending events, ascending by time; among equal times the newest first.
extern core_event *event_list;
// next_event_tstates (z80/core_hooks.h): the time of the first pending event,
// no_event when there is none.
constexpr uint32_t no_event = 0xFFFFFFFF;

// Deschedules everything. Returns 0.
int event_init();
void event_schedule(core_event &event, uint32_t tstates);
// Takes the event off the list if it is pending.
void event_deschedule(core_event &event);
inline bool event_pending(const core_event &event) {
    return event.pending;
}
// Runs the first pending event if it is due (its time at or before
// cpu_tstates); false when none was.
bool event_run_next();
// Runs every due event in time order, including those the handlers schedule
// for a time already reached. Returns 0.
int event_dispatch();
// Moves every pending event's time back by amount (next_event_tstates is
// left as it is). Returns 0.
int event_reduce_tstates(uint32_t amount);
// Deschedules every event. Returns 0.
int event_reset();
int event_end();

// The frame event, owned by the machine: scheduled by machine_select one
// frame after its start, then by its own handler every frame.
extern core_event machine_frame_event;
// The frame event's handler: moves the time base on by one frame, completes
// the frame's sound, ticks the flash, raises the frame interrupt, schedules
// the next frame and counts it. Returns 0.
int machine_frame();
// Frames ended since start-up: every part reads the frame clock here.
extern uint32_t frame_count;
// Runs the processor and the due events until the frame event has run once
// (the first step of the frame sequence). Returns 0.
int machine_run_frame();

// Idle loops (machine/idle_loop.cpp): a loop that only waits for an
// interrupt, each pass leaving the processor and memory as it found them, is
// counted pass by pass instead of run, with the same end state (registers,
// R, T-states) as running it. machine_run_frame runs the processor through
// machine_idle_run, which is cpu_run with that rule; machine_idle_skip false
// makes it plain cpu_run (tests compare the two). machine_idle_passes counts
// the passes not run.
extern bool machine_idle_skip;
extern uint64_t machine_idle_passes;
void machine_idle_run();
// Drops the pass it knows (it would be checked again before use anyway), so
// that a machine selected afresh runs the same whatever ran before it.
void machine_idle_forget();

// ---------------------------------------------------------------------------
// Port tables

using port_read_operation = uint8_t (*)(uint16_t port);
using port_write_operation = void (*)(uint16_t port, uint8_t value);

// A row takes part in an access when (port AND mask) == value. A table ends
// with a row whose mask is 0.
struct port_handler {
    uint16_t mask;
    uint16_t value;
    port_read_operation read;
    port_write_operation write;
};

extern const port_handler spec48_port_table[];
extern const port_handler spec128_port_table[];
extern const port_handler plus3_port_table[];
extern const port_handler plus2a_port_table[];  // the +3's without the disk controller

// ---------------------------------------------------------------------------
// Machine table

constexpr int32_t machine_type_48k = 0;
constexpr int32_t machine_type_128k = 1;
constexpr int32_t machine_type_plus2 = 2;
constexpr int32_t machine_type_plus3 = 3;
constexpr int32_t machine_type_plus2a = 4;  // the +3's board without the disk drive

constexpr size_t rom_size = 0x4000;  // every ROM image is one 16 KB bank

using memory_read_operation = uint8_t (*)(uint16_t address);
using memory_write_operation = void (*)(uint16_t address, uint8_t value);

// How a model's ULA (or gate array) contends the processor (contention.cpp).
struct contention_model {
    uint32_t first;          // first delayed T-state of the frame
    const uint8_t *pattern;  // delays by T-state within each 8 of a line's paper
    uint8_t pages;           // contended RAM pages, bit p for page p
    uint8_t internal;        // internal cycles with a contended address wait too
    uint8_t io;              // port cycles follow the ULA's I/O rule
};
extern const contention_model spec48_contention;
extern const contention_model spec48_late_contention;  // the late 48K ULA (ula_timing.cpp)
extern const contention_model spec128_contention;
extern const contention_model plus3_contention;
// What a read of a port that no device answers returns (machine_port_read):
//   floating_bus_ula    the byte the ULA is fetching at that T-state, 0xFF
//                       while it fetches nothing (48K, 128K, +2);
//   floating_bus_plus3  the +2A/+3 gate array's rule: its fetches, bit 0 set,
//                       only for the printer port's addresses (A0 set, A1 and
//                       A12-A15 clear, as 0x0FFD) while paging is not locked;
//                       0xFF for every other port.
constexpr int32_t floating_bus_ula = 1;
constexpr int32_t floating_bus_plus3 = 2;

// The entry points of the ROM routines the core steps into, from the table
// of ROM images (machine/rom_entry_points.cpp). All zero: the image has none
// the core knows (the traps stay off).
struct rom_entry_points {
    uint16_t ld_bytes_trap;    // RET NZ in LD-BYTES, which the load trap replaces
    uint16_t sa_bytes_trap;    // EX AF,AF' in SA-BYTES, which the save trap replaces
    uint16_t ld_bytes_return;  // LD-BYTES' final RET, where a trapped load returns
    uint16_t sa_bytes_return;  // SA-BYTES' final RET, where a trapped save returns
};
extern const rom_entry_points rom_no_entry_points;
// The row of the image of that name (its 16 KB already read), or
// rom_no_entry_points for an image the table does not hold or whose bytes at
// the trap sites are not the instructions the traps replace.
const rom_entry_points *rom_entry_points_of(const char *image, const uint8_t *bytes);

struct machine_info {
    int32_t type;
    int (*reset)();
    uint32_t clock;             // processor clock in Hz
    uint16_t line;              // T-states per line
    uint32_t frame;             // T-states per frame
    uint32_t interrupt_length;  // T-states the ULA holds INT from the frame start
    const contention_model *contention;
    uint8_t *contention_delays;  // wait states by T-state of the frame, built once
    // T-state of the ULA's first fetch of paper line 0 (video/beam.cpp), and
    // what a port read that nothing answers sees (floating_bus_*).
    uint32_t paper_fetch_start;
    int32_t floating_bus;
    memory_read_operation read_screen_byte;
    int32_t rom_count;
    uint8_t **roms;
    const port_handler *port_table;
    int32_t ay_present;
    // The ROM image holding the tape routines (the 48K BASIC) and its entry
    // points, found as that image is loaded.
    int32_t tape_rom;
    const rom_entry_points *tape_routines;
};

// What changes as the machine runs: the paging (which pages the banks hold,
// as the paging ports chose them) and the AY registers as the ports leave
// them. One record
// for whichever model is selected; the model's reset sets the paging fields
// (last_7ffd and last_1ffd keep their values, for snapshots).
struct machine_state_record {
    int32_t paging_locked;  // nonzero: writes to both paging ports are ignored
    int32_t ram_page;       // RAM page in bank 3
    int32_t rom_page;       // ROM image in bank 0
    int32_t screen_page;    // displayed RAM page, 5 or 7
    uint8_t last_7ffd;
    uint8_t last_1ffd;
    int32_t special_paging;  // +3: all-RAM configuration active
    int32_t special_config;  // +3: which one, 0 to 3
    int32_t ay_selected;
    uint8_t ay_registers[16];
};
extern machine_state_record machine_state;

// The selected model's constant record.
extern machine_info *machine_current;
extern machine_info **machine_table;
extern int machine_count;
extern int machine_current_index;

int machine_table_init();
int machine_add(int (*set_up)(machine_info *record));
int spec48_init(machine_info *record);
int spec128_init(machine_info *record);
int plus2_init(machine_info *record);
int plus3_init(machine_info *record);
int plus2a_init(machine_info *record);
// The clock, and the line and frame lengths from a line's parts (left
// border, paper, right border, retrace, in T-states) and its lines.
int machine_set_timings(machine_info *record, uint32_t clock, uint16_t left_border, uint16_t paper,
                        uint16_t right_border, uint16_t retrace, uint16_t lines);
int machine_alloc_roms(machine_info *record, int count);
// Builds the model's table of wait states by T-state (after its timings are
// set). 0, or 1 when there is no memory for it.
int machine_set_contention(machine_info *record, const contention_model *model);
// Tells the processor's bus which banks are contended now, with the current
// model's delays; called by memory_map_refresh. 0, or 1 without a model.
int contention_refresh();
// Reads one ROM image through core_hooks.read_rom (the host knows where the
// ROMs are). A file shorter than 16384 bytes is refused with a message on
// the error stream. 0 or 1.
int machine_load_rom(machine_info *record, int index, const char *name);
// The free 48K ROM (Debian's opense-basic), used when none of the Sinclair
// ROM images can be found; looked for as they are.
constexpr char free_rom_name[] = "opense.rom";
// The free ROM's name while the 48K runs on it (the only model then), else
// null.
extern const char *free_rom_in_use;
// Looks for the ROM images before the table is built: 1 (after saying so on
// stderr, naming the ROM) when the free ROM stands in for them all, else 0.
int machine_choose_roms();
int machine_select(machine_info *record);
int machine_select_type(int type);
int machine_select_first();
int machine_table_end();

// The reset operation of every model (the records' reset): the paging
// fields to their reset values, the processor, the AY chip, the map.
int machine_model_reset();

// Core options.
struct machine_options_record {
    int kempston;    // nonzero: the Kempston joystick port answers
    int tape_traps;  // nonzero: the ROM tape traps are active
    int ula_late;    // nonzero: the 48K has the late ULA (machine/ula_timing.cpp)
};
extern machine_options_record machine_options;
int machine_options_init();
// The 48K's ULA timing from machine_options.ula_late: its contention table and
// first fetch (spec48_init calls it). 0, or 1 without memory for the table.
int spec48_set_ula_timing(machine_info *record);
// Chooses the early (0) or late (nonzero) 48K ULA for every 48K in the table;
// a running 48K goes on at the new timing. 0, or 1 without memory.
int machine_set_ula_late(int late);

// ---------------------------------------------------------------------------
// Memory maps and paging

constexpr int ram_page_count = 8;
constexpr size_t ram_page_size = 0x4000;
// Pages 0 to 7, page p at p * 0x4000; shared by every model.
extern uint8_t ram_pages[ram_page_count * ram_page_size];
// The ROM images of the selected model.
extern uint8_t **rom_pages;

// Fills the processor's bank tables (cpu_memory, z80/z80.h) from the paging
// fields: what each bank reads, where its writes land (a ROM bank's are
// dropped), and which bank shows the screen. The reset operations, the
// paging ports and machine_select call it; code that changes a paging field
// in any other way calls it too. 0, or 1 with no machine selected.
int memory_map_refresh();
// Empties the bank tables (at the end, with the machine table).
int memory_map_clear();

// The memory hooks of every model (machine_read_byte and machine_write_byte
// for everything outside the processor): the same bank tables, and the same
// report of screen writes, as the processor's own accesses.
uint8_t machine_memory_read(uint16_t address);
void machine_memory_write(uint16_t address, uint8_t value);

// The byte at an offset within the displayed screen page is read by the
// video through machine_read_screen_byte (video/video.h), which
// machine_select installs from the record.
uint8_t spec48_read_screen_byte(uint16_t offset);
uint8_t spec128_read_screen_byte(uint16_t offset);
uint8_t plus3_read_screen_byte(uint16_t offset);

// Paging ports (rows of the port tables).
void spec128_write_7ffd(uint16_t port, uint8_t value);
void plus3_write_1ffd(uint16_t port, uint8_t value);

// The bank-to-page rule of every model, without side effects (also for
// tests and debugging): the RAM page in a bank, or -1 when the bank holds
// ROM (image rom_page).
int machine_bank_ram_page(int bank);

// ---------------------------------------------------------------------------
// Ports, ULA and keyboard

// Walk the current model's port table (installed as the processor's port
// hooks by machine_select).
uint8_t machine_port_read(uint16_t port);
void machine_port_write(uint16_t port, uint8_t value);

uint8_t ula_read(uint16_t port);
void ula_write(uint16_t port, uint8_t value);
uint8_t port_read_none(uint16_t port);
uint8_t ay_register_read(uint16_t port);
void ay_register_select(uint16_t port, uint8_t value);
void ay_register_write(uint16_t port, uint8_t value);

// The Kempston interface's lines as the host sets them from its joystick:
// bit 0 right, 1 left, 2 down, 3 up, 4 fire; set = pressed.
extern uint8_t kempston_lines;
// The Kempston row: kempston_lines while a Kempston interface is attached,
// else 0xFF.
uint8_t kempston_read(uint16_t port);
void port_write_ignore(uint16_t port, uint8_t value);

// The tape input, in one place: the EAR level as the tape drives it, 0 or
// 1, which the ULA shows in bit 6 of port 0xFE (written by the tape, media/,
// at every edge); and how often the program has read it.
extern int tape_ear_level;
// Reads of the ULA port (whose bit 6 is the tape input) since the last call,
// which starts the count afresh: a loader sampling the signal reads the port
// thousands of times a frame, the ROM's keyboard scan eight times (FAST
// LOAD tells the two apart).
uint32_t tape_input_reads_take();

// Key codes: letters, digits and space by character code, and these.
constexpr int key_enter = 256;
constexpr int key_caps_shift = 257;
constexpr int key_symbol_shift = 258;

struct key_map_entry {
    int code;
    int half_row;  // selected by address line A8 + half_row being 0
    int bit;
};
constexpr int key_map_size = 40;
extern const key_map_entry key_map[key_map_size];

// Eight half-rows; bits 0 to 4 the keys (clear = down), bits 5 to 7 set.
extern uint8_t key_matrix[8];
// 0xFF or 0xBF: bit 6 follows bit 4 of the last ULA write.
extern uint8_t ula_input_bits;

int keyboard_init();
uint8_t keyboard_read(uint8_t high_byte);
int key_press(int code);
int key_release(int code);
