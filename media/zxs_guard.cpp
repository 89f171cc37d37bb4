// A .zxs snapshot made safe for libspectrum 1.5, which reads a memory page
// stored plain (its format chunk's compression 0xFFFF) by copying 16K from
// the address of its own pointer into the file, not from the file: a crash
// or a page of whatever lay there. It also takes a page's compression from
// the format chunk only by a left-over value on its stack, so a page before
// any format chunk (or inside a form within the form) is read by chance,
// and a compressed page's buffer is as large as the page says it unpacks to.
// So the form's chunks are walked here as the library walks them: a file
// that is no RIFF form of SNAP chunks, a form inside it, a page with no
// format chunk before it, a page given twice (the library loses the first),
// a plain page that is not 16K or a compressed page that does not unpack to
// 16K is refused; and a form whose pages are plain is given to the library
// with each page deflated as the format stores compressed ones (a 12-byte
// header: its length, the page's CRC-32 and its unpacked length, then the
// raw deflate stream).
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/library.h"

namespace {
constexpr size_t chunk_header = 8;  // id, 32-bit length
constexpr size_t page_size = 0x4000;
constexpr uint16_t plain_pages = 0xFFFF;
constexpr uint16_t deflated_pages = 0x0008;
constexpr size_t fmtz_size = 8;  // version, model, hardware flags, compression
constexpr size_t fmtz_compression = 6;
constexpr uint32_t packed_header = 12;  // a compressed page's: its length, CRC-32, unpacked length

uint32_t get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
bool is_page(const uint8_t *id) {
    return std::memcmp(id, "ram", 3) == 0 && id[3] >= '0' && id[3] <= '7';
}

// A page as a compressed chunk's data holds it; false when zlib fails.
bool deflate_page(const uint8_t *page, std::vector<uint8_t> &out) {
    put32(out, packed_header);
    put32(out, static_cast<uint32_t>(crc32(0, page, page_size)));
    put32(out, page_size);
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const size_t at = out.size();
    out.resize(at + deflateBound(&stream, page_size));
    stream.next_in = const_cast<uint8_t *>(page);
    stream.avail_in = page_size;
    stream.next_out = out.data() + at;
    stream.avail_out = static_cast<uInt>(out.size() - at);
    const int result = deflate(&stream, Z_FINISH);
    out.resize(at + stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}
}  // namespace

int media_zxs_prepare(uint8_t **bytes, size_t *size, const char **refusal) {
    const uint8_t *b = *bytes;
    const size_t end = *size;
    // The library reads the file's first chunk alone, and a page there would
    // be read with no format chunk at all.
    if (end < chunk_header + 4 || std::memcmp(b, "RIFF", 4) != 0 ||
        std::memcmp(b + chunk_header, "SNAP", 4) != 0) {
        *refusal = "it is not a RIFF form of SNAP chunks";
        return 1;
    }
    // The form's chunks as the library walks them: to the end of the file,
    // whatever the form's length says.
    std::vector<uint8_t> form(b + chunk_header, b + chunk_header + 4);
    bool format_seen = false, plain = false, changed = false;
    bool pages_seen[8] = {};
    size_t at = chunk_header + 4;
    while (at < end) {
        const uint8_t *chunk = b + at;
        const size_t length = end - at >= chunk_header ? get32(chunk + 4) : 0;
        // What is left is no whole chunk: the library stops there with an
        // error, and so it is passed on as it is.
        if (end - at < chunk_header || length > end - at - chunk_header) break;
        const size_t next = std::min(end, at + chunk_header + length + (length % 2));
        const uint8_t *data = chunk + chunk_header;
        const size_t kept = form.size();
        form.insert(form.end(), chunk, b + next);
        if (std::memcmp(chunk, "RIFF", 4) == 0) {
            // Its pages would be read without the format chunk's word.
            *refusal = "it holds a RIFF form inside its form";
            return 1;
        }
        if (std::memcmp(chunk, "fmtz", 4) == 0 && length == fmtz_size) {
            format_seen = true;
            plain = (data[fmtz_compression] | data[fmtz_compression + 1] << 8) == plain_pages;
            if (plain) {
                form[kept + chunk_header + fmtz_compression] = deflated_pages & 0xFF;
                form[kept + chunk_header + fmtz_compression + 1] = deflated_pages >> 8;
                changed = true;
            }
        } else if (is_page(chunk) && pages_seen[chunk[3] - '0']) {
            // The library would keep the second and lose the first.
            *refusal = "a memory page appears twice";
            return 1;
        } else if (is_page(chunk) && !format_seen) {
            *refusal = "a memory page comes before the format chunk that says how it is stored";
            return 1;
        } else if (is_page(chunk) && !plain &&
                   (length < packed_header || get32(data) != packed_header ||
                    get32(data + 8) != page_size)) {
            // The library would take the unpacked length the page gives
            // for the size of its buffer (2 GB, or less than nothing).
            *refusal = "a compressed memory page does not say it unpacks to 16K";
            return 1;
        } else if (is_page(chunk) && plain && length != page_size) {
            *refusal = "a memory page stored plain is not 16K";
            return 1;
        } else if (is_page(chunk) && plain) {
            std::vector<uint8_t> packed;
            if (!deflate_page(data, packed)) {
                *refusal = "out of memory";
                return 1;
            }
            form.resize(kept + 4);
            put32(form, static_cast<uint32_t>(packed.size()));
            form.insert(form.end(), packed.begin(), packed.end());
            if (packed.size() % 2) form.push_back(0);
        }
        if (is_page(chunk)) pages_seen[chunk[3] - '0'] = true;
        at = next;
    }
    if (!changed) return 0;  // the library reads it as it stands
    form.insert(form.end(), b + at, b + end);
    uint8_t *out = static_cast<uint8_t *>(std::malloc(chunk_header + form.size()));
    if (out == nullptr) {
        *refusal = "out of memory";
        return 1;
    }
    std::memcpy(out, "RIFF", 4);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(form.size() >> (8 * i));
    std::memcpy(out + chunk_header, form.data(), form.size());
    std::free(*bytes);
    *bytes = out;
    *size = chunk_header + form.size();
    return 0;
}
