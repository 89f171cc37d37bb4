// The uPD765A floppy disk controller of the +3, in non-DMA mode as the +3
// uses it: the processor polls the main status register and moves every
// byte of the command, execution and result phases through the data
// register.
//
// Two pieces of the +3's wiring shape what software sees:
//   - TC (terminal count) is not connected, so a read or write never ends
//     normally: after the last sector (EOT) the controller reports
//     "end of cylinder" (ST0 0x40, ST1 0x80), which +3DOS takes as success.
//   - The INT output is not connected; software polls, and learns of a
//     seek's end through SENSE INTERRUPT STATUS.
// Only US0 reaches the drive select (units 2 and 3 are A: and B: again).
// The +3's own drive has one side; a two-sided image is read on the side
// the HD bit selects.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "machine/disk.h"
#include "machine/machine.h"
#include "z80/z80.h"

disk_system_record disk_system;

namespace {

// The main status register.
constexpr uint8_t msr_request = 0x80;    // RQM: the data register is ready
constexpr uint8_t msr_to_cpu = 0x40;     // DIO: the next byte goes to the processor
constexpr uint8_t msr_execution = 0x20;  // EXM: bytes of the execution phase
constexpr uint8_t msr_busy = 0x10;       // CB: a command is in progress

// Command codes (the low five bits of the first byte); MT, MF and SK are
// bits 7, 6 and 5.
enum : uint8_t {
    cmd_read_track = 0x02,
    cmd_specify = 0x03,
    cmd_sense_drive = 0x04,
    cmd_write_data = 0x05,
    cmd_read_data = 0x06,
    cmd_recalibrate = 0x07,
    cmd_sense_interrupt = 0x08,
    cmd_write_deleted = 0x09,
    cmd_read_id = 0x0A,
    cmd_read_deleted = 0x0C,
    cmd_format_track = 0x0D,
    cmd_seek = 0x0F,
    cmd_scan_equal = 0x11,
    cmd_scan_low_or_equal = 0x19,
    cmd_scan_high_or_equal = 0x1D,
};
constexpr uint8_t flag_mt = 0x80;
constexpr uint8_t flag_sk = 0x20;

// Bytes of each command, the command byte included; 0: not a command.
int command_length(uint8_t code) {
    switch (code) {
        case cmd_read_track:
        case cmd_write_data:
        case cmd_read_data:
        case cmd_write_deleted:
        case cmd_read_deleted:
        case cmd_scan_equal:
        case cmd_scan_low_or_equal:
        case cmd_scan_high_or_equal: return 9;
        case cmd_specify: return 3;
        case cmd_sense_drive: return 2;
        case cmd_recalibrate: return 2;
        case cmd_sense_interrupt: return 1;
        case cmd_read_id: return 2;
        case cmd_format_track: return 6;
        case cmd_seek: return 3;
        default: return 0;
    }
}

enum class phase { idle, command, read, write, result };

// Cylinders a RECALIBRATE steps at most before it gives up (EC in ST0).
constexpr int recalibrate_steps = 77;
// Bytes a formatted track holds at most.
constexpr size_t format_turn_bytes = 0x1900;
// Bytes read between a sector's data and the next address field: the gap,
// which reads back as MFM's gap byte.
constexpr uint8_t gap_byte = 0x4E;

}  // namespace

struct fdc_record {
    phase state = phase::idle;
    uint8_t command[9] = {};
    int command_got = 0, command_want = 0;
    uint8_t result[7] = {};
    int result_length = 0, result_pos = 0;

    // Execution: the sector being moved, its bytes, where the transfer is.
    int unit = 0, side = 0;
    disk_sector *sector = nullptr;
    std::vector<uint8_t> buffer;  // bytes to read, or bytes written so far
    size_t pos = 0;
    size_t length = 0;
    uint8_t st1 = 0, st2 = 0;  // what the command has met so far
    bool stop_after = false;   // the sector was a deleted (or non-deleted) one: end after it
    // A scan's sector so far: 0 not satisfied, 1 equal, 3 satisfied but not
    // equal; 2 once a whole sector was equal (a hit).
    int scan_state = 0;
    int read_track_index = 0;
    int format_sectors = 0;  // sectors FORMAT TRACK lays

    // Seeks: each drive's pending interrupt and when its head arrives.
    bool seek_pending[disk_drive_count] = {};
    uint8_t seek_st0[disk_drive_count] = {};
    uint64_t seek_done_at[disk_drive_count] = {};
    int next_id[disk_drive_count] = {};  // READ ID's rotation when the disk's turning is not timed
    unsigned weak_reads = 0;             // which copy of a weak sector the next read gives

    uint8_t step_rate = 0x0F;   // SRT from SPECIFY
    uint64_t next_byte_at = 0;  // when the next execution byte is ready (timed mode)
};

namespace {
fdc_record fdc;

// The disk's clock: T-states since power-on, which places the sectors under
// the head as the disk turns. A snapshot carries it, and the machine it is
// loaded into sets this offset so that its clock reads on from there.
uint64_t clock_offset = 0;

uint64_t machine_time() {
    return static_cast<uint64_t>(frame_count) * machine_current->frame + cpu_tstates;
}
uint64_t now() {
    return machine_time() + clock_offset;
}
uint64_t microseconds(uint64_t us) {
    return us * machine_current->clock / 1000000;
}
// The disk turns at 300 revolutions a minute.
uint64_t revolution() {
    return machine_current->clock / 5;
}

disk_drive &drive_of(int unit) {
    return disk_system.drives[unit & 1];
}

bool ready(int unit) {
    const disk_drive &d = drive_of(unit);
    return disk_system.motor && d.inserted;
}

// The track under the head of a unit on the side HD chose; null where the
// image has none (past its last cylinder).
disk_track *track_under_head(int unit, int side) {
    disk_drive &d = drive_of(unit);
    if (!d.inserted) return nullptr;
    return d.image.track(d.cylinder, d.image.sides == 2 ? side : 0);
}

void touch() {
    disk_system.last_access_frame = frame_count;
    disk_system.accessed = true;
}

void start_result(std::initializer_list<uint8_t> bytes) {
    fdc.result_length = 0;
    for (uint8_t b : bytes) fdc.result[fdc.result_length++] = b;
    fdc.result_pos = 0;
    fdc.state = phase::result;
}

uint8_t unit_bits() {
    return static_cast<uint8_t>((fdc.side ? st0_head : 0) | (fdc.unit & 3));
}

// The seven result bytes of the read, write, scan and format commands.
void result_chrn(uint8_t st0, uint8_t st1, uint8_t st2, uint8_t c, uint8_t h, uint8_t r,
                 uint8_t n) {
    start_result({static_cast<uint8_t>(st0 | unit_bits()), st1, st2, c, h, r, n});
}

// The parameters of the nine-byte commands.
uint8_t &param_c() {
    return fdc.command[2];
}
uint8_t &param_h() {
    return fdc.command[3];
}
uint8_t &param_r() {
    return fdc.command[4];
}
uint8_t param_n() {
    return fdc.command[5];
}
uint8_t param_eot() {
    return fdc.command[6];
}
uint8_t param_dtl() {
    return fdc.command[8];
}
uint8_t code() {
    return fdc.command[0] & 0x1F;
}

// Bytes a sector of size code N moves: 128 << N, or DTL for N = 0 (up to
// 128). The chip takes N above 8 as 8.
size_t transfer_length(uint8_t n) {
    if (n == 0) return param_dtl() != 0 && param_dtl() < 0x80 ? param_dtl() : 0x80;
    return static_cast<size_t>(0x80) << std::min<int>(n, 8);
}

// Ends a read or write with the ID of the sector it stopped at: after EOT
// (no TC on the +3) "end of cylinder" with the ID of the next cylinder's
// first sector, as the chip reports it.
void end_at_eot() {
    result_chrn(st0_abnormal, static_cast<uint8_t>(fdc.st1 | st1_end_of_cylinder), fdc.st2,
                static_cast<uint8_t>(param_c() + 1), param_h(), 1, param_n());
}

void end_abnormal(uint8_t st1, uint8_t st2) {
    result_chrn(st0_abnormal, static_cast<uint8_t>(fdc.st1 | st1),
                static_cast<uint8_t>(fdc.st2 | st2), param_c(), param_h(), param_r(), param_n());
}

// When the sector with index `index` of the track next comes under the head
// (timed mode); the disk turns from the index hole at time 0.
uint64_t sector_arrival(const disk_track &track, size_t index) {
    const uint64_t turn = revolution();
    const uint64_t angle = turn * index / std::max<size_t>(track.sectors.size(), 1);
    const uint64_t t = now();
    const uint64_t in_turn = t % turn;
    return t + (angle + turn - in_turn) % turn;
}

// Finds the sector C, H, R, N of the command on the track under the head.
// Null when there is none, with ST1 and ST2 set as the chip sets them after
// two turns of the disk without a match: no address marks at all (MA), or
// no such ID (ND), with WC (and BC for cylinder 0xFF) when R was found with
// another cylinder.
disk_sector *find_sector(size_t *index) {
    disk_track *track = track_under_head(fdc.unit, fdc.side);
    if (track == nullptr || track->sectors.empty()) {
        fdc.st1 |= st1_missing_address_mark;
        return nullptr;
    }
    for (size_t i = 0; i < track->sectors.size(); i++) {
        disk_sector &s = track->sectors[i];
        if (s.c == param_c() && s.h == param_h() && s.r == param_r() && s.n == param_n()) {
            *index = i;
            return &s;
        }
    }
    fdc.st1 |= st1_no_data;
    for (const disk_sector &s : track->sectors) {
        if (s.r == param_r() && s.c != param_c()) {
            fdc.st2 |= st2_wrong_cylinder;
            if (s.c == 0xFF) fdc.st2 |= st2_bad_cylinder;
        }
    }
    return nullptr;
}

// The recorded bytes from `from` into the transfer buffer (which holds the
// gap bytes past them).
void stage(const std::vector<uint8_t> &data, size_t from, size_t count) {
    if (count > 0) std::memcpy(fdc.buffer.data(), data.data() + from, count);
}

bool is_write_command() {
    return code() == cmd_write_data || code() == cmd_write_deleted;
}
bool is_scan_command() {
    return code() == cmd_scan_equal || code() == cmd_scan_low_or_equal ||
           code() == cmd_scan_high_or_equal;
}

// The next sector of a read, write or scan: found, checked against the kind
// of data mark the command wants, and staged. Ends the command when there is
// none.
void next_sector() {
    for (;;) {
        size_t index = 0;
        disk_sector *s = find_sector(&index);
        if (s == nullptr) {
            end_abnormal(0, 0);
            return;
        }
        disk_track *track = track_under_head(fdc.unit, fdc.side);
        if (!disk_system.fast) fdc.next_byte_at = sector_arrival(*track, index);
        const size_t length = transfer_length(s->n);
        fdc.length = length;
        fdc.pos = 0;
        fdc.sector = s;
        fdc.stop_after = false;
        if (is_write_command()) {
            fdc.buffer.assign(length, 0);
            fdc.state = phase::write;
            return;
        }
        // A data field that is not there: nothing to move.
        if (s->st2 & st2_missing_data_mark) {
            end_abnormal(st1_missing_address_mark, st2_missing_data_mark);
            return;
        }
        // READ DATA meeting a deleted mark, or READ DELETED DATA a normal
        // one: skipped with SK, else read and the command ends after it.
        const bool deleted = (s->st2 & st2_control_mark) != 0;
        const bool wants_deleted = code() == cmd_read_deleted;
        if (deleted != wants_deleted) {
            fdc.st2 |= st2_control_mark;
            if (fdc.command[0] & flag_sk) {
                if (param_r() == param_eot()) {
                    end_at_eot();
                    return;
                }
                param_r()++;
                continue;
            }
            fdc.stop_after = true;
        }
        // The bytes as recorded; a sector recorded several times over (a
        // weak sector) gives one of its copies in turn, and past the
        // recorded bytes the gap reads on.
        fdc.buffer.assign(length, gap_byte);
        size_t copy = 0;
        if (s->data.size() >= 2 * length && s->data.size() % length == 0) {
            const size_t copies = s->data.size() / length;
            copy = (fdc.weak_reads++ % copies) * length;
        }
        stage(s->data, copy, std::min(length, s->data.size() - copy));
        fdc.state = phase::read;
        if (is_scan_command()) {
            fdc.state = phase::write;  // the processor sends the bytes to compare
            fdc.scan_state = 1;
        }
        return;
    }
}

// After the last byte of a sector: the CRC error the disk records, the
// end after EOT, or on to the next sector (the other side's first with MT).
void sector_done() {
    disk_sector *s = fdc.sector;
    if (is_write_command()) {
        // The sector as written, as far as the image's track has room for
        // it (a sector rewritten longer than it was stored, 32K at most).
        size_t others = 0;
        for (const disk_sector &other : track_under_head(fdc.unit, fdc.side)->sectors)
            if (&other != s) others += other.data.size();
        const size_t room = others < disk_track_bytes_max ? disk_track_bytes_max - others : 0;
        s->data.assign(
            fdc.buffer.begin(),
            fdc.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(room, fdc.buffer.size())));
        s->st1 &= static_cast<uint8_t>(~(st1_data_error | st1_missing_address_mark));
        s->st2 = code() == cmd_write_deleted ? st2_control_mark : 0;
        drive_of(fdc.unit).changed = true;
    } else if (s->st1 & st1_data_error) {
        end_abnormal(st1_data_error, s->st2 & st2_data_error_field);
        return;
    }
    if (is_scan_command()) {
        if (fdc.scan_state) {
            const uint8_t hit = fdc.scan_state == 2 ? st2_scan_hit : 0;
            result_chrn(0, fdc.st1, static_cast<uint8_t>(fdc.st2 | hit), param_c(), param_h(),
                        param_r(), param_n());
            return;
        }
    }
    if (fdc.stop_after) {
        end_abnormal(0, 0);
        return;
    }
    // The scan steps R by STP (the DTL byte: 1 or 2); with 2 it may step
    // over EOT, which ends it as well.
    const int step = is_scan_command() && param_dtl() == 2 ? 2 : 1;
    if (param_r() == param_eot() || (step == 2 && param_r() + 1 == param_eot())) {
        if ((fdc.command[0] & flag_mt) && fdc.side == 0) {
            fdc.side = 1;
            param_h() = 1;
            param_r() = 1;
            next_sector();
            return;
        }
        if (is_scan_command()) fdc.st2 |= st2_scan_not_satisfied;
        end_at_eot();
        return;
    }
    param_r() = static_cast<uint8_t>(param_r() + step);
    next_sector();
}

void start_read_track() {
    disk_track *track = track_under_head(fdc.unit, fdc.side);
    if (track == nullptr || track->sectors.empty()) {
        fdc.st1 |= st1_missing_address_mark;
        end_abnormal(0, 0);
        return;
    }
    fdc.read_track_index = 0;
    const disk_sector &s = track->sectors[0];
    fdc.length = transfer_length(param_n());
    fdc.buffer.assign(fdc.length, gap_byte);
    stage(s.data, 0, std::min(fdc.length, s.data.size()));
    if (s.c != param_c() || s.h != param_h() || s.r != param_r() || s.n != param_n())
        fdc.st1 |= st1_no_data;
    fdc.pos = 0;
    fdc.sector = nullptr;
    if (!disk_system.fast) fdc.next_byte_at = sector_arrival(*track, 0);
    fdc.state = phase::read;
}

// READ TRACK: the sectors from the index hole, EOT of them, whatever their
// IDs (a mismatch sets ND and the read goes on).
void read_track_next() {
    disk_track *track = track_under_head(fdc.unit, fdc.side);
    fdc.read_track_index++;
    if (track == nullptr || fdc.read_track_index >= param_eot() || track->sectors.empty()) {
        end_at_eot();
        return;
    }
    param_r()++;
    const disk_sector &s = track->sectors[fdc.read_track_index % track->sectors.size()];
    fdc.buffer.assign(fdc.length, gap_byte);
    stage(s.data, 0, std::min(fdc.length, s.data.size()));
    if (s.c != param_c() || s.h != param_h() || s.r != param_r() || s.n != param_n())
        fdc.st1 |= st1_no_data;
    fdc.pos = 0;
}

// FORMAT TRACK, once the processor has given the four ID bytes of every
// sector: the track is laid anew, each sector 128 << N bytes of the filler.
void format_done() {
    disk_drive &d = drive_of(fdc.unit);
    const uint8_t n = fdc.command[2];
    const int count = fdc.command[3];
    const uint8_t filler = fdc.command[5];
    disk_image &image = d.image;
    const int side = image.sides == 2 ? fdc.side : 0;
    if (d.cylinder >= image.cylinders) {
        // A cylinder past the image's end grows it, up to what a drive reaches.
        image.tracks.resize(static_cast<size_t>((d.cylinder + 1) * image.sides));
        image.cylinders = d.cylinder + 1;
    }
    disk_track *track = image.track(d.cylinder, side);
    track->sectors.clear();
    track->gap3 = fdc.command[4];
    track->filler = filler;
    // One turn of the disk records about 6250 bytes (250 kbit/s for 200 ms):
    // sectors formatted past that overwrite the track's start on a real
    // disk, and are kept here with what the turn holds (the gap reads on).
    const size_t length = static_cast<size_t>(0x80) << std::min<int>(n, 8);
    size_t turn_left = format_turn_bytes;
    for (int i = 0; i < std::min(count, disk_track_sectors_max); i++) {
        disk_sector s;
        s.c = fdc.buffer[static_cast<size_t>(i * 4)];
        s.h = fdc.buffer[static_cast<size_t>(i * 4 + 1)];
        s.r = fdc.buffer[static_cast<size_t>(i * 4 + 2)];
        s.n = fdc.buffer[static_cast<size_t>(i * 4 + 3)];
        s.data.assign(std::min(length, turn_left), filler);
        turn_left -= s.data.size();
        track->sectors.push_back(std::move(s));
    }
    d.changed = true;
    const disk_sector last = track->sectors.empty() ? disk_sector{} : track->sectors.back();
    result_chrn(0, 0, 0, last.c, last.h, last.r, n);
}

uint8_t drive_status(int unit, int side) {
    const disk_drive &d = drive_of(unit);
    uint8_t st3 = static_cast<uint8_t>((side ? st0_head : 0) | (unit & 3));
    if (ready(unit)) st3 |= st3_ready;
    if (d.cylinder == 0) st3 |= st3_track_0;
    if (d.inserted && d.image.sides == 2) st3 |= st3_two_side;
    if (d.inserted && d.write_protected) st3 |= st3_write_protected;
    return st3;
}

void start_seek(int unit, int cylinder) {
    disk_drive &d = drive_of(unit);
    uint8_t st0 = static_cast<uint8_t>(st0_seek_end | (unit & 3));
    const int steps = std::abs(cylinder - d.cylinder);
    if (!ready(unit)) st0 |= st0_abnormal | st0_not_ready;
    d.cylinder = cylinder;
    fdc.seek_pending[unit & 1] = true;
    fdc.seek_st0[unit & 1] = st0;
    // Each step takes (16 - SRT) ms at the 8 MHz clock the rate is stated
    // for; the +3 clocks its controller at 4 MHz, which doubles it.
    fdc.seek_done_at[unit & 1] = disk_system.fast
                                     ? 0
                                     : now() + microseconds(static_cast<uint64_t>(steps) * 2000 *
                                                            (16 - (fdc.step_rate & 0x0F)));
}

// A whole command has arrived: run it up to its execution or result phase.
void execute() {
    const uint8_t c = code();
    fdc.st1 = fdc.st2 = 0;
    if (fdc.command_want >= 2) {
        fdc.unit = fdc.command[1] & 3;
        fdc.side = (fdc.command[1] >> 2) & 1;
    }
    switch (c) {
        case cmd_specify:
            fdc.step_rate = fdc.command[1] >> 4;
            fdc.state = phase::idle;
            return;
        case cmd_sense_drive: start_result({drive_status(fdc.unit, fdc.side)}); return;
        case cmd_recalibrate: {
            disk_drive &d = drive_of(fdc.unit);
            const bool reached = d.cylinder <= recalibrate_steps;
            start_seek(fdc.unit, reached ? 0 : d.cylinder - recalibrate_steps);
            if (!reached) fdc.seek_st0[fdc.unit & 1] |= st0_abnormal | st0_equipment;
            fdc.state = phase::idle;
            return;
        }
        case cmd_seek:
            start_seek(fdc.unit, std::min<int>(fdc.command[2], disk_max_cylinders - 1));
            fdc.state = phase::idle;
            return;
        case cmd_sense_interrupt:
            for (int u = 0; u < disk_drive_count; u++) {
                if (fdc.seek_pending[u] && now() >= fdc.seek_done_at[u]) {
                    fdc.seek_pending[u] = false;
                    start_result({fdc.seek_st0[u], static_cast<uint8_t>(drive_of(u).cylinder)});
                    return;
                }
            }
            start_result({st0_invalid});  // no interrupt to tell of
            return;
        default: break;
    }
    if (!ready(fdc.unit)) {
        // Every disk command on a drive without a disk or a turning motor.
        const uint8_t st0 = st0_abnormal | st0_not_ready;
        if (c == cmd_read_id || c == cmd_format_track)
            result_chrn(st0, 0, 0, 0, 0, 0, 0);
        else
            result_chrn(st0, 0, 0, param_c(), param_h(), param_r(), param_n());
        return;
    }
    disk_drive &d = drive_of(fdc.unit);
    switch (c) {
        case cmd_read_id: {
            disk_track *track = track_under_head(fdc.unit, fdc.side);
            if (track == nullptr || track->sectors.empty()) {
                result_chrn(st0_abnormal, st1_missing_address_mark, 0, 0, 0, 0, 0);
                return;
            }
            size_t index = 0;
            if (disk_system.fast) {
                index = static_cast<size_t>(fdc.next_id[fdc.unit & 1]++) % track->sectors.size();
            } else {
                // The next ID to pass the head as the disk turns.
                const uint64_t turn = revolution();
                index = static_cast<size_t>((now() % turn) * track->sectors.size() / turn + 1) %
                        track->sectors.size();
            }
            const disk_sector &s = track->sectors[index];
            result_chrn(0, 0, 0, s.c, s.h, s.r, s.n);
            return;
        }
        case cmd_write_data:
        case cmd_write_deleted:
        case cmd_format_track:
            if (d.write_protected) {
                result_chrn(st0_abnormal, st1_not_writable, 0, param_c(), param_h(), param_r(),
                            param_n());
                return;
            }
            if (c == cmd_format_track) {
                fdc.format_sectors = fdc.command[3];
                fdc.length = static_cast<size_t>(fdc.format_sectors) * 4;
                fdc.buffer.assign(fdc.length, 0);
                fdc.pos = 0;
                if (fdc.length == 0) {
                    format_done();
                    return;
                }
                if (!disk_system.fast) {
                    // The format starts at the index hole.
                    const uint64_t turn = revolution();
                    fdc.next_byte_at = now() + (turn - now() % turn);
                }
                fdc.state = phase::write;
                return;
            }
            next_sector();
            return;
        case cmd_read_data:
        case cmd_read_deleted:
        case cmd_scan_equal:
        case cmd_scan_low_or_equal:
        case cmd_scan_high_or_equal: next_sector(); return;
        case cmd_read_track: start_read_track(); return;
        default: start_result({st0_invalid}); return;
    }
}

// One byte of a SCAN compared: 0xFF from the processor matches anything.
void scan_byte(uint8_t from_cpu, uint8_t on_disk) {
    if (from_cpu == 0xFF || fdc.scan_state == 0) return;
    bool ok = true;
    switch (code()) {
        case cmd_scan_equal: ok = on_disk == from_cpu; break;
        case cmd_scan_low_or_equal: ok = on_disk <= from_cpu; break;
        default: ok = on_disk >= from_cpu; break;
    }
    if (!ok) {
        fdc.scan_state = 0;
    } else if (on_disk != from_cpu) {
        fdc.scan_state = 3;  // satisfied, not equal
    }
}

bool byte_ready() {
    return disk_system.fast || now() >= fdc.next_byte_at;
}
void byte_moved() {
    if (!disk_system.fast) fdc.next_byte_at = std::max(fdc.next_byte_at, now()) + microseconds(32);
}

}  // namespace

void fdc_reset() {
    const bool fast = disk_system.fast;
    fdc = fdc_record{};
    disk_system.fast = fast;
    disk_system.motor = false;
}

void fdc_set_motor(bool on) {
    disk_system.motor = on;
}

uint8_t fdc_read_status(uint16_t) {
    uint8_t busy_drives = 0;
    for (int u = 0; u < disk_drive_count; u++)
        if (fdc.seek_pending[u] && now() < fdc.seek_done_at[u])
            busy_drives |= static_cast<uint8_t>(1 << u);
    switch (fdc.state) {
        case phase::idle: return msr_request | busy_drives;
        case phase::command: return msr_request | msr_busy | busy_drives;
        case phase::result: return msr_request | msr_to_cpu | msr_busy | busy_drives;
        case phase::read:
            return static_cast<uint8_t>((byte_ready() ? msr_request : 0) | msr_to_cpu |
                                        msr_execution | msr_busy | busy_drives);
        case phase::write:
            return static_cast<uint8_t>((byte_ready() ? msr_request : 0) | msr_execution |
                                        msr_busy | busy_drives);
    }
    return msr_request;
}

uint8_t fdc_read_data(uint16_t) {
    touch();
    switch (fdc.state) {
        case phase::result: {
            const uint8_t value = fdc.result[fdc.result_pos++];
            if (fdc.result_pos >= fdc.result_length) fdc.state = phase::idle;
            return value;
        }
        case phase::read: {
            if (fdc.pos >= fdc.buffer.size()) return 0xFF;
            const uint8_t value = fdc.buffer[fdc.pos++];
            byte_moved();
            if (fdc.pos == fdc.length) {
                if (code() == cmd_read_track)
                    read_track_next();
                else
                    sector_done();
            }
            return value;
        }
        default: return 0xFF;  // nothing for the processor: the bus is pulled up
    }
}

void fdc_write_data(uint16_t, uint8_t value) {
    touch();
    switch (fdc.state) {
        case phase::idle: {
            const int want = command_length(value & 0x1F);
            fdc.command[0] = value;
            fdc.command_got = 1;
            if (want == 0) {
                start_result({st0_invalid});
                return;
            }
            fdc.command_want = want;
            if (want == 1) {
                execute();
                return;
            }
            fdc.state = phase::command;
            return;
        }
        case phase::command:
            fdc.command[fdc.command_got++] = value;
            if (fdc.command_got == fdc.command_want) execute();
            return;
        case phase::write: {
            if (fdc.pos >= fdc.buffer.size()) return;
            if (is_scan_command()) {
                scan_byte(value, fdc.buffer[fdc.pos]);
                fdc.pos++;
            } else {
                fdc.buffer[fdc.pos++] = value;
            }
            byte_moved();
            if (fdc.pos == fdc.length) {
                if (code() == cmd_format_track) {
                    format_done();
                } else {
                    if (is_scan_command() && fdc.scan_state == 1) fdc.scan_state = 2;
                    sector_done();
                }
            }
            return;
        }
        default: return;  // the result is waiting to be read
    }
}

namespace {
// A disk taken out while a command moves its bytes: the chip ends the
// command as the drive's READY line drops (IC = 11, not ready).
void disk_leaves(int drive) {
    if ((fdc.state == phase::read || fdc.state == phase::write) && (fdc.unit & 1) == (drive & 1)) {
        fdc.sector = nullptr;
        result_chrn(st0_abnormal | st0_invalid | st0_not_ready, fdc.st1, fdc.st2, param_c(),
                    param_h(), param_r(), param_n());
    }
}
}  // namespace

void disk_insert(int drive, disk_image &&image, bool write_protected) {
    disk_leaves(drive);
    disk_drive &d = disk_system.drives[drive & 1];
    d.image = std::move(image);
    d.inserted = true;
    d.write_protected = write_protected;
    d.changed = false;
    d.file.clear();
}

void disk_eject(int drive) {
    disk_leaves(drive);
    disk_drive &d = disk_system.drives[drive & 1];
    d.image = disk_image{};
    d.inserted = false;
    d.changed = false;
    d.file.clear();
}

bool disk_light_on() {
    // Lit for a fifth of a second after the last access.
    return disk_system.motor ||
           (disk_system.accessed && frame_count - disk_system.last_access_frame < 10);
}

// --- Snapshots ------------------------------------------------------------------

namespace {
// The layout's version, first in the bytes; a later one may add fields at
// the end, which this one leaves unread.
constexpr uint8_t state_version = 1;

struct state_writer {
    std::vector<uint8_t> &out;
    void byte(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void word(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};
struct state_reader {
    const uint8_t *p;
    size_t left;
    bool ok = true;
    uint64_t word(int bytes) {
        if (left < static_cast<size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += bytes;
        left -= static_cast<size_t>(bytes);
        return v;
    }
    uint8_t byte() { return static_cast<uint8_t>(word(1)); }
};
}  // namespace

std::vector<uint8_t> fdc_state_save() {
    std::vector<uint8_t> bytes;
    state_writer w{bytes};
    w.byte(state_version);
    w.word(now(), 8);
    w.byte(static_cast<uint8_t>(fdc.state));
    for (uint8_t b : fdc.command) w.byte(b);
    w.byte(static_cast<uint32_t>(fdc.command_got));
    w.byte(static_cast<uint32_t>(fdc.command_want));
    for (uint8_t b : fdc.result) w.byte(b);
    w.byte(static_cast<uint32_t>(fdc.result_length));
    w.byte(static_cast<uint32_t>(fdc.result_pos));
    w.byte(static_cast<uint32_t>(fdc.unit));
    w.byte(static_cast<uint32_t>(fdc.side));
    // The sector being moved, by its place on the track under the head.
    int sector = -1;
    if (const disk_track *track = track_under_head(fdc.unit, fdc.side); track && fdc.sector)
        for (size_t i = 0; i < track->sectors.size(); i++)
            if (&track->sectors[i] == fdc.sector) sector = static_cast<int>(i);
    w.word(static_cast<uint32_t>(sector), 4);
    w.word(fdc.buffer.size(), 4);
    bytes.insert(bytes.end(), fdc.buffer.begin(), fdc.buffer.end());
    w.word(fdc.pos, 4);
    w.word(fdc.length, 4);
    w.byte(fdc.st1);
    w.byte(fdc.st2);
    w.byte(fdc.stop_after ? 1 : 0);
    w.byte(static_cast<uint32_t>(fdc.scan_state));
    w.word(static_cast<uint32_t>(fdc.read_track_index), 4);
    w.word(static_cast<uint32_t>(fdc.format_sectors), 4);
    for (int u = 0; u < disk_drive_count; u++) {
        w.byte(fdc.seek_pending[u] ? 1 : 0);
        w.byte(fdc.seek_st0[u]);
        w.word(fdc.seek_done_at[u], 8);
        w.word(static_cast<uint32_t>(fdc.next_id[u]), 4);
    }
    w.word(fdc.weak_reads, 4);
    w.byte(fdc.step_rate);
    w.word(fdc.next_byte_at, 8);
    w.byte(disk_system.motor ? 1 : 0);
    return bytes;
}

bool fdc_state_restore(const uint8_t *bytes, size_t size) {
    state_reader r{bytes, size};
    if (r.byte() < state_version || !r.ok) return false;
    fdc_record f;
    const uint64_t clock = r.word(8);
    const uint8_t state = r.byte();
    for (uint8_t &b : f.command) b = r.byte();
    f.command_got = r.byte();
    f.command_want = r.byte();
    for (uint8_t &b : f.result) b = r.byte();
    f.result_length = r.byte();
    f.result_pos = r.byte();
    f.unit = r.byte() & 3;
    f.side = r.byte() & 1;
    const auto sector = static_cast<int32_t>(r.word(4));
    const size_t buffer_size = r.word(4);
    // A transfer moves one sector (32K at most) or a format's IDs.
    if (!r.ok || buffer_size > 0x8000 || buffer_size > r.left) return false;
    f.buffer.assign(r.p, r.p + buffer_size);
    r.p += buffer_size;
    r.left -= buffer_size;
    f.pos = r.word(4);
    f.length = r.word(4);
    f.st1 = r.byte();
    f.st2 = r.byte();
    f.stop_after = r.byte() != 0;
    f.scan_state = r.byte();
    f.read_track_index = static_cast<int>(r.word(4));
    f.format_sectors = static_cast<int>(r.word(4));
    for (int u = 0; u < disk_drive_count; u++) {
        f.seek_pending[u] = r.byte() != 0;
        f.seek_st0[u] = r.byte();
        f.seek_done_at[u] = r.word(8);
        f.next_id[u] = static_cast<int>(r.word(4));
    }
    f.weak_reads = static_cast<unsigned>(r.word(4));
    f.step_rate = r.byte();
    f.next_byte_at = r.word(8);
    const bool motor = r.byte() != 0;
    if (!r.ok || state > static_cast<uint8_t>(phase::result) || f.command_got > 9 ||
        f.command_want > 9 || f.result_length > 7 || f.result_pos > f.result_length ||
        f.pos > f.buffer.size() || f.length > f.buffer.size())
        return false;
    f.state = static_cast<phase>(state);
    // The sector must be on the disk now in the drive, where the head is.
    if (sector >= 0) {
        disk_track *track = nullptr;
        if (disk_drive &d = disk_system.drives[f.unit & 1]; d.inserted)
            track = d.image.track(d.cylinder, d.image.sides == 2 ? f.side : 0);
        if (track == nullptr || static_cast<size_t>(sector) >= track->sectors.size()) return false;
        f.sector = &track->sectors[static_cast<size_t>(sector)];
    }
    // A transfer under way has what its next byte needs: the sector it
    // moves (READ TRACK works from the track itself), or for FORMAT TRACK
    // room for the four ID bytes of every sector it lays.
    if (f.state == phase::read || f.state == phase::write) {
        const uint8_t c = f.command[0] & 0x1F;
        if (f.buffer.empty()) return false;
        if (c == cmd_format_track) {
            if (f.buffer.size() <
                static_cast<size_t>(std::min<int>(f.command[3], disk_track_sectors_max)) * 4)
                return false;
        } else if (c != cmd_read_track && f.sector == nullptr) {
            return false;
        }
    }
    fdc = std::move(f);
    clock_offset = clock - machine_time();
    disk_system.motor = motor;
    return true;
}
