// The Spectrum machine: the event scheduler that drives each frame (with the
// small list library it is built on), the four models with their ROMs and
// timing, the memory maps and paging ports, the port tables with the ULA, the
// AY register ports and the keyboard matrix, and the file slots through which
// ROMs, tapes and snapshots are read whole.
//
// How it runs: machine_select installs the model's memory hooks and port
// dispatch into the processor's bus pointers (z80/z80.h), restarts the event
// list with the frame event and resets the model. The main loop then
// alternates cpu_run (runs until cpu_tstates reaches next_event_tstates) and
// event_dispatch (runs every event that is due). The frame event,
// machine_frame, closes each 20 ms frame: it moves the time base on, finishes
// the frame's sound (which paces to real time), ticks the flash and raises the
// frame interrupt.
//
// Start-up order: machine_options_init, (tape_init, screen_tables_init),
// event_init, (sound_init), keyboard_init, (cpu_init), machine_table_init,
// machine_select_first. Shutdown: machine_table_end, (sound_end), event_end.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// List library: singly linked lists whose nodes come from a pool.

struct list_node {
    void *data;       // the element; the list does not own it
    list_node *next;  // null at the end
};

// (new element, existing element) -> negative, 0 or positive.
using list_compare = int (*)(const void *new_element, const void *existing);
using list_visit = void (*)(void *data, void *user);

// Each returns the new first node of the list. A null list is the empty list.
// Inserts data before the first node for which compare(data, node data) <= 0,
// else after the last. A null compare inserts nothing.
list_node *node_list_insert_ordered(list_node *list, void *data, list_compare compare);
list_node *node_list_append(list_node *list, void *data);
// Unlinks the first node holding data (the element is not freed).
list_node *node_list_remove(list_node *list, void *data);
void node_list_for_each(list_node *list, list_visit function, void *user);
// Gives every node back to the pool; the elements are not freed.
void node_list_release(list_node *list);
// Nodes taken from the system so far (they are never given back to it).
size_t node_pool_allocated();

// ---------------------------------------------------------------------------
// Event scheduler

constexpr int32_t event_frame = 0;      // machine_frame
constexpr int32_t event_line = 1;       // first display line: discarded when due
constexpr int32_t event_tape_edge = 2;  // tape_next_edge

struct scheduled_event {
    uint32_t tstates;  // T-states from the start of the current frame
    int32_t type;
};

// Pending events, ascending by time; among equal times the newest first.
extern list_node *event_list;
// Time of the first pending event, 0xFFFFFFFF when there is none. Read by
// cpu_run before every instruction.
extern uint32_t next_event_tstates;
constexpr uint32_t no_event = 0xFFFFFFFF;

int event_init();
// 0, or 1 when the record cannot be allocated (nothing changes then).
int event_add(uint32_t tstates, int32_t type);
int event_dispatch();
int event_reduce_tstates(uint32_t amount);
int event_reset();
int event_end();
// The frame event's handler; 0, or 1 when the next frame cannot be scheduled.
int machine_frame();
// Set when machine_frame could not schedule the next frame: the emulation
// has lost its frame clock and must not run on (the runner stops on it).
extern int frame_clock_lost;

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

// ---------------------------------------------------------------------------
// Machine table

constexpr int32_t machine_type_48k = 0;
constexpr int32_t machine_type_128k = 1;
constexpr int32_t machine_type_plus2 = 2;
constexpr int32_t machine_type_plus3 = 3;

constexpr int line_start_count = 241;  // display lines 0 to 240
constexpr size_t rom_size = 0x4000;    // every ROM image is one 16 KB bank

using memory_read_operation = uint8_t (*)(uint16_t address);
using memory_write_operation = void (*)(uint16_t address, uint8_t value);

struct machine_info {
    int32_t type;
    int (*reset)();
    uint32_t clock;  // processor clock in Hz
    uint16_t left_border;
    uint16_t screen;
    uint16_t right_border;
    uint16_t retrace;
    uint16_t line;   // T-states per line
    uint16_t lines;  // lines per frame
    uint32_t frame;  // T-states per frame
    uint32_t line_start[line_start_count];
    memory_read_operation read_byte;
    memory_read_operation read_screen_byte;
    memory_write_operation write_byte;
    int32_t paging_locked;
    int32_t ram_page;     // RAM page in bank 3
    int32_t rom_page;     // ROM image in bank 0
    int32_t screen_page;  // displayed RAM page, 5 or 7
    uint8_t last_7ffd;
    uint8_t last_1ffd;
    int32_t special_paging;  // +3: all-RAM configuration active
    int32_t special_config;  // +3: which one, 0 to 3
    int32_t rom_count;
    uint8_t **roms;
    const port_handler *port_table;
    int32_t ay_present;
    int32_t ay_selected;
    uint8_t ay_registers[16];
};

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
int machine_set_timings(machine_info *record, uint32_t clock, uint16_t left_border, uint16_t screen,
                        uint16_t right_border, uint16_t retrace, uint16_t lines,
                        uint32_t line_start_0);
int machine_alloc_roms(machine_info *record, int count);
// Finds and reads one ROM image. A file shorter than 16384 bytes is refused
// with a message on the error stream. 0 or 1.
int machine_load_rom(machine_info *record, int index, const char *name);
// The name itself, then "roms/NAME", then "PROGRAM_FOLDER/NAME": an open file
// slot, or -1.
int rom_find(const char *name);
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

int spec48_reset();
int spec128_reset();
int plus3_reset();

// Core options.
struct machine_options_record {
    int kempston;    // nonzero: the Kempston joystick port answers
    int tape_traps;  // nonzero: the ROM tape traps are active
};
extern machine_options_record machine_options;
int machine_options_init();

// ---------------------------------------------------------------------------
// Memory maps and paging

constexpr int ram_page_count = 8;
constexpr size_t ram_page_size = 0x4000;
// Pages 0 to 7, page p at p * 0x4000; shared by every model.
extern uint8_t ram_pages[ram_page_count * ram_page_size];
// The ROM images of the selected model.
extern uint8_t **rom_pages;

// What each bank reads, for the read hooks: bank n reads
// memory_read_banks[n][offset]. Worked out from the paging fields by
// memory_map_refresh, which the reset operations, the paging ports and
// machine_select call; code that changes a paging field in any other way
// calls it too.
extern const uint8_t *memory_read_banks[4];
int memory_map_refresh();

// Reads the byte at an offset within the displayed screen page (the hook
// installed by machine_select).
extern memory_read_operation machine_read_screen_byte;

uint8_t spec48_read_byte(uint16_t address);
void spec48_write_byte(uint16_t address, uint8_t value);
uint8_t spec48_read_screen_byte(uint16_t offset);
uint8_t spec128_read_byte(uint16_t address);
void spec128_write_byte(uint16_t address, uint8_t value);
uint8_t spec128_read_screen_byte(uint16_t offset);
uint8_t plus3_read_byte(uint16_t address);
void plus3_write_byte(uint16_t address, uint8_t value);
uint8_t plus3_read_screen_byte(uint16_t offset);

// Paging ports (rows of the port tables).
void spec128_write_7ffd(uint16_t port, uint8_t value);
void plus3_write_1ffd(uint16_t port, uint8_t value);

// The current map without side effects, for tests and debugging: the RAM
// page in a bank, or -1 when the bank holds ROM.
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

// The Kempston row: implemented by the front end with the virtual joystick.
uint8_t kempston_read(uint16_t port);
void port_write_ignore(uint16_t port, uint8_t value);
// Bit 0 right, 1 left, 2 down, 3 up, 4 fire; set = pressed.
extern uint8_t joystick_state;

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

// ---------------------------------------------------------------------------
// File slots: files read whole into memory.

constexpr int file_slot_count = 5;
constexpr size_t file_read_limit = 1048576;  // a file must be shorter than this

// Turns every '/' of path into '\\' (in place), then opens the file for
// reading in the lowest free slot. The slot, or -1.
int file_slot_open(char *path);
// Counts the bytes from the current position to the end, then rewinds. 0.
int file_slot_size(int slot, size_t *size);
// The whole rest of the file in a new buffer, or file_read_failed.
uint8_t *file_slot_read_all(int slot);
int file_slot_close(int slot);
int file_buffer_free(uint8_t *buffer, size_t size);
// The failure value of file_slot_read_all: all bits set, not null.
extern uint8_t *const file_read_failed;
