// The Spectrum's whole picture at one Spectrum pixel per pixel, for displays
// that have room for it: the paper as the beam last drew it (the picture the
// frame is drawn from), the border round it in its last colour.
#include "video/video.h"

namespace {
constexpr int paper_width = 256;
constexpr int paper_height = 192;
}  // namespace

bool draw_whole_picture(uint16_t *pixels, int width, int height) {
    if (width < paper_width || height < paper_height) return false;
    const uint16_t border = spectrum_palette[border_colour & 0x07];
    for (int i = 0; i < width * height; i++) pixels[i] = border;
    const int left = (width - paper_width) / 2;
    const int top = (height - paper_height) / 2;
    for (int line = 0; line < paper_height; line++) {
        uint16_t *out = pixels + (top + line) * width + left;
        for (int column = 0; column < screen_columns; column++) {
            const cell_ink_paper colours = cell_colours(column, line);
            const uint8_t bits = picture_bitmap[line][column];
            for (int k = 0; k < 8; k++)
                *out++ = spectrum_palette[(bits & (0x80 >> k)) ? colours.ink : colours.paper];
        }
    }
    return true;
}
