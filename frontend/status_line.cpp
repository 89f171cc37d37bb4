// The status line: a result or a refusal said where the user looks. It is
// drawn over the bottom of the Spectrum's picture while the Spectrum is
// shown, and along the bottom of the menu or browser while one of those is,
// and it stays for status_line_ms, long enough to read, whatever the screen
// does meanwhile. The message also goes to the error stream.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "video/video.h"

namespace {

constexpr int chars_per_line = 27;  // 220 display pixels, 8 a character
constexpr int line_rows = 9;        // 7 of glyph and 2 of gap
constexpr uint16_t strip_colour = 0x0000;
constexpr uint16_t text_colour = 0xFFFF;

struct status_line_state {
    char text[2 * chars_per_line + 1] = "";
    DWORD shown_at = 0;
    bool drawn_in_frame = false;  // spectrum_frame holds the strip
    char drawn_text[sizeof text] = "";
    uint32_t drawn_frame = 0;
};
status_line_state status;

// The text split at the last space that fits on the first line.
int split_point(const char *text) {
    const int length = static_cast<int>(std::strlen(text));
    if (length <= chars_per_line) return length;
    for (int i = chars_per_line; i > 0; i--)
        if (text[i] == ' ') return i;
    return chars_per_line;
}

// spectrum_frame is the picture turned a quarter turn: (u, v), u along the
// picture from its left edge and v down it, is element u * 176 + 175 - v.
void frame_put(int u, int v, uint16_t colour) {
    if (u < 0 || u >= frame_height || v < 0 || v >= frame_width) return;
    spectrum_frame[u * frame_width + (frame_width - 1 - v)] = colour;
}

void frame_text(const char *text, int count, int top) {
    int u = 2;
    for (int n = 0; n < count && text[n] != 0; n++, u += 8) {
        const int glyph = font_char_map[static_cast<unsigned char>(
            std::tolower(static_cast<unsigned char>(text[n])))];
        char *const *rows = font_glyphs[glyph];
        for (int k = 0; k < 7; k++) {
            if (rows[k] == nullptr) continue;
            for (int j = 0; j < 7; j++)
                if (rows[k][j] == 'o') frame_put(u + j, top + k + 1, text_colour);
        }
    }
}

void erase_from_frame() {
    for (int r = 0; r < frame_height; r++)
        for (int c = 0; c < 2 * line_rows; c++) spectrum_frame[r * frame_width + c] = 0;
    spectrum_frame_changed();
    display_redraw();
    status.drawn_in_frame = false;
}

int line_count(const char *text) {
    return text[split_point(text)] != 0 ? 2 : 1;
}

// The second line's start.
const char *second_line(const char *text) {
    const int cut = split_point(text);
    return text + cut + (text[cut] == ' ' ? 1 : 0);
}

void draw_in_frame(const char *text) {
    if (status.drawn_in_frame) erase_from_frame();
    const int lines = line_count(text);
    const int top = frame_width - lines * line_rows;
    for (int v = top; v < frame_width; v++)
        for (int u = 0; u < frame_height; u++) frame_put(u, v, strip_colour);
    frame_text(text, split_point(text), top);
    if (lines > 1) frame_text(second_line(text), chars_per_line, top + line_rows);
    spectrum_frame_changed();
    status.drawn_in_frame = true;
    std::snprintf(status.drawn_text, sizeof status.drawn_text, "%s", text);
    status.drawn_frame = frame_count;
}

void draw_on_panel(const char *text) {
    if (back_buffer == nullptr) return;
    const int lines = line_count(text);
    const int top = 192 - lines * line_rows;
    fill_rect(0, top, 240, 192, strip_colour);
    draw_text_n(text, 2, top + 1, text_colour, split_point(text));
    if (lines > 1)
        draw_text_n(second_line(text), 2, top + 1 + line_rows, text_colour, chars_per_line);
}

}  // namespace

const char *status_line_shown() {
    if (ui_mode != ui_mode_emulation) return "";
    return status.text[0] != 0 ? status.text : emulation_paused ? "PAUSED" : "";
}

int status_line_rows() {
    const char *text = status_line_shown();
    return text[0] == 0 ? 0 : line_count(text) * line_rows;
}

void status_line_overlay(uint16_t *pixels, int width, int height) {
    const char *text = status.text[0] != 0 ? status.text : emulation_paused ? "PAUSED" : "";
    if (text[0] == 0 || ui_mode != ui_mode_emulation) return;
    const int lines = line_count(text);
    const int top = height - lines * line_rows;
    if (top < 0) return;
    for (int y = top; y < height; y++)
        for (int x = 0; x < width; x++) pixels[y * width + x] = strip_colour;
    auto put_text = [&](const char *t, int count, int y0) {
        int x0 = 2;
        for (int n = 0; n < count && t[n] != 0 && x0 + 7 <= width; n++, x0 += 8) {
            const int glyph = font_char_map[static_cast<unsigned char>(
                std::tolower(static_cast<unsigned char>(t[n])))];
            char *const *rows = font_glyphs[glyph];
            for (int k = 0; k < 7; k++) {
                if (rows[k] == nullptr) continue;
                for (int j = 0; j < 7; j++)
                    if (rows[k][j] == 'o') pixels[(y0 + k + 1) * width + x0 + j] = text_colour;
            }
        }
    };
    put_text(text, split_point(text), top);
    if (lines > 1) put_text(second_line(text), chars_per_line, top + line_rows);
}

void status_show(const char *text) {
    std::fprintf(stderr, "%s: %s\n", program_name, text);
    std::snprintf(status.text, sizeof status.text, "%s", text);
    status.shown_at = GetTickCount();
    if (status.drawn_in_frame) erase_from_frame();
    status_line_pass();
    present_and_pump(true, 320);
}

const char *status_text() {
    return status.text;
}

void status_line_pass() {
    if (status.text[0] != 0 && GetTickCount() - status.shown_at >= status_line_ms) {
        status.text[0] = 0;
        if (ui_mode == ui_mode_menu && menu_state == menu_state_menu) {
            // The menu drawn again without it.
            hot_spots_install(ui_mode_emulation, keep_current);
            toggle_menu(0, 0, 0, 0);
        }
    }
    const char *text = status.text[0] != 0 ? status.text : emulation_paused ? "PAUSED" : "";
    if (text[0] == 0 || ui_mode != ui_mode_emulation) {
        if (status.drawn_in_frame) erase_from_frame();
        if (text[0] != 0 && ui_mode != ui_mode_none) draw_on_panel(text);
        return;
    }
    // Drawn again only when the text or the picture under it may have
    // changed: a frame has run since.
    if (status.drawn_in_frame && std::strcmp(status.drawn_text, text) == 0 &&
        status.drawn_frame == frame_count)
        return;
    draw_in_frame(text);
}
