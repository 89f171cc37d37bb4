// Test harness for tapes and snapshots: a running core without sound or
// real-time pacing, key presses, tape images written with libspectrum's own
// writer, and a reader for the text the ROM prints.
#pragma once

#include <libspectrum.h>

#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// Brings up the core once (core_start, without sound) and resets it with a
// model selected (core_reset): the tape is emptied, traps are on and the
// keyboard released.
void start_machine(int machine_type);
// Runs the machine for a number of frames as the frame sequence's first step
// does; without sound, nothing waits for real time.
void run_frames(int frames);
// Frames run since the start of the process, and the changes of the tape
// input level that the edge events made meanwhile.
extern long frames_run;
extern long tape_level_changes;

// Holds the keys of one press (e.g. SYMBOL SHIFT and P) for a few frames and
// releases them.
void press(std::initializer_list<int> keys);
// Types plain letters and digits (lower case) and spaces as single presses.
void type_text(const std::string &text);
// The ROM's power-on routine up to the copyright message.
void boot_to_basic(int machine_type);
// The text of screen row 0-23 read back with the ROM's character set
// (unknown cells read as '?'), trailing spaces cut.
std::string screen_row(int row);
// All 24 rows, one per line.
std::string screen_text();
// The two rows of the lower screen where the ROM prints its reports.
std::string report_text();

// Everything of the running machine that a failed load must leave alone.
struct machine_capture {
    bytes registers;
    bytes ram;
    uint32_t tstates;
    const void *machine;
    bytes paging;
    int border;
};
machine_capture capture_machine();
bool operator==(const machine_capture &a, const machine_capture &b);

// --- Tape images --------------------------------------------------------------
// flag, payload, checksum (spoiled when good_checksum is false).
bytes rom_block(uint8_t flag, const bytes &payload, bool good_checksum = true);
// A 17-byte standard header: type 0 program (param1 autostart line or
// 0x8000, param2 program length), type 3 bytes (param1 start address).
bytes header_payload(uint8_t type, const std::string &name, uint16_t length, uint16_t param1,
                     uint16_t param2);
// One tokenised BASIC line.
bytes basic_line(uint16_t number, const bytes &tokens);
// A number in a BASIC line: its digits and the hidden five-byte form.
bytes basic_number(uint16_t value);

struct tape_block {
    enum kind_t { rom, turbo, stop48, pause } kind = rom;
    bytes data;                // flag, payload and checksum
    uint32_t pause_ms = 1000;  // after a rom or turbo block; the pause block's length
    // Timing of a turbo block (T-states), standard ROM values by default.
    uint32_t pilot = 2168, sync1 = 667, sync2 = 735, bit0 = 855, bit1 = 1710;
    size_t pilot_pulses = 3223;
};
// Writes the blocks as a .tap (only rom blocks) or .tzx image under a new
// file name in the test folder; returns the path.
std::string write_tape(const std::string &name, const std::vector<tape_block> &blocks,
                       libspectrum_id_t format);
// A fresh path in the test folder, and a file written there.
std::string test_path(const std::string &name);
std::string write_file(const std::string &name, const bytes &content);
bytes read_file(const std::string &path);
// A gzip file of the bytes, as gzip(1) would write it.
bytes gzip(const bytes &data);
bool file_exists(const std::string &path);
// A program assembled at build time (the .bin beside the test).
bytes assembled(const std::string &name);
