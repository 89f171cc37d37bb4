// The handheld's file calls on Windows: paths are UTF-8 (the program's code
// page) and open through the wide-character calls, so any name the file
// system holds can be opened. Windows resolves names without regard to case
// itself.
#include <cstdio>
#include <string>

#include "platform/windows/backend.h"

using namespace plat;

FILE *ce_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    return _wfopen(wide_from_utf8(path).c_str(), wide_from_utf8(mode).c_str());
}

// For calls that take a narrow path themselves (zlib's gzopen, which opens
// it in the system's ANSI code page): an existing file's short name, which
// is plain ASCII where the file system keeps short names; else the path as
// given.
const char *ce_host_path(const char *path) {
    thread_local std::string result;
    result = path ? path : "";
    bool ascii = true;
    for (unsigned char c : result)
        if (c >= 0x80) ascii = false;
    if (ascii) return result.c_str();
    std::wstring wide = wide_from_utf8(result);
    wchar_t short_path[32768];
    DWORD n = GetShortPathNameW(wide.c_str(), short_path,
                                DWORD(sizeof short_path / sizeof short_path[0]));
    if (n > 0 && n < sizeof short_path / sizeof short_path[0]) {
        std::string s = utf8_from_wide(short_path);
        bool short_ascii = true;
        for (unsigned char c : s)
            if (c >= 0x80) short_ascii = false;
        if (short_ascii) result = s;
    }
    return result.c_str();
}

int ce_remove(const char *path) {
    return path ? _wremove(wide_from_utf8(path).c_str()) : -1;
}
