// The GAPI display: display descriptions, the display memory and the
// upright picture of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/internal.h"

namespace plat {

namespace {

// How the desktop reads a pixel of a display's memory. Every display is
// shown the way the handheld is held, sideways: the desktop's point (u, v)
// is the display's pixel (width - 1 - v, u), so the top of what the program
// draws is along the display's right-hand side, and the window is the
// display's height wide and its width high.
enum view_kind {
    view_rgb565,  // 16 bits by the pitches
    view_332,     // 8 bits, 3-3-2, by the pitches
    view_grey4,   // 4 bits: x is a row of 160 bytes holding y from 319 down,
                  // two a byte, the higher y in the high nibble
    view_rgb24    // 24 bits by the pitches
};

const display_desc displays[] = {
    {"176x220", 16, 176, 220, 2, 352, 176 * 220 * 2, 0, 220, 176, view_rgb565},
    {"240x320", 16, 240, 320, 2, 480, 240 * 320 * 2, 0, 320, 240, view_rgb565},
    // A 320 x 240 panel whose rows run along the program's y: program x
    // goes up the panel, so (0, 0) is the first pixel of the last row.
    {"landscape", 16, 240, 320, -640, 2, 320 * 240 * 2, 239 * 640, 320, 240, view_rgb565},
    {"8bpp", 8, 240, 320, 1, 240, 240 * 320, 0, 320, 240, view_332},
    {"4bpp", 4, 256, 320, 160, -1, 256 * 160, 0, 320, 256, view_grey4},
    {"24bpp", 24, 176, 220, 3, 528, 176 * 220 * 3, 0, 220, 176, view_rgb24},
};

void rgb565(uint16_t v, uint8_t *out) {
    int r = (v >> 11) & 31, gr = (v >> 5) & 63, b = v & 31;
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(gr << 2 | gr >> 4);
    out[2] = uint8_t(b << 3 | b >> 2);
}

uint16_t read16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

}  // namespace

const display_desc *find_display(const char *name) {
    for (const display_desc &d : displays)
        if (name && strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

const display_desc *current_display() {
    return g.desc ? g.desc : &displays[0];
}

void display_reset() {
    g.desc = &displays[0];
    g.display.clear();
    g.display_open = false;
}

void display_view_rgb(uint8_t *rgb) {
    const display_desc *d = current_display();
    const uint8_t *origin = g.display.data() + d->origin;
    for (int v = 0; v < d->view_height; v++) {
        for (int u = 0; u < d->view_width; u++) {
            uint8_t *out = rgb + (size_t(v) * d->view_width + u) * 3;
            const int x = d->width - 1 - v;
            const int y = u;
            const ptrdiff_t at = ptrdiff_t(y) * d->y_pitch + ptrdiff_t(x) * d->x_pitch;
            switch (d->view) {
                case view_rgb565: rgb565(read16(origin + at), out); break;
                case view_332: {
                    const uint8_t b = origin[at];
                    out[0] = uint8_t((b >> 5) * 255 / 7);
                    out[1] = uint8_t(((b >> 2) & 7) * 255 / 7);
                    out[2] = uint8_t((b & 3) * 85);
                    break;
                }
                case view_grey4: {
                    const int n = 319 - y;
                    const uint8_t b = origin[x * 160 + n / 2];
                    const uint8_t grey = uint8_t((n % 2 == 0 ? b >> 4 : b & 15) * 17);
                    out[0] = out[1] = out[2] = grey;
                    break;
                }
                case view_rgb24:
                    out[0] = origin[at];
                    out[1] = origin[at + 1];
                    out[2] = origin[at + 2];
                    break;
            }
        }
    }
}

bool display_point_from_view(int u, int v, int *x, int *y) {
    const display_desc *d = current_display();
    if (u < 0 || v < 0 || u >= d->view_width || v >= d->view_height) return false;
    *x = d->width - 1 - v;
    *y = u;
    return true;
}

}  // namespace plat

using namespace plat;

int platform_set_display(const char *name) {
    const display_desc *d = find_display(name);
    if (!d) return 1;
    service();
    g.desc = d;
    if (g.display_open)
        g.display.assign(d->bytes, 0);
    else
        g.display.clear();
    return 0;
}

namespace plat {

void apply_host_options(int argc, char **argv) {
    if (const char *display = getenv("SPINDLEWICK_DISPLAY"); display && *display) {
        if (platform_set_display(display))
            fprintf(stderr, "spindlewick: unknown display `%s'\n", display);
    }
    // A scale named by the user; the program (shell) has refused a bad one
    // on its command line already, and a bad SPINDLEWICK_SCALE is ignored.
    auto choose_scale = [](const char *text) {
        char *end = nullptr;
        const long scale = strtol(text, &end, 10);
        if (end == text || *end != 0 || scale < 1 || scale > 16) {
            fprintf(stderr, "spindlewick: ignoring the scale `%s' (a whole number, 1 to 16)\n",
                    text);
            return;
        }
        platform_set_scale(int(scale));
        g.scale_chosen = true;
    };
    if (const char *scale = getenv("SPINDLEWICK_SCALE"); scale && *scale) choose_scale(scale);
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strncmp(a, "--display=", 10) == 0) {
            if (platform_set_display(a + 10))
                fprintf(stderr, "spindlewick: unknown display `%s'\n", a + 10);
        } else if (strncmp(a, "--scale=", 8) == 0) {
            choose_scale(a + 8);
        } else if (strncmp(a, "--home=", 7) == 0) {
            platform_set_program_folder(a + 7);
        }
    }
}

}  // namespace plat

const char *platform_display_name(void) {
    return current_display()->name;
}

void platform_display_size(int *width, int *height) {
    int w, h;
    shown_size(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

int platform_display_rgb(uint8_t *rgb) {
    if (!rgb) return 1;
    if (picture_view()) {
        picture_rgb(rgb);
        return 0;
    }
    if (g.display.size() != current_display()->bytes) return 1;
    display_view_rgb(rgb);
    return 0;
}

// --- GAPI -----------------------------------------------------------------

int GXOpenDisplay(HWND, DWORD) {
    service();
    const display_desc *d = current_display();
    g.display.assign(d->bytes, 0);
    g.display_open = true;
    g.begin_draws = g.end_draws = 0;
    return 1;
}

int GXOpenInput(void) {
    return 1;
}

GXKeyList GXGetDefaultKeys(int) {
    GXKeyList keys;
    memset(&keys, 0, sizeof keys);
    keys.vkUp = VK_UP;
    keys.vkDown = VK_DOWN;
    keys.vkLeft = VK_LEFT;
    keys.vkRight = VK_RIGHT;
    keys.vkA = VK_APP1;
    keys.vkB = VK_APP2;
    keys.vkC = VK_APP3;
    keys.vkStart = VK_APP4;
    return keys;
}

GXDisplayProperties GXGetDisplayProperties(void) {
    const display_desc *d = current_display();
    GXDisplayProperties p;
    p.cxWidth = DWORD(d->width);
    p.cyHeight = DWORD(d->height);
    p.cbxPitch = d->x_pitch;
    p.cbyPitch = d->y_pitch;
    p.cBPP = d->bpp;
    p.ffFormat = d->bpp == 16 ? GX_FORMAT_DIRECT | GX_FORMAT_RGB565
                              : (d->bpp == 24 ? GX_FORMAT_DIRECT : GX_FORMAT_PALETTE);
    if (d->x_pitch < 0) p.ffFormat |= GX_FORMAT_LANDSCAPE;
    return p;
}

void *GXBeginDraw(void) {
    service();
    g.begin_draws++;
    if (!g.display_open || g.display_withheld) return nullptr;
    return g.display.data() + current_display()->origin;
}

int GXEndDraw(void) {
    g.end_draws++;
    if (g.display_open && g.which == backend::sdl) sdl_present();
    return 1;
}

int GXCloseInput(void) {
    return 1;
}

// The memory stays, so that the last picture can still be looked at (a
// screenshot after the program has closed its display).
int GXCloseDisplay(void) {
    g.display_open = false;
    return 1;
}

// --- Headless controls ------------------------------------------------------

uint8_t *headless_display_memory(size_t *size) {
    if (size) *size = g.display_open ? g.display.size() : 0;
    return g.display_open ? g.display.data() : nullptr;
}

void *headless_display_origin(void) {
    return g.display_open ? g.display.data() + current_display()->origin : nullptr;
}

int headless_begin_draw_count(void) {
    return g.begin_draws;
}
int headless_end_draw_count(void) {
    return g.end_draws;
}
void headless_withhold_display(int withhold) {
    g.display_withheld = withhold != 0;
}
