// Presenting: spectrum_frame or back_buffer onto the display, by the path
// that suits the display description GAPI gave at start-up.
//
// The layout is made for a portrait 176 x 220 display: the panels reach it
// turned a quarter turn and scaled by 6/7, so back_buffer column c becomes
// display row about 6c/7 and back_buffer row y display pixel about
// 175 - 6y/7 along that row.
#include <cstring>

#include "framework/framework.h"
#include "platform/gapi.h"

namespace {

// Pointer keys: held digits move the pointer 3 units per present.
constexpr int vk_digit_2 = 0x32;
constexpr int vk_digit_4 = 0x34;
constexpr int vk_digit_6 = 0x36;
constexpr int vk_digit_8 = 0x38;

// Display row r of the small display shows this back_buffer column: six
// display rows per group of seven columns, then columns 252-255 one to one.
int small_display_column(int r) {
    if (r < 216) return 7 * (r / 6) + r % 6;
    return 252 + (r - 216);
}

// The small-display conversion into 220 rows of 176 pixels at display.
void present_small_display(uint16_t *display) {
    if (framework_hooks.emulation_shown()) draw_frame_thumbnail();
    const uint16_t *source = back_buffer + (view_shifted ? view_shift_rows * back_buffer_width : 0);
    auto at = [source](int row, int column) { return source[row * back_buffer_width + column]; };

    for (int r = 0; r < frame_height; r++) {
        int column = small_display_column(r);
        uint16_t *out = display + r * frame_width;
        // Source rows 203 down to 1 in 29 groups of seven; the sixth pixel of
        // each group takes the seventh row where the sixth repeats the fifth,
        // so that a one-pixel line on the seventh row survives.
        for (int g = 0; g < 29; g++) {
            int top = 203 - 7 * g;
            uint16_t *p = out + 1 + 6 * g;
            for (int t = 0; t < 5; t++) p[t] = at(top - t, column);
            uint16_t sixth = at(top - 5, column);
            p[5] = (sixth == at(top - 4, column)) ? at(top - 6, column) : sixth;
        }
        // Once a full group of seven columns is out, the same rescue along
        // the other axis: where the sixth display row repeats the fifth, it
        // shows the seventh column instead.
        if (r < 216 && r % 6 == 5) {
            const uint16_t *fifth = out - frame_width;
            int seventh = column + 1;
            for (int g = 0; g < 29; g++) {
                int top = 203 - 7 * g;
                int first = 1 + 6 * g;
                for (int t = 0; t < 6; t++) {
                    if (out[first + t] == fifth[first + t]) out[first + t] = at(top - t, seventh);
                }
            }
        }
    }

    // The pointer: a plus sign seven pixels high and wide whose centre is left
    // alone, drawn by inverting; the parts off the display are skipped.
    int base = 6 * (pointer.x - 3) / 7;
    int centre_row = base + 3;
    int centre_pixel = 177 - 6 * pointer.y / 7;
    auto invert = [display](int row, int pixel) {
        if (row < 0 || row >= frame_height || pixel < 0 || pixel >= frame_width) return;
        uint16_t &p = display[row * frame_width + pixel];
        p = static_cast<uint16_t>(~p);
    };
    for (int d = 1; d <= 3; d++) {
        invert(centre_row - d, centre_pixel);
        invert(centre_row + d, centre_pixel);
        invert(centre_row, centre_pixel - d);
        invert(centre_row, centre_pixel + d);
    }
}

// 240 x 320 portrait display with 480-byte rows: a plain copy.
void present_portrait_copy(uint8_t *display, int rows) {
    for (int i = 0; i < rows; i++) {
        std::memcpy(display + 480 * i, back_buffer + i * back_buffer_width, panel_width * 2);
    }
}

// 16-bit display of any other pitches.
void present_pitched_copy(uint8_t *display, int rows) {
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < panel_width; j++) {
            uint16_t pixel = back_buffer[i * back_buffer_width + j];
            std::memcpy(display + i * display_props.y_pitch + j * display_props.x_pitch, &pixel, 2);
        }
    }
}

// 8 bits per pixel, 3-3-2: the top bits of red, green and blue.
void present_8bit(uint8_t *display, int rows) {
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < panel_width; j++) {
            uint16_t p = back_buffer[i * back_buffer_width + j];
            display[240 * i + j] =
                static_cast<uint8_t>(((p >> 8) & 0xE0) | ((p >> 6) & 0x1C) | ((p >> 3) & 0x03));
        }
    }
}

// 4-bit grey of an RGB565 pixel: (5-bit red + 6-bit green + 5-bit blue) / 8.
int grey4(uint16_t p) {
    return (((p >> 11) & 0x1F) + ((p >> 5) & 0x3F) + (p & 0x1F)) / 8;
}

// 4 bits per pixel: 256 rows of 160 bytes, display row k showing column k
// bottom to top, two pixels per byte, the higher row in the high nibble.
void present_4bit(uint8_t *display) {
    for (int k = 0; k < 256; k++) {
        for (int m = 0; m < 160; m++) {
            int high = grey4(back_buffer[(319 - 2 * m) * back_buffer_width + k]);
            int low = grey4(back_buffer[(318 - 2 * m) * back_buffer_width + k]);
            display[160 * k + m] = static_cast<uint8_t>((high << 4) | low);
        }
    }
}

// spectrum_frame is laid out for the 176 x 220 display with 352-byte rows:
// 16 bits, x pitch 2, any y pitch but the portrait display's 480.
bool small_display_layout() {
    return display_props.bits_per_pixel == 16 && display_props.x_pitch == 2 &&
           display_props.y_pitch != 480;
}

// spectrum_frame on any other display: its pixel (column c, row r) goes
// where the panel paths put back_buffer pixel (c, r), so the picture keeps
// its quarter turn (the handheld is held sideways) and nothing lands outside
// the display memory, which a block copy of the whole frame would overrun.
void present_frame_as_panel(uint8_t *display) {
    const int bits = display_props.bits_per_pixel;
    for (int r = 0; r < frame_height; r++) {
        const uint16_t *row = spectrum_frame + r * frame_width;
        for (int c = 0; c < frame_width; c++) {
            const uint16_t p = row[c];
            if (bits == 16) {
                std::memcpy(display + r * display_props.y_pitch + c * display_props.x_pitch, &p, 2);
            } else if (bits == 8) {
                display[240 * r + c] =
                    static_cast<uint8_t>(((p >> 8) & 0xE0) | ((p >> 6) & 0x1C) | ((p >> 3) & 0x03));
            }
        }
    }
    if (bits == 4) {
        // Display row k shows column k from row 319 down, two rows a byte;
        // below the frame's 220 rows it is black.
        auto grey_at = [](int column, int row) {
            return row < frame_height ? grey4(spectrum_frame[row * frame_width + column]) : 0;
        };
        for (int k = 0; k < frame_width; k++) {
            for (int m = 0; m < 160; m++) {
                display[160 * k + m] =
                    static_cast<uint8_t>((grey_at(k, 319 - 2 * m) << 4) | grey_at(k, 318 - 2 * m));
            }
        }
    }
}

// Back-buffer point shown at display row r, pixel p of the small layout.
void small_display_point(int r, int p, int &x, int &y) {
    x = small_display_column(r < 0 ? 0 : (r >= frame_height ? frame_height - 1 : r));
    if (p < 1) p = 1;
    if (p > 174) p = 174;
    y = 203 - 7 * ((p - 1) / 6) - (p - 1) % 6;
}

}  // namespace

int present_spectrum_frame() {
    const int bits = display_props.bits_per_pixel;
    if (bits != 16 && bits != 8 && bits != 4) return 0;
    auto *display = static_cast<uint8_t *>(GXBeginDraw());
    if (display != nullptr) {
        if (small_display_layout()) {
            std::memcpy(display, spectrum_frame, frame_bytes);
        } else {
            present_frame_as_panel(display);
        }
    }
    GXEndDraw();
    return 0;
}

int draw_frame_thumbnail() {
    for (int i = 10; i <= 229; i++) {
        for (int k = 0; k <= 79; k++) {
            back_buffer[(190 - k) * back_buffer_width + i] =
                spectrum_frame[(i - 10) * frame_width + 16 + 2 * k];
        }
    }
    return 0;
}

int present_frame(int rows) {
    if (is_key_down(vk_digit_6) && pointer.y > 3) pointer.y -= 3;
    if (is_key_down(vk_digit_4) && pointer.y < 200) pointer.y += 3;
    if (is_key_down(vk_digit_2) && pointer.x > 3) pointer.x -= 3;
    if (is_key_down(vk_digit_8) && pointer.x < 253) pointer.x += 3;

    if (framework_hooks.emulation_shown() && !view_shifted) return present_spectrum_frame();
    // The direct path writes to a fixed physical address that is display
    // memory only on one device family; it is not offered here.
    if (direct_frame_buffer) return 0;
    int bits = display_props.bits_per_pixel;
    if (bits != 16 && bits != 8 && bits != 4) return 0;
    if (rows < 0) rows = 0;
    if (rows > back_buffer_height) rows = back_buffer_height;

    auto *display = static_cast<uint8_t *>(GXBeginDraw());
    if (display != nullptr) {
        if (bits == 16) {
            if (display_props.x_pitch == 2 && display_props.y_pitch == 480) {
                present_portrait_copy(display, rows);
            } else if (display_props.x_pitch == 2) {
                present_small_display(reinterpret_cast<uint16_t *>(display));
            } else {
                present_pitched_copy(display, rows);
            }
        } else if (bits == 8) {
            present_8bit(display, rows);
        } else {
            present_4bit(display);
        }
    }
    GXEndDraw();
    return 0;
}

namespace {

// The back_buffer pixel (x, y as a buffer row, before the view's shift) that
// the panel paths other than the small display show at display point (px,
// py). 0, or 1 when no pixel is shown there.
int panel_pixel_at(int px, int py, int &x, int &y) {
    const int bits = display_props.bits_per_pixel;
    if (bits == 16 || bits == 8) {
        // Portrait, pitched and 8-bit copies show back_buffer pixel (j, i)
        // one to one at display pixel (j, i), the whole buffer whatever the view.
        int j = px;
        int i = py;
        if (bits == 8) {
            long offset = static_cast<long>(px) * display_props.x_pitch +
                          static_cast<long>(py) * display_props.y_pitch;
            if (offset < 0) return 1;
            j = static_cast<int>(offset % 240);
            i = static_cast<int>(offset / 240);
        }
        if (j < 0 || j >= panel_width || i < 0 || i >= back_buffer_height) return 1;
        x = j;
        y = i;
        return 0;
    }
    if (bits == 4) {
        // Display row py shows column py, bottom row first along the row.
        if (px < 0 || px >= 320 || py < 0 || py >= 256) return 1;
        x = py;
        y = 319 - px;
        return 0;
    }
    return 1;
}

}  // namespace

int pointer_from_display_point(int x, int y, int &pointer_x_out, int &pointer_y_out) {
    if (direct_frame_buffer) return 1;
    int bx = 0;
    int by = 0;
    if (framework_hooks.emulation_shown() && !view_shifted) {
        // spectrum_frame is laid out like the small display's turned panels:
        // find its pixel under the point, then the panel point it stands for.
        int c = x;
        int r = y;
        if (!small_display_layout() && panel_pixel_at(x, y, c, r) != 0) return 1;
        if (c < 0 || c >= frame_width || r < 0 || r >= frame_height) return 1;
        small_display_point(r, c, bx, by);
    } else if (small_display_layout()) {
        if (x < 0 || x >= frame_width || y < 0 || y >= frame_height) return 1;
        small_display_point(y, x, bx, by);
    } else {
        if (panel_pixel_at(x, y, bx, by) != 0) return 1;
        by -= view_shifted ? view_shift_rows : 0;
    }
    pointer_x_out = bx;
    pointer_y_out = by;
    return 0;
}
