// The shared hooks of the core: the case-insensitive compare that snapshot
// loading uses for the extension, and the error report.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"

namespace {

TEST(CompareNocase, EqualsIgnoringCase) {
    struct Case {
        const char *a;
        const char *b;
        int n;
        int sign;  // -1, 0, 1
    };
    const Case cases[] = {
        {".SNA", ".sna", 4, 0},  {".Sna", ".snA", 4, 0}, {".z80", ".sna", 4, 1},  // 'z' after 's'
        {".sna", ".z80", 4, -1}, {"abcX", "abcY", 3, 0},  // only n characters count
        {"abc", "abcd", 4, -1},                           // the shorter ends first
        {"", "", 4, 0},          {"ABC", "abd", 0, 0},    // nothing compared
    };
    for (const Case &c : cases) {
        int r = compare_nocase(c.a, c.b, c.n);
        int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b << " n " << c.n;
    }
}

TEST(CompareNocase, CutsEachStringTo99Characters) {
    // Two strings equal in their first 99 characters compare equal even when
    // asked for more, because only 99 are copied into each buffer.
    std::string a(99, 'q');
    std::string b = a;
    a += "AAAA";
    b += "ZZZZ";
    EXPECT_EQ(compare_nocase(a.c_str(), b.c_str(), 200), 0);
    // One character earlier the difference is seen.
    std::string c(98, 'q');
    EXPECT_NE(compare_nocase((c + "A").c_str(), (c + "Z").c_str(), 200), 0);
}

TEST(CoreHooks, ErrorReportGoesToStderrOnALineOfItsOwn) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(core_report_error("spindlewick: can't open 'x.tap'"), 0);
    EXPECT_EQ(core_report_error("spindlewick: already ended\n"), 0);
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "spindlewick: can't open 'x.tap'\nspindlewick: already ended\n");
}

TEST(CoreHooks, AbortHookReturnsItsArgumentAndTheStateStartsAsSpecified) {
    EXPECT_EQ(core_abort_hook(7), 7);
    EXPECT_EQ(core_abort_hook(-3), -3);
    EXPECT_STREQ(program_name, "spindlewick");
    EXPECT_EQ(ui_mode, 1);
    EXPECT_EQ(overlay_panel, 2);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(app_paused, 0);
}

}  // namespace
