// .dsk images from bytes and back: both kinds of header, what each sector
// keeps, and damaged images refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/media.h"

namespace {

using bytes = std::vector<uint8_t>;

// One entry of a track's sector list. The first six bytes go into the image in this order, so the
// braced initialisers below depend on the order of the fields. A standard image ignores `stored`
// and takes its length from the track's size code.
struct sector_layout {
    uint8_t c, h, r, n, st1, st2;
    uint16_t stored;  // extended images only
};

// A disk information block, then each track's information block and data
// (sector byte i of sector index s on track t is t * 16 + s + i).
bytes build(bool extended, int cylinders, int sides,
            const std::vector<std::vector<sector_layout>> &tracks, uint8_t size_code = 2) {
    bytes out(0x100, 0);
    const char *signature = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                                     : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(out.data(), signature, std::strlen(signature));
    std::memcpy(out.data() + 0x22, "test", 4);
    out[0x30] = static_cast<uint8_t>(cylinders);
    out[0x31] = static_cast<uint8_t>(sides);
    size_t standard_size = 0;
    for (size_t t = 0; t < tracks.size(); t++) {
        // An empty track adds no block, and in an extended image its entry in the size table stays
        // 0, which marks it unformatted. The index t still moves on, so later tracks keep their
        // cylinder numbers.
        if (tracks[t].empty()) continue;
        bytes block(0x100, 0);
        std::memcpy(block.data(), "Track-Info\r\n", 12);
        // Tracks are ordered by cylinder, then side: with two sides, index 2 is cylinder 1.
        block[0x10] = static_cast<uint8_t>(t / static_cast<size_t>(sides));
        block[0x14] = size_code;
        block[0x15] = static_cast<uint8_t>(tracks[t].size());
        block[0x16] = 0x52;
        block[0x17] = 0xE5;
        for (size_t s = 0; s < tracks[t].size(); s++) {
            const sector_layout &layout = tracks[t][s];
            // Taken afresh for each sector and used before its data is appended, since push_back
            // may move the block and leave the pointer dangling.
            uint8_t *entry = block.data() + 0x18 + 8 * s;
            const uint8_t id[6] = {layout.c, layout.h, layout.r, layout.n, layout.st1, layout.st2};
            std::memcpy(entry, id, 6);
            // Size code 2 gives 0x80 << 2 = 512 bytes.
            const size_t length = extended ? layout.stored : static_cast<size_t>(0x80) << size_code;
            // The length is stored low byte first: 6144 is 0x1800, written as 0x00, 0x18.
            entry[6] = static_cast<uint8_t>(length & 0xFF);
            entry[7] = static_cast<uint8_t>(length >> 8);
            for (size_t i = 0; i < length; i++)
                block.push_back(static_cast<uint8_t>(t * 16 + s + i));
        }
        // Rounded up to a multiple of 256, because the extended size table holds only the high
        // byte of each track's size. Nine 512-byte sectors and the 0x100-byte header make 0x1300,
        // stored as 0x13.
        block.resize((block.size() + 0xFF) & ~size_t{0xFF}, 0);
        if (extended) out[0x34 + t] = static_cast<uint8_t>(block.size() >> 8);
        // A standard image has one size for all its tracks, and the last block's is the one kept,
        // so the tracks given for such an image must be equally long.
        standard_size = block.size();
        out.insert(out.end(), block.begin(), block.end());
    }
    if (!extended) {
        out[0x32] = static_cast<uint8_t>(standard_size & 0xFF);
        out[0x33] = static_cast<uint8_t>(standard_size >> 8);
    }
    return out;
}

// Nine 512-byte sectors with IDs 1 to 9 on head 0, without error flags.
std::vector<sector_layout> plus3_track(uint8_t c) {
    std::vector<sector_layout> track;
    for (uint8_t r = 1; r <= 9; r++) track.push_back({c, 0, r, 2, 0, 0, 512});
    return track;
}

// Returns dsk_parse's result unchanged: 0 when the image is accepted, 1 when it is refused with
// the reason in `error`.
int parse(const bytes &image, disk_image &disk, std::string &error) {
    return dsk_parse(image.data(), image.size(), disk, error);
}

TEST(dsk_image, a_standard_image_gives_every_sector_its_id_and_data) {
    disk_image disk;
    std::string error;
    ASSERT_EQ(parse(build(false, 2, 1, {plus3_track(0), plus3_track(1)}), disk, error), 0) << error;
    EXPECT_EQ(disk.cylinders, 2);
    EXPECT_EQ(disk.sides, 1);
    EXPECT_EQ(disk.creator, "test");
    ASSERT_EQ(disk.tracks.size(), 2u);
    const disk_sector &s = disk.tracks[1].sectors[8];
    EXPECT_EQ(s.c, 1);
    EXPECT_EQ(s.r, 9);
    EXPECT_EQ(s.n, 2);
    ASSERT_EQ(s.data.size(), 512u);
    EXPECT_EQ(s.data[0], 16 + 8);
    // The pattern wraps at 256: 16 + 8 + 511 = 535, which leaves 23.
    EXPECT_EQ(s.data[511], static_cast<uint8_t>(16 + 8 + 511));
}

TEST(dsk_image, an_extended_image_keeps_odd_lengths_status_bytes_and_unformatted_tracks) {
    // Track 0: a 6K sector stored as 6144 bytes (N 6), one with a CRC
    // error, one deleted, one with no data field, stored as nothing; the
    // other side of cylinder 0 unformatted; cylinder 1 with one 1K sector.
    const std::vector<std::vector<sector_layout>> tracks = {
        {{0, 0, 0xC1, 6, 0, 0, 6144},
         {0, 0, 0xC2, 2, 0x20, 0x20, 512},
         {0, 0, 0xC3, 2, 0, 0x40, 512},
         {0, 0, 0xC4, 2, 0x01, 0x01, 0}},
        {},
        {{1, 1, 1, 3, 0, 0, 1024}},
    };
    disk_image disk;
    std::string error;
    const bytes image = build(true, 2, 2, tracks);
    ASSERT_EQ(parse(image, disk, error), 0) << error;
    // Only three tracks were given, but two cylinders of two sides make four; the last one's size
    // entry is 0, so it too counts as unformatted.
    ASSERT_EQ(disk.tracks.size(), 4u);
    const std::vector<disk_sector> &t0 = disk.tracks[0].sectors;
    ASSERT_EQ(t0.size(), 4u);
    EXPECT_EQ(t0[0].data.size(), 6144u);
    EXPECT_EQ(t0[1].st1, 0x20);
    EXPECT_EQ(t0[1].st2, 0x20);
    EXPECT_EQ(t0[2].st2, 0x40);
    EXPECT_TRUE(t0[3].data.empty());
    // The first sector occupies its stored 6144 bytes, not the 8192 its N of 6 would mean, so the
    // second starts right after them with the pattern value 0 * 16 + 1 + 0.
    EXPECT_EQ(t0[1].data[0], 1);  // sector data follow each other from the block's end
    EXPECT_TRUE(disk.tracks[1].sectors.empty());
    ASSERT_EQ(disk.track(1, 0)->sectors.size(), 1u);
    // The head in the ID is kept as recorded, even though this track is on side 0.
    EXPECT_EQ(disk.track(1, 0)->sectors[0].h, 1);

    // Written back and read again: the same disk, byte for byte where it
    // matters to the controller.
    disk_image again;
    // The writer produces the extended form, which has room for a length per sector and for
    // unformatted tracks.
    const bytes written = dsk_write(disk);
    ASSERT_EQ(parse(written, again, error), 0) << error;
    EXPECT_EQ(std::memcmp(written.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34), 0);
    ASSERT_EQ(again.tracks.size(), disk.tracks.size());
    for (size_t t = 0; t < disk.tracks.size(); t++) {
        ASSERT_EQ(again.tracks[t].sectors.size(), disk.tracks[t].sectors.size()) << t;
        for (size_t s = 0; s < disk.tracks[t].sectors.size(); s++) {
            const disk_sector &a = disk.tracks[t].sectors[s], &b = again.tracks[t].sectors[s];
            EXPECT_TRUE(a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.st1 == b.st1 &&
                        a.st2 == b.st2 && a.data == b.data)
                << "track " << t << " sector " << s;
        }
    }
    EXPECT_EQ(again.creator, "test");
}

TEST(dsk_image, the_blank_disk_is_an_empty_plus3_format) {
    disk_image blank = dsk_blank_plus3();
    ASSERT_EQ(blank.cylinders, 40);
    ASSERT_EQ(blank.tracks[39].sectors.size(), 9u);
    EXPECT_EQ(blank.tracks[39].sectors[8].r, 9);
    EXPECT_EQ(blank.tracks[1].sectors[0].data, bytes(512, 0xE5));  // the empty directory
    // The format record: +3 format, one side, 40 tracks, 9 sectors of 512.
    const bytes record(blank.tracks[0].sectors[0].data.begin(),
                       blank.tracks[0].sectors[0].data.begin() + 5);
    // 0x28 is the 40 tracks, 0x09 the sectors on each and 0x02 the size code for 512 bytes.
    EXPECT_EQ(record, (bytes{0x00, 0x00, 0x28, 0x09, 0x02}));
    // The 0x100-byte disk header, then 40 tracks of 0x100 + 9 * 512 = 0x1300 bytes each.
    EXPECT_EQ(dsk_write(blank).size(), 0x100u + 40 * 0x1300);
}

TEST(dsk_image, damaged_images_are_refused_with_the_reason) {
    // Most cases below alter a copy of this valid image in one place, so that a refusal can be
    // traced to that change.
    const bytes good = build(true, 2, 1, {plus3_track(0), plus3_track(1)});
    struct damage {
        const char *name;
        bytes image;
        const char *reason;
    };
    std::vector<damage> cases;
    cases.push_back({"empty", {}, "too short"});
    // Long enough to hold a disk header, so it is the signature that fails.
    cases.push_back({"another file", bytes(0x200, 'x'), "not a disk image"});
    bytes no_tracks = good;
    no_tracks[0x30] = 0;
    cases.push_back({"track count 0", no_tracks, "no tracks"});
    bytes many_tracks = good;
    many_tracks[0x30] = 255;
    cases.push_back({"track count 255", many_tracks, "255 cylinders"});
    bytes three_sides = good;
    three_sides[0x31] = 3;
    cases.push_back({"three sides", three_sides, "3 sides"});
    // Each track takes 0x1300 bytes, so losing the last 100 leaves track 0 whole and cuts into
    // track 1.
    cases.push_back({"truncated", bytes(good.begin(), good.end() - 100), "cut short in track 1"});
    bytes no_track_block = good;
    no_track_block[0x100] = 'X';
    cases.push_back({"no track block", no_track_block, "no track information"});
    bytes too_many_sectors = good;
    // The sector list starts at 0x18 with 8 bytes an entry, so a 0x100-byte block has room for 29;
    // the 30th would run into the sector data.
    too_many_sectors[0x100 + 0x15] = 30;
    cases.push_back({"30 sectors", too_many_sectors, "lists 30 sectors"});
    // A sector stored longer than its track: it would overlap track 1.
    bytes overlapping = good;
    // The high byte of the ninth entry's length, raised from 0x02 to 0x04. The sectors then need 8
    // * 512 + 1024 = 5120 bytes, where the track holds 4608.
    overlapping[0x100 + 0x18 + 8 * 8 + 7] = 0x04;  // sector 9 of track 0: 0x0400 + 0x00 bytes
    cases.push_back({"sector past its track", overlapping, "runs past the end of its track"});
    bytes standard = build(false, 1, 1, {plus3_track(0)});
    standard[0x100 + 0x14] = 7;  // 16K sectors
    cases.push_back({"standard size code 7", standard, "size code 7"});
    bytes zero_tracks = build(false, 1, 1, {plus3_track(0)});
    zero_tracks[0x32] = zero_tracks[0x33] = 0;
    cases.push_back({"standard track size 0", zero_tracks, "0 bytes long"});

    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        disk_image disk;
        // None of the images has 7 cylinders, so the value shows whether a refused parse touched
        // the caller's disk.
        disk.cylinders = 7;  // what was there stays
        std::string error;
        EXPECT_EQ(dsk_parse(d.image.data(), d.image.size(), disk, error), 1);
        EXPECT_NE(error.find(d.reason), std::string::npos) << error;
        EXPECT_EQ(disk.cylinders, 7);
    }
}

}  // namespace
