// The picture view: an upright picture of any size that the program
// presents, shown by the window in place of the handheld's display; and the
// window's controls that go with it (scale, full screen, title).
#include <algorithm>
#include <cstring>

#include "platform/internal.h"

namespace plat {

namespace {

// Larger than any picture a Spectrum or its host makes, small enough that a
// mistaken size cannot ask for gigabytes.
constexpr int largest_side = 4096;

bool size_allowed(int width, int height) {
    return width > 0 && height > 0 && width <= largest_side && height <= largest_side;
}

// Stores a presented picture; false when it is the one already shown.
template <typename Pixel>
bool take_picture(int width, int height, Pixel pixel) {
    const size_t count = size_t(width) * size_t(height);
    bool same = g.picture_width == width && g.picture_height == height && g.picture.size() == count;
    if (!same) {
        g.picture.assign(count, 0);
        g.picture_width = width;
        g.picture_height = height;
    }
    bool changed = !same;
    uint32_t *out = g.picture.data();
    for (size_t i = 0; i < count; i++) {
        const uint32_t p = pixel(i) & 0xFFFFFF;
        if (out[i] != p) {
            out[i] = p;
            changed = true;
        }
    }
    return changed;
}

void picture_presented(bool changed) {
    if (!changed) return;
    g.picture_changes++;
    if (g.which == backend::sdl) sdl_present_picture();
}

}  // namespace

bool picture_view() {
    return g.view_width > 0 && g.view_height > 0;
}

void shown_size(int *width, int *height) {
    if (picture_view()) {
        *width = g.picture_width > 0 ? g.picture_width : g.view_width;
        *height = g.picture_height > 0 ? g.picture_height : g.view_height;
        return;
    }
    const display_desc *d = current_display();
    *width = d->view_width;
    *height = d->view_height;
}

void picture_rgb(uint8_t *rgb) {
    int w, h;
    shown_size(&w, &h);
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; i++) {
        const uint32_t p = g.picture.size() == count ? g.picture[i] : 0;
        rgb[3 * i] = uint8_t(p >> 16);
        rgb[3 * i + 1] = uint8_t(p >> 8);
        rgb[3 * i + 2] = uint8_t(p);
    }
}

int whole_scale_within(int space_width, int space_height, int width, int height) {
    if (width <= 0 || height <= 0) return 1;
    int s = std::min(space_width / width, space_height / height);
    return s < 1 ? 1 : s;
}

}  // namespace plat

using namespace plat;

void platform_use_picture_view(int width, int height) {
    if (!size_allowed(width, height)) width = height = 0;
    g.view_width = width;
    g.view_height = height;
    g.picture.clear();
    g.picture_width = g.picture_height = 0;
    // The picture view opens at twice the picture unless a scale was asked for.
    if (width > 0 && !g.scale_chosen) g.scale = 2;
}

int platform_picture_view(void) {
    return picture_view();
}

int platform_present_indexed(const uint8_t *pixels, int width, int height,
                             const uint32_t *palette) {
    if (!picture_view() || !size_allowed(width, height) || !pixels || !palette) return 1;
    picture_presented(take_picture(width, height, [&](size_t i) { return palette[pixels[i]]; }));
    return 0;
}

int platform_present_rgb(const uint32_t *pixels, int width, int height) {
    if (!picture_view() || !size_allowed(width, height) || !pixels) return 1;
    picture_presented(take_picture(width, height, [&](size_t i) { return pixels[i]; }));
    return 0;
}

uint32_t platform_picture_changes(void) {
    return g.picture_changes;
}

int platform_window_scale(void) {
    return g.scale;
}

int platform_scale_chosen(void) {
    return g.scale_chosen;
}

void platform_set_fullscreen(int on) {
    if (g.fullscreen == (on != 0)) return;
    g.fullscreen = on != 0;
    if (g.which == backend::sdl) sdl_apply_fullscreen();
}

int platform_fullscreen(void) {
    return g.fullscreen;
}

void platform_set_window_title(const char *utf8) {
    const std::string title = utf8 && *utf8 ? utf8 : "Spindlewick";
    if (title == g.title) return;
    g.title = title;
    if (g.which == backend::sdl) sdl_apply_title();
}

const char *platform_window_title(void) {
    return g.title.c_str();
}

void platform_set_single_instance(int single) {
    g.single_instance = single != 0;
}

int platform_hand_to_running(const char *host_path, long *pid) {
    if (!g.single_instance) return 0;
    return sdl_hand_to_running(host_path, pid);
}
