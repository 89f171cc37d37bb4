// Drawing primitives and the built-in font, pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "tests/framework/framework_test.h"

namespace {

using point_set = std::set<std::pair<int, int>>;

// Checks lines, rectangles and text by drawing into a back buffer that starts out filled with a
// sentinel, then asking which pixels changed. gtest builds a new fixture for each test, so storage
// and font are fresh at its start, and a test that draws several times refills storage with the
// sentinel in between. drawn() gives the changed pixels as a set, which is compared with a set
// worked out by hand or by glyph_points(); changed() gives just their number. Text tests also
// check the row that draw_text returns.
class drawing : public ::testing::Test, public back_buffer_fixture {
   protected:
    // Every pixel that is no longer the sentinel.
    point_set drawn() const {
        point_set points;
        for (int y = 0; y < back_buffer_height; y++) {
            for (int x = 0; x < back_buffer_width; x++) {
                // Drawing in the sentinel's own value, 0x1234, would go unseen here, so tests must
                // use other colours.
                if (at(x, y) != sentinel) points.insert({x, y});
            }
        }
        return points;
    }
    // The pixels of a glyph given as seven 7-bit rows (bit 6 leftmost) at (x, y).
    static point_set glyph_points(const uint8_t (&rows)[7], int x, int y) {
        point_set points;
        for (int k = 0; k < 7; k++) {
            for (int j = 0; j < 7; j++) {
                // 0x40 >> j tests column j from the left: a row of 0x3C is 0111100 in binary and
                // gives columns x + 1 to x + 4.
                if (rows[k] & (0x40 >> j)) points.insert({x + j, y + k});
            }
        }
        return points;
    }
};

// A length counts steps from the start pixel, so length 5 sets 6 pixels, length 0 sets one and -1
// sets none.
TEST_F(drawing, lines_include_both_ends_and_skip_negative_lengths) {
    struct case_ {
        int length;
        int expected;
    };
    for (case_ c : {case_{0, 1}, case_{-1, 0}, case_{5, 6}}) {
        // Without this refill, pixels of the previous line would be counted again by changed().
        std::fill(storage.begin(), storage.end(), sentinel);
        draw_hline(10, 5, c.length, 0x0F0F);
        EXPECT_EQ(changed(), c.expected) << "hline length " << c.length;
        std::fill(storage.begin(), storage.end(), sentinel);
        draw_vline(10, 5, c.length, 0x0F0F);
        EXPECT_EQ(changed(), c.expected) << "vline length " << c.length;
    }
    // From row 5, length 5 ends on row 10; row 11 must stay untouched.
    draw_vline(10, 5, 5, 0x0F0F);
    EXPECT_EQ(at(10, 10), 0x0F0F);
    EXPECT_EQ(at(10, 11), sentinel);
    put_pixel(255, 319, -1);
    EXPECT_EQ(at(255, 319), 0xFFFF);  // -1 is white
}

// The right column is inclusive and the bottom row exclusive: 0 to 100 gives 101 columns, 0 to 10
// gives rows 0 to 9.
TEST_F(drawing, fill_rect_leaves_out_the_bottom_row) {
    fill_rect(0, 0, 100, 10, 0);
    EXPECT_EQ(changed(), 101 * 10);
    EXPECT_EQ(at(100, 9), 0);
    EXPECT_EQ(at(101, 9), sentinel);
    EXPECT_EQ(at(0, 10), sentinel);

    std::fill(storage.begin(), storage.end(), sentinel);
    // Top equals bottom, so with the bottom row left out no rows remain.
    fill_rect(5, 7, 50, 7, 0);
    EXPECT_EQ(changed(), 0);
}

TEST_F(drawing, draw_rect_outlines_with_both_corners_of_each_edge) {
    draw_rect(95, 10, 228, 20, 0x00FF);
    for (int y = 10; y <= 20; y++) {
        EXPECT_EQ(at(95, y), 0x00FF) << y;
        EXPECT_EQ(at(228, y), 0x00FF) << y;
    }
    EXPECT_EQ(at(96, 11), sentinel);  // only the outline
    // The top and bottom edges are 228 - 95 + 1 = 134 pixels each. The sides add only rows 11 to
    // 19, nine each, because the corners are already counted.
    EXPECT_EQ(changed(), 2 * 134 + 2 * 9);
}

TEST_F(drawing, draw_line_steps_the_longer_axis_and_ignores_direction) {
    point_set diagonal;
    // Both ends belong to the line, so k runs to 10 inclusive and gives 11 pixels.
    for (int k = 0; k <= 10; k++) diagonal.insert({205 - k, 50 + k});
    draw_line(205, 50, 195, 60, 1);
    EXPECT_EQ(drawn(), diagonal);

    std::fill(storage.begin(), storage.end(), sentinel);
    // Swapping the ends must give the same set, so neither end may be dropped or rounded
    // differently.
    draw_line(195, 60, 205, 50, 1);
    EXPECT_EQ(drawn(), diagonal);

    std::fill(storage.begin(), storage.end(), sentinel);
    // With both ends equal there is no longer axis to divide by, yet the single pixel must still
    // appear.
    draw_line(30, 40, 30, 40, 1);
    EXPECT_EQ(drawn(), (point_set{{30, 40}}));

    // A shallow line: 21 pixels, one per column, in 1/1024 steps.
    std::fill(storage.begin(), storage.end(), sentinel);
    // The step per column is 3 * 1024 / 20 = 153 after truncation, which is the factor in the
    // checks below.
    draw_line(0, 0, 20, 3, 1);
    point_set shallow = drawn();
    EXPECT_EQ(shallow.size(), 21u);
    EXPECT_TRUE(shallow.count({0, 0}));
    EXPECT_TRUE(shallow.count({7, 1}));  // (7 * 153) >> 10 = 1
    EXPECT_TRUE(shallow.count({6, 0}));  // (6 * 153) >> 10 = 0
}

TEST_F(drawing, draw_line_keeps_inside_the_buffer) {
    // Both ends lie outside while the middle crosses the buffer, so rejecting a line by its ends
    // would be wrong.
    draw_line(-20, -30, 300, 400, 2);
    // Starts inside and runs out past the right edge.
    draw_line(250, 310, 270, 330, 2);
    for (auto [x, y] : drawn()) {
        EXPECT_TRUE(x >= 0 && x < back_buffer_width && y >= 0 && y < back_buffer_height);
    }
    EXPECT_GT(changed(), 0);
}

// A line leaving the buffer keeps exactly its pixels inside: one past the
// right edge would land at the start of the next row, which is inside the
// buffer too, so the pixels are compared, not just their bounds.
TEST_F(drawing, draw_line_clips_at_each_edge_to_its_inside_pixels) {
    const int w = back_buffer_width, h = back_buffer_height;
    const struct {
        const char *edge;
        int x0, y0, x1, y1;
        point_set expected;
    } cases[] = {
        {"right", w - 3, 100, w + 4, 100, {{w - 3, 100}, {w - 2, 100}, {w - 1, 100}}},
        {"left", -4, 60, 1, 60, {{0, 60}, {1, 60}}},
        {"bottom", 30, h - 2, 30, h + 5, {{30, h - 2}, {30, h - 1}}},
        {"top", 40, -3, 40, 1, {{40, 0}, {40, 1}}},
        {"right, steep", w - 2, 10, w + 1, 13, {{w - 2, 10}, {w - 1, 11}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edge);
        // Each case needs a clean buffer because the whole set of drawn pixels is compared.
        storage.assign(storage.size(), sentinel);
        draw_line(c.x0, c.y0, c.x1, c.y1, 2);
        EXPECT_EQ(drawn(), c.expected);
    }
}

TEST_F(drawing, clear_back_buffer_sets_every_byte_to_the_low_eight_bits) {
    // Only 0xFF of 0x1FF is kept, and two such bytes make each pixel 0xFFFF.
    clear_back_buffer(0x1FF);
    for (uint16_t p : storage) ASSERT_EQ(p, 0xFFFF);
    clear_back_buffer(0);
    for (uint16_t p : storage) ASSERT_EQ(p, 0);
}

// In a glyph row 'o' is a set pixel and ':' a clear one, so ":oooo::" reads as 0111100, or 0x3C.
// Characters without a glyph map to font_blank_glyph, including codes above 127.
TEST_F(drawing, glyph_rows_are_strings_of_o_and_colon) {
    EXPECT_STREQ(font_glyphs[0][0], ":oooo::");   // a, 3C
    EXPECT_STREQ(font_glyphs[53][6], "::::::o");  // the unreachable backslash-like S
    EXPECT_EQ(font_char_map['a'], 0);
    EXPECT_EQ(font_char_map['9'], 35);
    EXPECT_EQ(font_char_map['S'], 53);
    EXPECT_EQ(font_char_map['*'], font_blank_glyph);
    EXPECT_EQ(font_char_map[200], font_blank_glyph);
}

TEST_F(drawing, glyphs_draw_as_the_table_gives_them) {
    struct case_ {
        const char *text;
        uint8_t rows[7];
    };
    const case_ cases[] = {
        {"a", {0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00}},
        {"y", {0x02, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00}},
        {"0", {0x3C, 0x46, 0x4A, 0x52, 0x62, 0x3C, 0x00}},
        {"?", {0x3C, 0x06, 0x06, 0x0C, 0x00, 0x18, 0x18}},
        {"@", {0x42, 0x19, 0x21, 0x21, 0x19, 0x42, 0x3C}},
        {"#", {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
        {"/", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40}},
        {"'", {0x08, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {"S", {0x3C, 0x40, 0x3C, 0x02, 0x42, 0x3C, 0x00}},  // upper case folds to s
    };
    for (const case_ &c : cases) {
        std::fill(storage.begin(), storage.end(), sentinel);
        // The result is the pen's row after the text; one glyph at column 40 does not wrap, so it
        // stays 50.
        EXPECT_EQ(draw_text(c.text, 40, 50, -1), 50);
        // Comparing whole sets also catches stray pixels outside the glyph.
        EXPECT_EQ(drawn(), glyph_points(c.rows, 40, 50)) << c.text;
    }
}

TEST_F(drawing, upper_and_lower_case_draw_the_same_pixels) {
    draw_text("SAVE", 10, 10, 0);
    std::vector<uint16_t> upper = storage;
    std::fill(storage.begin(), storage.end(), sentinel);
    draw_text("save", 10, 10, 0);
    EXPECT_EQ(storage, upper);
    // Two blank buffers would also be equal, so this makes sure something was drawn.
    EXPECT_GT(changed(), 0);
}

TEST_F(drawing, characters_outside_the_set_draw_nothing_but_advance) {
    draw_text("*%a", 10, 10, 0);
    const uint8_t a[7] = {0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00};
    // Two characters without a glyph move the pen 8 columns each, so the 'a' lands at 10 + 2 * 8 =
    // 26.
    EXPECT_EQ(drawn(), glyph_points(a, 26, 10));
}

TEST_F(drawing, text_leaves_the_background_alone) {
    fill_rect(0, 0, 30, 20, 0x0700);
    draw_text("o", 5, 5, 0xF800);
    EXPECT_EQ(at(5, 5), 0x0700);  // o's top-left pixel is clear
    EXPECT_EQ(at(6, 5), 0xF800);
    EXPECT_EQ(at(5, 6), 0xF800);
}

TEST_F(drawing, text_wraps_past_column_230) {
    struct case_ {
        const char *text;
        int x, y;
        int second_x, second_y;  // where the glyph after the first lands
        // The returned row includes a wrap caused by the last glyph: in the second case '#' is
        // drawn on row 20, but the pen then moves to 226 + 8 = 234 and wraps to row 29.
        int end_y;
    };
    const case_ cases[] = {
        {"a#", 226, 20, 2, 29, 29},      // drawn at 226, then the pen passes 230
        {"a#", 218, 20, 226, 20, 29},    // 226 still fits; the pen wraps after it
        {"a\n#", 10, 20, 2, 29, 29},     // line feed
        {"a\r#", 10, 20, 2, 29, 29},     // carriage return
        {"\b#", 2, 20, 2, 20, 20},       // backspace at x 2 does nothing
        {"a\b#", 10, 20, 10, 20, 20},    // backspace goes back 8
        {"a\n#", 10, 300, 2, 300, 300},  // from row 300 lines are written over
    };
    for (const case_ &c : cases) {
        std::fill(storage.begin(), storage.end(), sentinel);
        EXPECT_EQ(draw_text(c.text, c.x, c.y, 0), c.end_y) << c.text << " at " << c.x;
        // '#' is a full block: its corners mark where it went.
        EXPECT_EQ(at(c.second_x, c.second_y), 0) << c.text << " at " << c.x;
        // A glyph is 7 by 7, so an offset of 6 is its last column and row.
        EXPECT_EQ(at(c.second_x + 6, c.second_y + 6), 0) << c.text << " at " << c.x;
    }
    std::fill(storage.begin(), storage.end(), sentinel);
    EXPECT_EQ(draw_text("a\n", 10, 20, 0), 29);  // a final line feed still moves on
}

TEST_F(drawing, draw_text_n_stops_after_max_chars_or_at_the_end) {
    const char *name = "################################";  // 32 blocks
    draw_text_n(name, 20, 30, 0, 25);
    // Each '#' sets 7 * 7 = 49 pixels. The 25th starts at 20 + 8 * 24 = 212 and leaves the pen at
    // 220, so no wrap disturbs the two checks that follow.
    EXPECT_EQ(changed(), 25 * 49);
    EXPECT_EQ(at(20 + 8 * 24, 30), 0);
    EXPECT_EQ(at(20 + 8 * 25, 30), sentinel);

    std::fill(storage.begin(), storage.end(), sentinel);
    // The string ends before the limit of 25, so only its two blocks are drawn.
    draw_text_n("##", 20, 30, 0, 25);
    EXPECT_EQ(changed(), 2 * 49);

    // The same pixels as draw_text, wrapping included.
    std::fill(storage.begin(), storage.end(), sentinel);
    // Starting at column 100, the first line passes column 230 before its line feed, so both kinds
    // of line break are exercised.
    const char *text = "The quick brown fox, 12:34!\nJumps (over) the lazy dog? 'ok'";
    draw_text(text, 100, 40, 0xABCD);
    std::vector<uint16_t> by_text = storage;
    std::fill(storage.begin(), storage.end(), sentinel);
    // A limit of 1000 exceeds the text's length, so both functions must end on the same row. Both
    // draw here, so the buffer is refilled and draw_text_n run alone before the pixels are
    // compared.
    EXPECT_EQ(draw_text_n(text, 100, 40, 0xABCD, 1000), draw_text(text, 100, 40, 0xABCD));
    std::fill(storage.begin(), storage.end(), sentinel);
    draw_text_n(text, 100, 40, 0xABCD, 1000);
    EXPECT_EQ(storage, by_text);
}

}  // namespace
