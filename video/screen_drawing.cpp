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
    return decode_attribute(machine_read_screen_byte(line_attr_offset[line] + column));
}

// Spectrum x runs down the display and y from right to left. Of every seven
// consecutive Spectrum pixels the first two share a frame pixel, and the one
// drawn later stays. Division truncates toward zero, which matters for the
// border (x < 32 or y > 24 gives negative numerators).
void plot_spectrum_pixel(int x, int y, int index) {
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

void draw_screen_byte(int column, int line, uint8_t bits, int ink, int paper) {
    int x0 = 8 * (column + 4);
    int y = line + paper_top;
    for (int k = 0; k < 8; ++k) {
        plot_spectrum_pixel(x0 + k, y, (bits & (0x80 >> k)) ? ink : paper);
    }
}

void redraw_screen() {
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            cell_ink_paper colours =
                decode_attribute(machine_read_screen_byte(line_attr_offset[8 * row] + column));
            for (int k = 0; k < 8; ++k) {
                int line = 8 * row + k;
                draw_screen_byte(column, line, machine_read_screen_byte(line_offset[line] + column),
                                 colours.ink, colours.paper);
                dirty_lines[line] = 0xFFFFFFFF;
            }
        }
    }
}

// A clean line costs one test; a marked line stops after its highest marked
// byte.
int redraw_dirty_lines() {
    int count = 0;
    for (int line = 0; line < screen_lines; ++line) {
        uint32_t word = dirty_lines[line];
        if (word == 0) continue;
        ++count;
        for (int column = 0; word != 0; ++column, word >>= 1) {
            if (word & 1) {
                cell_ink_paper colours = cell_colours(column, line);
                draw_screen_byte(column, line, machine_read_screen_byte(line_offset[line] + column),
                                 colours.ink, colours.paper);
            }
        }
        dirty_lines[line] = 0;
    }
    return count;
}

void set_border_colour(int colour) {
    border_colour = static_cast<uint8_t>(colour);
}
