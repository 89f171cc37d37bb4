// Any bytes as a picture file: the first byte picks one of the picture
// sizes the program loads and whether the rest is taken as the TGA image
// itself (put into a gzip file here) or as the gzip file as it would lie
// on disk.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "framework/framework.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_core.h"

namespace {
struct picture_size {
    int width, height;
};
// The icons, the logo, the lower panels and the upper panels.
constexpr picture_size sizes[] = {{128, 128}, {240, 85}, {240, 128}, {240, 192}};

// The bytes as a gzip file of stored (uncompressed) deflate blocks: what the
// loader reads is the bytes themselves, and writing them costs no
// compression.
std::vector<uint8_t> gzip(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    size_t at = 0;
    do {
        const size_t length = size - at < 0xFFFF ? size - at : 0xFFFF;
        const bool last = at + length == size;
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), data + at, data + at + length);
        at += length;
    } while (at < size);
    const uLong crc = crc32(0, data, static_cast<uInt>(size));
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    const picture_size picture = sizes[data[0] & 3];
    if (data[0] & 4) {
        fuzz_write_file("fuzz.tga.gz", data + 1, size - 1);
    } else {
        const std::vector<uint8_t> packed = gzip(data + 1, size - 1);
        fuzz_write_file("fuzz.tga.gz", packed.data(), packed.size());
    }
    // Panels go into the back buffer with its 256-pixel rows, the icons
    // into a buffer of exactly their size (on the heap, so that a write past
    // it is caught; made once, as the program makes its own).
    if (picture.width == 240) {
        static std::vector<uint16_t> panel(256 * 320);
        load_tga_gz("fuzz.tga.gz", picture.width, picture.height, panel.data());
    } else {
        static std::vector<uint16_t> exact(static_cast<size_t>(picture.width) * picture.height);
        load_tga_gz("fuzz.tga.gz", picture.width, picture.height, exact.data());
    }
    return 0;
}
