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
#include "shell/shell.h"
#include "video/video.h"

bool fast_load_running = false;
uint64_t fast_load_frames = 0;

namespace {

// spectrum_frame is the picture turned a quarter turn: frame rows run along
// the picture from its left edge, frame columns up it from its bottom edge.
// Under SHRINK the paper's last line lands on column 9.
constexpr int strip_columns = tape_strip_columns;
constexpr int bar_columns = 2;     // columns 0-1: the bar
constexpr int text_first_row = 2;  // the text starts this far from the left edge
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

uint64_t played_tstates = 0;  // of the whole tape, as last drawn

// The strip along the canvas' bottom nine rows: the bar on the last two,
// the text in the built-in font above it.
void draw_strip(const upright_canvas &canvas) {
    const int top = canvas.height - strip_columns;
    for (int v = top; v < canvas.height; v++)
        for (int u = 0; u < canvas.width; u++) canvas.put(u, v, strip_colour);
    const int done = tape_tstates
                         ? static_cast<int>(std::min(played_tstates, tape_tstates) *
                                            static_cast<uint64_t>(canvas.width) / tape_tstates)
                         : 0;
    for (int v = canvas.height - bar_columns; v < canvas.height; v++)
        for (int u = 0; u < canvas.width; u++)
            canvas.put(u, v, u < done ? tape_bar_played_colour : tape_bar_left_colour);
    int u = text_first_row;
    for (const char *c = progress_text; *c; c++, u += 8) {
        const int glyph =
            font_char_map[static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*c)))];
        char *const *rows = font_glyphs[glyph];
        for (int k = 0; k < 7; k++) {
            if (rows[k] == nullptr) continue;
            for (int j = 0; j < 7; j++)
                if (rows[k][j] == 'o') canvas.put(u + j, top + k, text_colour);
        }
    }
}

// The strip goes, and the paper it covered (under the ALIGN modes) comes
// back.
void erase_strip() {
    for (int r = 0; r < frame_height; r++)
        for (int c = 0; c < strip_columns; c++) spectrum_frame[r * frame_width + c] = 0;
    spectrum_frame_changed();
    display_redraw();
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

namespace {

// While an input recording plays or records, the strip shows it in place
// of the tape: "RZX n OF m" with the played part of the bar, or "REC n"
// (frames so far) with the bar full.
void draw_recording_strip() {
    const bool playing = rzx_mode == rzx_playing;
    if (playing)
        std::snprintf(progress_text, sizeof progress_text, "RZX %zu OF %zu", rzx_progress.frame + 1,
                      rzx_progress.frames);
    else
        std::snprintf(progress_text, sizeof progress_text, "REC %zu", rzx_progress.frame);
    tape_tstates = playing ? rzx_progress.frames : 1;
    played_tstates = playing ? rzx_progress.frame : 1;
    last_count = -1;  // the tape's figures are measured afresh after
    draw_strip({frame_height, frame_width, spectrum_frame, true});
    spectrum_frame_changed();
    shown = true;
}

}  // namespace

bool tape_loading_frame() {
    const uint32_t reads = tape_input_reads_take();
    if (rzx_mode != rzx_off) {
        draw_recording_strip();
        fast_load_running = false;
        return false;
    }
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
    played_tstates = before_tstates + block_played;
    draw_strip({frame_height, frame_width, spectrum_frame, true});
    spectrum_frame_changed();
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

void tape_progress_overlay(uint16_t *pixels, int width, int height) {
    if (shown) draw_strip({width, height, pixels, false});
}

const char *tape_progress_text() {
    return progress_text;
}
