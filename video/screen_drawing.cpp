// Drawing the Spectrum screen into spectrum_frame, turned a quarter turn
// clockwise and scaled by 6/7 as each byte is drawn, so that presenting the
// frame is one block copy.
#include "framework/framework.h"
#include "video/video.h"

// --- Drawing state ----------------------------------------------------------
// Normal colours use 27 of 31 for red and blue and 55 of 63 for green; the
// bright ones full intensity.
const uint16_t spectrum_palette[16] = {
    0x0000, 0x001B, 0xD800, 0xD81B, 0x06E0, 0x06FB, 0xDEE0, 0xDEFB,  // normal
    0x0000, 0x001F, 0xF800, 0xF81F, 0x07E0, 0x07FF, 0xFFE0, 0xFFFF,  // bright
};
uint8_t border_colour;
int screen_mode;

namespace {
constexpr uint8_t attribute_ink = 0x07;     // bits 0-2: ink colour
constexpr uint8_t attribute_bright = 0x40;  // bit 6: bright, for ink and paper
constexpr uint8_t attribute_flash = 0x80;   // bit 7: flash
constexpr int paper_left = 32;              // display x of the paper's first column
constexpr int paper_top = 24;               // display y of the paper's first line

// First paper column shown at frame row 0 by the one-to-one modes (ALIGN
// MIDDLE, LEFT, RIGHT), and the frame column of paper line 0 (lines 8-183
// fit).
constexpr int align_first_column[4] = {0, 18, 0, 36};
constexpr int align_line0_column = 183;
}  // namespace

cell_ink_paper decode_attribute(uint8_t attribute) {
    int bright = (attribute & attribute_bright) ? 8 : 0;
    cell_ink_paper colours{(attribute & attribute_ink) + bright,
                           ((attribute >> 3) & attribute_ink) + bright};
    if ((attribute & attribute_flash) && flash_state) {
        int ink = colours.ink;
        colours.ink = colours.paper;
        colours.paper = ink;
    }
    return colours;
}

cell_ink_paper cell_colours(int column, int line) {
    return decode_attribute(picture_attribute[line][column]);
}

// Spectrum x runs down the display and y from right to left. Of every seven
// consecutive Spectrum pixels the first two share a frame pixel, and the one
// drawn later stays. Division truncates toward zero, which matters for the
// border (x < 32 or y > 24 gives negative numerators).
void plot_spectrum_pixel(int x, int y, int index) {
    spectrum_frame_changed();
    if (screen_mode >= 1 && screen_mode <= 3) {
        // One Spectrum pixel per display pixel, cropped to the frame.
        int row = x - paper_left - align_first_column[screen_mode];
        int col = align_line0_column - (y - paper_top);
        if (row >= 0 && row < frame_height && col >= 0 && col < frame_width) {
            spectrum_frame[row * frame_width + col] = spectrum_palette[index];
        }
        return;
    }
    int row = 6 * (x - paper_left) / 7;
    int col = 172 + 6 * (paper_top - y) / 7;
    spectrum_frame[row * frame_width + col] = spectrum_palette[index];
}

// SHRINK's placing of paper pixels: the frame row of paper column px and the
// frame column of paper line py, or -1 for the first pixel of each pair that
// shares a frame pixel (px or py a multiple of 7). Drawing only the second of
// each pair leaves what a whole-screen redraw in screen order leaves, whatever
// order the bytes come in.
struct shrink_placing {
    int16_t row[256];
    int16_t column[screen_lines];
};
constexpr shrink_placing make_shrink_placing() {
    shrink_placing placing{};
    for (int px = 0; px < 256; ++px) placing.row[px] = px % 7 == 0 ? -1 : 6 * px / 7;
    for (int py = 0; py < screen_lines; ++py)
        placing.column[py] = py % 7 == 0 ? -1 : 172 - 6 * py / 7;
    return placing;
}
constexpr shrink_placing shrink = make_shrink_placing();

void draw_screen_byte(int column, int line, uint8_t bits, int ink, int paper) {
    spectrum_frame_changed();
    int x0 = 8 * (column + 4);
    int y = line + paper_top;
    if (screen_mode >= 1 && screen_mode <= 3) {
        for (int k = 0; k < 8; ++k) {
            plot_spectrum_pixel(x0 + k, y, (bits & (0x80 >> k)) ? ink : paper);
        }
        return;
    }
    int frame_column = shrink.column[line];
    if (frame_column < 0) return;
    const uint16_t ink_colour = spectrum_palette[ink];
    const uint16_t paper_colour = spectrum_palette[paper];
    const int16_t *rows = &shrink.row[8 * column];
    for (int k = 0; k < 8; ++k) {
        if (rows[k] < 0) continue;
        spectrum_frame[rows[k] * frame_width + frame_column] =
            (bits & (0x80 >> k)) ? ink_colour : paper_colour;
    }
}

void redraw_screen() {
    picture_resync();
    for (int line = 0; line < screen_lines; ++line) {
        for (int column = 0; column < screen_columns; ++column) {
            cell_ink_paper colours = cell_colours(column, line);
            draw_screen_byte(column, line, picture_bitmap[line][column], colours.ink,
                             colours.paper);
        }
        dirty_lines[line] = 0xFFFFFFFF;
    }
}

// A clean character row (eight lines) costs one test, a clean line one
// more; a marked line stops after its highest marked byte.
int redraw_dirty_lines() {
    screen_frame_fetched();
    int count = 0;
    for (int row = 0; row < screen_lines; row += 8) {
        uint32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= dirty_lines[row + k];
        if (any == 0) continue;
        for (int line = row; line < row + 8; ++line) {
            uint32_t word = dirty_lines[line];
            if (word == 0) continue;
            ++count;
            for (int column = 0; word != 0; ++column, word >>= 1) {
                if (word & 1) {
                    cell_ink_paper colours = cell_colours(column, line);
                    draw_screen_byte(column, line, picture_bitmap[line][column], colours.ink,
                                     colours.paper);
                }
            }
            dirty_lines[line] = 0;
        }
    }
    return count;
}

void set_border_colour(int colour) {
    border_colour = static_cast<uint8_t>(colour);
}
