// Code-page conversions and wide strings. The system code page is UTF-8.
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace plat {

namespace {

// Decodes one character from UTF-16; a lone surrogate gives -1.
long next_code(const char16_t *s, size_t n, size_t *i) {
    // The index moves on before any check, so each call consumes at least one unit and the
    // callers' loops end even on bad input.
    char16_t c = s[(*i)++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        // When no low half follows, only the high surrogate is consumed; the unit after it is
        // decoded by the next call.
        if (*i < n && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
            char16_t d = s[(*i)++];
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            return 0x10000 + ((long(c) - 0xD800) << 10) + (long(d) - 0xDC00);
        }
        return -1;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return -1;
    return c;
}

// Returns the number of bytes written, 1 to 4, without a terminator, so out needs room for four. A
// negative code would land in the first branch, so callers must deal with -1 beforehand. Example:
// 0x20AC becomes E2 82 AC.
int encode_utf8(long code, char *out) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | (code >> 12));
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (code >> 18));
    out[1] = char(0x80 | ((code >> 12) & 0x3F));
    out[2] = char(0x80 | ((code >> 6) & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

// Decodes one character from UTF-8; a malformed sequence gives -1 and
// skips one byte.
long next_utf8(const unsigned char *s, size_t n, size_t *i) {
    unsigned char c = s[(*i)++];
    if (c < 0x80) return c;
    int extra;
    long code;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        code = c & 0x07;
    } else {
        return -1;
    }
    // From here on a failure leaves the index just after the lead byte; the continuation bytes are
    // consumed only once the whole sequence has passed.
    if (*i + extra > n) return -1;
    for (int k = 0; k < extra; k++) {
        unsigned char d = s[*i + k];
        if ((d & 0xC0) != 0x80) return -1;
        code = (code << 6) | (d & 0x3F);
    }
    // Smallest code that needs each number of extra bytes, which rejects overlong forms: C0 80
    // decodes to 0, below 0x80. Entry 0 is never read, as extra is at least 1 here.
    static const long least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    *i += extra;
    return code;
}

// Inverse of the pair step in next_code: 0x1F600 less 0x10000 is 0xF600, which splits into D83D
// and DE00. Returns the units written, 1 or 2.
int encode_utf16(long code, char16_t *out) {
    if (code < 0x10000) {
        out[0] = char16_t(code);
        return 1;
    }
    code -= 0x10000;
    out[0] = char16_t(0xD800 + (code >> 10));
    out[1] = char16_t(0xDC00 + (code & 0x3FF));
    return 2;
}

}  // namespace

// The loop runs on the string's size, so embedded nulls are converted like other characters.
std::string to_utf8(const std::u16string &s) {
    std::string r;
    size_t i = 0;
    while (i < s.size()) {
        long code = next_code(s.data(), s.size(), &i);
        if (code < 0) code = 0xFFFD;
        char buf[4];
        r.append(buf, encode_utf8(code, buf));
    }
    return r;
}

// Since a malformed sequence skips one byte, a broken one can yield several replacements: E2 82 41
// becomes FFFD FFFD 0041.
std::u16string to_utf16(const std::string &s) {
    std::u16string r;
    size_t i = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    while (i < s.size()) {
        long code = next_utf8(p, s.size(), &i);
        if (code < 0) code = 0xFFFD;
        char16_t buf[2];
        r.append(buf, encode_utf16(code, buf));
    }
    return r;
}

}  // namespace plat

using namespace plat;

// Counts 16-bit units up to the terminator, so a surrogate pair counts as two.
size_t ce_wcslen(const WCHAR *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

WCHAR *ce_wcscpy(WCHAR *dest, const WCHAR *src) {
    size_t i = 0;
    // The test comes after the copy, so the terminator is copied too; dest must have room for it.
    do dest[i] = src[i];
    while (src[i++]);
    return dest;
}

WCHAR *ce_wcscat(WCHAR *dest, const WCHAR *src) {
    ce_wcscpy(dest + ce_wcslen(dest), src);
    return dest;
}

// Compares by unit value, without locale or case folding; only the sign of the result carries the
// order.
int ce_wcscmp(const WCHAR *a, const WCHAR *b) {
    while (*a && *a == *b) a++, b++;
    return int(*a) - int(*b);
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR wide, int wide_count, LPSTR narrow,
                        int narrow_size, LPCSTR, BOOL *used_default) {
    // Cleared ahead of the argument checks, so the caller's flag is set even when the call fails.
    if (used_default) *used_default = FALSE;
    if (!wide || narrow_size < 0 || (narrow_size > 0 && !narrow) ||
        (code_page != CP_ACP && code_page != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means a terminated string, and its terminator is converted and counted in
    // the result. With an explicit count no terminator is added on success.
    size_t n = wide_count < 0 ? ce_wcslen(wide) + 1 : size_t(wide_count);
    size_t needed = 0, stored = 0, i = 0;
    bool fits = true;
    while (i < n) {
        long code = next_code(wide, n, &i);
        if (code < 0) {
            code = 0xFFFD;
            if (used_default) *used_default = TRUE;
        }
        char buf[4];
        int len = encode_utf8(code, buf);
        needed += len;
        // Size 0 is a query: nothing is stored, and the loop only adds up the bytes required.
        if (narrow_size == 0) continue;
        // Once one character fails to fit, fits stays false; otherwise a shorter one later could
        // slip in after the gap.
        if (fits && stored + len <= size_t(narrow_size)) {
            memcpy(narrow + stored, buf, len);
            stored += len;
        } else {
            fits = false;
        }
    }
    if (narrow_size == 0) return int(needed);
    if (!fits) {
        // Keep whole characters and a terminator, so that nobody reads an
        // unterminated name out of a short buffer.
        size_t end = stored;
        if (end == size_t(narrow_size)) {
            // No room left for the terminator: drop the last character.
            end--;
            while (end > 0 && (static_cast<unsigned char>(narrow[end]) & 0xC0) == 0x80) end--;
        }
        // Example with a size of 4 and "abé" plus terminator: the four text bytes fill the buffer,
        // end steps back from 4 over both bytes of é to 2, and "ab" remains.
        narrow[end] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(stored);
}

int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR narrow, int narrow_count, LPWSTR wide,
                        int wide_size) {
    if (!narrow || wide_size < 0 || (wide_size > 0 && !wide) ||
        (code_page != CP_ACP && code_page != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As in WideCharToMultiByte, a negative count takes in the terminator.
    size_t n = narrow_count < 0 ? strlen(narrow) + 1 : size_t(narrow_count);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(narrow);
    size_t needed = 0, i = 0;
    bool fits = true;
    while (i < n) {
        long code = next_utf8(p, n, &i);
        if (code < 0) code = 0xFFFD;
        char16_t buf[2];
        int len = encode_utf16(code, buf);
        if (wide_size > 0) {
            if (fits && needed + len <= size_t(wide_size))
                for (int k = 0; k < len; k++) wide[needed + k] = buf[k];
            else
                fits = false;
        }
        // needed is also the write position, so with a real buffer it stops growing at the first
        // character that does not fit, while a size query counts everything.
        if (fits || wide_size == 0) needed += len;
    }
    if (wide_size == 0) return int(needed);
    if (!fits) {
        wide[needed < size_t(wide_size) ? needed : size_t(wide_size) - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(needed);
}

// Unlike WideCharToMultiByte, a lone surrogate fails the whole call instead of being replaced.
// With a null narrow, size is ignored and the full length without terminator is returned.
size_t ce_wcstombs(char *narrow, const WCHAR *wide, size_t size) {
    size_t n = ce_wcslen(wide);
    size_t i = 0, stored = 0;
    while (i < n) {
        long code = next_code(wide, n, &i);
        if (code < 0) return size_t(-1);
        char buf[4];
        int len = encode_utf8(code, buf);
        if (narrow) {
            // Stops before a character that would be cut in two, and leaves the output
            // unterminated.
            if (stored + len > size) return stored;
            memcpy(narrow + stored, buf, len);
        }
        stored += len;
    }
    // A text that fills the buffer exactly gets no terminator; a result equal to size tells the
    // caller so.
    if (narrow && stored < size) narrow[stored] = 0;
    return stored;
}

// Mirrors ce_wcstombs: size and result are in 16-bit units, malformed input returns size_t(-1),
// and units stored before the error stay in wide.
size_t ce_mbstowcs(WCHAR *wide, const char *narrow, size_t size) {
    size_t n = strlen(narrow);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(narrow);
    size_t i = 0, stored = 0;
    while (i < n) {
        long code = next_utf8(p, n, &i);
        if (code < 0) return size_t(-1);
        char16_t buf[2];
        int len = encode_utf16(code, buf);
        if (wide) {
            // A surrogate pair with one free slot is left out whole.
            if (stored + len > size) return stored;
            for (int k = 0; k < len; k++) wide[stored + k] = buf[k];
        }
        stored += len;
    }
    if (wide && stored < size) wide[stored] = 0;
    return stored;
}
