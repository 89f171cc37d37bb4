// The blocks of an .rzx file checked before libspectrum reads them (see
// media_rzx_refusal).
#include <zlib.h>

#include <cctype>
#include <cstring>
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

uint32_t dword_at(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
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
    if (std::tolower(static_cast<unsigned char>(extension[0])) == 'z' && extension[1] == '8' &&
        extension[2] == '0') {
        if (media_z80_header_short(data, unpacked_length) ||
            media_z80_pages_short(data, unpacked_length) ||
            media_z80_page_repeated(data, unpacked_length))
            return "its .z80 snapshot is damaged";
    }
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
        } else if (id == input_block && length < input_header_length) {
            return "an input block is cut short";
        }
        at += length;
    }
    return nullptr;
}
