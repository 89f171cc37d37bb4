// What the window says about a file that did not open: its name and what is
// wrong with it, in the user's words rather than the decoder's.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "media/media.h"
#include "platform/wince.h"
#include "z80/core_hooks.h"

namespace {

// Files people meet that this program does not read (disks, other tape and
// snapshot formats, recordings).
const char *const other_formats[] = {".trd", ".scl", ".mdr", ".slt", ".zx"};

// The kind of file a name says it is, as the messages name it; null for a
// name of no kind this program opens.
const char *kind_named(const char *path) {
    switch (media_kind_of(path)) {
        case media_snapshot: return "snapshot";
        case media_tape: return "tape";
        case media_screen: return "screen";
        case media_pokes: return "pok file";
        case media_archive: return "zip archive";
        case media_recording: return "recording";
        default: break;
    }
    const size_t length = std::strlen(path);
    if (length > 4 && compare_nocase(path + length - 4, ".dsk", 4) == 0) return "disk";
    return nullptr;
}

constexpr long largest_file = 1 << 20;  // the file slots read less than 1 MB
constexpr size_t longest_name = 24;

// The file's own name, shortened to fit the status line.
std::string shown_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    std::string shown(name);
    if (shown.size() > longest_name) shown = shown.substr(0, longest_name - 2) + "..";
    return shown;
}

std::string extension_of(const char *path) {
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (dot == nullptr || (slash && slash > dot) || (backslash && backslash > dot)) return "";
    std::string extension(dot);
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string file_problem_text(const char *path, const char *kind) {
    const std::string name = shown_name(path);
    const std::string extension = extension_of(path);
    if (kind == nullptr) kind = kind_named(path);
    if (kind == nullptr) {
        for (const char *other : other_formats)
            if (extension == other)
                return name + ": " + upper(extension) + " FILES ARE NOT SUPPORTED";
        return name + " IS NOT A FILE THIS PROGRAM OPENS";
    }
    std::FILE *file = ce_fopen(path, "rb");
    if (file == nullptr) return name + " CANNOT BE READ";
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    if (size < 0) return name + " CANNOT BE READ";
    if (size == 0) return name + " IS EMPTY";
    if (size >= largest_file) return name + " IS TOO LARGE FOR A " + upper(kind);
    // "POK FILE" and "ZIP ARCHIVE" already name their extension.
    const std::string kind_said = upper(kind);
    const std::string extension_said = upper(extension.substr(1));
    if (kind_said.rfind(extension_said + " ", 0) == 0)
        return name + " IS DAMAGED: NOT A WHOLE " + kind_said;
    return name + " IS DAMAGED: NOT A WHOLE " + extension_said + " " + kind_said;
}

void say_file_problem(const char *path, const char *kind) {
    status_show(file_problem_text(path, kind).c_str());
}
