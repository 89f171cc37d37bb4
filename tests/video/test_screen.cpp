// Screen tracking, flash and drawing (the TV picture and the handheld's
// frame made from it), against a screen memory of the test's
// own installed as the machine's screen read hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "framework/framework.h"
#include "machine/machine.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

uint8_t screen[screen_size];

uint8_t test_read_screen(uint16_t offset) {
    return screen[offset];
}

// Stores through the tracking, as the machine's write hooks do.
void store(uint16_t address, uint8_t value) {
    screen_write_check(address, value);
    screen[address - 0x4000] = value;
}

void clear_dirty() {
    std::fill(std::begin(dirty_lines), std::end(dirty_lines), 0u);
}

int dirty_count() {
    int count = 0;
    for (uint32_t word : dirty_lines) count += __builtin_popcount(word);
    return count;
}

// The frame's end and its redraw as the frame event and the frame sequence
// make them: the frame's last fetches, the TV picture, then the handheld's
// frame from it.
int redraw() {
    screen_frame_fetched();
    const int lines = redraw_dirty_lines();
    handheld_update();
    return lines;
}

uint16_t frame_at(int row, int col) {
    return spectrum_frame[row * frame_width + col];
}

class ScreenTest : public ::testing::Test {
   protected:
    void SetUp() override {
        memset(screen, 0, sizeof screen);
        machine_read_screen_byte = test_read_screen;
        screen_mode = 0;
        flash_state = false;
        screen_tables_init();
    }
};

TEST_F(ScreenTest, LineTablesFollowTheInterleavedLayout) {
    EXPECT_EQ(line_offset[0], 0);
    EXPECT_EQ(line_offset[1], 256);
    EXPECT_EQ(line_offset[8], 32);
    EXPECT_EQ(line_offset[64], 2048);
    EXPECT_EQ(line_offset[191], 6112);
    EXPECT_EQ(line_attr_offset[0], 6144);
    EXPECT_EQ(line_attr_offset[7], 6144);
    EXPECT_EQ(line_attr_offset[8], 6176);
    EXPECT_EQ(line_attr_offset[191], 6144 + 23 * 32);
    // byte_line and byte_column invert line_offset over the whole bitmap.
    std::set<int> seen;
    for (int offset = 0; offset < screen_bitmap_size; ++offset) {
        ASSERT_LT(byte_column[offset], 32);
        ASSERT_EQ(line_offset[byte_line[offset]] + byte_column[offset], offset);
        seen.insert(byte_line[offset] * 32 + byte_column[offset]);
    }
    EXPECT_EQ(seen.size(), 6144u);
    EXPECT_EQ(attr_first_line[0], 0);
    EXPECT_EQ(attr_first_line[767], 184);
    EXPECT_EQ(attr_column[767], 31);
}

TEST_F(ScreenTest, InitialisationMarksEverything) {
    for (uint32_t word : dirty_lines) ASSERT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(flash_frames, 0);
    EXPECT_FALSE(flash_state);
    EXPECT_EQ(redraw(), 192);
    EXPECT_EQ(dirty_count(), 0);
    EXPECT_EQ(redraw(), 0);
}

TEST_F(ScreenTest, WriteCheckMarksChangedBytesOnly) {
    struct write_case {
        uint16_t address;
        uint8_t value;
        int first_line;  // lines first_line .. last_line get bit `bit`
        int last_line;
        int bit;
    };
    const write_case cases[] = {
        {0x4000, 0x01, 0, 0, 0},       // first bitmap byte
        {0x401F, 0xFF, 0, 0, 31},      // end of line 0
        {0x4100, 0x80, 1, 1, 0},       // line 1 lies 256 bytes on
        {0x4020, 0x10, 8, 8, 0},       // line 8 lies 32 bytes on
        {0x57FF, 0x10, 191, 191, 31},  // last bitmap byte
        {0x5800, 0x38, 0, 7, 0},       // first attribute: 8 lines
        {0x5AFF, 0x47, 184, 191, 31},  // last attribute
        {0x4000, 0x00, -1, -1, 0},     // the value already there
        {0x3FFF, 0x55, -1, -1, 0},     // below the screen
        {0x5B00, 0x55, -1, -1, 0},     // past the attributes
        {0xFFFF, 0x55, -1, -1, 0},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(c.address);
        memset(screen, 0, sizeof screen);
        screen_frame_fetched();
        clear_dirty();
        if (c.address >= 0x4000 && c.address < 0x5B00) {
            store(c.address, c.value);
        } else {
            screen_write_check(c.address, c.value);
        }
        // Without a model there is no beam: the store shows at the frame's
        // end.
        screen_frame_fetched();
        int expected = c.first_line < 0 ? 0 : c.last_line - c.first_line + 1;
        EXPECT_EQ(dirty_count(), expected);
        for (int line = c.first_line; line >= 0 && line <= c.last_line; ++line) {
            EXPECT_EQ(dirty_lines[line], 1u << c.bit) << "line " << line;
        }
    }
}

TEST_F(ScreenTest, RewritingTheSameValueAfterAStoreMarksNothing) {
    screen_frame_fetched();
    clear_dirty();
    store(0x4321, 0xA5);
    screen_frame_fetched();
    EXPECT_EQ(dirty_count(), 1);
    clear_dirty();
    store(0x4321, 0xA5);
    screen_frame_fetched();
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(ScreenTest, AttributesDecodeWithBrightAndFlash) {
    struct attribute_case {
        uint8_t attribute;
        bool flash;
        int ink;
        int paper;
    };
    const attribute_case cases[] = {
        {0x38, false, 0, 7}, {0x47, false, 15, 8},  {0x38, true, 0, 7},    // no flash bit
        {0xB8, false, 0, 7}, {0xB8, true, 7, 0},    {0xD6, true, 10, 14},  // bright flashing
        {0x00, false, 0, 0}, {0x7F, false, 15, 15},
    };
    for (const attribute_case &c : cases) {
        SCOPED_TRACE(c.attribute);
        flash_state = c.flash;
        cell_ink_paper colours = decode_attribute(c.attribute);
        EXPECT_EQ(colours.ink, c.ink);
        EXPECT_EQ(colours.paper, c.paper);
    }
    EXPECT_EQ(spectrum_palette[7], 0xDEFB);
    EXPECT_EQ(spectrum_palette[15], 0xFFFF);
    EXPECT_EQ(spectrum_palette[8], 0x0000);
    EXPECT_EQ(spectrum_palette[5], 0x06FB);
    EXPECT_EQ(spectrum_palette[10], 0xF800);
}

TEST_F(ScreenTest, CellColoursReadTheAttributeOverTheLine) {
    screen[6144 + 32 * 2 + 5] = 0x47;  // row 2, column 5
    picture_resync();
    cell_ink_paper colours = cell_colours(5, 17);
    EXPECT_EQ(colours.ink, 15);
    EXPECT_EQ(colours.paper, 8);
    EXPECT_EQ(cell_colours(5, 24).ink, 0);
}

TEST_F(ScreenTest, PaperCornersLandOnTheTurnedFrame) {
    struct corner_case {
        int x;
        int y;
        int row;
        int col;
    };
    const corner_case cases[] = {
        {32, 24, 0, 172},   {287, 24, 218, 172}, {32, 215, 0, 9},
        {287, 215, 218, 9}, {39, 31, 6, 166},  // one group of seven on in each direction
    };
    for (const corner_case &c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        memset(spectrum_frame, 0, frame_bytes);
        plot_spectrum_pixel(c.x, c.y, 15);
        EXPECT_EQ(frame_at(c.row, c.col), 0xFFFF);
        EXPECT_EQ(std::count(spectrum_frame, spectrum_frame + frame_width * frame_height, 0xFFFF),
                  1);
    }
}

TEST_F(ScreenTest, SixOfEverySevenPixelsGetTheirOwnPlace) {
    // Along x: of each seven consecutive paper pixels the first two share a
    // frame row; along y the same for frame columns.
    std::set<int> rows;
    std::set<int> cols;
    for (int x = 32; x < 288; ++x) rows.insert(6 * (x - 32) / 7);
    for (int x = 32; x < 288; x += 7) {
        memset(spectrum_frame, 0, frame_bytes);
        plot_spectrum_pixel(x, 24, 15);
        plot_spectrum_pixel(x + 1, 24, 2);
        EXPECT_EQ(frame_at(6 * (x - 32) / 7, 172), spectrum_palette[2]) << "x " << x;
    }
    for (int y = 24; y < 216; y += 7) {
        memset(spectrum_frame, 0, frame_bytes);
        plot_spectrum_pixel(32, y, 15);
        plot_spectrum_pixel(32, y + 1, 2);
        EXPECT_EQ(frame_at(0, 172 + 6 * (24 - y) / 7), spectrum_palette[2]) << "y " << y;
        EXPECT_EQ(std::count(spectrum_frame, spectrum_frame + frame_width * frame_height,
                             spectrum_palette[2]),
                  1);
    }
    for (int y = 24; y < 216; ++y) cols.insert(172 + 6 * (24 - y) / 7);
    EXPECT_EQ(rows.size(), 219u);  // rows 0-218
    EXPECT_EQ(cols.size(), 164u);  // columns 9-172
}

TEST_F(ScreenTest, FullRedrawLeavesTheEdgesOfTheFrameAlone) {
    const uint16_t sentinel = 0x1234;
    std::fill(spectrum_frame, spectrum_frame + frame_width * frame_height, sentinel);
    memset(screen + 6144, 0x3F, 768);  // white ink on white paper everywhere
    display_redraw();
    for (int row = 0; row < frame_height; ++row) {
        for (int col = 0; col < frame_width; ++col) {
            bool edge = row == 219 || col <= 8 || col >= 173;
            ASSERT_EQ(frame_at(row, col), edge ? sentinel : 0xDEFB) << row << "," << col;
        }
    }
}

TEST_F(ScreenTest, FullRedrawThenDirtyRedrawDrawsEverythingAgain) {
    // Column 0 of line 0: x = 32 ink, x = 33 paper; both share frame row 0.
    screen[0] = 0x80;
    screen[6144] = 0x38;  // ink black, paper white
    display_redraw();
    for (uint32_t word : dirty_lines) ASSERT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(frame_at(0, 172), 0xDEFB);                        // the later pixel (x = 33) stays
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left], 0);      // ink black
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left + 1], 7);  // paper white
    // Both pictures lost: the dirty redraw brings back the TV picture, and
    // the handheld's frame with it.
    memset(tv_picture, 0, sizeof tv_picture);
    memset(spectrum_frame, 0, frame_bytes);
    EXPECT_EQ(redraw(), 192);
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left + 1], 7);
    EXPECT_EQ(frame_at(0, 172), 0xDEFB);
    EXPECT_EQ(frame_at(1, 172), 0xDEFB);
    EXPECT_EQ(redraw(), 0);
}

TEST_F(ScreenTest, DirtyRedrawDrawsOnlyMarkedBytes) {
    redraw();
    memset(spectrum_frame, 0, frame_bytes);
    memset(screen + 6144, 0x38, 768);
    picture_resync();
    clear_dirty();
    // Byte column 3 of line 100: the 8 pixels x = 56..63.
    store(static_cast<uint16_t>(0x4000 + line_offset[100] + 3), 0xF0);
    EXPECT_EQ(redraw(), 1);
    int paper = 0;
    for (int i = 0; i < frame_width * frame_height; ++i) {
        if (spectrum_frame[i] == 0xDEFB) ++paper;
    }
    // Four paper pixels x = 60..63 land on frame rows 24-26 (three places);
    // everything else stays black (untouched or ink).
    EXPECT_EQ(paper, 3);
    int col = 172 + 6 * (24 - 124) / 7;
    EXPECT_EQ(frame_at(6 * (60 - 32) / 7, col), 0xDEFB);
    EXPECT_EQ(frame_at(6 * (63 - 32) / 7, col), 0xDEFB);
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(ScreenTest, FlashingCellsChangeOnFrames16And32OfEachCycle) {
    screen[6144 + 32 * 10 + 4] = 0xB8;   // row 10, column 4 flashes
    screen[line_offset[80] + 4] = 0xFF;  // its first line all ink
    display_redraw();
    redraw();
    int frame_row = 6 * (8 * 4) / 7;
    int frame_col = 172 + 6 * (24 - 104) / 7;
    std::vector<int> marked;
    std::vector<int> changed;
    uint16_t shown = frame_at(frame_row, frame_col);
    EXPECT_EQ(shown, 0x0000);  // black ink
    for (int frame = 1; frame <= 96; ++frame) {
        screen_frame_tick();
        if (dirty_count() != 0) {
            marked.push_back(frame);
            EXPECT_EQ(dirty_count(), 8);
            for (int line = 80; line < 88; ++line) EXPECT_EQ(dirty_lines[line], 1u << 4);
        }
        redraw();
        if (frame_at(frame_row, frame_col) != shown) {
            changed.push_back(frame);
            shown = frame_at(frame_row, frame_col);
        }
    }
    const std::vector<int> expected = {16, 32, 48, 64, 80, 96};
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(flash_frames, 0);
    EXPECT_FALSE(flash_state);
}

TEST_F(ScreenTest, BorderColourIsRecordedButNotDrawn) {
    display_redraw();
    std::vector<uint16_t> before(spectrum_frame, spectrum_frame + frame_width * frame_height);
    set_border_colour(5);
    EXPECT_EQ(border_colour, 5);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), spectrum_frame));
    set_border_colour(0);
}

TEST_F(ScreenTest, AlignModesDrawOnePixelPerPixel) {
    struct align_case {
        int mode;
        int first;  // paper column shown at frame row 0
    };
    for (align_case c : {align_case{1, 18}, align_case{2, 0}, align_case{3, 36}}) {
        SCOPED_TRACE(c.mode);
        screen_mode = c.mode;
        memset(spectrum_frame, 0, frame_bytes);
        plot_spectrum_pixel(32 + c.first, 24 + 8, 15);  // paper (first, 8)
        EXPECT_EQ(frame_at(0, 175), 0xFFFF);
        plot_spectrum_pixel(32 + c.first + 219, 24 + 183, 15);
        EXPECT_EQ(frame_at(219, 0), 0xFFFF);
        // Cropped: paper line 7 and line 184 are outside the frame.
        plot_spectrum_pixel(32 + c.first, 24 + 7, 14);
        plot_spectrum_pixel(32 + c.first, 24 + 184, 14);
        EXPECT_EQ(std::count(spectrum_frame, spectrum_frame + frame_width * frame_height,
                             spectrum_palette[14]),
                  0);
    }
}

}  // namespace

namespace {

// A small generator, so that the screens are the same on every run.
uint32_t pattern_seed;
uint8_t next_pattern_byte() {
    pattern_seed = pattern_seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(pattern_seed >> 16);
}

// Glyph-like cells: blank top and bottom lines and a few set bits between,
// as the ROM's characters are.
uint8_t glyph_line(int line) {
    int k = line % 8;
    if (k == 0 || k == 7) return 0;
    return static_cast<uint8_t>(next_pattern_byte() & 0x7E);
}

}  // namespace

// The same screen memory gives the same frame whether it was drawn whole or
// built up by dirty redraws of a few bytes at a time, in every SCREEN mode:
// a screen of text, typed a character at a time and partly retyped, then
// stripes and checks, and single bytes and attributes changed at random.
TEST_F(ScreenTest, DirtyRedrawsLeaveWhatAWholeRedrawLeaves) {
    const uint16_t sentinel = 0x1234;
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        screen_mode = mode;
        pattern_seed = 7u + static_cast<uint32_t>(mode);
        memset(screen, 0, sizeof screen);
        memset(screen + screen_bitmap_size, 0x38, screen_attribute_count);
        std::fill(spectrum_frame, spectrum_frame + frame_width * frame_height, sentinel);
        display_redraw();
        redraw();
        // Text: one cell per frame, as BASIC prints; then every third cell
        // retyped with another character.
        for (int pass = 0; pass < 2; ++pass) {
            for (int cell = 0; cell < screen_attribute_count; cell += pass == 0 ? 1 : 3) {
                int row = cell / 32, column = cell % 32;
                for (int k = 0; k < 8; ++k) {
                    int line = 8 * row + k;
                    store(static_cast<uint16_t>(0x4000 + line_offset[line] + column),
                          glyph_line(line));
                }
                redraw();
            }
        }
        // Patterns, a third at a time, with colours (and a flashing cell).
        for (int third = 0; third < 3; ++third) {
            for (int offset = 2048 * third; offset < 2048 * (third + 1); ++offset) {
                uint8_t value = (offset / 256) % 2 ? 0xAA : 0x55;
                if (third == 2) value = static_cast<uint8_t>(offset & 1 ? 0xF0 : 0x0F);
                store(static_cast<uint16_t>(0x4000 + offset), value);
            }
            for (int cell = 256 * third; cell < 256 * (third + 1); ++cell)
                store(static_cast<uint16_t>(0x5800 + cell), static_cast<uint8_t>(cell & 0x7F));
            redraw();
        }
        store(0x5800 + 100, 0xB9);
        // Single bytes: each frame a few, anywhere (so one line of a cell
        // may change while its neighbours stay).
        for (int frame = 0; frame < 200; ++frame) {
            if (frame % 16 == 15) screen_frame_tick();
            for (int i = 0; i < 5; ++i) {
                uint16_t offset = static_cast<uint16_t>(
                    (next_pattern_byte() << 8 | next_pattern_byte()) % screen_size);
                store(static_cast<uint16_t>(0x4000 + offset), next_pattern_byte());
            }
            redraw();
        }
        std::vector<uint16_t> built(spectrum_frame, spectrum_frame + frame_width * frame_height);
        std::fill(spectrum_frame, spectrum_frame + frame_width * frame_height, sentinel);
        display_redraw();
        int differing = 0;
        for (int i = 0; i < frame_width * frame_height; ++i)
            differing += built[i] != spectrum_frame[i];
        EXPECT_EQ(differing, 0);
    }
}

// The border from the ULA port's writes, placed by their T-states on a 48K's
// beam (224 T-states a line, the paper's first fetch at 14336: TV line 0
// starts at 14336 - 48 x 224 - 24 = 3560).
TEST_F(ScreenTest, TheBorderTakesEachColourAtItsStepOfFourTStates) {
    beam_timing = {224, 14336};
    set_border_colour(1);
    screen_border_redraw();
    for (uint64_t &changed : tv_changed) changed = 0;
    const uint32_t line_10 = 3560 + 10 * 224;
    struct change_case {
        uint32_t tstates;
        int first_new_pixel;  // on line 10; 352: from line 11
    };
    const change_case cases[] = {
        {line_10, 0},          // at the line's first step
        {line_10 + 1, 8},      // just after it: the next group of 8
        {line_10 + 4, 8},      //
        {line_10 + 5, 16},     //
        {line_10 + 172, 344},  // the last group
        {line_10 + 173, 352},  // past the drawn part: the next line
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.tstates);
        set_border_colour(1);
        screen_border_redraw();
        const uint32_t saved = cpu_tstates;
        cpu_tstates = c.tstates;
        set_border_colour(6);
        cpu_tstates = saved;
        screen_border_frame_end();
        for (int x = 0; x < tv_width; ++x)
            ASSERT_EQ(tv_picture[10][x], x < c.first_new_pixel ? 1 : 6) << "x " << x;
        EXPECT_EQ(tv_picture[9][tv_width - 1], 1);
        EXPECT_EQ(tv_picture[11][0], 6);
        EXPECT_EQ(tv_picture[tv_height - 1][0], 6);
    }
    // A frame in one colour all through, the colour the border shows: nothing
    // is drawn or marked.
    screen_border_frame_end();
    for (uint64_t &changed : tv_changed) changed = 0;
    const uint32_t version = tv_picture_version;
    screen_border_frame_end();
    EXPECT_EQ(tv_picture_version, version);
    for (uint64_t changed : tv_changed) ASSERT_EQ(changed, 0u);
    // The paper's place inside the border is never drawn over.
    tv_picture[tv_paper_top][tv_paper_left] = 9;
    set_border_colour(2);
    screen_border_frame_end();
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left], 9);
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left - 1], 2);
    EXPECT_EQ(tv_picture[tv_paper_top][tv_paper_left + 256], 2);
    EXPECT_NE(tv_changed[tv_paper_top], 0u);
    beam_timing = {0, 0};
}
