// The picture as the ULA fetches it while the beam draws the paper, and what
// the ULA puts on the data bus at any T-state of the frame.
//
// The ULA's timing, per model (beam_timing, from the model's line and
// paper_fetch_start):
//   - paper line y (0-191) is fetched from first_fetch + y x line;
//   - in each of the 16 groups of 8 T-states that follow, it reads the bitmap
//     byte of cell 2k, the attribute of cell 2k, the bitmap of cell 2k + 1 and
//     the attribute of cell 2k + 1, one per T-state, and leaves the bus alone
//     for the other 4 T-states;
//   - the 96 (48K) or 100 (128K) T-states left of each line (right border,
//     retrace, left border) and every line outside the paper fetch nothing.
//
// The first fetch: 14336 T-states after the interrupt on the 48K, 14362 on
// the 128K, +2 and +3. The published descriptions of the machines put the
// first contended T-state at 14335 and 14361, a processor cycle begun there
// being held by 6 T-states: contention starts one T-state before the ULA's
// first fetch because a cycle that began then would still hold the bus when
// the fetch comes. We place the fetches one T-state after the first contended
// T-state on every model, which keeps the four fetches of each group inside
// the part of the group that holds the processor off (delays 6 to 1 on the
// 48K and 128K).
// The data bus is another matter: the processor samples it at the last
// T-state of its port cycle, and the byte it finds there is the one the
// ULA fetched two T-states before (bus_lag): the tables measured on early
// 48Ks put the bitmap byte of 0x4000 at a sample at 14,338, three T-states
// after the first contended one; the 128K and +2 show the same 26 T-states
// later, at 14,364. A port read sees ula_bus_value at its sampling T-state
// (cpu_port_sample_at).
// The picture's placing follows the published contention tables and
// floating-bus sync loops. The +3's fetches are placed as the 128K's.
//
// The picture (picture_bitmap, picture_attribute) keeps, for every paper
// line, the 64 bytes the ULA fetched for it the last time it drew that line.
// Screen memory and the picture differ only where a store has changed memory
// since the ULA last fetched the byte; those bytes are marked in
// fetch_pending. The picture is brought up to the beam (screen_catch_up) just
// before each store that changes the displayed screen, so a store the beam
// has not reached yet shows this frame and one behind it shows next frame, as
// on the machine; when no store happens, nothing here runs. The frame's end
// completes the frame's fetches (screen_frame_fetched, from the machine's frame
// event).
#include <bit>

#include "video/video.h"
#include "z80/z80.h"

// --- Picture state ----------------------------------------------------------
beam_timing_record beam_timing;
uint8_t picture_bitmap[screen_lines][screen_columns];
uint8_t picture_attribute[screen_lines][screen_columns];

namespace {

constexpr int fetch_slots = 64;       // bytes fetched per paper line
constexpr uint32_t fetch_group = 8;   // T-states of one group of 4 fetches
constexpr uint32_t fetch_span = 128;  // T-states from a line's first fetch to its end
constexpr uint8_t idle_bus = 0xFF;    // the bus while the ULA fetches nothing
constexpr uint32_t bus_lag = 2;       // from a fetch to where a port read finds its byte
constexpr uint32_t all_columns = 0xFFFFFFFF;

// One bit per byte column (bit 0 leftmost) of each paper line: the bitmap or
// attribute byte in memory may differ from the picture's.
uint32_t pending_bitmap[screen_lines];
uint32_t pending_attribute[screen_lines];

// How far the ULA has fetched in the current frame: all of the lines before
// beam_line, and the first beam_slot fetches of beam_line (192: all).
int beam_line;
int beam_slot;
// False only while no bit of pending_bitmap and pending_attribute is set: the
// beam then only moves on, with nothing to copy (the common case, a frame
// without screen stores). Set by every note of a pending byte, recomputed at
// the frame's end.
bool any_pending;

// Fetch slot s of a line: group s / 4; within it bitmap, attribute, bitmap,
// attribute. Of the first `slots` fetches, this many were bitmap bytes and
// this many attributes (both in column order).
int bitmaps_in(int slots) {
    return 2 * (slots >> 2) + ((slots & 3) + 1) / 2;
}
int attributes_in(int slots) {
    return 2 * (slots >> 2) + (slots & 3) / 2;
}

uint32_t columns_below(int count) {
    return count >= screen_columns ? all_columns : (1u << count) - 1;
}

// The fetch slots of line `line` from `from` up to (not including) `to`.
void take_fetches(int line, int from, int to) {
    uint32_t bitmaps =
        pending_bitmap[line] & columns_below(bitmaps_in(to)) & ~columns_below(bitmaps_in(from));
    uint32_t attributes = pending_attribute[line] & columns_below(attributes_in(to)) &
                          ~columns_below(attributes_in(from));
    if ((bitmaps | attributes) == 0) return;
    pending_bitmap[line] &= ~bitmaps;
    pending_attribute[line] &= ~attributes;
    // Only the columns whose bits are set, lowest first.
    uint32_t changed = 0;
    for (; bitmaps != 0; bitmaps &= bitmaps - 1) {
        int column = std::countr_zero(bitmaps);
        uint8_t value = machine_read_screen_byte(static_cast<uint16_t>(line_offset[line] + column));
        if (value != picture_bitmap[line][column]) {
            picture_bitmap[line][column] = value;
            changed |= 1u << column;
        }
    }
    for (; attributes != 0; attributes &= attributes - 1) {
        int column = std::countr_zero(attributes);
        uint8_t value =
            machine_read_screen_byte(static_cast<uint16_t>(line_attr_offset[line] + column));
        if (value != picture_attribute[line][column]) {
            picture_attribute[line][column] = value;
            changed |= 1u << column;
        }
    }
    dirty_lines[line] |= changed;
}

// Every fetch up to (line, slot) of the current frame.
void advance_beam(int line, int slot) {
    if (!any_pending) {
        beam_line = line;
        beam_slot = line < screen_lines ? slot : 0;
        return;
    }
    while (beam_line < line) {
        if ((pending_bitmap[beam_line] | pending_attribute[beam_line]) != 0)
            take_fetches(beam_line, beam_slot, fetch_slots);
        ++beam_line;
        beam_slot = 0;
    }
    if (beam_line < screen_lines && slot > beam_slot) {
        take_fetches(beam_line, beam_slot, slot);
        beam_slot = slot;
    }
}

}  // namespace

void screen_catch_up(uint32_t tstates) {
    const beam_timing_record &m = beam_timing;
    // Without a model there is no beam: stores wait for the frame's end.
    if (m.line == 0) return;
    int line = 0;
    int slot = 0;
    if (tstates >= m.first_fetch) {
        uint32_t since = tstates - m.first_fetch;
        uint32_t whole_lines = since / m.line;
        if (whole_lines >= static_cast<uint32_t>(screen_lines)) {
            line = screen_lines;
        } else {
            line = static_cast<int>(whole_lines);
            uint32_t offset = since - whole_lines * m.line;
            if (offset >= fetch_span) {
                slot = fetch_slots;
            } else {
                uint32_t in_group = offset % fetch_group;
                slot = static_cast<int>(4 * (offset / fetch_group) + (in_group < 4 ? in_group : 4));
            }
        }
    }
    // Behind the beam: the frame has ended without screen_frame_fetched (a
    // caller that runs the processor past a frame without the machine's
    // frame event); that frame is finished first, from memory as it stands
    // before this store.
    if (line < beam_line || (line == beam_line && slot < beam_slot)) screen_frame_fetched();
    advance_beam(line, slot);
}

void screen_frame_fetched() {
    advance_beam(screen_lines, 0);
    // The lines the beam had passed before a store keep that store's bits for
    // the next frame's fetch; only when none is left can the beam run free.
    if (any_pending) {
        uint32_t left = 0;
        for (int line = 0; line < screen_lines; ++line)
            left |= pending_bitmap[line] | pending_attribute[line];
        any_pending = left != 0;
    }
    beam_line = 0;
    beam_slot = 0;
}

void screen_fetch_pending(uint16_t address) {
    any_pending = true;
    int offset = address - 0x4000;
    if (offset < screen_bitmap_size) {
        pending_bitmap[byte_line[offset]] |= 1u << byte_column[offset];
        return;
    }
    int index = offset - screen_bitmap_size;
    uint32_t bit = 1u << attr_column[index];
    for (int k = 0; k < 8; ++k) pending_attribute[attr_first_line[index] + k] |= bit;
}

void screen_source_changing() {
    screen_catch_up(cpu_tstates);
    for (int line = 0; line < screen_lines; ++line) {
        pending_bitmap[line] = all_columns;
        pending_attribute[line] = all_columns;
    }
    any_pending = true;
}

void picture_resync() {
    for (int line = 0; line < screen_lines; ++line) {
        for (int column = 0; column < screen_columns; ++column) {
            picture_bitmap[line][column] =
                machine_read_screen_byte(static_cast<uint16_t>(line_offset[line] + column));
            picture_attribute[line][column] =
                machine_read_screen_byte(static_cast<uint16_t>(line_attr_offset[line] + column));
        }
        // Fetched again as the beam passes: memory changed without a store
        // (a snapshot load, a change of model) shows by the next frame's end.
        pending_bitmap[line] = all_columns;
        pending_attribute[line] = all_columns;
    }
    any_pending = true;
}

void picture_reset() {
    for (int line = 0; line < screen_lines; ++line) {
        for (int column = 0; column < screen_columns; ++column) {
            picture_bitmap[line][column] = 0;
            picture_attribute[line][column] = 0;
        }
        pending_bitmap[line] = all_columns;
        pending_attribute[line] = all_columns;
    }
    any_pending = true;
    beam_line = 0;
    beam_slot = 0;
}

uint8_t ula_bus_value(uint32_t tstates) {
    const beam_timing_record &m = beam_timing;
    if (m.line == 0 || tstates < m.first_fetch + bus_lag) return idle_bus;
    uint32_t since = tstates - (m.first_fetch + bus_lag);
    uint32_t line = since / m.line;
    if (line >= static_cast<uint32_t>(screen_lines)) return idle_bus;
    uint32_t offset = since - line * m.line;
    uint32_t in_group = offset % fetch_group;
    if (offset >= fetch_span || in_group >= 4) return idle_bus;
    int column = static_cast<int>(2 * (offset / fetch_group) + (in_group >> 1));
    uint16_t at = (in_group & 1) ? line_attr_offset[line] : line_offset[line];
    return machine_read_screen_byte(static_cast<uint16_t>(at + column));
}

void ula_refresh_collision(uint32_t tstates, uint16_t address) {
    const beam_timing_record &m = beam_timing;
    if (m.line == 0) return;
    // The refresh holds its address over T3 and T4: a fetch at either takes
    // its row, the low byte of the address, from it.
    for (uint32_t t = tstates; t < tstates + 2; t++) {
        if (t < m.first_fetch) continue;
        const uint32_t since = t - m.first_fetch;
        const uint32_t line = since / m.line;
        if (line >= static_cast<uint32_t>(screen_lines)) return;
        const uint32_t offset = since - line * m.line;
        const uint32_t in_group = offset % fetch_group;
        if (offset >= fetch_span || in_group >= 4) continue;
        const int column = static_cast<int>(2 * (offset / fetch_group) + (in_group >> 1));
        const bool attribute = (in_group & 1) != 0;
        // The fetch itself first, as it would have been; then its byte from
        // the address with the refresh's low byte.
        screen_catch_up(t + 1);
        const uint16_t fetched = static_cast<uint16_t>(
            (attribute ? line_attr_offset[line] : line_offset[line]) + column);
        const uint8_t value =
            machine_read_screen_byte(static_cast<uint16_t>((fetched & 0xFF00) | (address & 0xFF)));
        const uint32_t bit = 1u << column;
        uint8_t &shown = attribute ? picture_attribute[line][column] : picture_bitmap[line][column];
        if (shown != value) {
            shown = value;
            dirty_lines[line] |= bit;
        }
        // Fetched again by the next frame, where the refresh may fall
        // elsewhere.
        (attribute ? pending_attribute : pending_bitmap)[line] |= bit;
        any_pending = true;
    }
}
