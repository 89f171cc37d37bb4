// Opening a file of any kind: the bytes read (a zip archive's member chosen
// from it) and handed to the loader of the kind the name says.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "z80/core_hooks.h"

namespace {
// "games.zip:side2.tap": the archive's path and the member's name, when
// the text has that form.
bool split_member(const char *text, std::string &archive, std::string &member) {
    // The last match wins, since a later one overwrites at: "a.zip:b.zip:c.tap" splits into
    // "a.zip:b.zip" and "c.tap". The test for four characters before the colon keeps p - 4 inside
    // the text, and passes over a drive letter's colon.
    const char *at = nullptr;
    for (const char *p = text; (p = std::strchr(p, ':')) != nullptr; ++p)
        if (p - text >= 4 && compare_nocase(p - 4, ".zip", 4) == 0) at = p;
    if (at == nullptr) return false;
    archive.assign(text, at);
    member.assign(at + 1);
    return true;
}

std::string member_list(const std::vector<archive_member> &members) {
    std::string list;
    for (size_t i = 0; i < members.size() && i < 8; ++i) list += (i ? ", " : "") + members[i].name;
    if (members.size() > 8) list += ", ...";
    return list;
}
}  // namespace

// Returns 0 with bytes and name filled, or media_open_choose with the list in choices, the
// archive's path in name and bytes untouched; any other result is a failure. Once the read
// succeeds, file is owned here, so every way out must free it.
int media_read_for_open(const char *path, int kind, std::vector<uint8_t> &bytes, std::string &name,
                        std::vector<archive_member> *choices) {
    std::string archive = path, wanted;
    // split_member writes its strings only when it returns true, so for a plain path archive still
    // holds the whole text.
    const bool named = split_member(path, archive, wanted);
    uint8_t *file = nullptr;
    size_t size = 0;
    if (media_read_whole_file(archive.c_str(), &file, &size) != 0) return 1;
    // The contents decide whether this is an archive, not the ".zip" in the name.
    if (!archive_data(file, size)) {
        bytes.assign(file, file + size);
        std::free(file);
        name = path;
        return 0;
    }
    std::vector<archive_member> members;
    const char *refusal = nullptr;
    int result = archive_spectrum_members(file, size, kind, members, &refusal);
    const archive_member *chosen = nullptr;
    if (result == 0 && named) {
        // The match is exact, letter case included, and of two members with one name the last is
        // taken. chosen points into members, which must not change from here on.
        for (const archive_member &m : members)
            if (m.name == wanted) chosen = &m;
        if (chosen == nullptr) {
            std::fprintf(stderr, "%s: `%s' holds no Spectrum file named `%s'%s%s\n", program_name,
                         archive.c_str(), wanted.c_str(), members.empty() ? "" : "; it holds ",
                         member_list(members).c_str());
            result = 1;
        }
    } else if (result == 0 && members.empty()) {
        std::fprintf(stderr, "%s: `%s' holds no %s\n", program_name, archive.c_str(),
                     kind == media_snapshot ? "snapshot"
                     : kind == media_tape   ? "tape"
                                            : "Spectrum file");
        result = 1;
    } else if (result == 0 && members.size() > 1) {
        if (choices != nullptr) {
            *choices = members;
            name = archive;
            std::free(file);
            return media_open_choose;
        }
        std::fprintf(stderr, "%s: `%s' holds %zu Spectrum files (%s): name one as %s:NAME\n",
                     program_name, archive.c_str(), members.size(), member_list(members).c_str(),
                     archive.c_str());
        result = 1;
    } else if (result == 0) {
        chosen = &members[0];
    }
    // chosen cannot be null while result is 0: each branch above either sets it, sets result to 1
    // or returns.
    if (result == 0 && archive_unpack(file, size, *chosen, bytes, &refusal) != 0) result = 1;
    if (result != 0 && refusal != nullptr)
        std::fprintf(stderr, "%s: can't open `%s'%s%s: %s\n", program_name, archive.c_str(),
                     chosen ? " member " : "", chosen ? chosen->name.c_str() : "", refusal);
    // This is the form split_member takes apart, so the name can be opened again and ends as the
    // member's does.
    if (result == 0) name = archive + ":" + chosen->name;
    std::free(file);
    return result;
}

// The second step after media_open_choose: the archive is read afresh, because the first call
// freed its copy.
int media_member_bytes(const char *archive, const archive_member &member,
                       std::vector<uint8_t> &bytes) {
    uint8_t *file = nullptr;
    size_t size = 0;
    if (media_read_whole_file(archive, &file, &size) != 0) return 1;
    const char *refusal = nullptr;
    const int result = archive_unpack(file, size, member, bytes, &refusal);
    if (result != 0)
        std::fprintf(stderr, "%s: can't open `%s' member %s: %s\n", program_name, archive,
                     member.name.c_str(), refusal);
    std::free(file);
    return result;
}
