// Drawing the paper into tv_picture from the picture the beam fetched: one
// palette index per pixel, upright, at its place inside the border.
#include <cstring>

#include "video/video.h"

uint8_t tv_picture[tv_height][tv_width];
uint32_t tv_picture_version;
uint64_t tv_changed[tv_height];

namespace {
constexpr uint8_t attribute_ink = 0x07;              // bits 0-2: ink colour
constexpr uint8_t attribute_bright = 0x40;           // bit 6: bright, for ink and paper
constexpr uint8_t attribute_flash = 0x80;            // bit 7: flash
constexpr int paper_first_cell = tv_paper_left / 8;  // the paper's first group of 8 pixels

// Draws paper byte (column, line) of the picture; true when a pixel changed,
// whose group is then marked in tv_changed.
bool draw_paper_byte(int column, int line) {
    const cell_ink_paper colours = cell_colours(column, line);
    const uint8_t bits = picture_bitmap[line][column];
    uint8_t pixels[8];
    for (int k = 0; k < 8; ++k)
        pixels[k] = static_cast<uint8_t>((bits & (0x80 >> k)) ? colours.ink : colours.paper);
    uint8_t *out = &tv_picture[tv_paper_top + line][tv_paper_left + 8 * column];
    if (std::memcmp(out, pixels, sizeof pixels) == 0) return false;
    std::memcpy(out, pixels, sizeof pixels);
    tv_changed[tv_paper_top + line] |= uint64_t{1} << (paper_first_cell + column);
    return true;
}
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

void redraw_screen() {
    picture_resync();
    bool changed = screen_border_redraw();
    for (int line = 0; line < screen_lines; ++line) {
        for (int column = 0; column < screen_columns; ++column)
            changed |= draw_paper_byte(column, line);
        dirty_lines[line] = 0xFFFFFFFF;
    }
    if (changed) ++tv_picture_version;
}

// A clean character row (eight lines) costs one test, a clean line one
// more; a marked line stops after its highest marked byte.
int redraw_dirty_lines() {
    int count = 0;
    bool changed = false;
    for (int row = 0; row < screen_lines; row += 8) {
        uint32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= dirty_lines[row + k];
        if (any == 0) continue;
        for (int line = row; line < row + 8; ++line) {
            uint32_t word = dirty_lines[line];
            if (word == 0) continue;
            ++count;
            for (int column = 0; word != 0; ++column, word >>= 1)
                if (word & 1) changed |= draw_paper_byte(column, line);
            dirty_lines[line] = 0;
        }
    }
    if (changed) ++tv_picture_version;
    return count;
}
