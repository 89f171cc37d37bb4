// PNG files of pictures (through libpng) and the desktop's screenshots of
// the display into the user's pictures folder.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace plat {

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
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; y++) rows[size_t(y)] = rgb + size_t(y) * size_t(width) * 3;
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

std::string home_folder() {
    const char *home = getenv("HOME");
    return home && *home ? home : "/tmp";
}

// A line XDG_PICTURES_DIR="$HOME/Pictures" of user-dirs.dirs, as a path.
std::string pictures_from_user_dirs() {
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string file =
        (config && *config ? std::string(config) : home_folder() + "/.config") + "/user-dirs.dirs";
    FILE *f = fopen(file.c_str(), "r");
    if (!f) return "";
    std::string found;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (strncmp(p, "XDG_PICTURES_DIR=", 17) != 0) continue;
        std::string value = p + 17;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home_folder() + value.substr(5);
        if (!value.empty() && value[0] == '/') found = value;
    }
    fclose(f);
    return found;
}

bool make_folders(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string pictures_folder() {
    const char *env = getenv("XDG_PICTURES_DIR");
    if (env && *env == '/') return env;
    std::string from_file = pictures_from_user_dirs();
    if (!from_file.empty()) return from_file;
    return home_folder() + "/Pictures";
}

}  // namespace plat

using namespace plat;

int platform_write_png(const char *host_path, const uint8_t *rgb, int width, int height) {
    if (!host_path || !rgb || width <= 0 || height <= 0) return 1;
    FILE *f = fopen(host_path, "wb");
    if (!f) return 1;
    bool ok = write_png_file(f, rgb, width, height);
    if (fclose(f) != 0) ok = false;
    if (!ok) remove(host_path);
    return ok ? 0 : 1;
}

int platform_screenshot(const char *host_path) {
    int w, h;
    platform_display_size(&w, &h);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    if (platform_display_rgb(rgb.data())) return 1;
    return platform_write_png(host_path, rgb.data(), w, h);
}

int platform_save_screenshot(char *saved_path, size_t size) {
    std::string folder = pictures_folder();
    if (!make_folders(folder)) {
        fprintf(stderr, "spindlewick: cannot make the pictures folder %s: %s\n", folder.c_str(),
                strerror(errno));
        return 1;
    }
    std::string path;
    for (int n = 1; n < 100000; n++) {
        path = folder + "/spindlewick-" + std::to_string(n) + ".png";
        struct stat st;
        if (stat(path.c_str(), &st) != 0) break;
    }
    if (platform_screenshot(path.c_str()) != 0) {
        fprintf(stderr, "spindlewick: cannot write the screenshot %s\n", path.c_str());
        return 1;
    }
    printf("spindlewick: screenshot saved as %s\n", path.c_str());
    fflush(stdout);
    if (saved_path && size > 0) snprintf(saved_path, size, "%s", path.c_str());
    return 0;
}
