// The desktop's UTF-8 text as characters: every form of sequence, and the
// damaged ones skipped a byte at a time with what follows them kept.
#include "shell/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pairs byte strings with the code points they must decode to; the one test compares utf8_decode's
// whole result, so a lost or extra character fails too.
struct utf8_case {
    const char *what;
    // Ends at its first zero byte, so no row can hold U+0000.
    const char *text;
    std::u32string characters;
};

// Literals are split where 5 or b follows a hex escape, which would take it in as another digit.
// In the last row E2 lacks its continuation and goes, A1 is stray, and C2 A9 gives (2 << 6) + 0x29
// = 0xA9.
const utf8_case cases[] = {
    {"empty", "", U""},
    {"ascii", "10 PRINT \"A\"\t\r\n", U"10 PRINT \"A\"\t\r\n"},
    {"two bytes",
     "\xC2\xA3"
     "5",
     U"\u00A35"},  // the pound sign
    {"three bytes",
     "a\xE2\x89\xA4"
     "b",
     U"a\u2264b"},  // <=
    {"four bytes", "\xF0\x9F\x98\x80!", U"\U0001F600!"},
    {"the last of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     U"\u007F\u07FF\uFFFF\U0010FFFF"},
    {"the first of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", U"\u0080\u0800\U00010000"},
    {"cut short at the end", "a\xE2\x89", U"a"},
    {"cut short before a character", "\xE2\x89Z\xF0\x9F\x98(", U"Z("},
    {"stray continuation bytes", "\x80x\xBF\xBFy", U"xy"},
    {"overlong two bytes", "\xC0\xAF\xC1\x81.", U"."},
    {"overlong three and four bytes", "\xE0\x80\xAF\xE0\x9F\xBF\xF0\x80\x80\xAF\xF0\x8F\xBF\xBF.",
     U"."},
    {"a surrogate half", "\xED\xA0\x80\xED\xBF\xBF\xED\x9F\xBF", U"\uD7FF"},
    {"past U+10FFFF", "\xF4\x90\x80\x80.", U"."},
    {"bytes no sequence starts with", "\xF5\x80\x80\x80\xF8\xFE\xFF.", U"."},
    {"a damaged lead before a good sequence", "\xE2(\xA1\xC2\xA9", U"(\u00A9"},
};

TEST(Utf8, DecodesWholeSequencesAndSkipsDamagedOnesByteByByte) {
    // EXPECT_EQ lets later rows run after a failure.
    for (const utf8_case &c : cases) EXPECT_EQ(utf8_decode(c.text), c.characters) << c.what;
}

}  // namespace
