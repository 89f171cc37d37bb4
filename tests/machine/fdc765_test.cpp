// The +3's disk controller through its ports, as +3DOS drives it: command
// bytes into 0x3FFD while the main status register at 0x2FFD asks for them,
// the execution phase's bytes, and the result.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "machine/disk.h"
#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"

namespace {

constexpr uint16_t status_port = 0x2FFD;
constexpr uint16_t data_port = 0x3FFD;

// A disk of `cylinders` one-sided tracks, each of sectors 1 to `count` of
// 256 bytes (N = 1), byte i of sector r on cylinder c holding c ^ r ^ i.
disk_image make_disk(int cylinders, int count) {
    disk_image image;
    image.cylinders = cylinders;
    image.sides = 1;
    image.tracks.resize(static_cast<size_t>(cylinders));
    for (int c = 0; c < cylinders; c++) {
        for (int r = 1; r <= count; r++) {
            disk_sector s;
            s.c = static_cast<uint8_t>(c);
            s.r = static_cast<uint8_t>(r);
            s.n = 1;
            for (int i = 0; i < 256; i++) s.data.push_back(static_cast<uint8_t>(c ^ r ^ i));
            image.tracks[static_cast<size_t>(c)].sectors.push_back(s);
        }
    }
    return image;
}

class fdc_test : public machine_test {
   protected:
    void SetUp() override {
        machine_test::SetUp();
        disk_system.fast = true;
        select(machine_type_plus3);
        disk_insert(0, make_disk(40, 9), false);
        motor(true);
    }
    void TearDown() override {
        disk_eject(0);
        disk_eject(1);
        disk_system.fast = true;
        machine_test::TearDown();
    }
    void motor(bool on) { machine_write_port(0x1FFD, on ? 0x08 : 0x00); }
    uint8_t status() { return machine_read_port(status_port); }
    // Each command byte goes in only while RQM is set and DIO points in.
    void send(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            ASSERT_EQ(status() & 0xC0, 0x80) << "the controller does not ask for a byte";
            machine_write_port(data_port, b);
        }
    }
    std::vector<uint8_t> read_execution(size_t count) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; i++) {
            EXPECT_EQ(status(), 0xF0) << "byte " << i;
            bytes.push_back(machine_read_port(data_port));
        }
        return bytes;
    }
    // The result phase to its end, where the controller is idle again.
    std::vector<uint8_t> read_result() {
        std::vector<uint8_t> bytes;
        while ((status() & 0xD0) == 0xD0 && bytes.size() < 8)
            bytes.push_back(machine_read_port(data_port));
        EXPECT_EQ(status() & 0xF0, 0x80) << "idle after the result";
        return bytes;
    }
    // READ DATA (MT 0, MF 1, SK as given) of C, H 0, R to EOT, N 1.
    void read_data(uint8_t c, uint8_t r, uint8_t eot, uint8_t unit = 0, uint8_t command = 0x46) {
        send({command, unit, c, 0, r, 1, eot, 0x2A, 0xFF});
    }
    std::vector<uint8_t> sector_bytes(int c, int r) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 256; i++) bytes.push_back(static_cast<uint8_t>(c ^ r ^ i));
        return bytes;
    }
    void seek(uint8_t unit, uint8_t cylinder) { send({0x0F, unit, cylinder}); }
};

using bytes = std::vector<uint8_t>;

TEST_F(fdc_test, phases_show_in_the_main_status_register) {
    EXPECT_EQ(status(), 0x80);  // idle: RQM, waiting for a command
    machine_write_port(data_port, 0x46);
    EXPECT_EQ(status(), 0x90);  // command phase: busy, more bytes wanted
    for (uint8_t b : {0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x2A}) machine_write_port(data_port, b);
    EXPECT_EQ(status(), 0x90);
    machine_write_port(data_port, 0xFF);
    EXPECT_EQ(status(), 0xF0);  // execution, a byte for the processor
    read_execution(256);
    EXPECT_EQ(status(), 0xD0);  // result
    read_result();
    // A SENSE INTERRUPT STATUS with no interrupt, and a byte that is no
    // command, each answer one byte: ST0 "invalid".
    send({0x08});
    EXPECT_EQ(read_result(), bytes{0x80});
    send({0x1F});
    EXPECT_EQ(read_result(), bytes{0x80});
}

TEST_F(fdc_test, a_read_runs_to_eot_and_ends_with_end_of_cylinder) {
    seek(0, 5);
    send({0x08});
    EXPECT_EQ(read_result(), (bytes{0x20, 5}));  // seek end, unit 0, at cylinder 5
    read_data(5, 2, 4);
    bytes data = read_execution(3 * 256);
    for (int r = 2; r <= 4; r++) {
        bytes want = sector_bytes(5, r);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), data.begin() + (r - 2) * 256)) << r;
    }
    // No TC on the +3: after EOT the chip reports end of cylinder, with the
    // ID of the next cylinder's first sector.
    EXPECT_EQ(read_result(), (bytes{0x40, 0x80, 0x00, 6, 0, 1, 1}));
}

TEST_F(fdc_test, units_two_and_three_are_drives_a_and_b) {
    disk_insert(1, make_disk(40, 9), false);
    disk_system.drives[1].image.tracks[0].sectors[0].data[0] = 0xAB;
    read_data(0, 1, 1, 3);
    EXPECT_EQ(read_execution(256)[0], 0xAB);
    EXPECT_EQ(read_result()[0], 0x43);  // ST0 keeps the unit number asked for
    read_data(0, 1, 1, 2);
    EXPECT_EQ(read_execution(256)[0], 0x01);
    read_result();
}

TEST_F(fdc_test, failures_are_reported_in_the_status_bytes) {
    struct failure_case {
        const char *name;
        void (*prepare)(disk_drive &d);
        uint8_t c, r;
        bytes result;  // ST0, ST1, ST2
    };
    const failure_case cases[] = {
        {"no such sector", [](disk_drive &) {}, 0, 10, {0x40, 0x04, 0x00}},
        {"R found on another cylinder", [](disk_drive &) {}, 1, 3, {0x40, 0x04, 0x10}},
        {"R found on cylinder 0xFF",
         [](disk_drive &d) { d.image.tracks[0].sectors[2].c = 0xFF; },
         1,
         3,
         {0x40, 0x04, 0x12}},
        {"an unformatted track",
         [](disk_drive &d) { d.image.tracks[0].sectors.clear(); },
         0,
         1,
         {0x40, 0x01, 0x00}},
        {"no disk", [](disk_drive &d) { d.inserted = false; }, 0, 1, {0x48, 0x00, 0x00}},
        {"a data field missing",
         [](disk_drive &d) { d.image.tracks[0].sectors[0].st2 = 0x01; },
         0,
         1,
         {0x40, 0x01, 0x01}},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        disk_insert(0, make_disk(40, 9), false);
        c.prepare(disk_system.drives[0]);
        read_data(c.c, c.r, c.r);
        bytes result = read_result();
        ASSERT_EQ(result.size(), 7u);
        EXPECT_EQ(bytes(result.begin(), result.begin() + 3), c.result);
    }
    // The motor off: the drive is not ready.
    disk_insert(0, make_disk(40, 9), false);
    motor(false);
    read_data(0, 1, 1);
    EXPECT_EQ(read_result()[0], 0x48);
}

TEST_F(fdc_test, deleted_marks_and_crc_errors_as_the_disk_records_them) {
    std::vector<disk_sector> &sectors = disk_system.drives[0].image.tracks[0].sectors;
    sectors[1].st2 = st2_control_mark;  // sector 2: a deleted data mark
    sectors[3].st1 = st1_data_error;    // sector 4: a CRC error in its data
    sectors[3].st2 = st2_data_error_field;

    // READ DATA meets the deleted sector: it is read, and the command ends
    // after it with CM set.
    read_data(0, 1, 3);
    bytes data = read_execution(2 * 256);
    EXPECT_EQ(data[256], sector_bytes(0, 2)[0]);
    EXPECT_EQ(read_result(), (bytes{0x40, 0x00, 0x40, 0, 0, 2, 1}));
    // With SK it is skipped: sectors 1 and 3.
    read_data(0, 1, 3, 0, 0x66);
    data = read_execution(2 * 256);
    EXPECT_EQ(data[256], sector_bytes(0, 3)[0]);
    EXPECT_EQ(read_result(), (bytes{0x40, 0x80, 0x40, 1, 0, 1, 1}));
    // READ DELETED DATA reads it as the normal one.
    read_data(0, 2, 2, 0, 0x4C);
    read_execution(256);
    EXPECT_EQ(read_result(), (bytes{0x40, 0x80, 0x00, 1, 0, 1, 1}));
    // The CRC error: the bytes come, then DE and DD.
    read_data(0, 4, 5);
    EXPECT_EQ(read_execution(256), sector_bytes(0, 4));
    EXPECT_EQ(read_result(), (bytes{0x40, 0x20, 0x20, 0, 0, 4, 1}));
}

TEST_F(fdc_test, weak_and_short_sectors_give_what_is_recorded) {
    std::vector<disk_sector> &sectors = disk_system.drives[0].image.tracks[0].sectors;
    // Sector 1 recorded three times over, differing copies (a weak
    // sector); sector 2 with only 16 bytes stored.
    sectors[0].data.assign(3 * 256, 0);
    for (int copy = 0; copy < 3; copy++)
        sectors[0].data[static_cast<size_t>(copy * 256)] = copy + 1;
    sectors[1].data.assign(16, 0x11);
    std::vector<uint8_t> firsts;
    for (int i = 0; i < 4; i++) {
        read_data(0, 1, 1);
        firsts.push_back(read_execution(256)[0]);
        read_result();
    }
    EXPECT_EQ(firsts, (bytes{1, 2, 3, 1}));
    read_data(0, 2, 2);
    bytes data = read_execution(256);
    EXPECT_EQ(data[15], 0x11);
    EXPECT_EQ(data[16], 0x4E);  // the gap after it
    read_result();
}

TEST_F(fdc_test, writes_land_in_the_sector_unless_the_disk_is_protected) {
    seek(0, 2);
    send({0x08});
    read_result();
    send({0x45, 0, 2, 0, 3, 1, 3, 0x2A, 0xFF});  // WRITE DATA C 2, R 3
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(status(), 0xB0);  // execution, a byte from the processor
        machine_write_port(data_port, static_cast<uint8_t>(0xFF - i));
    }
    EXPECT_EQ(read_result(), (bytes{0x40, 0x80, 0x00, 3, 0, 1, 1}));
    const disk_drive &d = disk_system.drives[0];
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(d.image.tracks[2].sectors[2].data[0], 0xFF);
    EXPECT_EQ(d.image.tracks[2].sectors[2].data[255], 0x00);
    EXPECT_EQ(d.image.tracks[2].sectors[1].data, sector_bytes(2, 2));  // its neighbour untouched
    // WRITE DELETED DATA leaves a deleted mark.
    send({0x49, 0, 2, 0, 4, 1, 4, 0x2A, 0xFF});
    for (int i = 0; i < 256; i++) machine_write_port(data_port, 0);
    read_result();
    EXPECT_EQ(d.image.tracks[2].sectors[3].st2, st2_control_mark);

    disk_insert(0, make_disk(40, 9), true);
    send({0x45, 0, 0, 0, 1, 1, 1, 0x2A, 0xFF});
    EXPECT_EQ(read_result(), (bytes{0x40, 0x02, 0x00, 0, 0, 1, 1}));  // NW
    send({0x4D, 0, 2, 9, 0x52, 0xE5});
    EXPECT_EQ(read_result()[1], 0x02);
    EXPECT_FALSE(disk_system.drives[0].changed);
    EXPECT_EQ(disk_system.drives[0].image.tracks[0].sectors[0].data, sector_bytes(0, 1));
}

TEST_F(fdc_test, format_lays_a_track_anew_and_grows_the_disk) {
    disk_insert(0, make_disk(1, 9), false);
    seek(0, 2);  // past the image's last cylinder
    send({0x08});
    read_result();
    send({0x4D, 0, 2, 3, 0x52, 0xE5});  // N 2, 3 sectors, gap, filler
    const uint8_t ids[3][4] = {{2, 0, 0x41, 2}, {2, 0, 0x43, 2}, {2, 0, 0x42, 2}};
    for (const auto &id : ids)
        for (uint8_t b : id) {
            ASSERT_EQ(status(), 0xB0);
            machine_write_port(data_port, b);
        }
    EXPECT_EQ(read_result()[0], 0x00);
    disk_image &image = disk_system.drives[0].image;
    ASSERT_EQ(image.cylinders, 3);
    ASSERT_EQ(image.tracks[2].sectors.size(), 3u);
    EXPECT_EQ(image.tracks[2].sectors[1].r, 0x43);
    EXPECT_EQ(image.tracks[2].sectors[1].data, bytes(512, 0xE5));
    EXPECT_TRUE(image.tracks[1].sectors.empty());
    // Two 8K sectors: one turn of the disk holds 6400 bytes of them.
    send({0x4D, 0, 6, 2, 0x52, 0x00});
    for (int i = 0; i < 8; i++) machine_write_port(data_port, 1);
    read_result();
    EXPECT_EQ(image.tracks[2].sectors[0].data.size(), 0x1900u);
    EXPECT_TRUE(image.tracks[2].sectors[1].data.empty());
    send({0x4D, 0, 2, 3, 0x52, 0xE5});
    for (const auto &id : ids)
        for (uint8_t b : id) machine_write_port(data_port, b);
    read_result();
    // READ ID gives the new IDs in the order they pass the head.
    std::vector<uint8_t> seen;
    for (int i = 0; i < 4; i++) {
        send({0x4A, 0});
        bytes result = read_result();
        ASSERT_EQ(result.size(), 7u);
        EXPECT_EQ(result[0], 0x00);
        seen.push_back(result[5]);
    }
    EXPECT_EQ(seen, (bytes{0x41, 0x43, 0x42, 0x41}));
}

TEST_F(fdc_test, drive_status_and_recalibrate) {
    send({0x04, 0});
    EXPECT_EQ(read_result(), bytes{0x30});  // ready, track 0
    seek(0, 3);
    send({0x04, 0x04});
    EXPECT_EQ(read_result(), bytes{0x24});  // ready, head 1 asked for
    send({0x07, 0});
    send({0x08});
    EXPECT_EQ(read_result(), (bytes{0x20, 0}));
    disk_insert(1, make_disk(40, 9), true);
    send({0x04, 1});
    EXPECT_EQ(read_result(), bytes{0x71});  // write protected, ready, track 0, unit 1
    disk_eject(1);
    send({0x04, 1});
    EXPECT_EQ(read_result(), bytes{0x11});
}

TEST_F(fdc_test, with_the_waits_kept_seeks_and_bytes_take_their_time) {
    disk_system.fast = false;
    const uint32_t clock = machine_current->clock;
    // SPECIFY: SRT 0x0A, a step every 6 ms at 8 MHz, 12 ms at the +3's 4 MHz.
    send({0x03, 0xAF, 0x03});
    cpu_tstates = 1000;
    seek(0, 10);                // 10 steps: 120 ms
    EXPECT_EQ(status(), 0x81);  // drive A: seeking
    send({0x08});
    EXPECT_EQ(read_result(), bytes{0x80}) << "no interrupt before the head arrives";
    cpu_tstates += clock / 1000 * 121;
    EXPECT_EQ(status(), 0x80);
    send({0x08});
    EXPECT_EQ(read_result(), (bytes{0x20, 10}));
    // A byte every 32 us once the sector comes under the head.
    read_data(10, 1, 1);
    int polls = 0;
    while (status() != 0xF0 && polls < 1000000) {
        cpu_tstates += 50;
        polls++;
    }
    ASSERT_EQ(status(), 0xF0);
    machine_read_port(data_port);
    EXPECT_EQ(status(), 0x70) << "the next byte is not there yet";
    cpu_tstates += clock * 32 / 1000000 + 1;
    EXPECT_EQ(status(), 0xF0);
}

}  // namespace

namespace {

TEST_F(fdc_test, scans_compare_sectors_with_the_bytes_sent) {
    // SCAN EQUAL over sectors 1 to 3 for the bytes of sector 2 (0xFF: any
    // byte): a hit on sector 2.
    send({0x51, 0, 0, 0, 1, 1, 3, 0x2A, 1});
    bool hit = false;
    for (int r = 1; r <= 3 && !hit; r++) {
        const bytes want = sector_bytes(0, 2);
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(status(), 0xB0) << "sector " << r << " byte " << i;
            machine_write_port(data_port, i == 7 ? 0xFF : want[static_cast<size_t>(i)]);
        }
        hit = (status() & 0xD0) == 0xD0;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(read_result(), (bytes{0x00, 0x00, 0x08, 0, 0, 2, 1}));
    // Stepping by two from sector 1 towards EOT 4 passes over it: two
    // sectors scanned, no hit, "not satisfied".
    send({0x51, 0, 0, 0, 1, 1, 4, 0x2A, 2});
    for (int i = 0; i < 2 * 256; i++) machine_write_port(data_port, 0x00);
    EXPECT_EQ(read_result(), (bytes{0x40, 0x80, 0x04, 1, 0, 1, 1}));
}

}  // namespace

namespace {

TEST_F(fdc_test, a_disk_taken_out_in_mid_read_ends_the_command) {
    read_data(0, 1, 9);
    read_execution(100);
    disk_eject(0);
    EXPECT_EQ(read_result(), (bytes{0xC8, 0x00, 0x00, 0, 0, 1, 1}));  // ready changed, not ready
}

}  // namespace

// The controller's state saved in the middle of a READ DATA and put back
// after it moved on: the rest of the sector, the next one and the result
// come as they would have. Bytes that do not fit the disks in the drives
// (a sector the head is not over, a transfer cut short, bytes cut short)
// are refused and change nothing.
TEST_F(fdc_test, its_state_saved_in_mid_read_goes_on_where_it_was) {
    seek(0, 3);
    send({0x08});
    read_result();
    read_data(3, 1, 2);
    const bytes first = read_execution(100);
    const bytes saved = fdc_state_save();
    const bytes straight = read_execution(2 * 256 - 100);
    const bytes straight_result = read_result();

    send({0x08});  // the controller elsewhere: a command answered
    read_result();
    ASSERT_TRUE(fdc_state_restore(saved.data(), saved.size()));
    EXPECT_EQ(status(), 0xF0) << "in the execution phase again";
    EXPECT_EQ(read_execution(2 * 256 - 100), straight);
    EXPECT_EQ(read_result(), straight_result);
    bytes want = sector_bytes(3, 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), want.begin()));

    auto refused = [](const bytes &b) {
        const bytes before = fdc_state_save();
        const bool restored = fdc_state_restore(b.data(), b.size());
        return !restored && fdc_state_save() == before;
    };
    EXPECT_TRUE(refused(bytes(saved.begin(), saved.end() - 1))) << "cut short";
    bytes old_version = saved;
    old_version[0] = 0;
    EXPECT_TRUE(refused(old_version)) << "no version";
    disk_drive &a = disk_system.drives[0];
    a.cylinder = 45;  // past the disk's last cylinder: no sector under the head
    EXPECT_TRUE(refused(saved)) << "the sector is not there";
    a.cylinder = 3;
    disk_eject(0);
    EXPECT_TRUE(refused(saved)) << "no disk";
}
