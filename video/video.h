// Video: tracking of changed screen memory with the flash phase, and the
// picture the machine sends to the TV: tv_picture, 352 x 296 palette indices,
// the paper with the border round it, upright, as the beam drew it. What a
// display makes of it (turned, shrunk, scaled) is the host's business.
//
// The Spectrum's screen is 6912 bytes at 0x4000-0x5AFF of the displayed bank:
// 6144 bytes of bitmap (192 lines of 32 bytes, interleaved by thirds,
// character rows and pixel lines) and 768 attribute bytes (24 rows of 32
// cells). An "offset" below is address - 0x4000 in the displayed bank, read
// through machine_read_screen_byte, which the machine installs.
//
// How it fits together:
//   - the picture (picture_bitmap, picture_attribute) is the paper as the ULA
//     fetched it, line by line, at the T-states it fetches each byte (beam.cpp
//     gives the timing); drawing works from it, never from screen memory;
//   - every store into the displayed bank goes through screen_write_check
//     first; a store that changes a byte first brings the picture up to the
//     beam (everything the ULA fetched before this T-state) and then marks the
//     byte as fetched-differently-next-time;
//   - when the picture changes, the changed byte's bit is set in dirty_lines;
//   - every write to the ULA port logs the border colour with its T-state;
//   - the machine's frame event ends the ULA's frame (screen_frame_end): the
//     rest of the frame's fetches go into the picture, and the frame's border
//     is drawn from the log, line by line, only where it changed;
//   - once per emulated frame the frame sequence calls redraw_dirty_lines,
//     which draws only the marked bytes into tv_picture and clears their
//     bits;
//   - the frame event calls screen_frame_tick, which flips flash_state every
//     16 frames and marks the flashing cells;
//   - redraw_screen takes the picture whole from memory and draws everything
//     (start-up, leaving a panel, a snapshot load).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Screen memory tracking and flash

constexpr int screen_lines = 192;            // bitmap lines
constexpr int screen_columns = 32;           // bytes per line, cells per row
constexpr int screen_bitmap_size = 0x1800;   // 6144 bitmap bytes
constexpr int screen_attribute_count = 768;  // 24 rows of 32 cells
constexpr int screen_size = 0x1B00;          // 6912 bytes, bitmap then attributes

// Lookup tables built once by screen_tables_init, so that no run-time code
// unpicks the interleaved layout.
extern uint16_t line_offset[screen_lines];                // bitmap offset of line y's first byte
extern uint16_t line_attr_offset[screen_lines];           // offset of the attribute row over line y
extern uint16_t byte_line[screen_bitmap_size];            // line of a bitmap offset
extern uint16_t byte_column[screen_bitmap_size];          // byte column (0-31) of a bitmap offset
extern uint16_t attr_first_line[screen_attribute_count];  // first line of a cell's row
extern uint16_t attr_column[screen_attribute_count];      // byte column of a cell

// One word per line; bit j set: byte column j (bit 0 leftmost) must be drawn.
extern uint32_t dirty_lines[screen_lines];

// Frames since the start of the 32-frame flash cycle, and the flash phase:
// while flash_state is true, flashing cells show ink and paper exchanged.
extern int flash_frames;
extern bool flash_state;

// How the video reads the screen: the byte at an offset (0 to 0x1AFF) within
// the displayed page. The machine installs its model's reader when it selects
// the model; until then the screen reads as all zeros.
using screen_read_operation = uint8_t (*)(uint16_t offset);
extern screen_read_operation machine_read_screen_byte;

// Builds every table, marks the whole screen dirty and resets the flash
// phase. Always returns 0.
int screen_tables_init();

// Called by the memory write hooks before a byte is stored at address (a Z80
// address, 0x4000 + offset, in the displayed bank) at T-state cpu_tstates.
// When the value differs from what is there: brings the picture up to the
// beam, then notes that the ULA's next fetch of the byte (bitmap) or of the
// cell's attribute on its 8 lines will differ. The one entry point for
// stores; a store that does not change the byte costs one read.
void screen_write_check(uint16_t address, uint8_t value);

// Marks every cell whose attribute has the flash bit (bit 7) set.
void mark_flashing_cells();

// The flash step of the frame event, once per Spectrum frame before the
// interrupt: the phase turns on at frame 16 and off at frame 32 of each
// cycle, marking the flashing cells each time. Always returns 0.
int screen_frame_tick();

// ---------------------------------------------------------------------------
// The picture as the ULA fetches it (beam.cpp)

// For every paper line, the 32 bitmap and 32 attribute bytes the ULA fetched
// for it the last time it drew the line.
extern uint8_t picture_bitmap[screen_lines][screen_columns];
extern uint8_t picture_attribute[screen_lines][screen_columns];

// The ULA's timing, which the machine installs with the model: T-states per
// line, and the T-state of the first fetch of paper line 0. While line is 0
// (no model yet) there is no beam: stores wait for the frame's end, and the
// bus reads 0xFF.
struct beam_timing_record {
    uint32_t line;
    uint32_t first_fetch;
};
extern beam_timing_record beam_timing;

// Brings the picture up to every fetch the ULA makes before T-state tstates
// of the current frame; sets the bits of dirty_lines where the picture
// changes. Without a beam it does nothing.
void screen_catch_up(uint32_t tstates);
// The frame's end: the rest of the frame's fetches go into the picture, and
// the next fetch is paper line 0's first. screen_frame_end calls it.
void screen_frame_fetched();
// Notes a changed screen byte (address 0x4000-0x5AFF) for the ULA's next
// fetch of it.
void screen_fetch_pending(uint16_t address);
// Called just before the displayed screen page is switched: the picture takes
// what the ULA has fetched from the old page up to cpu_tstates; every later
// fetch reads the new one.
void screen_source_changing();
// The picture taken whole from screen memory as it stands; every byte is
// fetched again as the beam passes, so that memory changed behind the
// tracking's back (a snapshot load, a change of model) shows by the next
// frame's end.
void picture_resync();
// An empty picture with every byte still to fetch, the beam at the frame's
// start (screen_tables_init).
void picture_reset();
// What the processor finds on the data bus when it samples it at T-state
// tstates of the frame: the bitmap or attribute byte the ULA fetched for it
// (two T-states after the picture takes the byte), 0xFF while it fetches
// nothing (borders, retrace, the 4 idle T-states of each group of 8). The
// floating bus, which the machine's port reads show.
uint8_t ula_bus_value(uint32_t tstates);
// The processor's refresh cycle with I pointing into memory the ULA fetches
// from (cpu_refresh, z80/z80.h): T3 at T-state tstates, IR in address. A
// fetch of the paper at T3 or T4 reads the byte whose address has the
// refresh's low byte in place of its own, and the picture shows that byte
// there this frame ("snow").
void ula_refresh_collision(uint32_t tstates, uint16_t address);

// ---------------------------------------------------------------------------
// The TV picture (tv_picture.cpp, screen_drawing.cpp)

// The picture as a TV shows it: 48 pixels of border left and right of the
// 256-pixel paper, 48 lines above its 192 lines and 56 below; the same on
// every model. Two pixels per T-state, one line per ULA line.
constexpr int tv_width = 352;
constexpr int tv_height = 296;
constexpr int tv_paper_left = 48;
constexpr int tv_paper_top = 48;
constexpr int tv_cells = tv_width / 8;  // 44 groups of 8 pixels per line

// Palette indices: colour (0-7) + 8 x bright, one byte per pixel.
extern uint8_t tv_picture[tv_height][tv_width];
// Moves on whenever any pixel of tv_picture changes.
extern uint32_t tv_picture_version;
// One bit per group of 8 pixels (bit g: pixels 8g to 8g + 7) of each line,
// set where the pixels changed since the host last cleared it. The paper's
// byte column c is bit c + 6 of lines tv_paper_top to tv_paper_top + 191.
extern uint64_t tv_changed[tv_height];
// The 16 colours as 0xRRGGBB, indexed as tv_picture: the normal colours at
// 0xDE of full scale (0xDF for green), the bright ones full.
extern const uint32_t tv_palette[16];

// The last border colour (0-7) written to the ULA port; 0 at start.
extern uint8_t border_colour;

// Called by the ULA port with the low 3 bits of the value written, at
// cpu_tstates: from the next border step of 4 T-states (8 pixels) on, the
// border shows it.
void set_border_colour(int colour);
// The frame event, before the time base moves: draws the frame's border
// (every line whose border differs from what tv_picture holds) from the
// colours logged during it, and starts the next frame's log in the last
// colour.
void screen_border_frame_end();
// The ULA's end of a frame, from the machine's frame event before its time
// base moves: the paper's last fetches (screen_frame_fetched), then the
// border (screen_border_frame_end).
void screen_frame_end();
// The whole border in border_colour at once, the log started afresh (a
// snapshot load, a change of model). True when a pixel changed.
bool screen_border_redraw();

// Palette indices of one screen cell.
struct cell_ink_paper {
    int ink;
    int paper;
};

// Takes the picture whole from screen memory, draws the paper and the border
// (in border_colour) into tv_picture and leaves every line fully marked, so
// the next redraw_dirty_lines draws the whole paper once more.
void redraw_screen();

// Draws the picture's bytes marked in dirty_lines into tv_picture, clears
// their marks and returns the number of lines that had at least one mark.
int redraw_dirty_lines();

// Palette indices for an attribute byte (bright applies to both; flashing
// cells exchange them while flash_state is true).
cell_ink_paper decode_attribute(uint8_t attribute);

// The picture's attribute for byte (column, line), decoded.
cell_ink_paper cell_colours(int column, int line);
