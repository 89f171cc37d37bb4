// The tape's progress over the picture and the FAST LOAD decision.
#include "frontend/tape_loading.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"

bool fast_load_running = false;
uint64_t fast_load_frames = 0;

namespace {

// spectrum_frame is the picture turned a quarter turn: frame rows run along
// the picture from its left edge, frame columns up it from its bottom edge.
// Under SHRINK the paper's last line lands on column 9.
constexpr int strip_columns = tape_strip_columns;
constexpr int bar_columns = 2;      // columns 0-1: the bar
constexpr int text_top_column = 8;  // the glyphs' top row; their bottom is column 2
constexpr int text_first_row = 2;   // the text starts this far from the left edge
constexpr uint16_t strip_colour = 0x0000;
constexpr uint16_t text_colour = 0xFFFF;

bool shown = false;
int frames_without_reads = fast_load_quiet_frames;
int last_block = -1;
int last_count = -1;
std::vector<uint32_t> block_tstates;
uint64_t tape_tstates = 0;    // of the whole tape
uint64_t before_tstates = 0;  // of the blocks before the current one
uint32_t block_played = 0;    // of the current block, counted a frame at a time
char progress_text[32] = "";

void plot(int row, int column, uint16_t colour) {
    if (row >= 0 && row < frame_height && column >= 0 && column < frame_width)
        spectrum_frame[row * frame_width + column] = colour;
}

// Text upright to someone reading the picture, in the built-in font.
void draw_turned_text(const char *text, int first_row) {
    int row = first_row;
    for (const char *c = text; *c; c++, row += 8) {
        const int glyph =
            font_char_map[static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*c)))];
        char *const *rows = font_glyphs[glyph];
        for (int k = 0; k < 7; k++) {
            if (rows[k] == nullptr) continue;
            for (int j = 0; j < 7; j++)
                if (rows[k][j] == 'o') plot(row + j, text_top_column - k, text_colour);
        }
    }
}

void draw_strip(uint64_t played) {
    for (int r = 0; r < frame_height; r++)
        for (int c = 0; c < strip_columns; c++) spectrum_frame[r * frame_width + c] = strip_colour;
    const int done = tape_tstates ? static_cast<int>(std::min<uint64_t>(played, tape_tstates) *
                                                     frame_height / tape_tstates)
                                  : 0;
    for (int r = 0; r < frame_height; r++)
        for (int c = 0; c < bar_columns; c++)
            spectrum_frame[r * frame_width + c] =
                r < done ? tape_bar_played_colour : tape_bar_left_colour;
    draw_turned_text(progress_text, text_first_row);
}

// The strip goes, and the paper it covered (under the ALIGN modes) comes
// back.
void erase_strip() {
    for (int r = 0; r < frame_height; r++)
        for (int c = 0; c < strip_columns; c++) spectrum_frame[r * frame_width + c] = 0;
    redraw_screen();
    shown = false;
    progress_text[0] = 0;
}

void measure_tape(int count) {
    block_tstates.assign(static_cast<size_t>(count), 0);
    tape_tstates = 0;
    for (int i = 0; i < count; i++) {
        block_tstates[static_cast<size_t>(i)] = tape_block_tstates(i);
        tape_tstates += block_tstates[static_cast<size_t>(i)];
    }
}

}  // namespace

bool tape_loading_frame() {
    const uint32_t reads = tape_input_reads;
    tape_input_reads = 0;
    int current = 0;
    int count = 0;
    if (!tape_playing || tape_position(&current, &count) != 0) {
        if (shown) erase_strip();
        frames_without_reads = fast_load_quiet_frames;
        last_block = -1;
        last_count = -1;
        fast_load_running = false;
        return false;
    }

    if (count != last_count) measure_tape(count);
    if (count != last_count || current != last_block) {
        before_tstates = 0;
        for (int i = 0; i < current && i < count; i++)
            before_tstates += block_tstates[static_cast<size_t>(i)];
        block_played = 0;
    } else {
        const uint32_t length = block_tstates[static_cast<size_t>(current)];
        block_played = std::min(length, block_played + machine_current->frame);
    }
    last_block = current;
    last_count = count;
    std::snprintf(progress_text, sizeof progress_text, "BLOCK %d OF %d", current + 1, count);
    draw_strip(before_tstates + block_played);
    shown = true;

    if (reads >= fast_load_frame_reads) {
        frames_without_reads = 0;
    } else if (frames_without_reads < fast_load_quiet_frames) {
        frames_without_reads++;
    }
    fast_load_running =
        emulator_settings.fast_load && frames_without_reads < fast_load_quiet_frames;
    if (fast_load_running) fast_load_frames++;
    return fast_load_running;
}

const char *tape_progress_text() {
    return progress_text;
}
