// A .csw file made safe for libspectrum 1.5, which reads it with faults
// found by fuzzing the library built with the address checks: a version 2
// header's extension is skipped but counted the wrong way, so the data is
// taken as twice the extension's length longer than it is (read past the
// file); and an unknown version, a sample rate it cannot turn into T-states
// or compressed data it cannot unpack leak the block it was building. So the
// header is checked here, a version 2 file's compressed data is unpacked
// here with zlib (to at most csw_data_limit bytes), and the library is given
// a version 2 file with no extension and plain data.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "media/library.h"

namespace {
constexpr char signature[] = "Compressed Square Wave\x1A";
constexpr size_t signature_size = sizeof signature - 1;  // 23
constexpr size_t v1_header = 9;   // after the signature: version, rate, compression, ...
constexpr size_t v2_header = 29;  // version, rate, pulses, compression, flags, extension, tool
constexpr uint32_t tstates_per_second = 3500000;
// libspectrum keeps the T-states of a sample below 0x80000.
constexpr uint32_t lowest_rate = tstates_per_second / 0x80000 + 1;
// A minute of a 44100 Hz tape takes some hundreds of KB of pulse counts.
constexpr size_t csw_data_limit = 16 * 1024 * 1024;

uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The pulses are a byte each, or a 0 and a 32-bit count: the library plays
// a 0 without its four bytes as a "logic error", on which its default error
// handler ends the process.
bool pulses_whole(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size;) {
        if (data[i] != 0) {
            ++i;
            continue;
        }
        if (size - i < 5) return false;
        i += 5;
    }
    return true;
}
}  // namespace

int media_csw_prepare(uint8_t **bytes, size_t *size, const char **refusal) {
    const uint8_t *b = *bytes;
    if (*size < signature_size + 2 || std::memcmp(b, signature, signature_size) != 0)
        return 0;  // not a CSW file: the reader says so itself
    const uint8_t *h = b + signature_size;
    const size_t after = *size - signature_size;
    if (h[0] == 1) {
        if (after < v1_header) {
            *refusal = "the .csw header is cut short";
            return 1;
        }
        const uint32_t rate = h[2] | h[3] << 8;
        if (rate < lowest_rate || h[4] != 1) {
            *refusal = rate < lowest_rate ? "the .csw sample rate is not one a tape can have"
                                          : "the .csw data is compressed in an unknown way";
            return 1;
        }
        if (!pulses_whole(h + v1_header, after - v1_header)) {
            *refusal = "the .csw data is cut short inside a pulse";
            return 1;
        }
        return 0;
    }
    if (h[0] != 2) {
        *refusal = "it is a .csw file of a version this program does not know";
        return 1;
    }
    if (after < v2_header || after - v2_header < h[12]) {
        *refusal = "the .csw header is cut short";
        return 1;
    }
    const uint32_t rate = get32(h + 2);
    if (rate < lowest_rate || rate > tstates_per_second) {
        *refusal = "the .csw sample rate is not one a tape can have";
        return 1;
    }
    if (h[10] != 1 && h[10] != 2) {
        *refusal = "the .csw data is compressed in an unknown way";
        return 1;
    }
    const uint8_t *data = h + v2_header + h[12];
    const size_t data_size = after - v2_header - h[12];
    std::vector<uint8_t> plain;
    if (h[10] == 2) {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) {
            *refusal = "out of memory";
            return 1;
        }
        plain.resize(csw_data_limit);
        stream.next_in = const_cast<uint8_t *>(data);
        stream.avail_in = static_cast<uInt>(data_size);
        stream.next_out = plain.data();
        stream.avail_out = static_cast<uInt>(plain.size());
        const int result = inflate(&stream, Z_FINISH);
        plain.resize(stream.total_out);
        inflateEnd(&stream);
        if (result != Z_STREAM_END) {
            *refusal = result == Z_BUF_ERROR && plain.size() == csw_data_limit
                           ? "the .csw data unpacks to more than 16 MB"
                           : "the .csw data is damaged";
            return 1;
        }
    } else {
        plain.assign(data, data + data_size);
    }
    if (!pulses_whole(plain.data(), plain.size())) {
        *refusal = "the .csw data is cut short inside a pulse";
        return 1;
    }
    // The same header without its extension, the data plain.
    const size_t new_size = signature_size + v2_header + plain.size();
    uint8_t *out = static_cast<uint8_t *>(std::malloc(new_size));
    if (out == nullptr) {
        *refusal = "out of memory";
        return 1;
    }
    std::memcpy(out, b, signature_size + v2_header);
    out[signature_size + 10] = 1;  // plain
    out[signature_size + 12] = 0;  // no extension
    if (!plain.empty()) std::memcpy(out + signature_size + v2_header, plain.data(), plain.size());
    std::free(*bytes);
    *bytes = out;
    *size = new_size;
    return 0;
}
