/*
 * Builds a zip archive in memory in one pass over the members. Each member adds its header, name
 * and packed bytes to the output and, in the same turn, its entry to a separate directory buffer,
 * which is appended once the last member is written. Multi-byte fields go through put16 and put32,
 * so the byte order is settled in one place.
 */
#include "tests/media/zip_writer.h"

#include <zlib.h>

void put16(std::vector<uint8_t> &b, uint32_t v) {
    // The casts keep one byte each, low byte first, and drop bits above 16: put32 of 0x04034B50
    // leaves 50 4B 03 04.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

namespace {
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t> &data) {
    // Sized for the worst case, since the single deflate call below must finish without more room.
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())) + 64);
    z_stream s{};
    // Negative window bits give a raw deflate stream; zip's method 8 has no zlib header or
    // trailer.
    deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    s.next_in = const_cast<uint8_t *>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}
}  // namespace

std::vector<uint8_t> make_zip(const std::vector<zip_member> &members) {
    std::vector<uint8_t> out, directory;
    for (const zip_member &m : members) {
        const std::vector<uint8_t> packed = m.deflate ? deflate_raw(m.data) : m.data;
        // Taken over the unpacked data, even for a deflated member.
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        // Must be read before the header is written, as the directory entry points back to it. A
        // stored first member with a 1-letter name and 5 bytes puts the second at 30 + 1 + 5 = 36.
        const uint32_t at = static_cast<uint32_t>(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, m.deflate ? 8 : 0);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, static_cast<uint32_t>(packed.size()));
        put32(out, static_cast<uint32_t>(m.data.size()));
        put16(out, static_cast<uint32_t>(m.name.size()));
        put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, m.deflate ? 8 : 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<uint32_t>(packed.size()));
        put32(directory, static_cast<uint32_t>(m.data.size()));
        put16(directory, static_cast<uint32_t>(m.name.size()));
        put32(directory, 0);  // extra and comment lengths
        put32(directory, 0);  // disk, internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, at);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint32_t directory_at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    // Two 16-bit disk numbers, both zero; with one disk, the two entry counts that follow are
    // equal.
    put32(out, 0);
    put16(out, static_cast<uint32_t>(members.size()));
    put16(out, static_cast<uint32_t>(members.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, directory_at);
    put16(out, 0);
    return out;
}
