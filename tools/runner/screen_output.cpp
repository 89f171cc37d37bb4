// Captures of the Spectrum's screen memory: the raw 6912 bytes, the 256 x 192
// paper as a picture, and the screen read back as text.
#include <cstdio>
#include <cstring>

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

// The paper as the ULA fetched it in the last frame (a screen rewritten as the
// beam passes shows as it did on the machine).
int runner_write_screen_png(const std::string &path) {
    std::vector<uint8_t> rgb(256 * 192 * 3);
    for (int y = 0; y < 192; y++) {
        for (int c = 0; c < 32; c++) {
            uint8_t bits = picture_bitmap[y][c];
            cell_ink_paper colours = decode_attribute(picture_attribute[y][c]);
            for (int b = 0; b < 8; b++) {
                uint16_t pixel =
                    spectrum_palette[(bits & (0x80 >> b)) ? colours.ink : colours.paper];
                uint8_t *out = &rgb[(y * 256 + c * 8 + b) * 3];
                int r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, bl = pixel & 0x1F;
                out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
                out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
                out[2] = static_cast<uint8_t>((bl << 3) | (bl >> 2));
            }
        }
    }
    if (platform_write_png(path.c_str(), rgb.data(), 256, 192) != 0)
        return runner_error("can't write `%s'", path.c_str());
    return 0;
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
