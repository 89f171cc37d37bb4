// The border as the beam draws it. The ULA shows the colour last written to
// port 0xFE wherever it draws no paper, and takes a new colour at its next
// step of 4 T-states (8 pixels), so a program that changes the colour at
// known T-states draws bands, and the tape loader's edges draw stripes.
//
// Each write is logged with its T-state; the frame event draws the frame's
// border from the log, one TV line at a time. TV pixel x of line y shows at
// T-state origin + y x line + x / 2, the origin put so that the paper's
// first pixel shows at the T-state of the ULA's first fetch (the paper's own
// fetch-to-pixel delay is the same for both, so it leaves them aligned).
// A line that shows one colour is only drawn when it showed another last
// frame; a frame with no change of colour costs a test per line.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "video/video.h"
#include "z80/z80.h"

const uint32_t tv_palette[16] = {
    0x000000, 0x0000DE, 0xDE0000, 0xDE00DE, 0x00DF00, 0x00DFDE, 0xDEDF00, 0xDEDFDE,  // normal
    0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF,  // bright
};
uint8_t border_colour;

namespace {
constexpr int border_step = 4;                       // T-states between the ULA's border samples
constexpr int paper_first_cell = tv_paper_left / 8;  // 6
constexpr int paper_end_cell = (tv_paper_left + 256) / 8;    // 38
constexpr int paper_end_line = tv_paper_top + screen_lines;  // 240
constexpr uint8_t line_mixed = 0xFF;  // a line that showed more than one colour

// The frame's writes: T-state and colour, in order. An OUT takes at least
// 11 T-states, so a frame holds fewer than 6,500; a longer log (a frame
// that never ends, in a test) keeps its last entry current.
constexpr int log_size = 8192;
uint32_t log_tstates[log_size];
uint8_t log_colour[log_size];
int log_count;
uint8_t frame_start_colour;  // the colour in force when the frame began

// The colour each line's border shows in tv_picture, or line_mixed.
uint8_t line_shown[tv_height];

bool is_border_cell(int line, int cell) {
    return line < tv_paper_top || line >= paper_end_line || cell < paper_first_cell ||
           cell >= paper_end_cell;
}

// Fills group `cell` of `line` with colour; true (and marked) when it changed.
bool fill_cell(int line, int cell, uint8_t colour) {
    uint8_t *out = &tv_picture[line][8 * cell];
    uint8_t pixels[8];
    std::memset(pixels, colour, sizeof pixels);
    if (std::memcmp(out, pixels, sizeof pixels) == 0) return false;
    std::memcpy(out, pixels, sizeof pixels);
    tv_changed[line] |= uint64_t{1} << cell;
    return true;
}

// The whole border of a line in one colour, drawn only when the line showed
// something else.
bool fill_line(int line, uint8_t colour) {
    if (line_shown[line] == colour) return false;
    line_shown[line] = colour;
    bool changed = false;
    for (int cell = 0; cell < tv_cells; ++cell)
        if (is_border_cell(line, cell)) changed |= fill_cell(line, cell, colour);
    return changed;
}

void log_start(uint8_t colour) {
    log_count = 0;
    frame_start_colour = colour;
}
}  // namespace

void set_border_colour(int colour) {
    const uint8_t value = static_cast<uint8_t>(colour & 0x07);
    if (value == border_colour) return;
    border_colour = value;
    if (log_count == log_size) --log_count;
    log_tstates[log_count] = cpu_tstates;
    log_colour[log_count] = value;
    ++log_count;
}

void screen_border_frame_end() {
    const beam_timing_record &m = beam_timing;
    bool changed = false;
    if (m.line == 0 || log_count == 0) {
        // One colour all frame (or no beam to place the changes by).
        const uint8_t colour = log_count == 0 ? frame_start_colour : border_colour;
        for (int line = 0; line < tv_height; ++line) changed |= fill_line(line, colour);
    } else {
        const uint32_t origin = m.first_fetch - tv_paper_top * m.line - tv_paper_left / 2;
        uint8_t colour = frame_start_colour;
        int next = 0;
        for (int line = 0; line < tv_height; ++line) {
            const uint32_t start = origin + static_cast<uint32_t>(line) * m.line;
            while (next < log_count && log_tstates[next] <= start) colour = log_colour[next++];
            const uint32_t last = start + border_step * (tv_cells - 1);
            if (next >= log_count || log_tstates[next] > last) {
                changed |= fill_line(line, colour);
                continue;
            }
            // The colour changes along this line: each group of 8 pixels
            // shows the colour in force at its border step.
            line_shown[line] = line_mixed;
            for (int cell = 0; cell < tv_cells; ++cell) {
                const uint32_t at = start + border_step * static_cast<uint32_t>(cell);
                while (next < log_count && log_tstates[next] <= at) colour = log_colour[next++];
                if (is_border_cell(line, cell)) changed |= fill_cell(line, cell, colour);
            }
        }
    }
    if (changed) ++tv_picture_version;
    log_start(border_colour);
}

bool screen_border_redraw() {
    std::fill(std::begin(line_shown), std::end(line_shown), line_mixed);
    bool changed = false;
    for (int line = 0; line < tv_height; ++line) changed |= fill_line(line, border_colour);
    log_start(border_colour);
    return changed;
}

void screen_frame_end() {
    screen_frame_fetched();
    screen_border_frame_end();
}
