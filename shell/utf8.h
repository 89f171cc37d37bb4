// The characters of the UTF-8 text the desktop hands the program: what its
// text input types, and a listing pasted or given to the runner's --type.
#pragma once

#include <string>

// The characters of a NUL-terminated UTF-8 text, in order. A damaged
// sequence is skipped one byte at a time, so what follows it still counts:
// a continuation byte (0x80-0xBF) with no lead, a lead byte whose
// continuation bytes are cut short, an overlong form (0xC0, 0xC1, or a
// longer sequence for a smaller value), a UTF-16 surrogate half, a value
// past U+10FFFF and the bytes 0xF5-0xFF.
std::u32string utf8_decode(const char *text);
