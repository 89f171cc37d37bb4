// Any bytes as a .dsk disk image in drive A: of the +3, then read through
// the disk controller as +3DOS and copy-protected loaders read it: each
// cylinder sought, its IDs read, every sector the track lists read by its
// ID (data and deleted data), the whole track read, and a sector written.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "machine/disk.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"

namespace {
constexpr uint16_t data_port = 0x3FFD;

void send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fdc_write_data(data_port, b);
}

// Moves the execution phase's bytes and reads the result. The longest
// command (256 sectors of 32K) moves 8M bytes: one that goes on past
// twice that never ends.
void finish() {
    for (int i = 0; i < 0x1000000; i++) {
        const uint8_t status = fdc_read_status(0x2FFD);
        if ((status & 0x10) == 0) return;  // idle again
        if (status & 0x40)
            fdc_read_data(data_port);
        else
            fdc_write_data(data_port, static_cast<uint8_t>(i));
    }
    __builtin_trap();  // a command that never ends
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    disk_image disk;
    std::string error;
    if (dsk_parse(data, size, disk, error) != 0) return 0;
    static bool selected = false;
    if (!selected) {
        machine_select_type(machine_type_plus3);
        selected = true;
    }
    fdc_reset();
    disk_system.fast = true;
    disk_insert(0, std::move(disk), false);
    fdc_set_motor(true);
    const int cylinders = disk_system.drives[0].image.cylinders;
    for (int c = 0; c < cylinders + 1; c++) {
        for (int head = 0; head < 2; head++) {
            const uint8_t unit = static_cast<uint8_t>(head << 2);
            send({0x0F, unit, static_cast<uint8_t>(c)});
            send({0x08});
            finish();
            send({0x4A, unit});
            finish();
            const disk_track *track = disk_system.drives[0].image.track(
                c, disk_system.drives[0].image.sides == 2 ? head : 0);
            if (track != nullptr) {
                const std::vector<disk_sector> sectors = track->sectors;
                for (const disk_sector &s : sectors) {
                    send({0x46, unit, s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF});
                    finish();
                    send({0x6C, unit, s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF});
                    finish();
                }
                if (!sectors.empty()) {
                    const disk_sector &s = sectors[0];
                    // The first sectors of the track; a scan of every other one.
                    send({0x42, unit, s.c, s.h, s.r, s.n, 2, 0x2A, 0xFF});
                    finish();
                    send({0x11, unit, s.c, s.h, s.r, s.n, static_cast<uint8_t>(s.r + 3), 0x2A, 2});
                    finish();
                    send({0x45, unit, s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF});
                    finish();
                }
            }
        }
    }
    // A format past the last cylinder, of more and larger sectors than a
    // track holds.
    send({0x0F, 0, static_cast<uint8_t>(cylinders)});
    send({0x08});
    finish();
    send({0x4D, 0, static_cast<uint8_t>(size % 9), 40, 0x52, 0xE5});
    finish();
    // Whatever the controller wrote must still make an image that reads back.
    const std::vector<uint8_t> written = dsk_write(disk_system.drives[0].image);
    disk_image again;
    if (dsk_parse(written.data(), written.size(), again, error) != 0) __builtin_trap();
    disk_eject(0);
    return 0;
}
