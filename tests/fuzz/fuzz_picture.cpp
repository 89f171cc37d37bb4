// Any bytes as a picture file: the first byte picks one of the picture
// sizes the program loads and whether the rest is taken as the TGA image
// itself (compressed here) or as the gzip file as it would lie on disk.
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

std::vector<uint8_t> gzip(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out(compressBound(size) + 64);
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<uint8_t *>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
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
    // Panels go into the back buffer with its 256-pixel rows, the others
    // into a buffer of exactly their size.
    if (picture.width == 240) {
        static std::vector<uint16_t> panel(256 * 320);
        load_tga_gz("fuzz.tga.gz", picture.width, picture.height, panel.data());
    } else {
        std::vector<uint16_t> exact(static_cast<size_t>(picture.width) * picture.height);
        load_tga_gz("fuzz.tga.gz", picture.width, picture.height, exact.data());
    }
    return 0;
}
