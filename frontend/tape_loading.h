// What the user sees of a tape that plays in real time: its progress drawn
// over the bottom edge of the Spectrum's picture, and FAST LOAD, which lets
// the emulation run unpaced and silent while the program reads the tape.
#pragma once

#include <cstdint>

#include "framework/framework.h"

// A second of emulated time: the program has stopped reading the tape when
// this many frames pass without a loader's reads.
constexpr int fast_load_quiet_frames = 50;
// Reads of the ULA port in one frame that mean a loader is sampling the
// tape: the ROM's keyboard scan reads it 8 times a frame, a loader's edge
// loop over a thousand.
constexpr uint32_t fast_load_frame_reads = 0x100;

// The bar along the picture's bottom edge: played part, part to come.
constexpr uint16_t tape_bar_played_colour = 0x07FF;  // bright cyan
constexpr uint16_t tape_bar_left_colour = 0x4208;    // dark grey
// spectrum_frame columns 0-8, the bottom nine display rows of the picture
// (the lower border under SHRINK): the bar on columns 0-1, the text above.
constexpr int tape_strip_columns = 9;

// Once per emulated frame, after the changed lines are redrawn: while the
// tape plays, draws "BLOCK n OF m" and a bar of how much of the tape has
// played into spectrum_frame (its bottom nine display rows); once it stops,
// clears them. Returns true when this frame runs unpaced: FAST LOAD is on,
// the tape plays, and the program has read it within the last second of
// emulated time.
bool tape_loading_frame();

// Whether the last frame ran unpaced, and how many frames did so far.
extern bool fast_load_running;
extern uint64_t fast_load_frames;

// The same strip along the bottom of an upright width x height picture (the
// whole picture some displays show in place of spectrum_frame), while the
// tape's progress is shown.
void tape_progress_overlay(uint16_t *pixels, int width, int height);

// The progress line as drawn, or "" while none is shown.
const char *tape_progress_text();

// A picture as its reader sees it: u to the right, v down, width x height;
// put stores a pixel of it wherever the picture keeps it (what falls outside
// is dropped).
struct upright_canvas {
    int width;
    int height;
    uint16_t *pixels;
    bool turned;  // spectrum_frame: (u, v) is element u * 176 + 175 - v

    uint16_t *at(int u, int v) const {
        if (u < 0 || u >= width || v < 0 || v >= height) return nullptr;
        return turned ? &pixels[u * frame_width + (frame_width - 1 - v)] : &pixels[v * width + u];
    }
    void put(int u, int v, uint16_t colour) const {
        if (uint16_t *p = at(u, v)) *p = colour;
    }
};
