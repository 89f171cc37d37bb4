// The blocks of an .rzx file checked before libspectrum reads them (see
// media_rzx_refusal).
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "media/library.h"

namespace {

constexpr uint8_t rzx_signature[4] = {'R', 'Z', 'X', '!'};
constexpr size_t rzx_header_length = 10;  // signature, version (2), flags (4)
constexpr uint8_t snapshot_block = 0x30;
constexpr uint8_t input_block = 0x80;
constexpr size_t block_header_length = 5;  // ID and a length that counts them too
// A snapshot block: flags (4), the format's extension (4), the snapshot's
// length unpacked (4), then the snapshot.
constexpr size_t snapshot_header_length = 17;
constexpr uint32_t snapshot_external = 0x01;
constexpr uint32_t snapshot_compressed = 0x02;
// An input block: frame count (4), reserved (1), T-state (4), flags (4).
constexpr size_t input_header_length = 18;
constexpr size_t frame_header_length = 4;
constexpr size_t repeat_frame = 0xFFFF;
// The creator block: the program's name (20 bytes) and its version (4).
constexpr uint8_t creator_block = 0x10;
constexpr size_t creator_length = 29;

uint32_t dword_at(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// An .szx snapshot: "ZXST", version, machine and flags (8 bytes), then
// chunks of an ID (4) and a length (4). The library trusts each chunk's
// length, reading and allocating by it past the snapshot's end.
constexpr size_t szx_header_length = 8;
constexpr size_t szx_chunk_header_length = 8;

// The chunks of the machines emulated here that the library reads (the
// processor, the ULA and paging, RAM pages, the AY, keyboard, joystick, the
// printer's state, the creator), and the ones it passes over unread (disks,
// tapes, other machines' memories). A snapshot with any other chunk holds
// hardware this program does not have (a ROM of its own, an interface),
// whose readers in the library also trust lengths they read.
constexpr const char *szx_chunks_read[] = {"CRTR",   "Z80R", "SPCR",  "RAMP",
                                           "AY\0\0", "KEYB", "JOY\0", "ZXPR"};
constexpr const char *szx_chunks_skipped[] = {"BDSK", "DSK\0", "LEC\0",  "LCRP", "GS\0\0", "GSRP",
                                              "MDRV", "ODSK",  "+3\0\0", "PDSK", "USPE",   "TAPE"};
// And this program's own, which the player takes out before the library
// reads the snapshot.
constexpr const char *szx_chunks_ours[] = {"SPWK", "SPWX"};

bool szx_chunk_known(const uint8_t *id) {
    for (const char *known : szx_chunks_read)
        if (std::memcmp(id, known, 4) == 0) return true;
    for (const char *known : szx_chunks_skipped)
        if (std::memcmp(id, known, 4) == 0) return true;
    for (const char *known : szx_chunks_ours)
        if (std::memcmp(id, known, 4) == 0) return true;
    return false;
}

// A RAM page chunk: flags (2; bit 0 compressed), the page (1), then the
// page's 16K, packed with zlib or as they are. The library loses the memory
// of a packed page that unpacks to more or less (found by fuzzing: a leak).
constexpr size_t ram_chunk_header_length = 3;
constexpr size_t ram_page_length = 0x4000;

bool ram_chunk_damaged(const uint8_t *payload, size_t length) {
    if (length < ram_chunk_header_length || !(payload[0] & 0x01)) return false;
    std::vector<uint8_t> page(ram_page_length + 1);
    uLongf unpacked = static_cast<uLongf>(page.size());
    const int result = uncompress(page.data(), &unpacked, payload + ram_chunk_header_length,
                                  static_cast<uLong>(length - ram_chunk_header_length));
    return result != Z_OK || unpacked != ram_page_length;
}

}  // namespace

const char *media_szx_refusal(const uint8_t *data, size_t length) {
    if (length < szx_header_length || std::memcmp(data, "ZXST", 4) != 0)
        return "the .szx snapshot is damaged";
    for (size_t at = szx_header_length; at < length;) {
        if (length - at < szx_chunk_header_length) return "the .szx snapshot is cut short";
        if (!szx_chunk_known(data + at))
            return "the .szx snapshot holds hardware this program does not emulate";
        const bool ram = std::memcmp(data + at, "RAMP", 4) == 0;
        const size_t chunk = dword_at(data + at + 4);
        at += szx_chunk_header_length;
        if (chunk > length - at) return "the .szx snapshot is cut short";
        if (ram && ram_chunk_damaged(data + at, chunk))
            return "a memory page of the .szx snapshot is damaged";
        at += chunk;
    }
    return nullptr;
}

namespace {

bool extension_is(const char *extension, const char *name) {
    for (int i = 0; i < 3; i++)
        if (std::tolower(static_cast<unsigned char>(extension[i])) != name[i]) return false;
    return extension[3] == 0;
}

const char *snapshot_refusal(const uint8_t *block, size_t length) {
    if (length < snapshot_header_length) return "a snapshot block is cut short";
    const uint32_t flags = dword_at(block + 5);
    if (flags & snapshot_external) return "its snapshot is kept in another file";
    const char *extension = reinterpret_cast<const char *>(block + 9);
    const size_t unpacked_length = dword_at(block + 13);
    const uint8_t *data = block + snapshot_header_length;
    const size_t data_length = length - snapshot_header_length;
    if (unpacked_length >= file_read_limit) return "its snapshot is too large";
    std::vector<uint8_t> unpacked;
    if (flags & snapshot_compressed) {
        unpacked.resize(unpacked_length);
        uLongf out = static_cast<uLongf>(unpacked_length);
        const int result = uncompress(unpacked.data(), &out, data, static_cast<uLong>(data_length));
        if (result != Z_OK || out != unpacked_length) return "its snapshot is damaged";
        data = unpacked.data();
    } else if (data_length != unpacked_length) {
        return "a snapshot block's lengths disagree";
    }
    // The library would unpack a snapshot that is itself compressed data,
    // unsafely (see media_unpack); no recorder writes one.
    const bool packed =
        (unpacked_length >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h') ||
        (unpacked_length >= 2 && data[0] == 0x1F && data[1] == 0x8B) ||
        (unpacked_length >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4);
    if (packed) return "its snapshot is compressed data";
    if (extension_is(extension, "z80")) {
        if (media_z80_header_short(data, unpacked_length) ||
            media_z80_pages_short(data, unpacked_length) ||
            media_z80_page_repeated(data, unpacked_length))
            return "its .z80 snapshot is damaged";
    } else if (extension_is(extension, "szx")) {
        if (const char *why = media_szx_refusal(data, unpacked_length)) return why;
    } else if (!extension_is(extension, "sna")) {
        return "its snapshot is of a kind other than .sna, .z80 or .szx";
    }
    return nullptr;
}

// What a compressed block may unpack to: far more than any recording holds
// (minutes of a loader reading the tape thousands of times a frame).
constexpr size_t unpacked_limit = 16u << 20;

// zlib data unpacked whole, or false when it is damaged or unpacks past the
// limit.
bool inflate_all(const uint8_t *data, size_t length, std::vector<uint8_t> &out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = static_cast<uInt>(length);
    uint8_t chunk[0x4000];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        if (out.size() > unpacked_limit) result = Z_MEM_ERROR;
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

// An input block's frames, each a fetch count (2 bytes) and a read count
// (2 bytes, 0xFFFF: the frame before's reads again) with the reads. The
// library trusts the frame count with its allocation, mishandles a frame
// cut short, and plays a first frame that repeats from bytes it never set;
// so all of them must be whole, and the first must hold its own reads.
const char *input_refusal(const uint8_t *block, size_t length) {
    if (length < input_header_length) return "an input block is cut short";
    const size_t frames = dword_at(block + 5);
    const uint32_t flags = dword_at(block + 14);
    const uint8_t *data = block + input_header_length;
    size_t data_length = length - input_header_length;
    std::vector<uint8_t> unpacked;
    if (flags & snapshot_compressed) {
        if (!inflate_all(data, data_length, unpacked))
            return "an input block is damaged or unpacks to more than 16 MB";
        data = unpacked.data();
        data_length = unpacked.size();
    }
    if (frames > data_length / frame_header_length) return "an input block is cut short";
    size_t at = 0;
    for (size_t i = 0; i < frames; i++) {
        if (data_length - at < frame_header_length) return "an input block is cut short";
        const size_t reads = static_cast<size_t>(data[at + 2]) | static_cast<size_t>(data[at + 3])
                                                                     << 8;
        at += frame_header_length;
        if (reads == repeat_frame) {
            if (i == 0) return "an input block starts with a frame that repeats the one before";
            continue;
        }
        if (data_length - at < reads) return "an input block is cut short";
        at += reads;
    }
    // Uncompressed, the library reads on from where the frames end, not
    // from where the block's length says the next block starts.
    if (!(flags & snapshot_compressed) && at != data_length)
        return "an input block's frames do not fill it";
    return nullptr;
}

}  // namespace

const char *media_rzx_refusal(const uint8_t *bytes, size_t size) {
    if (size < rzx_header_length || std::memcmp(bytes, rzx_signature, sizeof rzx_signature) != 0)
        return "it is not an input recording (no RZX signature)";
    size_t at = rzx_header_length;
    while (at < size) {
        if (size - at < block_header_length) return "a block is cut short";
        const uint8_t id = bytes[at];
        const size_t length = dword_at(bytes + at + 1);
        if (length < block_header_length || length > size - at) return "a block is cut short";
        if (id == snapshot_block) {
            if (const char *why = snapshot_refusal(bytes + at, length)) return why;
        } else if (id == input_block) {
            // The library wants a byte past an input block's header before
            // it reads it, and loses the block's frames when it is missing.
            if (size - at <= input_header_length) return "an input block is cut short";
            if (const char *why = input_refusal(bytes + at, length)) return why;
        } else if (id == creator_block && length < creator_length) {
            return "the creator block is cut short";
        }
        at += length;
    }
    return nullptr;
}

namespace {
void put_dword(std::vector<uint8_t> &out, size_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

bool media_rzx_rewrite_szx(const uint8_t *bytes, size_t size, std::vector<uint8_t> &out,
                           const std::function<void(size_t, std::vector<uint8_t> &)> &change) {
    out.clear();
    if (size < rzx_header_length) return false;
    std::vector<uint8_t> rewritten(bytes, bytes + rzx_header_length);
    size_t snapshots = 0;
    for (size_t at = rzx_header_length; at < size;) {
        const uint8_t *block = bytes + at;
        if (size - at < block_header_length) return false;
        const size_t length = dword_at(block + 1);
        if (length < block_header_length || length > size - at) return false;
        if (block[0] == snapshot_block &&
            (length < snapshot_header_length || dword_at(block + 13) >= file_read_limit))
            return false;
        at += length;
        const bool snapshot = block[0] == snapshot_block;
        const size_t index = snapshot ? snapshots++ : 0;
        const uint32_t flags = snapshot ? dword_at(block + 5) : 0;
        if (!snapshot || (flags & snapshot_external) ||
            !extension_is(reinterpret_cast<const char *>(block + 9), "szx")) {
            rewritten.insert(rewritten.end(), block, block + length);
            continue;
        }
        const uint8_t *data = block + snapshot_header_length;
        const size_t data_length = length - snapshot_header_length;
        std::vector<uint8_t> szx(dword_at(block + 13));
        if (flags & snapshot_compressed) {
            uLongf unpacked = static_cast<uLongf>(szx.size());
            if (uncompress(szx.data(), &unpacked, data, static_cast<uLong>(data_length)) != Z_OK ||
                unpacked != szx.size())
                return false;
        } else {
            if (data_length != szx.size()) return false;
            std::memcpy(szx.data(), data, szx.size());
        }
        change(index, szx);
        std::vector<uint8_t> stored = szx;
        if (flags & snapshot_compressed) {
            uLongf packed = compressBound(static_cast<uLong>(szx.size()));
            stored.resize(packed);
            if (compress2(stored.data(), &packed, szx.data(), static_cast<uLong>(szx.size()),
                          Z_BEST_COMPRESSION) != Z_OK)
                return false;
            stored.resize(packed);
        }
        rewritten.push_back(snapshot_block);
        put_dword(rewritten, snapshot_header_length + stored.size());
        rewritten.insert(rewritten.end(), block + 5, block + 13);  // the flags and the extension
        put_dword(rewritten, szx.size());
        rewritten.insert(rewritten.end(), stored.begin(), stored.end());
    }
    out = std::move(rewritten);
    return true;
}
