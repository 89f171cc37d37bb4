// Draws the program's seven pictures and writes them as gzip-compressed TGA
// files (colour-mapped, bottom row first, the layout the picture loader
// reads) into the program folder:
//
//   spindlewick-pictures FOLDER [--png]
//
// --png also writes each picture as FOLDER/NAME.png for looking at.
//
// Every picture is drawn with the framework's own primitives and font into
// back_buffer, at the place the program shows it (the lower panels from row
// 192, the logo from row 40), so the coordinates below are the ones the hot
// spots use. Colours are the Spectrum's own.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "platform/platform.h"

namespace {

// --- Colours ---------------------------------------------------------------

constexpr int rgb(int r, int g, int b) {
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
}

// The Spectrum's eight colours, normal and bright.
constexpr int zx_black = rgb(0, 0, 0);
constexpr int zx_blue = rgb(0, 0, 215);
constexpr int zx_red = rgb(215, 0, 0);
constexpr int zx_magenta = rgb(215, 0, 215);
constexpr int zx_green = rgb(0, 215, 0);
constexpr int zx_cyan = rgb(0, 215, 215);
constexpr int zx_yellow = rgb(215, 215, 0);
constexpr int zx_white = rgb(215, 215, 215);
constexpr int zx_bright_blue = rgb(0, 0, 255);
constexpr int zx_bright_red = rgb(255, 0, 0);
constexpr int zx_bright_green = rgb(0, 255, 0);
constexpr int zx_bright_cyan = rgb(0, 255, 255);
constexpr int zx_bright_yellow = rgb(255, 255, 0);
constexpr int zx_bright_white = rgb(255, 255, 255);

// The rubber keys and the case.
constexpr int key_face = rgb(72, 72, 80);
constexpr int key_light = rgb(136, 136, 148);
constexpr int key_shade = rgb(32, 32, 36);
constexpr int case_grey = rgb(48, 48, 52);

// --- A small 5-row font for key legends -------------------------------------
//
// Glyphs are 1 to 4 pixels wide (letters mostly 3), so that the longest
// legends (EXTEND, DELETE) fit a key.

struct tiny_glyph {
    char c;
    const char *rows[5];
};

const tiny_glyph tiny_font[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"##", "#.", "##", "#.", "##"}},
    {'F', {"##", "#.", "##", "#.", "#."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"#", "#", "#", "#", "#"}},
    {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#.", "#.", "#.", "#.", "##"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#", "##", ".#", ".#", ".#"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "##."}},
    {'!', {"#", "#", "#", ".", "#"}},
    {'@', {"###", "#.#", "#.#", "#..", ".##"}},
    {'#', {"#.#", "###", "#.#", "###", "#.#"}},
    {'$', {".##", "##.", ".#.", ".##", "##."}},
    {'%', {"#.#", "..#", ".#.", "#..", "#.#"}},
    {'&', {".#.", "#.#", ".#.", "#.#", ".##"}},
    {'\'', {"#", "#", ".", ".", "."}},
    {'(', {".#", "#.", "#.", "#.", ".#"}},
    {')', {"#.", ".#", ".#", ".#", "#."}},
    {'_', {"...", "...", "...", "...", "###"}},
    {';', {"..", ".#", "..", ".#", "#."}},
    {'<', {"..#", ".#.", "#..", ".#.", "..#"}},
    {'>', {"#..", ".#.", "..#", ".#.", "#.."}},
    {'=', {"...", "###", "...", "###", "..."}},
    {'"', {"#.#", "#.#", "...", "...", "..."}},
    {'^', {".#.", "###", ".#.", ".#.", ".#."}},
    {'-', {"...", "...", "###", "...", "..."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}},
    {':', {".", "#", ".", "#", "."}},
    {'~', {".##", "#..", "###", "#..", "###"}},  // pound
    {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'*', {"#.#", ".#.", "###", ".#.", "#.#"}},
    {',', {"..", "..", "..", ".#", "#."}},
    {'.', {".", ".", ".", ".", "#"}},
    {' ', {"..", "..", "..", "..", ".."}},
};

const tiny_glyph *tiny_find(char c) {
    for (const tiny_glyph &g : tiny_font) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// The handheld display shows back_buffer scaled by 6/7: of each seven
// columns 7q .. 7q + 6 one is dropped, and so is one row of each seven
// (which one depends on the view: row residue 1 for the upper panels in the
// plain view, 5 for the lower panels in the shifted view). Small text loses
// whole strokes that way, so legends are laid out on the display's own grid
// and each dropped column and row is made a copy of its neighbour: the
// display then shows every stroke.
int dropped_row = -1;  // residue mod 7 of the dropped rows; -1 lays out plainly

int display_column(int x) {
    return dropped_row < 0 ? x : 6 * (x / 7) + std::min(x % 7, 5);
}

int display_row(int y) {
    if (dropped_row < 0) return y;
    return y - (y + 6 - dropped_row) / 7;
}

// Plots display-grid pixel (dx, dy) into every back_buffer pixel that shows it.
void plot_display(int dx, int dy, int colour) {
    if (dropped_row < 0) {
        put_pixel(dx, dy, colour);
        return;
    }
    int x = 7 * (dx / 6) + dx % 6;
    int y = dy;
    while (y % 7 == dropped_row || display_row(y) < dy) y++;
    for (int cx = x; cx <= x + (dx % 6 == 5 ? 1 : 0); cx++) {
        put_pixel(cx, y, colour);
        if ((y - 1) % 7 == dropped_row) put_pixel(cx, y - 1, colour);
    }
}

int tiny_display_width(const char *text) {
    int width = 0;
    for (const char *p = text; *p != 0; p++) {
        const tiny_glyph *g = tiny_find(*p);
        if (g == nullptr) continue;
        width += static_cast<int>(std::strlen(g->rows[0])) + 1;
    }
    return width > 0 ? width - 1 : 0;
}

// The width in back_buffer columns.
int tiny_width(const char *text) {
    int w = tiny_display_width(text);
    return dropped_row < 0 ? w : (w * 7 + 5) / 6;
}

void tiny_text(int x, int y, const char *text, int colour) {
    int dx = display_column(x);
    int dy = display_row(y);
    for (const char *p = text; *p != 0; p++) {
        const tiny_glyph *g = tiny_find(*p);
        if (g == nullptr) continue;
        int w = static_cast<int>(std::strlen(g->rows[0]));
        for (int k = 0; k < 5; k++) {
            for (int j = 0; j < w; j++) {
                if (g->rows[k][j] == '#') plot_display(dx + j, dy + k, colour);
            }
        }
        dx += w + 1;
    }
}

// Centred on centre_x, but kept inside the picture's 240 columns.
void tiny_centred(int centre_x, int y, const char *text, int colour) {
    int width = tiny_width(text);
    tiny_text(std::min(centre_x - width / 2, panel_width - width), y, text, colour);
}

// Text of the built-in font on the display's grid (8 display pixels a
// character, as the program's own text has in back_buffer).
void font_text(int x, int y, const char *text, int colour) {
    int dx = display_column(x);
    int dy = display_row(y);
    for (const char *p = text; *p != 0; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        char *const *rows = font_glyphs[font_char_map[c]];
        for (int k = 0; k < 7; k++) {
            for (int j = 0; j < 7; j++) {
                if (rows[k][j] == 'o') plot_display(dx + j, dy + k, colour);
            }
        }
        dx += 8;
    }
}

// --- Shapes ------------------------------------------------------------------

void fill_box(int x0, int y0, int x1, int y1, int colour) {  // both corners inclusive
    fill_rect(x0, y0, x1, y1 + 1, colour);
}

void fill_disc(int cx, int cy, int r, int colour) {
    for (int y = -r; y <= r; y++) {
        for (int x = -r; x <= r; x++) {
            if (x * x + y * y <= r * r + r) put_pixel(cx + x, cy + y, colour);
        }
    }
}

// A filled triangle, by scanning its bounding box.
void fill_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int colour) {
    int min_x = std::min({x0, x1, x2}), max_x = std::max({x0, x1, x2});
    int min_y = std::min({y0, y1, y2}), max_y = std::max({y0, y1, y2});
    auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int y = min_y; y <= max_y; y++) {
        for (int x = min_x; x <= max_x; x++) {
            int a = edge(x0, y0, x1, y1, x, y);
            int b = edge(x1, y1, x2, y2, x, y);
            int c = edge(x2, y2, x0, y0, x, y);
            if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0))
                put_pixel(x, y, colour);
        }
    }
}

// A raised button: face, light top and left edges, dark bottom and right.
void raised_box(int x0, int y0, int x1, int y1, int face, int light, int shade) {
    fill_box(x0, y0, x1, y1, face);
    draw_hline(x0, y0, x1 - x0, light);
    draw_vline(x0, y0, y1 - y0, light);
    draw_hline(x0, y1, x1 - x0, shade);
    draw_vline(x1, y0, y1 - y0, shade);
}

// The four diagonal stripes of the Spectrum's case, red, yellow, green and
// cyan, each `width` pixels wide, rising to the right from (x, bottom).
void rainbow(int x, int top, int bottom, int width) {
    const int colours[4] = {zx_bright_red, zx_bright_yellow, zx_bright_green, zx_bright_cyan};
    for (int s = 0; s < 4; s++) {
        for (int y = top; y <= bottom; y++) {
            int shift = bottom - y;
            draw_hline(x + s * width + shift, y, width - 1, colours[s]);
        }
    }
}

// --- Icon-bar buttons (rows 286-319 of the lower panels) ---------------------

enum icon_kind { icon_snapshot, icon_joystick, icon_keyboard, icon_menu, icon_tape };

void icon_button(int x0, icon_kind kind) {
    const int y0 = 286, x1 = x0 + 31, y1 = 319;
    raised_box(x0, y0 + 1, x1 - 1, y1 - 1, zx_blue, zx_bright_blue, rgb(0, 0, 96));
    int cx = x0 + 15;
    const char *label = "";
    switch (kind) {
        case icon_snapshot:  // a camera
            fill_box(cx - 9, y0 + 7, cx + 9, y0 + 18, zx_white);
            fill_box(cx - 5, y0 + 5, cx - 1, y0 + 6, zx_white);
            fill_disc(cx + 1, y0 + 12, 4, zx_black);
            fill_disc(cx + 1, y0 + 12, 2, zx_bright_cyan);
            put_pixel(cx + 7, y0 + 9, zx_bright_red);
            label = "SNAP";
            break;
        case icon_joystick:  // a stick on a base with its fire button
            fill_box(cx - 9, y0 + 16, cx + 9, y0 + 19, zx_white);
            fill_box(cx - 1, y0 + 7, cx + 1, y0 + 15, zx_white);
            fill_disc(cx, y0 + 6, 3, zx_bright_red);
            fill_box(cx + 5, y0 + 14, cx + 7, y0 + 15, zx_bright_red);
            label = "JOY";
            break;
        case icon_keyboard:  // three rows of keys
            for (int r = 0; r < 3; r++) {
                for (int k = 0; k < 5; k++) {
                    fill_box(cx - 10 + 4 * k + r, y0 + 7 + 4 * r, cx - 8 + 4 * k + r,
                             y0 + 9 + 4 * r, zx_white);
                }
            }
            label = "KEYS";
            break;
        case icon_menu:  // lines of a list
            for (int r = 0; r < 4; r++) {
                fill_box(cx - 9, y0 + 6 + 4 * r, cx - 7, y0 + 7 + 4 * r, zx_bright_yellow);
                fill_box(cx - 5, y0 + 6 + 4 * r, cx + 9, y0 + 7 + 4 * r, zx_white);
            }
            label = "MENU";
            break;
        case icon_tape:  // a cassette
            fill_box(cx - 10, y0 + 6, cx + 10, y0 + 19, zx_white);
            fill_box(cx - 7, y0 + 9, cx + 7, y0 + 14, zx_black);
            fill_disc(cx - 4, y0 + 11, 2, zx_white);
            fill_disc(cx + 4, y0 + 11, 2, zx_white);
            fill_box(cx - 5, y0 + 17, cx + 5, y0 + 19, case_grey);
            label = "TAPE";
            break;
    }
    tiny_centred(cx, y0 + 24, label, zx_bright_white);
}

// The frames of the two shift indicators; the program fills them white
// while a shift key is latched (rows 194-198, columns 220-225 and 230-235).
void shift_indicators() {
    draw_rect(219, 193, 226, 199, key_light);
    draw_rect(229, 193, 236, 199, key_light);
    tiny_text(182, 194, "LOCK", key_light);
    tiny_text(200, 194, "CS", zx_white);
    tiny_text(210, 194, "SS", zx_bright_red);
}

// --- keyboard.tga.gz ---------------------------------------------------------

// The key cells: column (x - 1) / 24, row (y - 202) / 20.
constexpr int key_cell_x(int column) {
    return 1 + 24 * column;
}
constexpr int key_cell_y(int row) {
    return 202 + 20 * row;
}

struct key_legend {
    const char *main;    // big white legend, or a two-line small one ("CAPS|SHIFT")
    const char *symbol;  // red symbol-shift legend, bottom right
};

const key_legend key_legends[4][10] = {
    {{"1", "!"},
     {"2", "@"},
     {"3", "#"},
     {"4", "$"},
     {"5", "%"},
     {"6", "&"},
     {"7", "'"},
     {"8", "("},
     {"9", ")"},
     {"0", "_"}},
    {{"Q", "<="},
     {"W", "<>"},
     {"E", ">="},
     {"R", "<"},
     {"T", ">"},
     {"Y", "AND"},
     {"U", "OR"},
     {"I", "AT"},
     {"O", ";"},
     {"P", "\""}},
    {{"A", "STOP"},
     {"S", "NOT"},
     {"D", "STEP"},
     {"F", "TO"},
     {"G", "THEN"},
     {"H", "^"},
     {"J", "-"},
     {"K", "+"},
     {"L", "="},
     {"ENTER", ""}},
    {{"CAPS|SHIFT", ""},
     {"Z", ":"},
     {"X", "~"},
     {"C", "?"},
     {"V", "/"},
     {"B", "*"},
     {"N", ","},
     {"M", "."},
     {"SYMB|SHIFT", ""},
     {"EXTEND|MODE", ""}},
};

// The colours the digit keys 1 to 7 stand for (INK and PAPER).
const int digit_colours[8] = {zx_black, zx_blue, zx_red,    zx_magenta,
                              zx_green, zx_cyan, zx_yellow, zx_white};

void key_cap(int x0, int y0, int x1, int y1) {
    fill_box(x0, y0, x1, y1, key_face);
    draw_hline(x0 + 1, y0, x1 - x0 - 2, key_light);
    draw_vline(x0, y0 + 1, y1 - y0 - 2, key_light);
    draw_hline(x0 + 1, y1, x1 - x0 - 2, key_shade);
    draw_vline(x1, y0 + 1, y1 - y0 - 2, key_shade);
}

// One or two centred lines of the small font on a key.
void key_words(int x0, int x1, int y0, int y1, const char *words, int colour) {
    char first[16] = {0}, second[16] = {0};
    const char *bar = std::strchr(words, '|');
    if (bar == nullptr) {
        std::snprintf(first, sizeof first, "%s", words);
    } else {
        std::snprintf(first, sizeof first, "%.*s", static_cast<int>(bar - words), words);
        std::snprintf(second, sizeof second, "%s", bar + 1);
    }
    int centre = (x0 + x1 + 1) / 2;
    int middle = (y0 + y1) / 2;
    if (second[0] == 0) {
        tiny_centred(centre, middle - 2, first, colour);
    } else {
        tiny_centred(centre, middle - 5, first, colour);
        tiny_centred(centre, middle + 1, second, colour);
    }
}

void draw_keyboard() {
    fill_box(0, 192, 239, 319, zx_black);
    // The top strip: the name, the case's stripes, the shift indicators.
    tiny_text(3, 194, "SPINDLEWICK", key_light);
    rainbow(50, 193, 199, 4);
    shift_indicators();

    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 10; column++) {
            int x0 = key_cell_x(column) + 1;
            int x1 = std::min(key_cell_x(column) + 22, 239);
            int y0 = key_cell_y(row) + 1;
            int y1 = key_cell_y(row) + 18;
            key_cap(x0, y0, x1, y1);
            const key_legend &k = key_legends[row][column];
            if (std::strlen(k.main) == 1) {
                font_text(x0 + 3, y0 + 3, k.main, zx_bright_white);
                if (k.symbol[0] != 0) {
                    tiny_text(x1 - 2 - tiny_width(k.symbol), y1 - 6, k.symbol, zx_bright_red);
                }
                if (row == 0 && column <= 6) {
                    // Digits 1-7 carry their colour as a swatch.
                    fill_box(x0 + 3, y1 - 6, x0 + 7, y1 - 2, digit_colours[column + 1]);
                }
            } else {
                bool symbol_shift = std::strncmp(k.main, "SYMB", 4) == 0;
                key_words(x0, x1, y0, y1, k.main, symbol_shift ? zx_bright_red : zx_bright_white);
            }
        }
    }

    // The bottom row: SPACE over columns 7-8 and DELETE in column 9, kept to
    // the rows the hot spot covers (281-296) above the tape strip.
    key_cap(170, 283, 215, 297);
    tiny_centred(193, 288, "SPACE", zx_bright_white);
    key_cap(218, 283, 239, 297);
    tiny_centred(229, 288, "DELETE", zx_bright_white);

    icon_button(1, icon_snapshot);
    icon_button(33, icon_joystick);
    icon_button(65, icon_menu);
    icon_button(97, icon_tape);

    // Beside the icon bar: the case's stripes again.
    rainbow(132, 300, 316, 3);
    // The tape strip (166, 301)-(213, 315) and the sound icon (225, 302)-(238,
    // 313) are drawn over this by the program; their places stay black.
}

// --- virt_joy.tga.gz ---------------------------------------------------------

// The nine zones of the joystick panel, each 39 pixels square, from
// (111, 197); fire in the centre.
void joystick_arrow(int cx, int cy, int dx, int dy, int colour) {
    // A solid arrow pointing (dx, dy), each of -1, 0, 1.
    int length = (dx != 0 && dy != 0) ? 8 : 10;
    int tip_x = cx + dx * length, tip_y = cy + dy * length;
    int back_x = cx - dx * 2, back_y = cy - dy * 2;
    // Perpendicular for the head's width.
    int px = -dy, py = dx;
    int head = (dx != 0 && dy != 0) ? 5 : 7;
    fill_triangle(tip_x, tip_y, back_x + px * head, back_y + py * head, back_x - px * head,
                  back_y - py * head, colour);
    // The shaft, three pixels thick.
    for (int t = -8; t <= 0; t++)
        fill_box(cx + dx * t - 1, cy + dy * t - 1, cx + dx * t + 1, cy + dy * t + 1, colour);
}

void draw_joystick() {
    fill_box(0, 192, 239, 319, zx_black);
    // The sound icon sits over the down-right zone's corner at (225, 302):
    // the zone's picture keeps clear of it.
    fill_box(109, 195, 230, 316, case_grey);
    fill_box(224, 300, 230, 316, zx_black);
    const int zone_x[3] = {111, 150, 189};
    const int zone_y[3] = {197, 236, 275};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            int x0 = zone_x[c] + 2, y0 = zone_y[r] + 2;
            int x1 = zone_x[c] + 37, y1 = zone_y[r] + 37;
            int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            if (r == 1 && c == 1) {
                fill_disc(cx, cy, 16, rgb(120, 0, 0));
                fill_disc(cx - 1, cy - 1, 14, zx_bright_red);
                tiny_centred(cx, cy - 2, "FIRE", zx_bright_white);
                continue;
            }
            if (r == 2 && c == 2) x1 = 222;
            key_cap(x0, y0, x1, y1);
            joystick_arrow((x0 + x1) / 2, cy, c - 1, r - 1, zx_bright_yellow);
        }
    }
    // Left of the pad: what it is and how it works.
    font_text(8, 200, "joystick", zx_bright_white);
    tiny_text(8, 212, "KEMPSTON, OR FIVE", key_light);
    tiny_text(8, 219, "KEYS SET IN THE MENU", key_light);
    tiny_text(8, 232, "HOLD THE PEN ON", zx_white);
    tiny_text(8, 239, "AN ARROW TO STEER,", zx_white);
    tiny_text(8, 246, "ON THE RED BUTTON", zx_white);
    tiny_text(8, 253, "TO FIRE.", zx_white);
    rainbow(10, 268, 280, 4);

    icon_button(1, icon_snapshot);
    icon_button(33, icon_keyboard);
    icon_button(65, icon_menu);
}

// --- configure.tga.gz, load.tga.gz, tape.tga.gz -------------------------------

// The common frame of the upper panels: a blue title bar with the stripes,
// the light list area (10, 11)-(217, 181) and a side column.
void panel_frame(const char *title, int list_top, int list_bottom) {
    fill_box(0, 0, 239, 191, zx_blue);
    fill_box(0, 0, 239, 9, zx_black);
    font_text(4, 1, title, zx_bright_white);
    rainbow(196, 0, 9, 5);
    // The list area, plain and light, with a dark frame just outside it.
    draw_rect(8, list_top - 2, 219, list_bottom + 2, zx_black);
    draw_rect(9, list_top - 1, 218, list_bottom + 1, zx_bright_cyan);
    fill_box(10, list_top, 217, list_bottom, zx_bright_white);
}

// An up or down paging button at (221, y0)-(237, y0 + 16).
void paging_button(int y0, bool up) {
    raised_box(221, y0, 237, y0 + 16, zx_cyan, zx_bright_cyan, rgb(0, 96, 96));
    int cx = 229;
    if (up) {
        fill_triangle(cx, y0 + 4, cx - 5, y0 + 11, cx + 5, y0 + 11, zx_black);
    } else {
        fill_triangle(cx, y0 + 12, cx - 5, y0 + 5, cx + 5, y0 + 5, zx_black);
    }
}

void draw_configure() {
    panel_frame("configure", 11, 181);
    // The side column: the four stripes standing.
    const int colours[4] = {zx_bright_red, zx_bright_yellow, zx_bright_green, zx_bright_cyan};
    for (int s = 0; s < 4; s++) fill_box(222 + 4 * s, 20, 224 + 4 * s, 176, colours[s]);
    tiny_text(10, 184, "TAP A LINE TO CHANGE IT", zx_bright_white);
}

// The list ends two rows short of the configure panel's, so that both hint
// lines sit above the lower panel's bar, which covers the last display rows
// of the upper half.
void draw_browser(const char *title, const char *hint, bool tapes) {
    panel_frame(title, 16, 173);
    paging_button(147, true);
    paging_button(166, false);
    // Above the paging buttons, a picture of what the list holds.
    int cx = 229;
    if (tapes) {
        fill_box(cx - 7, 24, cx + 7, 52, zx_bright_white);
        fill_box(cx - 4, 28, cx + 4, 48, zx_black);
        fill_disc(cx, 32, 2, zx_bright_white);
        fill_disc(cx, 44, 2, zx_bright_white);
    } else {
        fill_box(cx - 7, 24, cx + 7, 38, zx_bright_white);
        fill_disc(cx, 31, 4, zx_black);
        fill_disc(cx, 31, 2, zx_bright_cyan);
    }
    const int colours[4] = {zx_bright_red, zx_bright_yellow, zx_bright_green, zx_bright_cyan};
    for (int s = 0; s < 4; s++) fill_box(222 + 4 * s, 62, 224 + 4 * s, 140, colours[s]);
    tiny_text(10, 177, hint, zx_bright_white);
    tiny_text(10, 183, "A KEY BELOW JUMPS TO ITS LETTER", key_light);
}

// --- Images.tga.gz -----------------------------------------------------------

// The sound icon, 14 x 12 at (x, y): a speaker, with waves when on and a
// red cross when off.
void sound_icon(int x, int y, bool on) {
    fill_box(x, y, x + 13, y + 11, zx_black);
    int speaker = on ? zx_bright_yellow : zx_white;
    fill_box(x + 1, y + 4, x + 3, y + 7, speaker);
    fill_triangle(x + 3, y + 5, x + 7, y + 1, x + 7, y + 10, speaker);
    fill_triangle(x + 3, y + 6, x + 7, y + 1, x + 7, y + 10, speaker);
    if (on) {
        draw_vline(x + 9, y + 4, 3, zx_bright_cyan);
        draw_vline(x + 11, y + 2, 7, zx_bright_cyan);
        put_pixel(x + 10, y + 3, zx_bright_cyan);
        put_pixel(x + 10, y + 8, zx_bright_cyan);
    } else {
        draw_line(x + 9, y + 3, x + 13, y + 8, zx_bright_red);
        draw_line(x + 13, y + 3, x + 9, y + 8, zx_bright_red);
    }
}

// The tape strip, 48 x 15 at (x, y), drawn at (166, 301) on the keyboard
// panel: play over strip columns 0-16, stop 17-30, rewind 32-47. The traps-on
// form (instant loading) is green, the real-time form yellow.
void tape_strip(int x, int y, bool traps_on) {
    int face = traps_on ? zx_green : zx_yellow;
    int light = traps_on ? zx_bright_green : zx_bright_yellow;
    int shade = traps_on ? rgb(0, 96, 0) : rgb(112, 112, 0);
    fill_box(x, y, x + 47, y + 14, zx_black);
    raised_box(x + 0, y + 1, x + 16, y + 14, face, light, shade);
    raised_box(x + 17, y + 1, x + 30, y + 14, face, light, shade);
    raised_box(x + 32, y + 1, x + 47, y + 14, face, light, shade);
    // Play, stop, rewind, each symmetric about the strip's row 7.
    fill_triangle(x + 5, y + 3, x + 5, y + 11, x + 12, y + 7, zx_black);
    fill_box(x + 20, y + 4, x + 27, y + 10, zx_black);
    fill_triangle(x + 34, y + 7, x + 40, y + 3, x + 40, y + 11, zx_black);
    fill_triangle(x + 40, y + 7, x + 46, y + 3, x + 46, y + 11, zx_black);
}

void draw_images() {
    fill_box(0, 0, 127, 127, zx_black);
    sound_icon(0, 0, false);
    sound_icon(14, 0, true);
    tape_strip(0, 12, false);
    tape_strip(0, 28, true);
}

// --- SpindlewickLogo.tga.gz (drawn at row 40) ---------------------------------

void draw_logo() {
    const int top = 40;
    fill_box(0, top, 239, top + 84, zx_black);
    // The name, large (glyph pixels 2 x 4), each glyph row a band of the
    // Spectrum's bright colours, over a blue shadow.
    const char *name = "spindlewick";
    const int pitch = 19;
    const int x = (240 - 11 * pitch + 5) / 2;
    const int y = top + 6;
    const int bands[7] = {zx_bright_yellow, zx_bright_yellow, zx_bright_green, zx_bright_green,
                          zx_bright_cyan,   zx_bright_cyan,   zx_bright_white};
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; name[i] != 0; i++) {
            char *const *rows = font_glyphs[font_char_map[static_cast<unsigned char>(name[i])]];
            for (int k = 0; k < 7; k++) {
                for (int j = 0; j < 7; j++) {
                    if (rows[k][j] != 'o') continue;
                    int px = x + i * pitch + j * 2 + (pass == 0 ? 2 : 0);
                    int py = y + k * 4 + (pass == 0 ? 2 : 0);
                    fill_rect(px, py, px + 1, py + 4, pass == 0 ? zx_blue : bands[k]);
                }
            }
        }
    }
    // A rule, the subtitle, and the case's stripes in the corner.
    draw_hline(x, top + 40, 140, zx_red);
    draw_hline(x, top + 41, 140, zx_bright_red);
    tiny_text(x, top + 47, "A ZX SPECTRUM FOR THE HANDHELD", zx_white);
    tiny_text(x, top + 55, "48K  128K  +2  +3", zx_bright_white);
    rainbow(166, top + 42, top + 80, 8);
}

// --- Writing -------------------------------------------------------------------

struct picture {
    const char *name;
    int left, top, width, height;
};

// The picture at (left, top) of back_buffer as a colour-mapped TGA, bottom
// row first; a picture of more than 256 colours is written as 16-bit pixels.
std::vector<uint8_t> tga_bytes(const picture &p) {
    std::map<uint16_t, int> index;
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            uint16_t c = back_buffer[(p.top + y) * back_buffer_width + p.left + x];
            if (index.count(c) == 0) {
                int n = static_cast<int>(index.size());
                index[c] = n;
            }
        }
    }
    bool mapped = index.size() <= 256;
    std::vector<uint8_t> out(18, 0);
    out[2] = mapped ? 1 : 2;
    if (mapped) {
        out[1] = 1;  // colour map present
        out[5] = 0;  // 256 entries (little-endian 0x0100)
        out[6] = 1;
        out[7] = 24;  // bits per entry
        out[16] = 8;  // bits per pixel
    } else {
        out[16] = 16;
    }
    out[12] = static_cast<uint8_t>(p.width & 0xFF);
    out[13] = static_cast<uint8_t>(p.width >> 8);
    out[14] = static_cast<uint8_t>(p.height & 0xFF);
    out[15] = static_cast<uint8_t>(p.height >> 8);
    if (mapped) {
        std::vector<uint8_t> map(256 * 3, 0);
        for (auto [c, n] : index) {
            int r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
            // Eight bits per channel that the loader turns back into exactly c.
            map[3 * n + 0] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
            map[3 * n + 1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
            map[3 * n + 2] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
        }
        out.insert(out.end(), map.begin(), map.end());
    }
    for (int y = p.height - 1; y >= 0; y--) {
        for (int x = 0; x < p.width; x++) {
            uint16_t c = back_buffer[(p.top + y) * back_buffer_width + p.left + x];
            if (mapped) {
                out.push_back(static_cast<uint8_t>(index[c]));
            } else {
                unsigned v = ((c >> 11) << 10) | (((c >> 6) & 31) << 5) | (c & 31);
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                out.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    }
    return out;
}

int write_gz(const std::string &path, const std::vector<uint8_t> &bytes) {
    gzFile f = gzopen(path.c_str(), "wb9");
    if (f == nullptr) return 1;
    int wrote = gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    int closed = gzclose(f);
    return (wrote != static_cast<int>(bytes.size()) || closed != Z_OK) ? 1 : 0;
}

// The picture as an 8-bit RGB PNG, for looking at.
int write_png(const std::string &path, const picture &p) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            uint16_t c = back_buffer[(p.top + y) * back_buffer_width + p.left + x];
            int r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
            rgb.push_back(static_cast<uint8_t>((r5 << 3) | (r5 >> 2)));
            rgb.push_back(static_cast<uint8_t>((g6 << 2) | (g6 >> 4)));
            rgb.push_back(static_cast<uint8_t>((b5 << 3) | (b5 >> 2)));
        }
    }
    return platform_write_png(path.c_str(), rgb.data(), p.width, p.height);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: spindlewick-pictures FOLDER [--png]\n");
        return 2;
    }
    std::string folder = argv[1];
    bool png = argc > 2 && std::strcmp(argv[2], "--png") == 0;
    back_buffer = static_cast<uint16_t *>(std::calloc(back_buffer_width * back_buffer_height, 2));
    if (back_buffer == nullptr) return 1;
    build_font();

    struct job {
        picture p;
        void (*draw)();
    };
    const job jobs[] = {
        {{"keyboard.tga.gz", 0, 192, 240, 128}, draw_keyboard},
        {{"virt_joy.tga.gz", 0, 192, 240, 128}, draw_joystick},
        {{"configure.tga.gz", 0, 0, 240, 192}, draw_configure},
        {{"load.tga.gz", 0, 0, 240, 192},
         [] { draw_browser("snapshots", "TAP A NAME TO LOAD THE SNAPSHOT", false); }},
        {{"tape.tga.gz", 0, 0, 240, 192},
         [] { draw_browser("tapes", "TAP A NAME TO INSERT THE TAPE", true); }},
        {{"Images.tga.gz", 0, 0, 128, 128}, draw_images},
        {{"SpindlewickLogo.tga.gz", 0, 40, 240, 85}, draw_logo},
    };
    int failed = 0;
    for (const job &j : jobs) {
        std::memset(back_buffer, 0, back_buffer_bytes);
        // The lower panels are seen in the shifted view, the rest in the plain one.
        dropped_row = j.p.top == lower_panel_top ? 5 : 1;
        j.draw();
        std::string path = folder + "/" + j.p.name;
        if (write_gz(path, tga_bytes(j.p)) != 0) {
            std::fprintf(stderr, "spindlewick-pictures: cannot write %s\n", path.c_str());
            failed = 1;
        }
        if (png) {
            std::string png_path = path.substr(0, path.size() - 7) + ".png";
            if (write_png(png_path, j.p) != 0) {
                std::fprintf(stderr, "spindlewick-pictures: cannot write %s\n", png_path.c_str());
                failed = 1;
            }
        }
    }
    free_font();
    std::free(back_buffer);
    return failed;
}
