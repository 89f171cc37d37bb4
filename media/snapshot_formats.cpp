// The snapshot formats by name, and this program's own .szx chunk.
#include "media/snapshot_formats.h"

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {
// Matches a file name's ending against a table of snapshot formats, and writes, reads and applies
// the SPWK chunk. On saving, the machine's globals are gathered into a szx_extra and then laid out
// byte by byte in a vector, which can be added to an encoded file. On loading, the same bytes are
// cut out of the file into a szx_extra, which is later copied back to the globals. Writer and
// reader share no layout code, so a change to one needs the same change in the other.
constexpr int all_models = (1 << machine_type_48k) | (1 << machine_type_128k) |
                           (1 << machine_type_plus2) | (1 << machine_type_plus3) |
                           (1 << machine_type_plus2a);
constexpr int spectrum_48_128 = (1 << machine_type_48k) | (1 << machine_type_128k);
constexpr int spectrum_48 = 1 << machine_type_48k;

const snapshot_format formats[] = {
    {".z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, true, all_models},
    {".szx", LIBSPECTRUM_ID_SNAPSHOT_SZX, true, all_models},
    // The .sna file has no room to say which 128K model it was: a +2 or +3
    // saved there would come back as a 128K, so the format takes the 48K and
    // the 128K only.
    {".sna", LIBSPECTRUM_ID_SNAPSHOT_SNA, true, spectrum_48_128},
    {".sp", LIBSPECTRUM_ID_SNAPSHOT_SP, false, spectrum_48},
    {".snp", LIBSPECTRUM_ID_SNAPSHOT_SNP, false, spectrum_48},
    {".zxs", LIBSPECTRUM_ID_SNAPSHOT_ZXS, false, all_models},
};
}  // namespace

const snapshot_format *snapshot_format_of(const char *name) {
    const size_t length = std::strlen(name);
    for (const snapshot_format &format : formats) {
        const size_t n = std::strlen(format.extension);
        // The length test keeps name + length - n from pointing before the name. For "a.SZX" and
        // ".szx" the comparison starts at offset 1.
        if (length >= n && compare_nocase(name + length - n, format.extension, n) == 0)
            return &format;
    }
    return nullptr;
}

bool snapshot_name_known(const char *name) {
    return snapshot_format_of(name) != nullptr;
}

namespace {
// The chunk: "SPWK", its length (little-endian, 32 bits), then the fields
// of szx_extra in their order (extra_size bytes), then the sound's bytes.
// A chunk shorter than that is not ours.
constexpr char extra_id[4] = {'S', 'P', 'W', 'K'};
constexpr size_t szx_header_size = 8;  // "ZXST", version, machine, flags
constexpr size_t chunk_header_size = 8;

// 21 bytes: four single bytes at 0 to 3, flash_frames at 4, keys at 8, tape_block at 16 and
// tape_playing at 20. szx_extra_take reads by these offsets.
constexpr size_t extra_size = 4 + 4 + 8 + 4 + 1;

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
    // bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

szx_extra extra_from_machine() {
    const z80_register_file &r = z80_registers;
    szx_extra e{};
    e.r = r.r;
    e.r_top_bit = r.r_top_bit;
    // The marks hold only for the T-state they were made at; at any other they are stale and go
    // out as 0.
    e.after = r.after_at == cpu_tstates ? r.after : 0;
    e.flash_state = flash_state ? 1 : 0;
    e.flash_frames = static_cast<uint32_t>(flash_frames);
    std::memcpy(e.keys, key_matrix, sizeof e.keys);
    int current = 0, count = 0;
    e.tape_block = tape_position(&current, &count) == 0 ? current : -1;
    e.tape_playing = tape_playing ? 1 : 0;
    return e;
}
}  // namespace

int szx_extra_append(libspectrum_byte **buffer, size_t *length) {
    std::vector<uint8_t> chunk;
    szx_extra_chunk(chunk);
    libspectrum_byte *grown =
        static_cast<libspectrum_byte *>(libspectrum_realloc(*buffer, *length + chunk.size()));
    // Leaves *buffer and *length as they were, because both are updated only after the block has
    // grown.
    if (grown == nullptr) return 1;
    std::memcpy(grown + *length, chunk.data(), chunk.size());
    *buffer = grown;
    *length += chunk.size();
    return 0;
}

void szx_extra_chunk(std::vector<uint8_t> &chunk) {
    const szx_extra e = extra_from_machine();
    const size_t sound_size = sound_enabled ? sound_state_size() : 0;
    chunk.assign(chunk_header_size + extra_size + sound_size, 0);
    std::memcpy(chunk.data(), extra_id, 4);
    // The length leaves out the 8 header bytes: with 100 bytes of sound it is 121, in a chunk of
    // 129.
    put32(chunk.data() + 4, static_cast<uint32_t>(extra_size + sound_size));
    uint8_t *p = chunk.data() + chunk_header_size;
    *p++ = e.r;
    *p++ = e.r_top_bit;
    *p++ = e.after;
    *p++ = e.flash_state;
    put32(p, e.flash_frames);
    p += 4;
    std::memcpy(p, e.keys, 8);
    p += 8;
    // A tape_block of -1 is stored as 0xFFFFFFFF, and the reader's cast to int32_t turns it back.
    put32(p, static_cast<uint32_t>(e.tape_block));
    p += 4;
    *p++ = e.tape_playing;
    if (sound_size > 0) sound_state_save(p);
}

// Walks the chunks from the end of the file header, each step using the length in the chunk's own
// header, and stops at the first SPWK chunk long enough to hold the fields. A shorter one is
// stepped over and stays in the bytes.
void szx_extra_take(uint8_t *bytes, size_t *size, szx_extra *extra) {
    *extra = {};
    size_t at = szx_header_size;
    while (at + chunk_header_size <= *size) {
        const uint32_t chunk_length = get32(bytes + at + 4);
        // The loop condition keeps this subtraction from wrapping, and a huge length is refused
        // before it is added to at.
        if (chunk_length > *size - at - chunk_header_size) return;  // cut short
        const size_t end = at + chunk_header_size + chunk_length;
        if (std::memcmp(bytes + at, extra_id, 4) == 0 && chunk_length >= extra_size) {
            const uint8_t *p = bytes + at + chunk_header_size;
            extra->found = true;
            extra->r = p[0];
            extra->r_top_bit = p[1];
            extra->after = p[2];
            extra->flash_state = p[3];
            extra->flash_frames = get32(p + 4);
            std::memcpy(extra->keys, p + 8, 8);
            extra->tape_block = static_cast<int32_t>(get32(p + 16));
            extra->tape_playing = p[20];
            // Whatever follows the 21 field bytes is sound; a chunk of exactly 21 leaves the
            // vector empty.
            extra->sound.assign(p + extra_size, p + chunk_length);
            // The tail slides down over the chunk; the ranges may overlap, hence memmove.
            std::memmove(bytes + at, bytes + end, *size - end);
            *size -= end - at;
            return;
        }
        at = end;
    }
}

void szx_extra_apply(const szx_extra &e) {
    if (!e.found) return;
    z80_register_file &r = z80_registers;
    r.r = e.r;
    r.r_top_bit = e.r_top_bit;
    r.after = e.after;
    // Stamps the marks with the present T-state so they count as current, which needs cpu_tstates
    // to have its loaded value already.
    r.after_at = cpu_tstates;
    flash_state = e.flash_state != 0;
    flash_frames = static_cast<int>(e.flash_frames);
    std::memcpy(key_matrix, e.keys, 8);
    if (!e.sound.empty() && sound_enabled) sound_state_restore(e.sound.data(), e.sound.size());
    int current = 0, count = 0;
    // The block number comes from the file, so it is checked against the tape now in the machine
    // before use.
    if (e.tape_block >= 0 && tape_position(&current, &count) == 0 && e.tape_block < count) {
        libspectrum_tape_nth_block(tape_image(), e.tape_block);
        if (e.tape_playing) tape_play();
    }
}
