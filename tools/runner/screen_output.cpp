// Captures of the Spectrum's screen memory: the raw 6912 bytes, the 256 x 192
// paper as a picture, and the screen read back as text.
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"
#include "tools/runner/runner.h"
#include "video/video.h"

namespace {

// Bitmap offset of byte column c of pixel line y (the interleaved layout:
// y bits 7-6 third, bits 2-0 pixel line in the cell, bits 5-3 cell row).
int bitmap_offset(int y, int c) {
    return ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | c;
}

// The character set of the 48 BASIC ROM, the last ROM of every model: 96
// characters from 0x20, 8 bytes each, at 0x3D00.
const uint8_t *rom_character_set() {
    const machine_info *m = machine_current;
    return m->roms[m->rom_count - 1] + 0x3D00;
}

}  // namespace

int runner_write_scr(const std::string &path) {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return runner_error("can't write `%s'", path.c_str());
    uint8_t screen[0x1B00];
    for (int i = 0; i < 0x1B00; i++) screen[i] = machine_read_screen_byte(static_cast<uint16_t>(i));
    bool ok = std::fwrite(screen, 1, sizeof screen, out) == sizeof screen;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return runner_error("can't write `%s'", path.c_str());
    return 0;
}

namespace {

// An RGB picture of width x height palette indices, read by index_at(x, y).
template <typename Index>
int write_indexed_png(const std::string &path, int width, int height, Index index_at) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t colour = tv_palette[index_at(x, y) & 0x0F];
            uint8_t *out = &rgb[static_cast<size_t>((y * width + x) * 3)];
            out[0] = static_cast<uint8_t>(colour >> 16);
            out[1] = static_cast<uint8_t>(colour >> 8);
            out[2] = static_cast<uint8_t>(colour);
        }
    }
    if (platform_write_png(path.c_str(), rgb.data(), width, height) != 0)
        return runner_error("can't write `%s'", path.c_str());
    return 0;
}

}  // namespace

// The paper as the ULA fetched it in the last frame (a screen rewritten as the
// beam passes shows as it did on the machine).
int runner_write_screen_png(const std::string &path) {
    return write_indexed_png(path, 256, 192, [](int x, int y) {
        const cell_ink_paper colours = decode_attribute(picture_attribute[y][x / 8]);
        return (picture_bitmap[y][x / 8] & (0x80 >> (x % 8))) ? colours.ink : colours.paper;
    });
}

// The TV picture of the last frame, border and all.
int runner_write_tv_png(const std::string &path) {
    return write_indexed_png(path, tv_width, tv_height,
                             [](int x, int y) { return tv_picture[y][x]; });
}

std::vector<std::string> runner_screen_text() {
    const uint8_t *font = rom_character_set();
    std::vector<std::string> lines;
    for (int row = 0; row < 24; row++) {
        std::string line;
        for (int c = 0; c < 32; c++) {
            uint8_t cell[8];
            for (int k = 0; k < 8; k++)
                cell[k] =
                    machine_read_screen_byte(static_cast<uint16_t>(bitmap_offset(row * 8 + k, c)));
            int found = -1;
            for (int ch = 0; ch < 96 && found < 0; ch++) {
                const uint8_t *glyph = font + ch * 8;
                bool same = true, inverse = true;
                for (int k = 0; k < 8; k++) {
                    same = same && cell[k] == glyph[k];
                    inverse = inverse && cell[k] == static_cast<uint8_t>(~glyph[k]);
                }
                if (same || inverse) found = 0x20 + ch;
            }
            if (found == 0x60)
                line += "\u00a3";  // the Spectrum's pound sign
            else if (found == 0x7F)
                line += "\u00a9";  // copyright
            else if (found < 0)
                line += '?';
            else
                line += static_cast<char>(found);
        }
        lines.push_back(line);
    }
    return lines;
}

int runner_print_screen_text() {
    for (const std::string &line : runner_screen_text()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}
