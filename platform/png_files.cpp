// PNG files of pictures, through libpng: the runner's screenshots, the
// pictures tool's and the desktop's.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/internal.h"

namespace {

// libpng reports through longjmp; the file is closed by the caller.
bool write_png_file(FILE *f, const uint8_t *rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, since a longjmp past the construction of a vector would skip its
    // destructor. Rows follow one another without padding: at 220 pixels wide, row 2 starts at
    // byte 1320.
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; y++) rows[size_t(y)] = rgb + size_t(y) * size_t(width) * 3;
    // libpng was given no error handler, so an error in the calls below returns here with a
    // nonzero value, and the false result makes the caller delete the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), png_uint_32(height));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int platform_write_png(const char *host_path, const uint8_t *rgb, int width, int height) {
    if (!host_path || !rgb || width <= 0 || height <= 0) return 1;
    FILE *f = fopen(host_path, "wb");
    if (!f) return 1;
    bool ok = write_png_file(f, rgb, width, height);
    // Buffered bytes may reach the disk only now, so a full disk can first show here.
    if (fclose(f) != 0) ok = false;
    if (!ok) remove(host_path);
    return ok ? 0 : 1;
}

int platform_screenshot(const char *host_path) {
    int w, h;
    platform_display_size(&w, &h);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    // Nonzero means that no display was opened, and then no file is created.
    if (platform_display_rgb(rgb.data())) return 1;
    return platform_write_png(host_path, rgb.data(), w, h);
}
