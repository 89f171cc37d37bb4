// The POSIX stand-ins of posix.h, on the Windows API.
#include "platform/windows/posix.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// With a length of -1 the system counts the terminating null too, so "abc" gives n = 4 and a
// string of 3. The second call writes that null over the string's own terminator.
std::string utf8(const wchar_t *wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string s(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const char *utf8_text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8_text, -1, nullptr, 0);
    if (n <= 0) return L"";
    std::wstring w(size_t(n - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_text, -1, w.data(), n);
    return w;
}

std::string forward_slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

// As in POSIX, the result is a byte count and the buffer gets no terminating null, so the caller
// must add one.
ssize_t readlink(const char *path, char *buffer, size_t size) {
    if (std::strcmp(path, "/proc/self/exe") != 0 || size == 0) return -1;
    wchar_t module[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, module, DWORD(sizeof module / sizeof module[0]));
    // A path cut to fit returns the full buffer size, so that count is a failure as well.
    if (n == 0 || n >= sizeof module / sizeof module[0]) return -1;
    std::string s = forward_slashes(utf8(module));
    if (s.size() > size) return -1;
    std::memcpy(buffer, s.data(), s.size());
    return ssize_t(s.size());
}

char *realpath(const char *path, char *resolved) {
    std::wstring w = wide(path);
    wchar_t full[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(w.c_str(), DWORD(sizeof full / sizeof full[0]), full, nullptr);
    if (n == 0 || n >= sizeof full / sizeof full[0]) return nullptr;
    // GetFullPathNameW only works on the text of the path; this check is what makes a missing file
    // return null.
    if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return nullptr;
    std::string s = forward_slashes(utf8(full));
    // Callers give a buffer of PATH_MAX bytes.
    if (s.size() >= 260) return nullptr;
    // At most 259 bytes get here, so the null still fits in 260.
    std::memcpy(resolved, s.c_str(), s.size() + 1);
    return resolved;
}

// With overwrite zero, a variable that exists is kept and counts as success. Given an empty value,
// _putenv_s removes the variable.
int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
