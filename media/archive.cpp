// Zip archives: the members listed from the central directory and one of
// them unpacked with zlib, every length checked against the bytes there are.
#include <zlib.h>

#include <cstring>

#include "machine/machine.h"
#include "media/media.h"

namespace {
constexpr uint32_t local_signature = 0x04034B50;    // "PK\3\4"
constexpr uint32_t central_signature = 0x02014B50;  // "PK\1\2"
constexpr uint32_t end_signature = 0x06054B50;      // "PK\5\6"
constexpr size_t end_record_size = 22;              // without its comment
constexpr size_t central_record_size = 46;          // without name, extra, comment
constexpr size_t local_record_size = 30;            // without name and extra
constexpr size_t longest_comment = 0xFFFF;
constexpr uint16_t flag_encrypted = 0x0001;
constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;
constexpr size_t most_members = 4096;  // more is no Spectrum software's archive

// Built byte by byte, low byte first, so it gives the same number at any alignment and on any host
// byte order. It checks no bounds: the caller must know the bytes are there.
uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t *p) {
    // The top byte is widened to unsigned first, as a value of 0x80 or more shifted by 24 would
    // overflow an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The end record: searched for from the end, over the longest comment.
const uint8_t *find_end_record(const uint8_t *bytes, size_t size) {
    if (size < end_record_size) return nullptr;
    // The comparison comes first so that a short file doesn't wrap below zero: 100 bytes give 0,
    // 100,000 bytes give 100,000 - 22 - 65,535 = 34,443.
    const size_t lowest =
        size - end_record_size > longest_comment ? size - end_record_size - longest_comment : 0;
    // The test sees the value before the decrement, so the body runs from size - 22 down to lowest
    // itself, even when that is 0.
    for (size_t at = size - end_record_size + 1; at-- > lowest;) {
        const uint8_t *p = bytes + at;
        // The comment must reach the end exactly.
        if (get32(p) == end_signature && at + end_record_size + get16(p + 20) == size) return p;
    }
    return nullptr;
}
}  // namespace

// An archive without members has no local header and begins with its end record, hence the second
// signature.
bool archive_data(const uint8_t *bytes, size_t size) {
    return size >= 4 && (get32(bytes) == local_signature || get32(bytes) == end_signature);
}

// Returns 0 with the list filled, or 1 with refusal pointing at a literal that needs no freeing.
// When a later entry is broken, the entries before it are still in members.
int archive_members(const uint8_t *bytes, size_t size, std::vector<archive_member> &members,
                    const char **refusal) {
    members.clear();
    const uint8_t *end = find_end_record(bytes, size);
    if (end == nullptr) {
        *refusal = "the zip archive is damaged (its directory is missing)";
        return 1;
    }
    const size_t count = get16(end + 10);
    const size_t directory_size = get32(end + 12);
    const size_t directory_at = get32(end + 16);
    const size_t end_at = static_cast<size_t>(end - bytes);
    if (get16(end + 4) != 0 || get16(end + 6) != 0 || count != get16(end + 8)) {
        *refusal = "the zip archive spans several disks";
        return 1;
    }
    // All ones mark a value kept in a zip64 record. Tested before the range check, which would
    // otherwise call such an archive damaged.
    if (count == 0xFFFF || directory_at == 0xFFFFFFFF) {
        *refusal = "zip64 archives are not supported";
        return 1;
    }
    // The order keeps the subtraction from wrapping: with the end record at 1000 and the directory
    // at 900, a directory size of up to 100 passes.
    if (directory_at > end_at || directory_size > end_at - directory_at || count > most_members) {
        *refusal = "the zip archive is damaged (its directory lies outside it)";
        return 1;
    }
    size_t at = directory_at;
    const size_t directory_end = directory_at + directory_size;
    for (size_t i = 0; i < count; ++i) {
        // Each step forward was checked against directory_end, so at never passes it and the
        // difference can't wrap.
        if (directory_end - at < central_record_size || get32(bytes + at) != central_signature) {
            *refusal = "the zip archive is damaged (a directory entry is broken)";
            return 1;
        }
        const uint8_t *p = bytes + at;
        const size_t name_length = get16(p + 28);
        const size_t rest = name_length + get16(p + 30) + get16(p + 32);
        if (directory_end - at - central_record_size < rest) {
            *refusal = "the zip archive is damaged (a directory entry is broken)";
            return 1;
        }
        archive_member m;
        m.name.assign(reinterpret_cast<const char *>(p + central_record_size), name_length);
        m.encrypted = (get16(p + 8) & flag_encrypted) != 0;
        m.method = get16(p + 10);
        m.crc = get32(p + 16);
        m.compressed_size = get32(p + 20);
        m.size = get32(p + 24);
        // Stored as read; archive_unpack checks it against the file before using it.
        m.local_at = get32(p + 42);
        members.push_back(m);
        at += central_record_size + rest;
    }
    return 0;
}

// Sizes, method and checksum come from the directory entry, not the local header. After a return
// of 1, out may hold partial or unchecked bytes, so use it only after a 0.
int archive_unpack(const uint8_t *bytes, size_t size, const archive_member &m,
                   std::vector<uint8_t> &out, const char **refusal) {
    out.clear();
    if (m.encrypted) {
        *refusal = "it is encrypted";
        return 1;
    }
    if (m.method != method_stored && m.method != method_deflated) {
        *refusal = "it is compressed by a method other than deflate";
        return 1;
    }
    // Refused before out is resized, so a false size in the directory can't ask for a huge buffer.
    if (m.size >= file_read_limit) {
        *refusal = "it unpacks to more than a megabyte";
        return 1;
    }
    if (m.local_at > size || size - m.local_at < local_record_size ||
        get32(bytes + m.local_at) != local_signature) {
        *refusal = "the zip archive is damaged (a member's header is missing)";
        return 1;
    }
    const uint8_t *local = bytes + m.local_at;
    // The name and extra lengths are read again here because the local header's may differ from
    // the directory's. A header at 0 with an 8-byte name and no extra puts the data at 38.
    const size_t data_at = m.local_at + local_record_size + get16(local + 26) + get16(local + 28);
    if (data_at > size || size - data_at < m.compressed_size) {
        *refusal = "the zip archive is cut short";
        return 1;
    }
    const uint8_t *data = bytes + data_at;
    out.resize(m.size);
    if (m.method == method_stored) {
        // Only compressed_size was checked against the file; equality makes that check cover the
        // m.size bytes copied below.
        if (m.compressed_size != m.size) {
            *refusal = "the zip archive is damaged (a stored member's sizes differ)";
            return 1;
        }
        if (m.size > 0) std::memcpy(out.data(), data, m.size);
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate: zip members carry no zlib header or trailer.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            *refusal = "out of memory";
            return 1;
        }
        // One byte more than the member says it holds, to see it hold more.
        out.resize(static_cast<size_t>(m.size) + 1);
        stream.next_in = const_cast<uint8_t *>(data);
        stream.avail_in = static_cast<uInt>(m.compressed_size);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // One call is enough, as the whole input and the whole output buffer are given at once.
        const int result = inflate(&stream, Z_FINISH);
        const size_t produced = stream.total_out;
        inflateEnd(&stream);
        // For a size of 100 the buffer is 101: a stream of 101 bytes ends but gives the wrong
        // count, and a longer one never reaches its end.
        if (result != Z_STREAM_END || produced != m.size) {
            *refusal = "the zip archive is damaged (a member does not unpack)";
            return 1;
        }
        // Drops the spare byte, which the checksum below would otherwise include.
        out.resize(m.size);
    }
    const uLong crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
    if (crc != m.crc) {
        *refusal = "the zip archive is damaged (a member's checksum is wrong)";
        return 1;
    }
    return 0;
}

// A kind of media_unknown accepts every recognised kind except nested archives. Finding none still
// returns 0 with an empty list, and if the directory can't be read the caller's list is left as it
// was.
int archive_spectrum_members(const uint8_t *bytes, size_t size, int kind,
                             std::vector<archive_member> &members, const char **refusal) {
    std::vector<archive_member> all;
    if (archive_members(bytes, size, all, refusal) != 0) return 1;
    members.clear();
    for (const archive_member &m : all) {
        if (m.name.empty() || m.name.back() == '/') continue;  // a folder
        const int k = media_kind_of(m.name.c_str());
        if (k == media_unknown || k == media_archive) continue;
        if (kind != media_unknown && k != kind) continue;
        members.push_back(m);
    }
    return 0;
}
