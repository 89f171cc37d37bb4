// Drawing primitives and the built-in 7 x 7 font. Everything writes straight
// into back_buffer (element y * 256 + x) with plain loops; nothing is
// buffered, a change shows at the next present.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/framework.h"

namespace {

// The glyph rows as 7-bit numbers, bit 6 the leftmost pixel. build_font turns
// them into the "o" / ":" row strings that text drawing tests.
constexpr uint8_t glyph_bits[font_glyph_count][7] = {
    {0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00},  // a
    {0x7C, 0x42, 0x7C, 0x42, 0x42, 0x7C, 0x00},  // b
    {0x3C, 0x42, 0x40, 0x40, 0x42, 0x3C, 0x00},  // c
    {0x78, 0x44, 0x42, 0x42, 0x44, 0x78, 0x00},  // d
    {0x7E, 0x40, 0x7C, 0x40, 0x40, 0x7E, 0x00},  // e
    {0x7E, 0x40, 0x7C, 0x40, 0x40, 0x40, 0x00},  // f
    {0x3C, 0x42, 0x40, 0x4E, 0x42, 0x3C, 0x00},  // g
    {0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00},  // h
    {0x3E, 0x08, 0x08, 0x08, 0x08, 0x3E, 0x00},  // i
    {0x02, 0x02, 0x02, 0x42, 0x42, 0x3C, 0x00},  // j
    {0x44, 0x48, 0x70, 0x48, 0x44, 0x42, 0x00},  // k
    {0x40, 0x40, 0x40, 0x40, 0x40, 0x7E, 0x00},  // l
    {0x42, 0x66, 0x5A, 0x42, 0x42, 0x42, 0x00},  // m
    {0x42, 0x62, 0x52, 0x4A, 0x46, 0x42, 0x00},  // n
    {0x3C, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00},  // o
    {0x7C, 0x42, 0x42, 0x7C, 0x40, 0x40, 0x00},  // p
    {0x3C, 0x42, 0x42, 0x52, 0x4A, 0x3C, 0x00},  // q
    {0x7C, 0x42, 0x42, 0x7C, 0x44, 0x42, 0x00},  // r
    {0x3C, 0x40, 0x3C, 0x02, 0x42, 0x3C, 0x00},  // s
    {0x7E, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00},  // t
    {0x42, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00},  // u
    {0x42, 0x42, 0x42, 0x42, 0x24, 0x18, 0x00},  // v
    {0x42, 0x42, 0x42, 0x42, 0x5A, 0x24, 0x00},  // w
    {0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x00},  // x
    {0x02, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00},  // y
    {0x7E, 0x04, 0x08, 0x10, 0x20, 0x7E, 0x00},  // z
    {0x3C, 0x46, 0x4A, 0x52, 0x62, 0x3C, 0x00},  // 0
    {0x18, 0x28, 0x08, 0x08, 0x08, 0x3E, 0x00},  // 1
    {0x3C, 0x42, 0x02, 0x3C, 0x40, 0x7E, 0x00},  // 2
    {0x3C, 0x42, 0x0C, 0x02, 0x42, 0x3C, 0x00},  // 3
    {0x08, 0x18, 0x28, 0x48, 0x7E, 0x08, 0x00},  // 4
    {0x7E, 0x40, 0x7C, 0x02, 0x42, 0x3C, 0x00},  // 5
    {0x3C, 0x40, 0x7C, 0x42, 0x42, 0x3C, 0x00},  // 6
    {0x7E, 0x02, 0x04, 0x08, 0x10, 0x10, 0x00},  // 7
    {0x3C, 0x42, 0x3C, 0x42, 0x42, 0x3C, 0x00},  // 8
    {0x3C, 0x42, 0x42, 0x3E, 0x02, 0x3C, 0x00},  // 9
    {0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00},  // :
    {0x0C, 0x0C, 0x0C, 0x0C, 0x00, 0x0C, 0x0C},  // !
    {0x3C, 0x06, 0x06, 0x0C, 0x00, 0x18, 0x18},  // ?
    {0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x3E, 0x00, 0x3E, 0x00},  // =
    {0x00, 0x08, 0x08, 0x3E, 0x08, 0x08, 0x00},  // +
    {0x04, 0x08, 0x08, 0x08, 0x08, 0x04, 0x00},  // (
    {0x20, 0x10, 0x10, 0x10, 0x10, 0x20, 0x00},  // )
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x08},  // ,
    {0x20, 0x10, 0x08, 0x04, 0x08, 0x10, 0x20},  // >
    {0x04, 0x08, 0x10, 0x20, 0x10, 0x08, 0x04},  // <
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},  // #
    {0x08, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00},  // apostrophe
    {0x42, 0x19, 0x21, 0x21, 0x19, 0x42, 0x3C},  // @
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40},  // /
    {0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // S (never reached: S folds to s)
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F},  // _ (names such as MY_GAME.TAP)
    {0x14, 0x14, 0x28, 0x00, 0x00, 0x00, 0x00},  // "
};

// The n-th character of this set uses glyph n.
constexpr char glyph_set[] = "abcdefghijklmnopqrstuvwxyz0123456789:!?-=+() .,><#'@/S_\"";
static_assert(sizeof glyph_set - 1 == font_glyph_count);

int glyph_for(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return font_char_map[c + 32];
    return font_char_map[c];
}

// The pen of the shared text layout.
struct text_pen {
    int x;
    int y;
};

// Steps 1-4 of the layout for one character; draws through plot.
template <typename Plot>
void lay_out_character(text_pen &pen, unsigned char c, int colour, Plot plot) {
    if (c == 0x0A || c == 0x0D) {
        pen.x = 400;  // forces the wrap below
    } else if (c == 0x08) {
        if (pen.x > 2) pen.x -= 8;
    } else {
        char *const *rows = font_glyphs[glyph_for(c)];
        for (int j = 0; j < 7; j++) {
            for (int k = 0; k < 7; k++) {
                if (rows[k] != nullptr && rows[k][j] == 'o') plot(pen.x + j, pen.y + k, colour);
            }
        }
        pen.x += 8;
    }
    if (pen.x > 230) {
        pen.x = 2;
        // Past row 300 further lines are written over the last one.
        if (pen.y < 300) pen.y += 9;
    }
}

}  // namespace

char *font_glyphs[font_glyph_count][7];
uint8_t font_char_map[256];

int build_font() {
    for (int g = 0; g < font_glyph_count; g++) {
        for (int k = 0; k < 7; k++) {
            if (font_glyphs[g][k] == nullptr) font_glyphs[g][k] = new char[8];
            for (int j = 0; j < 7; j++) {
                font_glyphs[g][k][j] = (glyph_bits[g][k] & (0x40 >> j)) ? 'o' : ':';
            }
            font_glyphs[g][k][7] = 0;
        }
    }
    std::memset(font_char_map, font_blank_glyph, sizeof font_char_map);
    for (int n = 0; n < font_glyph_count; n++) {
        font_char_map[static_cast<unsigned char>(glyph_set[n])] = static_cast<uint8_t>(n);
    }
    return 0;
}

int free_font() {
    for (auto &glyph : font_glyphs) {
        for (auto &row : glyph) {
            delete[] row;
            row = nullptr;
        }
    }
    return 0;
}

int put_pixel(int x, int y, int colour) {
    back_buffer[y * back_buffer_width + x] = static_cast<uint16_t>(colour);
    return 0;
}

int draw_hline(int x, int y, int length, int colour) {
    if (length < 0) return 0;
    uint16_t *p = back_buffer + y * back_buffer_width + x;
    for (int i = 0; i <= length; i++) p[i] = static_cast<uint16_t>(colour);
    return 0;
}

int draw_vline(int x, int y, int length, int colour) {
    if (length < 0) return 0;
    uint16_t *p = back_buffer + y * back_buffer_width + x;
    for (int i = 0; i <= length; i++) p[i * back_buffer_width] = static_cast<uint16_t>(colour);
    return 0;
}

int draw_rect(int x0, int y0, int x1, int y1, int colour) {
    draw_hline(x0, y0, x1 - x0, colour);
    draw_vline(x0, y0, y1 - y0, colour);
    draw_hline(x0, y1, x1 - x0, colour);
    draw_vline(x1, y0, y1 - y0, colour);
    return 0;
}

int fill_rect(int x0, int y0, int x1, int y1, int colour) {
    for (int y = y0; y < y1; y++) draw_hline(x0, y, x1 - x0, colour);
    return 0;
}

int draw_line(int x0, int y0, int x1, int y1, int colour) {
    // Always drawn downwards, so that a line and its reverse set the same pixels.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // A line leaving the buffer loses the pixels outside it.
    auto plot = [colour](int x, int y) {
        if (x >= 0 && x < back_buffer_width && y >= 0 && y < back_buffer_height) {
            back_buffer[y * back_buffer_width + x] = static_cast<uint16_t>(colour);
        }
    };
    if (n == 0) {
        plot(x0, y0);
        return 0;
    }
    // Fixed point with 10 fractional bits; the divisions truncate toward zero.
    int sx = 1024 * (x1 - x0) / n;
    int sy = 1024 * (y1 - y0) / n;
    for (int i = 0; i <= n; i++) plot((1024 * x0 + i * sx) >> 10, (1024 * y0 + i * sy) >> 10);
    return 0;
}

int clear_back_buffer(int value) {
    std::memset(back_buffer, value & 0xFF, back_buffer_bytes);
    return 0;
}

int draw_text(const char *text, int x, int y, int colour) {
    text_pen pen{x, y};
    auto plot = [](int px, int py, int c) {
        back_buffer[py * back_buffer_width + px] = static_cast<uint16_t>(c);
    };
    for (const char *p = text; *p != 0; p++) {
        lay_out_character(pen, static_cast<unsigned char>(*p), colour, plot);
    }
    return pen.y;
}

int draw_text_n(const char *text, int x, int y, int colour, int max_chars) {
    text_pen pen{x, y};
    auto plot = [](int px, int py, int c) { put_pixel(px, py, c); };
    for (int i = 0; i < max_chars && text[i] != 0; i++) {
        lay_out_character(pen, static_cast<unsigned char>(text[i]), colour, plot);
    }
    return pen.y;
}
