#include "shell/utf8.h"

std::u32string utf8_decode(const char *text) {
    std::u32string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            out.push_back(lead);
            p++;
            continue;
        }
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;  // the smallest value a sequence this long may carry
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, c = lead & 0x1F, least = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, c = lead & 0x0F, least = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, c = lead & 0x07, least = 0x10000;
        bool whole = length > 0;
        // A NUL ends the text and is no continuation byte, so the loop never
        // reads past it.
        for (int i = 1; i < length && whole; i++) {
            whole = (p[i] & 0xC0) == 0x80;
            c = (c << 6) | (p[i] & 0x3F);
        }
        whole = whole && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (whole) out.push_back(c);
        p += whole ? length : 1;
    }
    return out;
}
