// What the two file-name targets share: the input's lines as file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each line of the input names one file (long names, characters outside the
// font, bytes the code page cannot convert), given one of the four endings
// in either case; at most eight names of at most 200 bytes, without '/' or
// NUL, and never "." or "..".
inline std::vector<std::string> fuzz_file_names(const uint8_t *data, size_t size) {
    static const char *const endings[] = {".sna", ".z80", ".tap", ".tzx",
                                          ".SNA", ".Z80", ".TAP", ".TZX"};
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i <= size && names.size() < 8; i++) {
        if (i == size || data[i] == '\n') {
            if (!name.empty()) names.push_back(name + endings[(name.size() + names.size()) & 7]);
            name.clear();
        } else if (data[i] != '/' && data[i] != '\0' && name.size() < 200) {
            name += static_cast<char>(data[i]);
        }
    }
    return names;
}
