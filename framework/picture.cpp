// Picture loading: gzip-compressed Truevision TGA files from the program's
// folder, converted to RGB565.
//
// The loader takes the layout from fixed assumptions, not from the header:
// no image ID, and either a colour map of exactly 256 blue-green-red entries
// followed by one index byte per pixel (image type 1), or 16-bit X1R5G5B5
// pixels (any other type), both stored bottom row first. The size is the one
// the caller gives.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/framework.h"

namespace {

constexpr int tga_header_bytes = 18;
constexpr int tga_image_type = 2;  // header byte: 1 colour-mapped
constexpr int tga_palette_entries = 256;
constexpr int tga_indexed_pixels = tga_header_bytes + 3 * tga_palette_entries;  // byte 786

// Room for a program folder of up to 260 characters, each up to three bytes
// in the system code page (UTF-8 here), and the name.
constexpr int module_path_wide = 261;
constexpr int module_path_bytes = 1024;
char module_path[module_path_bytes];

// Each picture that cannot be read is reported once, however often it loads.
constexpr int reported_max = 16;
char reported[reported_max][64];
int reported_count = 0;

bool first_report(const char *name) {
    for (int i = 0; i < reported_count; i++) {
        if (std::strncmp(reported[i], name, sizeof reported[i] - 1) == 0) return false;
    }
    if (reported_count < reported_max) {
        std::snprintf(reported[reported_count], sizeof reported[0], "%s", name);
        reported_count++;
    }
    return true;
}

uint16_t palette_colour(const uint8_t *entry) {
    int blue = entry[0];
    int green = entry[1];
    int red = entry[2];
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

// X1R5G5B5 to RGB565: red and blue keep their five bits, green's five become
// the top of its six.
uint16_t rgb555_to_565(unsigned p) {
    return static_cast<uint16_t>((((p >> 10) & 31) << 11) | (((p >> 5) & 31) << 6) | (p & 31));
}

}  // namespace

char *module_file_path(const char *name) {
    WCHAR wide[module_path_wide];
    std::memset(wide, 0, sizeof wide);
    DWORD stored = GetModuleFileNameW(nullptr, wide, module_path_wide);
    std::memset(module_path, 0, sizeof module_path);
    if (stored == 0 || stored >= static_cast<DWORD>(module_path_wide)) {
        // A cut program path would name a file in the wrong folder.
        std::fprintf(stderr, "%s: the program's path is too long for \"%s\"\n", host_program_name, name);
        return module_path;
    }
    size_t converted = ce_wcstombs(module_path, wide, sizeof module_path - 1);
    if (converted == static_cast<size_t>(-1)) converted = 0;
    module_path[std::min(converted, sizeof module_path - 1)] = 0;

    // The last backslash, scanning back from the last character; the first
    // character is not examined.
    int length = static_cast<int>(std::strlen(module_path));
    int slash = 0;
    for (int i = length - 1; i > 0; i--) {
        if (module_path[i] == '\\') {
            slash = i;
            break;
        }
    }
    size_t name_length = std::strlen(name);
    if (static_cast<size_t>(slash) + 1 + name_length >= sizeof module_path) {
        // The path would not fit: no file is named rather than a wrong one.
        std::fprintf(stderr, "%s: the path of \"%s\" is too long\n", host_program_name, name);
        module_path[0] = 0;
        return module_path;
    }
    std::memcpy(module_path + slash + 1, name, name_length + 1);
    return module_path;
}

int load_tga_gz(const char *name, int width, int height, uint16_t *dest) {
    if (width <= 0 || height <= 0 || dest == nullptr) return 1;
    int pixels = width * height;
    int size = (pixels + 10) * 2;
    // A colour-mapped picture smaller than the colour map itself still has
    // its whole map read from within the buffer.
    int capacity = std::max(size, tga_indexed_pixels + pixels);
    // Zeros first: whatever a missing or short file leaves out shows black.
    auto *work = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(capacity), 1));
    if (work == nullptr) {
        std::fprintf(stderr, "%s: no memory to load picture \"%s\"\n", host_program_name, name);
        return 1;
    }

    const char *path = module_file_path(name);
    int got = 0;
    gzFile file = path[0] != 0 ? gzopen(ce_host_path(path), "rb") : nullptr;
    if (file == nullptr) {
        if (first_report(name)) {
            std::fprintf(stderr, "%s: picture \"%s\" is missing\n", host_program_name, name);
        }
    } else {
        got = gzread(file, work, static_cast<unsigned>(capacity));
        // zlib hands a file without the gzip header through as it is; such a
        // file is none of the program's pictures, and its bytes would show
        // as noise.
        if (got >= 0 && gzdirect(file)) got = -1;
        gzclose(file);
        if (got < 0) {
            std::memset(work, 0, static_cast<size_t>(capacity));
            if (first_report(name)) {
                std::fprintf(stderr, "%s: picture \"%s\" is damaged\n", host_program_name, name);
            }
        }
    }

    int stride = (width == panel_width) ? back_buffer_width : width;
    bool indexed = work[tga_image_type] == 1;
    int needed = indexed ? tga_indexed_pixels + pixels : tga_header_bytes + 2 * pixels;
    if (got >= 0 && got < needed && file != nullptr && first_report(name)) {
        std::fprintf(stderr, "%s: picture \"%s\" is short (%d of %d bytes)\n", host_program_name, name,
                     got, needed);
    }

    if (indexed) {
        uint16_t palette[tga_palette_entries];
        for (int e = 0; e < tga_palette_entries; e++) {
            palette[e] = palette_colour(work + tga_header_bytes + 3 * e);
        }
        // Index bytes the file did not give are black, not colour 0.
        int given = std::max(got, 0);
        for (int i = 0; i < height; i++) {
            // The last stored row is the top one.
            int start = tga_indexed_pixels + width * (height - 1 - i);
            const uint8_t *source = work + start;
            uint16_t *row = dest + i * stride;
            int present = std::clamp(given - start, 0, width);
            for (int j = 0; j < present; j++) row[j] = palette[source[j]];
            for (int j = present; j < width; j++) row[j] = 0;
        }
    } else {
        for (int i = 0; i < height; i++) {
            const uint8_t *source = work + tga_header_bytes + 2 * width * (height - 1 - i);
            uint16_t *row = dest + i * stride;
            for (int j = 0; j < width; j++) {
                row[j] = rgb555_to_565(source[2 * j] | (source[2 * j + 1] << 8));
            }
        }
    }
    std::free(work);
    return 1;
}
