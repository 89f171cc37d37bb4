// Wide strings and UTF-8 through the system's own conversions.
#include <cstring>
#include <string>

#include "platform/windows/backend.h"

namespace plat {

// The length is passed explicitly, so no null is counted or added. The system call refuses a
// length of 0, hence the early return for an empty string.
std::wstring wide_from_utf8(const std::string &s) {
    if (s.empty()) return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string utf8_from_wide(const wchar_t *s) {
    if (!s || !*s) return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    // n includes the terminating null, so 1 means no text; a single two-byte character gives n = 3
    // and a string of 2.
    if (n <= 1) return "";
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The text goes on as a null-terminated string, so it ends at the first null unit.
std::string to_utf8(const std::u16string &s) {
    std::wstring w(s.begin(), s.end());
    return utf8_from_wide(w.c_str());
}

std::u16string to_utf16(const std::string &s) {
    std::wstring w = wide_from_utf8(s);
    return std::u16string(w.begin(), w.end());
}

}  // namespace plat

using namespace plat;

size_t ce_wcslen(const WCHAR *s) {
    return wcslen(s);
}

WCHAR *ce_wcscpy(WCHAR *dest, const WCHAR *src) {
    return wcscpy(dest, src);
}

WCHAR *ce_wcscat(WCHAR *dest, const WCHAR *src) {
    return wcscat(dest, src);
}

int ce_wcscmp(const WCHAR *a, const WCHAR *b) {
    return wcscmp(a, b);
}

// As on Linux: UTF-8, whole characters only, terminated when room is left;
// (size_t)-1 for a string that does not convert (a lone surrogate).
size_t ce_wcstombs(char *narrow, const WCHAR *wide, size_t size) {
    if (!wide) return size_t(-1);
    if (!*wide) {
        if (narrow && size > 0) narrow[0] = 0;
        return 0;
    }
    // The flag makes a lone surrogate fail here instead of turning into a replacement character.
    int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return size_t(-1);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, s.data(), n, nullptr, nullptr);
    s.resize(size_t(n - 1));
    // A null narrow asks for the length in bytes, without the null; size is then ignored.
    if (!narrow) return s.size();
    size_t stored = 0;
    while (stored < s.size()) {
        unsigned char lead = static_cast<unsigned char>(s[stored]);
        // The conversion yields valid UTF-8 and the loop moves by whole characters, so this byte
        // is a lead byte and gives the length. For a one-byte then a two-byte character with size
        // 2, the second would end at 3, so only 1 byte is stored and the null follows it.
        size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (stored + len > size) break;
        stored += len;
    }
    std::memcpy(narrow, s.data(), stored);
    // A result equal to size means there is no terminating null, so callers must allow for that.
    if (stored < size) narrow[stored] = 0;
    return stored;
}

// The reverse of ce_wcstombs, with size and result in UTF-16 units. Invalid UTF-8 gives
// (size_t)-1, and a null wide asks for the length.
size_t ce_mbstowcs(WCHAR *wide, const char *narrow, size_t size) {
    if (!narrow) return size_t(-1);
    size_t length = std::strlen(narrow);
    if (length == 0) {
        if (wide && size > 0) wide[0] = 0;
        return 0;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow, int(length), nullptr, 0);
    if (n <= 0) return size_t(-1);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow, int(length), w.data(), n);
    if (!wide) return w.size();
    size_t stored = 0;
    while (stored < w.size()) {
        // A high surrogate moves together with its low half. A character that needs two units,
        // with size 1, stores nothing: wide[0] becomes 0 and the result is 0.
        bool pair = w[stored] >= 0xD800 && w[stored] <= 0xDBFF;
        size_t len = pair ? 2 : 1;
        if (stored + len > size) break;
        stored += len;
    }
    std::memcpy(wide, w.data(), stored * sizeof(WCHAR));
    if (stored < size) wide[stored] = 0;
    return stored;
}
