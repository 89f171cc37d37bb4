// What kind of file a name is, by its extension: the one table that the
// loaders, the browsers and the open-anything entry points read.
#include <cstring>

#include "media/media.h"
#include "z80/core_hooks.h"

namespace {
struct kind_row {
    const char *extension;  // lower case, with the dot
    int kind;
    libspectrum_id_t tape_format;  // for tapes: the reader
};

const kind_row kinds[] = {
    {".z80", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".szx", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".sna", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".sp", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".snp", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".zxs", media_snapshot, LIBSPECTRUM_ID_UNKNOWN},
    {".tap", media_tape, LIBSPECTRUM_ID_TAPE_TAP},
    {".tzx", media_tape, LIBSPECTRUM_ID_TAPE_TZX},
    {".pzx", media_tape, LIBSPECTRUM_ID_TAPE_PZX},
    {".csw", media_tape, LIBSPECTRUM_ID_TAPE_CSW},
    {".wav", media_tape, LIBSPECTRUM_ID_TAPE_WAV},
    {".spc", media_tape, LIBSPECTRUM_ID_TAPE_SPC},
    {".sta", media_tape, LIBSPECTRUM_ID_TAPE_STA},
    {".ltp", media_tape, LIBSPECTRUM_ID_TAPE_LTP},
    {".scr", media_screen, LIBSPECTRUM_ID_UNKNOWN},
    {".pok", media_pokes, LIBSPECTRUM_ID_UNKNOWN},
    {".zip", media_archive, LIBSPECTRUM_ID_UNKNOWN},
};

// A compressed file is named for what it holds: "game.tap.gz".
constexpr const char *compressed_suffixes[] = {".gz", ".bz2"};

bool ends_with(const char *name, size_t length, const char *extension) {
    const size_t n = std::strlen(extension);
    return length >= n && compare_nocase(name + length - n, extension, static_cast<int>(n)) == 0;
}

const kind_row *row_of(const char *name) {
    size_t length = std::strlen(name);
    for (const char *suffix : compressed_suffixes)
        if (ends_with(name, length, suffix)) length -= std::strlen(suffix);
    for (const kind_row &row : kinds)
        if (ends_with(name, length, row.extension)) return &row;
    return nullptr;
}

bool starts_with(const uint8_t *bytes, size_t size, const char *signature) {
    const size_t n = std::strlen(signature);
    return size >= n && std::memcmp(bytes, signature, n) == 0;
}
}  // namespace

int media_kind_of(const char *name) {
    const kind_row *row = row_of(name);
    return row != nullptr ? row->kind : media_unknown;
}

int media_extensions(int kind, const char **extensions, int room) {
    int n = 0;
    for (const kind_row &row : kinds)
        if (row.kind == kind && n < room) extensions[n++] = row.extension;
    return n;
}

libspectrum_id_t tape_format_of(const char *name, const uint8_t *bytes, size_t size) {
    // The signatures first: a tape image named for another kind still reads.
    if (starts_with(bytes, size, "ZXTape!\x1A")) return LIBSPECTRUM_ID_TAPE_TZX;
    if (starts_with(bytes, size, "PZXT")) return LIBSPECTRUM_ID_TAPE_PZX;
    if (starts_with(bytes, size, "Compressed Square Wave\x1A")) return LIBSPECTRUM_ID_TAPE_CSW;
    // The formats without a signature by the name; anything else (a .tzx,
    // .pzx or .csw without its signature too, as a .tap renamed) is read as
    // a .tap file.
    const kind_row *row = row_of(name);
    if (row != nullptr && row->kind == media_tape &&
        (row->tape_format == LIBSPECTRUM_ID_TAPE_WAV ||
         row->tape_format == LIBSPECTRUM_ID_TAPE_SPC ||
         row->tape_format == LIBSPECTRUM_ID_TAPE_STA ||
         row->tape_format == LIBSPECTRUM_ID_TAPE_LTP))
        return row->tape_format;
    return LIBSPECTRUM_ID_TAPE_TAP;
}

bool media_plays_through_traps(const char *name) {
    const kind_row *row = row_of(name);
    if (row == nullptr || row->kind != media_tape) return true;
    switch (row->tape_format) {
        case LIBSPECTRUM_ID_TAPE_TZX:
        case LIBSPECTRUM_ID_TAPE_PZX:
        case LIBSPECTRUM_ID_TAPE_CSW:
        case LIBSPECTRUM_ID_TAPE_WAV: return false;
        default: return true;
    }
}
