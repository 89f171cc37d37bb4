// The handheld's picture, made from the TV picture. The portrait 176 x 220
// display is held sideways for the Spectrum: paper x runs down the frame and
// paper y from right to left, so the frame is presented as one block copy.
#include "framework/framework.h"
#include "shell/shell.h"
#include "video/video.h"

const uint16_t spectrum_palette[16] = {
    0x0000, 0x001B, 0xD800, 0xD81B, 0x06E0, 0x06FB, 0xDEE0, 0xDEFB,  // normal
    0x0000, 0x001F, 0xF800, 0xF81F, 0x07E0, 0x07FF, 0xFFE0, 0xFFFF,  // bright
};
int screen_mode;

namespace {
constexpr int paper_left = 32;  // x of the paper in plot_spectrum_pixel's picture
constexpr int paper_top = 24;
constexpr int paper_width = 256;
constexpr int paper_first_cell = tv_paper_left / 8;

// First paper column shown at frame row 0 by the one-to-one modes (ALIGN
// MIDDLE, LEFT, RIGHT), and the frame column of paper line 0 (lines 8-183
// fit).
constexpr int align_first_column[4] = {0, 18, 0, 36};
constexpr int align_line0_column = 183;

bool aligned() {
    return screen_mode >= 1 && screen_mode <= 3;
}

// SHRINK's placing of paper pixels: the frame row of paper column px and the
// frame column of paper line py, or -1 for the first pixel of each pair that
// shares a frame pixel (px or py a multiple of 7). Drawing only the second of
// each pair leaves what a whole redraw in screen order leaves, whatever order
// the bytes come in.
struct shrink_placing {
    int16_t row[paper_width];
    int16_t column[screen_lines];
};
constexpr shrink_placing make_shrink_placing() {
    shrink_placing placing{};
    for (int px = 0; px < paper_width; ++px) placing.row[px] = px % 7 == 0 ? -1 : 6 * px / 7;
    for (int py = 0; py < screen_lines; ++py)
        placing.column[py] = py % 7 == 0 ? -1 : 172 - 6 * py / 7;
    return placing;
}
constexpr shrink_placing shrink = make_shrink_placing();

// Paper byte (column, line) of the TV picture into spectrum_frame.
void draw_paper_byte(int column, int line) {
    const uint8_t *pixels = &tv_picture[tv_paper_top + line][tv_paper_left + 8 * column];
    if (aligned()) {
        const int x0 = paper_left + 8 * column;
        for (int k = 0; k < 8; ++k) plot_spectrum_pixel(x0 + k, paper_top + line, pixels[k]);
        return;
    }
    const int frame_column = shrink.column[line];
    if (frame_column < 0) return;
    const int16_t *rows = &shrink.row[8 * column];
    for (int k = 0; k < 8; ++k)
        if (rows[k] >= 0)
            spectrum_frame[rows[k] * frame_width + frame_column] = spectrum_palette[pixels[k]];
}

uint32_t version_drawn = 0;  // tv_picture_version when handheld_update last ran
}  // namespace

bool handheld_frame_pixel(int x, int y, int &row, int &column) {
    // Division truncates toward zero, which matters outside the paper (x < 32
    // or y > 24 give negative numerators).
    row = 6 * (x - paper_left) / 7;
    column = 172 + 6 * (paper_top - y) / 7;
    return row >= 0 && row < frame_height && column >= 0 && column < frame_width;
}

void plot_spectrum_pixel(int x, int y, int index) {
    spectrum_frame_changed();
    int row = 0, column = 0;
    if (aligned()) {
        row = x - paper_left - align_first_column[screen_mode];
        column = align_line0_column - (y - paper_top);
        if (row < 0 || row >= frame_height || column < 0 || column >= frame_width) return;
    } else if (!handheld_frame_pixel(x, y, row, column)) {
        return;
    }
    spectrum_frame[row * frame_width + column] = spectrum_palette[index];
}

void handheld_update() {
    if (tv_picture_version == version_drawn) return;
    version_drawn = tv_picture_version;
    spectrum_frame_changed();
    for (int line = 0; line < screen_lines; ++line) {
        uint64_t &changed = tv_changed[tv_paper_top + line];
        for (uint32_t word = static_cast<uint32_t>(changed >> paper_first_cell), column = 0;
             word != 0; ++column, word >>= 1)
            if (word & 1) draw_paper_byte(static_cast<int>(column), line);
    }
    for (uint64_t &changed : tv_changed) changed = 0;
}

void display_redraw() {
    redraw_screen();
    spectrum_frame_changed();
    for (int line = 0; line < screen_lines; ++line)
        for (int column = 0; column < screen_columns; ++column) draw_paper_byte(column, line);
    for (uint64_t &changed : tv_changed) changed = 0;
    version_drawn = tv_picture_version;
}

bool handheld_whole_picture(uint16_t *pixels, int width, int height) {
    if (width < paper_width || height < screen_lines || width > tv_width || height > tv_height)
        return false;
    const int left = tv_paper_left - (width - paper_width) / 2;
    const int top = tv_paper_top - (height - screen_lines) / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = &tv_picture[top + y][left];
        uint16_t *out = pixels + y * width;
        for (int x = 0; x < width; ++x) out[x] = spectrum_palette[in[x]];
    }
    return true;
}
