// The +3's floppy disk drives and the uPD765A controller that drives them.
//
// A disk is held as the controller sees it: tracks of sectors, each sector
// with the ID the controller reads from its address field (C, H, R, N), the
// controller's status bits the disk's recording gives when it is read (ST1
// and ST2: CRC errors, a missing data field, a deleted data mark), and its
// data as it is recorded, whose length may differ from 128 << N (copy
// protection relies on that). The image formats (.dsk) are read and written
// by media/dsk_image.h; files by the application.
//
// The controller (machine/fdc765.cpp) answers at the +3's ports:
//   0x2FFD  read   main status register   (A15-A12 = 0010, A1 = 0)
//   0x3FFD  read   data register          (A15-A12 = 0011, A1 = 0)
//   0x3FFD  write  data register
// and the drive motor is bit 3 of 0x1FFD. Nothing of it runs between
// accesses: its timing is worked out from the clock when the processor
// looks, so a machine that does not use the disk pays nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct disk_sector {
    uint8_t c = 0, h = 0, r = 0, n = 0;  // the address field's ID
    uint8_t st1 = 0, st2 = 0;            // what reading it reports (0: a good sector)
    std::vector<uint8_t> data;           // as recorded
};

struct disk_track {
    std::vector<disk_sector> sectors;  // in the order they pass the head from the index hole
    uint8_t gap3 = 0x4E;               // as formatted, kept for writing the image back
    uint8_t filler = 0xE5;
};

struct disk_image {
    int cylinders = 0;
    int sides = 1;
    std::vector<disk_track> tracks;  // cylinders * sides: cylinder c, side s at c * sides + s
    std::string creator;             // the image's creator field, kept when written back
    disk_track *track(int cylinder, int side) {
        if (cylinder < 0 || cylinder >= cylinders || side < 0 || side >= sides) return nullptr;
        return &tracks[static_cast<size_t>(cylinder * sides + side)];
    }
};

// The most cylinders an image may hold (a seek goes no further than the
// last of them): the +3's drives and the 3.5" ones fitted as B: step over
// 80-odd tracks at most.
constexpr int disk_max_cylinders = 99;
// What one track of an image may hold: its sectors' stored bytes (an
// extended image gives a track's size in units of 256 bytes, at most 0xFF
// of them, its 256-byte information block included), and the sectors its
// information block lists.
constexpr size_t disk_track_bytes_max = 0xFE00;
constexpr int disk_track_sectors_max = 29;

// ST0, ST1, ST2 and ST3 bits.
constexpr uint8_t st0_abnormal = 0x40;  // IC = 01: the command did not end normally
constexpr uint8_t st0_invalid = 0x80;   // IC = 10: not a command
constexpr uint8_t st0_seek_end = 0x20;
constexpr uint8_t st0_equipment = 0x10;
constexpr uint8_t st0_not_ready = 0x08;
constexpr uint8_t st0_head = 0x04;
constexpr uint8_t st1_end_of_cylinder = 0x80;
constexpr uint8_t st1_data_error = 0x20;  // CRC error in the ID or data field
constexpr uint8_t st1_overrun = 0x10;
constexpr uint8_t st1_no_data = 0x04;
constexpr uint8_t st1_not_writable = 0x02;
constexpr uint8_t st1_missing_address_mark = 0x01;
constexpr uint8_t st2_control_mark = 0x40;      // a deleted data mark was met
constexpr uint8_t st2_data_error_field = 0x20;  // the CRC error was in the data field
constexpr uint8_t st2_wrong_cylinder = 0x10;
constexpr uint8_t st2_scan_hit = 0x08;
constexpr uint8_t st2_scan_not_satisfied = 0x04;
constexpr uint8_t st2_bad_cylinder = 0x02;
constexpr uint8_t st2_missing_data_mark = 0x01;
constexpr uint8_t st3_write_protected = 0x40;
constexpr uint8_t st3_ready = 0x20;
constexpr uint8_t st3_track_0 = 0x10;
constexpr uint8_t st3_two_side = 0x08;

// A: and B:. The +3 wires only the controller's US0 line to the drive
// select, so units 2 and 3 are A: and B: again.
constexpr int disk_drive_count = 2;

struct disk_drive {
    bool inserted = false;
    bool write_protected = false;
    bool changed = false;  // written to since it was inserted or last saved
    int cylinder = 0;      // where the head is
    disk_image image;
    std::string file;  // the file the host keeps it in, "" for none
};

struct fdc_record;  // the controller's own state, machine/fdc765.cpp

// Everything of the disk system in one place: the drives, the motor line and
// the option that skips the drive's own waits.
struct disk_system_record {
    disk_drive drives[disk_drive_count];
    bool motor = false;  // bit 3 of 0x1FFD
    // Seeks, the disk's turning and the byte rate take no time: the
    // controller answers at once. Off: a seek takes its steps at the rate
    // SPECIFY set, a sector comes under the head as the disk turns, and
    // bytes flow at 32 us each (250 kbit/s MFM).
    bool fast = true;
    uint32_t last_access_frame = 0;  // frame_count at the last access of a data port
    bool accessed = false;           // a data port was ever accessed
};
extern disk_system_record disk_system;

// The controller back to its power-on state (no command, every drive's
// interrupt cleared); the disks and heads stay. Called by the +3's reset.
void fdc_reset();
uint8_t fdc_read_status(uint16_t port);
uint8_t fdc_read_data(uint16_t port);
void fdc_write_data(uint16_t port, uint8_t value);
void fdc_set_motor(bool on);

// Puts a disk into a drive (the one there goes without being saved: the
// caller saves it first) or takes it out.
void disk_insert(int drive, disk_image &&image, bool write_protected);
void disk_eject(int drive);
// The controller's state between two accesses (its phase, the command and
// result bytes, the sector being moved and how far, the seeks under way,
// the disk's clock) and the motor, as bytes a snapshot keeps; the disks are
// kept apart. Restoring wants the disks in the drives first, with the heads
// where they were, and refuses bytes that do not fit them (false: nothing
// changed).
std::vector<uint8_t> fdc_state_save();
bool fdc_state_restore(const uint8_t *bytes, size_t size);

// True while the drive light is on: the motor runs, or a data port was
// accessed in the last frames.
bool disk_light_on();
