// .dsk disk images, the form CPC and +3 disks are kept in, read from bytes
// and written to bytes (the application reads and replaces the files).
//
// Both kinds open with a 256-byte disk information block:
//   0x00  "MV - CPC" (standard) or "EXTENDED" (extended), then free text
//   0x22  creator, 14 bytes
//   0x30  cylinders          0x31  sides
//   0x32  standard: the size of every track, little-endian, its 256-byte
//         information block included
//   0x34  extended: one byte per track (cylinder by cylinder, side by side),
//         its size / 256; 0 for an unformatted track, stored as nothing
// and each track that is stored opens with a 256-byte track information
// block:
//   0x00  "Track-Info"       0x10  cylinder   0x11  side
//   0x14  sector size code N (standard: every sector's stored size)
//   0x15  sectors            0x16  gap 3      0x17  filler byte
//   0x18  8 bytes a sector: C, H, R, N, ST1, ST2, and (extended) the
//         stored length, little-endian
// followed by the sectors' data in the same order.
//
// Nothing here trusts a count or a length: every offset is checked against
// the track's stated size and the size against the bytes there are.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/media.h"

namespace {

constexpr size_t info_size = 0x100;
constexpr char standard_signature[] = "MV - CPC";
constexpr char extended_signature[] = "EXTENDED";
constexpr char track_signature[] = "Track-Info";
// The sector list of a track information block fits 29 sectors.
constexpr int max_sectors = disk_track_sectors_max;
static_assert(max_sectors == (info_size - 0x18) / 8);

uint16_t word_at(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int refuse(std::string &error, const char *format, int a = 0, int b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    error = text;
    return 1;
}

// One stored track at `bytes` of `size` bytes (its stated size), read into
// `track`.
int parse_track(const uint8_t *bytes, size_t size, bool extended, int index, disk_track &track,
                std::string &error) {
    if (size < info_size)
        return refuse(error, "track %d is %d bytes long, shorter than its information block", index,
                      static_cast<int>(size));
    if (std::memcmp(bytes, track_signature, sizeof track_signature - 1) != 0)
        return refuse(error, "track %d has no track information block", index);
    const int count = bytes[0x15];
    if (count > max_sectors)
        return refuse(error, "track %d lists %d sectors, more than its block holds", index, count);
    track.gap3 = bytes[0x16];
    track.filler = bytes[0x17];
    const uint8_t size_code = bytes[0x14];
    size_t offset = info_size;
    for (int i = 0; i < count; i++) {
        const uint8_t *entry = bytes + 0x18 + 8 * i;
        disk_sector s;
        s.c = entry[0];
        s.h = entry[1];
        s.r = entry[2];
        s.n = entry[3];
        s.st1 = entry[4];
        s.st2 = entry[5];
        size_t length = extended ? word_at(entry + 6)
                                 : (size_code > 6 ? 0 : static_cast<size_t>(0x80) << size_code);
        if (!extended && size_code > 6)
            return refuse(error, "track %d has sectors of size code %d, larger than a track", index,
                          size_code);
        // A sector reaching past its track would overlap the next track's
        // bytes (or run off the file).
        if (length > size - offset)
            return refuse(error, "sector %d of track %d runs past the end of its track", i, index);
        s.data.assign(bytes + offset, bytes + offset + length);
        offset += length;
        track.sectors.push_back(std::move(s));
    }
    return 0;
}

void put_word(std::vector<uint8_t> &out, size_t at, size_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

int dsk_parse(const uint8_t *bytes, size_t size, disk_image &image, std::string &error) {
    if (size < info_size) return refuse(error, "too short for a disk image (%d bytes)", int(size));
    const bool extended = std::memcmp(bytes, extended_signature, 8) == 0;
    if (!extended && std::memcmp(bytes, standard_signature, 8) != 0)
        return refuse(error, "not a disk image (no \"MV - CPC\" or \"EXTENDED\" header)");
    disk_image result;
    result.cylinders = bytes[0x30];
    result.sides = bytes[0x31];
    const char *creator = reinterpret_cast<const char *>(bytes + 0x22);
    result.creator.assign(creator, strnlen(creator, 14));
    if (result.cylinders == 0) return refuse(error, "the image has no tracks");
    if (result.cylinders > disk_max_cylinders)
        return refuse(error, "the image has %d cylinders; a drive reaches %d", result.cylinders,
                      disk_max_cylinders);
    if (result.sides != 1 && result.sides != 2)
        return refuse(error, "the image has %d sides", result.sides);
    const int tracks = result.cylinders * result.sides;
    result.tracks.resize(static_cast<size_t>(tracks));
    size_t offset = info_size;
    for (int t = 0; t < tracks; t++) {
        const size_t track_size =
            extended ? static_cast<size_t>(bytes[0x34 + t]) << 8 : word_at(bytes + 0x32);
        if (track_size == 0) {
            if (!extended) return refuse(error, "the image's tracks are 0 bytes long");
            continue;  // unformatted: no sectors
        }
        if (track_size > size - offset)
            return refuse(error, "the image is cut short in track %d of %d", t, tracks);
        if (parse_track(bytes + offset, track_size, extended, t,
                        result.tracks[static_cast<size_t>(t)], error) != 0)
            return 1;
        offset += track_size;
    }
    image = std::move(result);
    return 0;
}

std::vector<uint8_t> dsk_write(const disk_image &image) {
    std::vector<uint8_t> out(info_size, 0);
    const char header[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::memcpy(out.data(), header, sizeof header - 1);
    const std::string creator = image.creator.empty() ? "Spindlewick" : image.creator;
    std::memcpy(out.data() + 0x22, creator.data(), std::min<size_t>(creator.size(), 14));
    out[0x30] = static_cast<uint8_t>(image.cylinders);
    out[0x31] = static_cast<uint8_t>(image.sides);
    for (size_t t = 0; t < image.tracks.size(); t++) {
        const disk_track &track = image.tracks[t];
        if (track.sectors.empty()) continue;  // unformatted: stored as nothing
        std::vector<uint8_t> block(info_size, 0);
        std::memcpy(block.data(), "Track-Info\r\n", 12);
        block[0x10] = static_cast<uint8_t>(t / static_cast<size_t>(image.sides));
        block[0x11] = static_cast<uint8_t>(t % static_cast<size_t>(image.sides));
        block[0x14] = track.sectors[0].n;
        block[0x15] = static_cast<uint8_t>(std::min<size_t>(track.sectors.size(), max_sectors));
        block[0x16] = track.gap3;
        block[0x17] = track.filler;
        for (size_t i = 0; i < track.sectors.size() && i < max_sectors; i++) {
            const disk_sector &s = track.sectors[i];
            const size_t at = 0x18 + 8 * i;
            block[at] = s.c;
            block[at + 1] = s.h;
            block[at + 2] = s.r;
            block[at + 3] = s.n;
            block[at + 4] = s.st1;
            block[at + 5] = s.st2;
            put_word(block, at + 6, s.data.size());
            block.insert(block.end(), s.data.begin(), s.data.end());
        }
        // Track sizes go in units of 256 bytes.
        block.resize((block.size() + 0xFF) & ~static_cast<size_t>(0xFF), 0);
        out[0x34 + t] = static_cast<uint8_t>(block.size() >> 8);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// A disk as +3DOS's FORMAT leaves it: 40 cylinders of nine 512-byte sectors
// numbered 1 to 9, filled with 0xE5 (an empty directory), and the disk
// format record +3DOS reads from the first sector saying so (+3 format, single sided,
// 40 tracks, 9 sectors of 512 bytes, one reserved track, 1K blocks, 2
// directory blocks, gaps 0x2A and 0x52).
disk_image dsk_blank_plus3() {
    disk_image image;
    image.cylinders = 40;
    image.sides = 1;
    image.tracks.resize(40);
    for (int c = 0; c < 40; c++) {
        disk_track &track = image.tracks[static_cast<size_t>(c)];
        track.gap3 = 0x52;
        track.filler = 0xE5;
        for (int r = 1; r <= 9; r++) {
            disk_sector s;
            s.c = static_cast<uint8_t>(c);
            s.h = 0;
            s.r = static_cast<uint8_t>(r);
            s.n = 2;
            s.data.assign(0x200, 0xE5);
            track.sectors.push_back(std::move(s));
        }
    }
    static const uint8_t format_record[10] = {0x00, 0x00, 0x28, 0x09, 0x02,
                                              0x01, 0x03, 0x02, 0x2A, 0x52};
    std::vector<uint8_t> &first = image.tracks[0].sectors[0].data;
    std::fill(first.begin(), first.end(), 0x00);
    std::memcpy(first.data(), format_record, sizeof format_record);
    return image;
}
