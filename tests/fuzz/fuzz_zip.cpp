// Fast: any bytes as a zip archive, as the open path chooses from it: the
// directory listed, the Spectrum files among the members picked out, and
// each listed member unpacked (the names' kinds looked up as the chooser
// does). No core.
#include "media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!archive_data(data, size)) return 0;
    std::vector<archive_member> members;
    const char *refusal = nullptr;
    if (archive_members(data, size, members, &refusal) != 0) return 0;
    std::vector<uint8_t> out;
    for (const archive_member &m : members) {
        media_kind_of(m.name.c_str());
        archive_unpack(data, size, m, out, &refusal);
    }
    archive_spectrum_members(data, size, media_tape, members, &refusal);
    return 0;
}
