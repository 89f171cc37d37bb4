// What an .szx file of this program holds beyond SPWK: the place on the
// tape to the edge, the Kempston lines held, and on the +3 the disk drives
// and their controller. The disks go into the format's own chunks, which
// other programs read too:
//   "+3\0\0"  drives (1 or 2), motor on
//   "DSK\0"   flags word (1 compressed, 2 embedded, 4 side B), drive number
//             byte, size dword (the image's, uncompressed), then the file's
//             name (zero-ended) or the image itself
// and the rest into a chunk of our own, "SPWX", which opens with a version
// byte; a later version adds fields at its end, and this reader leaves
// what it does not know.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "media/snapshot_formats.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {

constexpr char more_id[4] = {'S', 'P', 'W', 'X'};
constexpr char plus3_id[4] = {'+', '3', '\0', '\0'};
constexpr char disk_id[4] = {'D', 'S', 'K', '\0'};
constexpr uint8_t more_version = 1;
constexpr size_t szx_header_size = 8;  // "ZXST", version, machine, flags
constexpr size_t chunk_header_size = 8;

constexpr uint16_t disk_compressed = 0x0001;
constexpr uint16_t disk_embedded = 0x0002;
constexpr size_t disk_header_size = 7;
// An image as large as a drive can hold (99 cylinders, 2 sides, a full
// track each) and its name: what a chunk may claim to unpack to.
constexpr size_t disk_image_limit =
    static_cast<size_t>(disk_max_cylinders) * 2 * (disk_track_bytes_max + 0x100) + 0x100;

void put(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t get(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void put_chunk(std::vector<uint8_t> &out, const char id[4], const std::vector<uint8_t> &payload) {
    out.insert(out.end(), id, id + 4);
    put(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

uint32_t image_crc(const std::vector<uint8_t> &image_bytes) {
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), image_bytes.data(), static_cast<uInt>(image_bytes.size())));
}

// Reads the bytes of SPWX into *extra; false when they are cut short.
bool read_more_into(const uint8_t *p, size_t length, szx_machine_extra *extra) {
    size_t at = 0;
    auto take = [&](int bytes, uint64_t *v) {
        if (length - at < static_cast<size_t>(bytes)) return false;
        *v = get(p + at, bytes);
        at += static_cast<size_t>(bytes);
        return true;
    };
    uint64_t v = 0;
    if (!take(1, &v) || v < more_version) return false;
    if (!take(1, &v)) return false;
    extra->kempston_lines = static_cast<uint8_t>(v);
    tape_place &t = extra->tape;
    uint64_t f[10] = {};
    const int widths[10] = {4, 4, 1, 8, 1, 1, 1, 4, 8, 4};
    for (int i = 0; i < 10; i++)
        if (!take(widths[i], &f[i])) return false;
    t.fingerprint = static_cast<uint32_t>(f[0]);
    t.block = static_cast<int32_t>(f[1]);
    t.at_pause = f[2] != 0;
    t.steps = f[3];
    t.playing = f[4] != 0;
    t.level = f[5] != 0;
    t.edge_pending = f[6] != 0;
    t.edge_at = static_cast<uint32_t>(f[7]);
    t.remainder = f[8];
    t.silent = static_cast<int32_t>(f[9]);
    for (szx_drive_state &d : extra->drives) {
        uint64_t flags = 0, cylinder = 0, crc = 0, name_length = 0;
        if (!take(1, &flags) || !take(1, &cylinder) || !take(4, &crc) || !take(2, &name_length))
            return false;
        if (length - at < name_length) return false;
        d.inserted = flags & 1;
        d.write_protected = flags & 2;
        d.changed = flags & 4;
        d.cylinder = static_cast<int>(cylinder);
        d.crc = static_cast<uint32_t>(crc);
        d.file.assign(reinterpret_cast<const char *>(p + at), name_length);
        at += name_length;
    }
    uint64_t controller = 0;
    if (!take(4, &controller) || length - at < controller) return false;
    extra->controller.assign(p + at, p + at + controller);
    return true;
}

// The same, changing nothing of *into when the bytes are cut short.
void read_more(const uint8_t *p, size_t length, szx_machine_extra *into) {
    szx_machine_extra more;
    if (!read_more_into(p, length, &more)) return;
    into->found = true;
    into->kempston_lines = more.kempston_lines;
    into->tape = more.tape;
    into->controller = std::move(more.controller);
    for (int drive = 0; drive < disk_drive_count; drive++) {
        szx_drive_state &d = into->drives[drive];
        const szx_drive_state &m = more.drives[drive];
        d.known = true;
        d.inserted = m.inserted;
        d.write_protected = m.write_protected;
        d.changed = m.changed;
        d.cylinder = m.cylinder;
        d.crc = m.crc;
        d.file = m.file;
    }
}

// A "DSK\0" chunk: the image it embeds, or the file it names read. A disk
// that cannot be had is said, and leaves its drive empty.
void read_disk_chunk(const uint8_t *p, size_t length, szx_machine_extra *extra) {
    if (length < disk_header_size) return;
    const auto flags = static_cast<uint16_t>(get(p, 2));
    const int drive = p[2] & 1;  // units 2 and 3 are A: and B: again
    const size_t size = static_cast<size_t>(get(p + 3, 4));
    szx_drive_state &d = extra->drives[drive];
    d.in_file = true;
    const uint8_t *data = p + disk_header_size;
    const size_t data_length = length - disk_header_size;
    std::vector<uint8_t> image;
    std::string source;
    if (flags & disk_embedded) {
        source = "the disk the snapshot holds";
        if (flags & disk_compressed) {
            uLongf unpacked = static_cast<uLongf>(size);
            if (size <= disk_image_limit) image.resize(size);
            if (size > disk_image_limit ||
                uncompress(image.data(), &unpacked, data, static_cast<uLong>(data_length)) !=
                    Z_OK ||
                unpacked != size)
                image.clear();
        } else {
            image.assign(data, data + data_length);
        }
    } else {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data, 0, data_length));
        d.file.assign(reinterpret_cast<const char *>(data),
                      end ? static_cast<size_t>(end - data) : data_length);
        source = "the disk `" + d.file + "'";
        uint8_t *bytes = nullptr;
        size_t read = 0;
        if (d.file.empty() || core_hooks.read_file(d.file.c_str(), &bytes, &read) != 0) {
            std::fprintf(stderr, "%s: %s could not be read; drive %s is left empty\n", program_name,
                         source.c_str(), drive == 0 ? "A:" : "B:");
            d.image_ready = false;
            return;
        }
        image.assign(bytes, bytes + read);
        std::free(bytes);
    }
    std::string error;
    if (image.empty() || dsk_parse(image.data(), image.size(), d.image, error) != 0) {
        std::fprintf(stderr, "%s: %s is damaged (%s); drive %s is left empty\n", program_name,
                     source.c_str(), image.empty() ? "it does not unpack" : error.c_str(),
                     drive == 0 ? "A:" : "B:");
        d.image_ready = false;
        return;
    }
    d.image_ready = true;
    d.embedded = (flags & disk_embedded) != 0;
    d.file_crc = image_crc(dsk_write(d.image));
}

}  // namespace

int szx_machine_append(libspectrum_byte **buffer, size_t *length) {
    std::vector<uint8_t> out;
    const bool plus3 = machine_current->type == machine_type_plus3;
    std::vector<uint8_t> more;
    more.push_back(more_version);
    more.push_back(kempston_lines);
    const tape_place t = tape_place_now();
    put(more, t.fingerprint, 4);
    put(more, static_cast<uint32_t>(t.block), 4);
    put(more, t.at_pause, 1);
    put(more, t.steps, 8);
    put(more, t.playing, 1);
    put(more, t.level, 1);
    put(more, t.edge_pending, 1);
    put(more, t.edge_at, 4);
    put(more, t.remainder, 8);
    put(more, static_cast<uint32_t>(t.silent), 4);
    std::vector<uint8_t> disks;
    for (int drive = 0; drive < disk_drive_count; drive++) {
        const disk_drive &d = disk_system.drives[drive];
        const bool in = plus3 && d.inserted;
        const std::vector<uint8_t> image = in ? dsk_write(d.image) : std::vector<uint8_t>{};
        more.push_back(
            static_cast<uint8_t>((in ? 1 : 0) | (d.write_protected ? 2 : 0) | (d.changed ? 4 : 0)));
        more.push_back(static_cast<uint8_t>(d.cylinder));
        put(more, in ? image_crc(image) : 0, 4);
        const std::string name = in ? d.file : std::string();
        put(more, name.size(), 2);
        more.insert(more.end(), name.begin(), name.end());
        if (!in) continue;
        // A disk its file holds as it is goes by name; one with writes not
        // yet in a file, or with no file, goes in whole, so the snapshot
        // stands alone and loses nothing.
        std::vector<uint8_t> chunk;
        if (!d.changed && !d.file.empty()) {
            put(chunk, 0, 2);
            chunk.push_back(static_cast<uint8_t>(drive));
            put(chunk, image.size(), 4);
            chunk.insert(chunk.end(), d.file.begin(), d.file.end());
            chunk.push_back(0);
        } else {
            uLongf packed = compressBound(static_cast<uLong>(image.size()));
            std::vector<uint8_t> squeezed(packed);
            if (compress2(squeezed.data(), &packed, image.data(), static_cast<uLong>(image.size()),
                          Z_BEST_COMPRESSION) != Z_OK)
                return 1;
            squeezed.resize(packed);
            put(chunk, disk_compressed | disk_embedded, 2);
            chunk.push_back(static_cast<uint8_t>(drive));
            put(chunk, image.size(), 4);
            chunk.insert(chunk.end(), squeezed.begin(), squeezed.end());
        }
        put_chunk(disks, disk_id, chunk);
    }
    const std::vector<uint8_t> controller = plus3 ? fdc_state_save() : std::vector<uint8_t>{};
    put(more, controller.size(), 4);
    more.insert(more.end(), controller.begin(), controller.end());
    if (plus3) {
        const bool b = disk_system.drives[1].inserted;
        put_chunk(
            out, plus3_id,
            {static_cast<uint8_t>(b ? 2 : 1), static_cast<uint8_t>(disk_system.motor ? 1 : 0)});
        out.insert(out.end(), disks.begin(), disks.end());
    }
    put_chunk(out, more_id, more);
    libspectrum_byte *grown =
        static_cast<libspectrum_byte *>(libspectrum_realloc(*buffer, *length + out.size()));
    if (grown == nullptr) return 1;
    std::memcpy(grown + *length, out.data(), out.size());
    *buffer = grown;
    *length += out.size();
    return 0;
}

int szx_machine_take(uint8_t *bytes, size_t *size, szx_machine_extra *extra) {
    *extra = {};
    size_t at = szx_header_size;
    while (at + chunk_header_size <= *size) {
        const auto chunk_length = static_cast<size_t>(get(bytes + at + 4, 4));
        if (chunk_length > *size - at - chunk_header_size) break;  // cut short
        const size_t end = at + chunk_header_size + chunk_length;
        const uint8_t *payload = bytes + at + chunk_header_size;
        if (std::memcmp(bytes + at, more_id, 4) == 0) {
            read_more(payload, chunk_length, extra);
            // Out of the bytes the library reads (it would report a chunk
            // it does not know).
            std::memmove(bytes + at, bytes + end, *size - end);
            *size -= end - at;
            continue;
        }
        if (std::memcmp(bytes + at, plus3_id, 4) == 0 && chunk_length >= 2) {
            extra->plus3_found = true;
            extra->motor = payload[1] != 0;
        } else if (std::memcmp(bytes + at, disk_id, 4) == 0) {
            read_disk_chunk(payload, chunk_length, extra);
        }
        at = end;
    }
    // A drive the snapshot fills must not hold writes that no file has yet.
    for (int drive = 0; drive < disk_drive_count; drive++) {
        const disk_drive &d = disk_system.drives[drive];
        if (extra->drives[drive].in_file && d.inserted && d.changed) {
            std::fprintf(stderr,
                         "%s: the disk in %s holds writes not yet saved; save or eject it "
                         "before loading a snapshot with a disk of its own\n",
                         program_name, drive == 0 ? "A:" : "B:");
            return 1;
        }
    }
    return 0;
}

void szx_machine_apply(szx_machine_extra &extra) {
    if (extra.found) {
        kempston_lines = extra.kempston_lines;
        if (extra.tape.fingerprint != 0 && tape_place_restore(extra.tape) != 0)
            std::fprintf(stderr,
                         "%s: the snapshot was saved with %s tape in the deck; the tape "
                         "there stays where it was, stopped\n",
                         program_name, tape_image() ? "another" : "a");
    }
    if (machine_current->type != machine_type_plus3) return;
    for (int drive = 0; drive < disk_drive_count; drive++) {
        szx_drive_state &s = extra.drives[drive];
        disk_drive &d = disk_system.drives[drive];
        if (s.in_file) {
            if (s.image_ready) {
                // A file that no longer holds the disk the machine saw goes
                // in write protected: the machine's idea of what is on it
                // (+3DOS keeps the directory in memory) would spoil it.
                const bool stale = !s.embedded && s.known && s.crc != 0 && s.crc != s.file_crc;
                if (stale)
                    std::fprintf(stderr,
                                 "%s: the disk `%s' has changed since the snapshot was saved; "
                                 "it goes into %s write protected\n",
                                 program_name, s.file.c_str(), drive == 0 ? "A:" : "B:");
                disk_insert(drive, std::move(s.image), s.write_protected || stale);
                d.file = s.file;
                d.changed = s.embedded && s.changed;
            } else {
                disk_eject(drive);
            }
        }
        if (s.known) d.cylinder = s.cylinder;
    }
    if (extra.plus3_found) disk_system.motor = extra.motor;
    if (!extra.controller.empty() &&
        !fdc_state_restore(extra.controller.data(), extra.controller.size()))
        std::fprintf(stderr,
                     "%s: the disk controller's state does not fit the disks in the drives; "
                     "it starts afresh\n",
                     program_name);
}

void szx_own_apply(szx_extra &extra, szx_machine_extra &more, libspectrum_snap *snap) {
    // The tape's place to the edge, where the file has it, in place of the
    // block alone.
    if (more.found) extra.tape_block = -1;
    szx_extra_apply(extra);
    szx_machine_apply(more);
    // The format lists the joysticks the machine had: none named is no
    // Kempston interface.
    if (!snap_names_kempston(snap)) machine_options.kempston = 0;
}

std::vector<uint8_t> szx_own_chunks() {
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    std::vector<uint8_t> chunks;
    if (szx_extra_append(&buffer, &length) == 0 && szx_machine_append(&buffer, &length) == 0)
        chunks.assign(buffer, buffer + length);
    libspectrum_free(buffer);
    return chunks;
}

int szx_own_take(uint8_t *bytes, size_t *size, szx_extra *extra, szx_machine_extra *more) {
    szx_extra_take(bytes, size, extra);
    return szx_machine_take(bytes, size, more);
}
