// Any bytes as a .dsk disk image: read, and when accepted, written back and
// read again, which must give the same disk.
#include <cstdint>
#include <string>

#include "media/media.h"

namespace {
bool same(const disk_image &a, const disk_image &b) {
    if (a.cylinders != b.cylinders || a.sides != b.sides || a.tracks.size() != b.tracks.size())
        return false;
    for (size_t t = 0; t < a.tracks.size(); t++) {
        const auto &x = a.tracks[t].sectors, &y = b.tracks[t].sectors;
        if (x.size() != y.size()) return false;
        for (size_t s = 0; s < x.size(); s++)
            if (x[s].c != y[s].c || x[s].h != y[s].h || x[s].r != y[s].r || x[s].n != y[s].n ||
                x[s].st1 != y[s].st1 || x[s].st2 != y[s].st2 || x[s].data != y[s].data)
                return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    disk_image disk;
    std::string error;
    if (dsk_parse(data, size, disk, error) != 0) return 0;
    const std::vector<uint8_t> written = dsk_write(disk);
    disk_image again;
    if (dsk_parse(written.data(), written.size(), again, error) != 0 || !same(disk, again))
        __builtin_trap();  // an accepted disk must survive its own write
    return 0;
}
