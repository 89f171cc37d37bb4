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

// 4-bit grey of an RGB565 pixel: (5-bit red + 6-bit green + 5-bit blue) / 8.
int grey4(uint16_t p) {
    return (((p >> 11) & 0x1F) + ((p >> 5) & 0x3F) + (p & 0x1F)) / 8;
}

// spectrum_frame is laid out for the 176 x 220 display with 352-byte rows:
// 16 bits, x pitch 2, any y pitch but the portrait display's 480.
bool small_display_layout() {
    return display_props.bits_per_pixel == 16 && display_props.x_pitch == 2 &&
           display_props.y_pitch != 480;
}

// Every other display is laid out as the small one is, for the handheld
// held sideways: what the user sees at (u, v), u to the right and v down,
// is display pixel (width - 1 - v, u), so the user's view is height pixels
// wide and width pixels high. The panels show one to one, from back_buffer
// row 0 (or view_shift_rows while view_shifted) for as many rows as the
// small display shows; spectrum_frame shows as its picture, upright; the
// rest of the display is black, so that nothing drawn before stays behind.
// 16-bit displays follow their pitches, the 8-bit one (3-3-2) has 240-byte
// rows, the 4-bit one (grey) has 256 rows of 160 bytes, each row holding
// pixels 319 down to 0, two a byte, the higher one in the high nibble.
struct sideways_display {
    int width;   // pixels along a display row
    int height;  // display rows
};

sideways_display sideways_size() {
    if (display_props.bits_per_pixel == 4) return {256, 320};
    return {panel_width, back_buffer_height};
}

constexpr int shown_panel_rows = 204;  // as many as the small display shows

void store_pixel(uint8_t *display, int x, int y, uint16_t p) {
    switch (display_props.bits_per_pixel) {
        case 16:
            std::memcpy(display + static_cast<long>(y) * display_props.y_pitch +
                            static_cast<long>(x) * display_props.x_pitch,
                        &p, 2);
            break;
        case 8:
            display[240 * y + x] =
                static_cast<uint8_t>(((p >> 8) & 0xE0) | ((p >> 6) & 0x1C) | ((p >> 3) & 0x03));
            break;
        case 4: {
            uint8_t &byte = display[160 * x + (319 - y) / 2];
            const int grey = grey4(p);
            byte = ((319 - y) % 2 == 0) ? static_cast<uint8_t>((byte & 0x0F) | (grey << 4))
                                        : static_cast<uint8_t>((byte & 0xF0) | grey);
            break;
        }
        default: break;
    }
}

// The Spectrum's whole picture, 320 x 240, on the displays with room for it
// (every sideways one), when the program draws it.
constexpr int whole_width = 320;
constexpr int whole_height = 240;
uint16_t whole_pixels[whole_width * whole_height];
bool whole_shown = false;  // the last present of the picture showed it

// The pixel the user sees at (u, v).
uint16_t sideways_source(int u, int v, bool frame) {
    if (frame && whole_shown)
        return (u < whole_width && v < whole_height) ? whole_pixels[v * whole_width + u] : 0;
    if (frame) {
        const int c = frame_width - 1 - v;
        return (u < frame_height && c >= 0) ? spectrum_frame[u * frame_width + c] : 0;
    }
    const int top = view_shifted ? view_shift_rows : 0;
    if (u >= back_buffer_width || v >= shown_panel_rows || top + v >= back_buffer_height) return 0;
    return back_buffer[(top + v) * back_buffer_width + u];
}

// The picture a sideways display shows in emulation: the whole picture,
// where the program draws it, into whole_pixels (whole_shown), else
// spectrum_frame.
void take_whole_picture() {
    const sideways_display size = sideways_size();
    whole_shown = size.height >= whole_width && size.width >= whole_height &&
                  framework_hooks.whole_picture != nullptr &&
                  framework_hooks.whole_picture(whole_pixels, whole_width, whole_height);
}

// The picture (frame: take_whole_picture's) or the panels onto a sideways
// display, pixel by pixel.
void present_sideways(uint8_t *display, bool frame) {
    const sideways_display size = sideways_size();
    for (int u = 0; u < size.height; u++) {
        for (int v = 0; v < size.width; v++)
            store_pixel(display, size.width - 1 - v, u, sideways_source(u, v, frame));
    }
    if (frame) return;
    // The pointer: the small display's plus sign, drawn by inverting.
    for (int d = -3; d <= 3; d++) {
        for (int k = 0; k < 2; k++) {
            if (d == 0) continue;
            const int u = pointer.x + (k ? d : 0);
            const int v = pointer.y + (k ? 0 : d);
            if (u < 0 || u >= size.height || v < 0 || v >= size.width) continue;
            store_pixel(display, size.width - 1 - v, u,
                        static_cast<uint16_t>(~sideways_source(u, v, false)));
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

namespace {

// What the display memory shows of the picture: the memory it was put in
// (null: nothing known), the version of spectrum_frame, or (whole) the
// whole picture kept in shown_whole_pixels, and the presents since.
struct shown_frame_record {
    const uint8_t *display;
    uint32_t version;
    bool whole;
    int presents;
};
shown_frame_record shown_frame = {nullptr, 0, false, 0};
uint16_t shown_whole_pixels[whole_width * whole_height];

// True when the display already shows the picture, for no more than
// frame_refresh_presents presents in a row.
bool picture_shown(const uint8_t *display) {
    shown_frame_record &shown = shown_frame;
    if (display != shown.display || whole_shown != shown.whole) return false;
    const bool same = whole_shown
                          ? std::memcmp(whole_pixels, shown_whole_pixels, sizeof whole_pixels) == 0
                          : spectrum_frame_version == shown.version;
    return same && ++shown.presents < frame_refresh_presents;
}

void picture_put(const uint8_t *display) {
    shown_frame = {display, spectrum_frame_version, whole_shown, 0};
    if (whole_shown) std::memcpy(shown_whole_pixels, whole_pixels, sizeof whole_pixels);
}

}  // namespace

void present_forget_display() {
    shown_frame.display = nullptr;
}

int present_spectrum_frame() {
    const int bits = display_props.bits_per_pixel;
    if (bits != 16 && bits != 8 && bits != 4) return 0;
    auto *display = static_cast<uint8_t *>(GXBeginDraw());
    if (display != nullptr) {
        if (small_display_layout()) {
            whole_shown = false;
            if (!picture_shown(display)) {
                std::memcpy(display, spectrum_frame, frame_bytes);
                picture_put(display);
            }
        } else {
            // The whole picture is drawn afresh and compared: what it shows
            // (the border among it) is the program's.
            take_whole_picture();
            if (!picture_shown(display)) {
                present_sideways(display, true);
                picture_put(display);
            }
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

    if (framework_hooks.present_picture && framework_hooks.present_picture()) return 0;
    if (framework_hooks.emulation_shown() && !view_shifted) return present_spectrum_frame();
    // The direct path writes to a fixed physical address that is display
    // memory only on one device family; it is not offered here.
    if (direct_frame_buffer) return 0;
    (void)rows;  // every path shows the whole of what it shows
    int bits = display_props.bits_per_pixel;
    if (bits != 16 && bits != 8 && bits != 4) return 0;

    auto *display = static_cast<uint8_t *>(GXBeginDraw());
    present_forget_display();  // the panels take the display's memory
    if (display != nullptr) {
        if (small_display_layout()) {
            present_small_display(reinterpret_cast<uint16_t *>(display));
        } else {
            if (framework_hooks.emulation_shown()) draw_frame_thumbnail();
            present_sideways(display, false);
        }
    }
    GXEndDraw();
    return 0;
}

int pointer_from_display_point(int x, int y, int &pointer_x_out, int &pointer_y_out) {
    if (framework_hooks.picture_point) {
        const int from_picture = framework_hooks.picture_point(x, y, pointer_x_out, pointer_y_out);
        if (from_picture >= 0) return from_picture;
    }
    if (direct_frame_buffer) return 1;
    int bx = 0;
    int by = 0;
    if (framework_hooks.emulation_shown() && !view_shifted) {
        // spectrum_frame is laid out like the small display's turned panels:
        // find its pixel under the point, then the panel point it stands for.
        int c = x;
        int r = y;
        if (!small_display_layout()) {
            // The user's point on a sideways display, then the frame pixel
            // that shows it (for the whole picture, the one that shows its
            // Spectrum pixel under SHRINK).
            const int u = y;
            const int v = sideways_size().width - 1 - x;
            r = u;
            c = frame_width - 1 - v;
            if (whole_shown) {
                if (u >= whole_width || v >= whole_height) return 1;
                if (framework_hooks.whole_point_in_frame == nullptr ||
                    !framework_hooks.whole_point_in_frame(u, v, r, c))
                    return 1;
            }
        }
        if (c < 0 || c >= frame_width || r < 0 || r >= frame_height) return 1;
        small_display_point(r, c, bx, by);
    } else if (small_display_layout()) {
        if (x < 0 || x >= frame_width || y < 0 || y >= frame_height) return 1;
        small_display_point(y, x, bx, by);
    } else {
        const sideways_display size = sideways_size();
        if (x < 0 || x >= size.width || y < 0 || y >= size.height) return 1;
        bx = y;
        by = size.width - 1 - x;
        if (bx >= back_buffer_width || by >= shown_panel_rows) return 1;
    }
    pointer_x_out = bx;
    pointer_y_out = by;
    return 0;
}
