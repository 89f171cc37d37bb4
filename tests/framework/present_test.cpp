// Presenting, on the headless backend's display memory, for each display
// description the platform offers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tests/framework/framework_test.h"

namespace {

// Back-buffer pixel values that name their place (unique over rows 0-255).
uint16_t place(int x, int y) {
    return static_cast<uint16_t>((y & 0xFF) << 8 | x);
}

class presenting : public ::testing::Test, public back_buffer_fixture {
   protected:
    void SetUp() override {
        platform_use_headless();
        ui_mode = ui_mode_menu;
        view_shifted = false;
        direct_frame_buffer = false;
        pointer = {1000, 1000};  // off the display: no cross
        std::memset(key_down_table, 0, sizeof key_down_table);
        open("176x220");
    }
    void TearDown() override { GXCloseDisplay(); }

    void open(const char *name) {
        ASSERT_EQ(platform_set_display(name), 0) << name;
        GXOpenDisplay(nullptr, GX_FULLSCREEN);
        GXDisplayProperties p = GXGetDisplayProperties();
        display_props = {p.cbxPitch, p.cbyPitch, p.cBPP};
        size_t size = 0;
        memory = headless_display_memory(&size);
        memory_size = size;
        origin = static_cast<uint8_t *>(headless_display_origin());
        fill_display(0xAB);
        present_forget_display();  // a display opened again shows nothing presented
    }
    void fill_display(uint8_t value) { std::memset(memory, value, memory_size); }
    void fill_places() {
        for (int y = 0; y < back_buffer_height; y++) {
            for (int x = 0; x < back_buffer_width; x++) storage[y * 256 + x] = place(x, y);
        }
    }
    // Pixel p of row r of the 176 x 220 display.
    uint16_t small(int r, int p) const {
        uint16_t v;
        std::memcpy(&v, origin + r * 352 + 2 * p, 2);
        return v;
    }
    uint16_t at16(long offset) const {
        uint16_t v;
        std::memcpy(&v, origin + offset, 2);
        return v;
    }

    uint8_t *memory = nullptr;
    size_t memory_size = 0;
    uint8_t *origin = nullptr;
};

TEST_F(presenting, small_display_turns_and_scales_by_six_sevenths) {
    fill_places();
    present_frame(320);
    struct case_ {
        int r, p;  // display row and pixel
        int x, y;  // back-buffer column and row shown there
    };
    const case_ cases[] = {
        {0, 1, 0, 203},     {0, 5, 0, 199},      {0, 6, 0, 198},     {0, 7, 0, 196},
        {5, 1, 5, 203},     {6, 1, 7, 203},      {11, 1, 12, 203},   {12, 1, 14, 203},
        {215, 100, 250, 0}, {216, 13, 252, 189}, {219, 174, 255, 2}, {100, 174, 116, 2},
    };
    for (const case_ &c : cases) {
        int y = c.y;
        if (c.r == 215) y = 203 - 7 * ((c.p - 1) / 6) - (c.p - 1) % 6;
        EXPECT_EQ(small(c.r, c.p), place(c.x, y)) << "row " << c.r << " pixel " << c.p;
    }
    // Back-buffer row 0 never shows, nor does any column between groups.
    std::set<uint16_t> shown;
    for (int r = 0; r < 220; r++) {
        for (int p = 1; p <= 174; p++) shown.insert(small(r, p));
    }
    for (int x = 0; x < 256; x++) EXPECT_EQ(shown.count(place(x, 0)), 0u) << x;
    EXPECT_EQ(shown.count(place(6, 100)), 0u);
    EXPECT_EQ(shown.count(place(0, 197)), 0u);  // row R - 6 of group 0
}

TEST_F(presenting, small_display_never_writes_the_first_and_last_pixel_of_a_row) {
    fill_places();
    present_frame(320);
    for (int r = 0; r < 220; r++) {
        ASSERT_EQ(small(r, 0), 0xABAB) << r;
        ASSERT_EQ(small(r, 175), 0xABAB) << r;
    }
}

TEST_F(presenting, a_thin_line_on_the_seventh_row_or_column_survives) {
    std::fill(storage.begin(), storage.end(), 0);
    // Row 197 is the seventh of group 0 (rows 203-197): rows 198 and 199
    // are equal, so pixel 6 shows row 197.
    draw_hline(0, 197, 255, -1);
    present_frame(320);
    for (int r = 0; r < 220; r++) {
        // The sixth row of each full group of columns repeats the fifth here,
        // and the column rescue takes the seventh column's row R - 5 instead.
        uint16_t expected = (r < 216 && r % 6 == 5) ? 0 : 0xFFFF;
        ASSERT_EQ(small(r, 6), expected) << r;
    }
    EXPECT_EQ(small(0, 5), 0);

    // Column 13 is the seventh of group 1 (columns 7-13): where column 12
    // repeats column 11, display row 11 shows it.
    std::fill(storage.begin(), storage.end(), 0);
    draw_vline(13, 0, 319, -1);
    present_frame(320);
    for (int p = 1; p <= 174; p++) ASSERT_EQ(small(11, p), 0xFFFF) << p;
    EXPECT_EQ(small(10, 50), 0);
    EXPECT_EQ(small(12, 50), 0);
}

TEST_F(presenting, the_shifted_view_shows_the_lower_rows) {
    fill_places();
    view_shifted = true;
    present_frame(320);
    EXPECT_EQ(small(0, 1), place(0, 319));    // 116 + 203
    EXPECT_EQ(small(0, 174), place(0, 118));  // 116 + 2
    EXPECT_EQ(small(30, 1), place(35, 319));
}

TEST_F(presenting, the_pointer_cross_inverts_twelve_pixels_around_a_centre_left_alone) {
    fill_places();
    present_frame(320);
    std::vector<uint8_t> plain(memory, memory + memory_size);
    pointer = {100, 100};
    present_frame(320);
    // a = trunc(6 * 97 / 7) * 176 - trunc(600 / 7) + 177
    const int a = 83 * 176 - 85 + 177;
    const int offsets[] = {0, 176, 352, 525, 526, 527, 529, 530, 531, 704, 880, 1056};
    std::set<int> expected(std::begin(offsets), std::end(offsets));
    for (int i = 0; i < 176 * 220; i++) {
        uint16_t before, after;
        std::memcpy(&before, plain.data() + (origin - memory) + 2 * i, 2);
        std::memcpy(&after, origin + 2 * i, 2);
        if (expected.count(i - a)) {
            EXPECT_EQ(after, static_cast<uint16_t>(~before)) << i - a;
        } else {
            ASSERT_EQ(after, before) << "pixel " << i << " (a + " << i - a << ")";
        }
    }
}

TEST_F(presenting, the_cross_near_the_edges_draws_only_its_pixels_on_the_display) {
    struct case_ {
        int x, y;
        int inverted;
    };
    const case_ cases[] = {
        {1, 1, 2},       // centre pixel 177, row 2: only pixels 174, 175 of its arm
        {100, 100, 12},  // the whole cross
        {253, 202, 11},  // centre row 217: row 220 falls off the bottom
        {100, 1, 2},     // the right end of the rows
        {-20, 100, 0},   // wholly above row 0
    };
    std::fill(storage.begin(), storage.end(), 0x5555);
    for (const case_ &c : cases) {
        pointer = {1000, 1000};
        present_frame(320);
        std::vector<uint8_t> plain(memory, memory + memory_size);
        pointer = {c.x, c.y};
        present_frame(320);
        int inverted = 0;
        for (size_t i = 0; i < memory_size; i++) inverted += memory[i] != plain[i];
        EXPECT_EQ(inverted, 2 * c.inverted) << c.x << "," << c.y;  // bytes
    }
}

TEST_F(presenting, emulation_mode_shows_spectrum_frame_as_one_block) {
    for (int i = 0; i < frame_width * frame_height; i++)
        spectrum_frame[i] = static_cast<uint16_t>(i * 7);
    spectrum_frame_changed();
    fill_places();
    ui_mode = ui_mode_emulation;
    pointer = {100, 100};
    present_frame(320);
    EXPECT_EQ(std::memcmp(origin, spectrum_frame, frame_bytes), 0);
    EXPECT_EQ(at(10, 111), place(10, 111));  // no thumbnail either
}

// The copy is passed over while the display shows the picture's version
// already; it is made again when the picture changes, when the display is
// forgotten (reopened, or written by others while the program was in the
// background), when the panels were shown, and every frame_refresh_presents
// presents. The display is begun and ended at every present.
TEST_F(presenting, an_unchanged_spectrum_frame_is_not_copied_again) {
    for (int i = 0; i < frame_width * frame_height; i++)
        spectrum_frame[i] = static_cast<uint16_t>(i * 3);
    spectrum_frame_changed();
    ui_mode = ui_mode_emulation;
    present_frame(320);
    ASSERT_EQ(std::memcmp(origin, spectrum_frame, frame_bytes), 0);
    auto copied_again = [this](const std::function<void()> &between) {
        fill_display(0xAB);  // what no present wrote
        between();
        const int begins = headless_begin_draw_count();
        present_frame(320);
        EXPECT_EQ(headless_begin_draw_count() - begins, 1);
        return std::memcmp(origin, spectrum_frame, frame_bytes) == 0;
    };
    EXPECT_FALSE(copied_again([] {}));
    EXPECT_EQ(small(0, 0), 0xABAB);
    EXPECT_TRUE(copied_again([] {
        spectrum_frame[5] = 0x1234;
        spectrum_frame_changed();
    }));
    EXPECT_TRUE(copied_again([] { present_forget_display(); }));
    EXPECT_TRUE(copied_again([] { window_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0); }));
    EXPECT_TRUE(copied_again([this] {
        ui_mode = ui_mode_menu;
        present_frame(320);
        fill_display(0xAB);
        ui_mode = ui_mode_emulation;
    }));
    fill_display(0xAB);
    for (int i = 1; i < frame_refresh_presents; i++) present_frame(320);
    EXPECT_EQ(small(0, 0), 0xABAB);
    present_frame(320);
    EXPECT_EQ(std::memcmp(origin, spectrum_frame, frame_bytes), 0);
}

// Every other display is laid out sideways as the small one is, one to one:
// what the user sees at (u, v) is display pixel (width - 1 - v, u). The
// panels show back_buffer from row 0 (or 116 while shifted) for the small
// display's 204 rows, the Spectrum picture shows upright, and every other
// pixel is black, so nothing shown before stays.
TEST_F(presenting, other_displays_show_the_panels_and_the_picture_sideways_and_clear_the_rest) {
    struct mark {
        int u, v;  // where the user sees it
    };
    const mark panel_marks[] = {{0, 0}, {10, 20}, {200, 150}, {255, 203}};
    const mark picture_marks[] = {{0, 0}, {219, 175}, {100, 37}};
    for (const char *name : {"240x320", "landscape", "8bpp", "4bpp"}) {
        SCOPED_TRACE(name);
        open(name);
        int width = 0;
        int height = 0;
        platform_display_size(&width, &height);
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        auto lit = [&](int u, int v) {
            return rgb[(size_t(v) * width + u) * 3] > 200 &&
                   rgb[(size_t(v) * width + u) * 3 + 1] > 200;
        };
        auto count_lit = [&] {
            int n = 0;
            for (int v = 0; v < height; v++)
                for (int u = 0; u < width; u++) n += lit(u, v);
            return n;
        };

        ui_mode = ui_mode_menu;
        std::fill(storage.begin(), storage.end(), 0);
        for (const mark &m : panel_marks) storage[m.v * 256 + m.u] = 0xFFFF;
        storage[204 * 256 + 5] = 0xFFFF;  // below the rows shown
        present_frame(320);
        ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
        for (const mark &m : panel_marks) EXPECT_TRUE(lit(m.u, m.v)) << m.u << "," << m.v;
        EXPECT_EQ(count_lit(), 4) << "the 0xAB left in the memory is cleared";

        view_shifted = true;
        std::fill(storage.begin(), storage.end(), 0);
        storage[(116 + 40) * 256 + 30] = 0xFFFF;
        present_frame(320);
        ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
        EXPECT_TRUE(lit(30, 40));
        view_shifted = false;

        // spectrum_frame is turned for the small display: its pixel (c, r)
        // is the user's (r, 175 - c).
        ui_mode = ui_mode_emulation;
        fill_display(0xAB);
        std::fill(spectrum_frame, spectrum_frame + frame_width * frame_height, 0);
        for (const mark &m : picture_marks) spectrum_frame[m.u * 176 + (175 - m.v)] = 0xFFFF;
        spectrum_frame_changed();
        present_frame(320);
        ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
        for (const mark &m : picture_marks) EXPECT_TRUE(lit(m.u, m.v)) << m.u << "," << m.v;
        EXPECT_EQ(count_lit(), 3) << "nothing beside the picture stays";
        ui_mode = ui_mode_menu;
    }
}

// Where the program draws the Spectrum's whole 320 x 240 picture (one
// Spectrum pixel per pixel), the sideways displays, which have room for it,
// show that in place of spectrum_frame; a click on it maps through the frame
// pixel that shows the same Spectrum pixel under SHRINK.
bool whole_marks(uint16_t *pixels, int width, int height) {
    std::fill(pixels, pixels + width * height, 0);
    for (const auto &m : {std::pair{0, 0}, std::pair{319, 239}, std::pair{100, 37}})
        pixels[m.second * width + m.first] = 0xFFFF;
    return true;
}

// The same on a sideways display: the whole picture is drawn at every
// present and compared with the one shown; without one, spectrum_frame's
// version decides.
uint16_t whole_colour = 0xFFFF;
bool whole_plain(uint16_t *pixels, int width, int height) {
    std::fill(pixels, pixels + width * height, whole_colour);
    return true;
}

TEST_F(presenting, a_sideways_display_is_redrawn_only_when_its_picture_changes) {
    ui_mode = ui_mode_emulation;
    open("240x320");
    std::fill(spectrum_frame, spectrum_frame + frame_width * frame_height, 0x1234);
    spectrum_frame_changed();
    auto redrawn = [this](const std::function<void()> &between) {
        fill_display(0xAB);
        between();
        present_frame(320);
        return memory[memory_size / 2] != 0xAB;
    };
    struct picture_case {
        bool (*hook)(uint16_t *, int, int);
        void (*change)();
    };
    for (const picture_case c : {picture_case{whole_plain, [] { whole_colour ^= 0x0F0F; }},
                                 picture_case{nullptr, [] { spectrum_frame_changed(); }}}) {
        SCOPED_TRACE(c.hook ? "whole picture" : "spectrum_frame");
        framework_hooks.whole_picture = c.hook;
        EXPECT_TRUE(redrawn([] {}));  // the other picture was shown before
        EXPECT_FALSE(redrawn([] {}));
        EXPECT_TRUE(redrawn(c.change));
        EXPECT_FALSE(redrawn([] {}));
        EXPECT_TRUE(redrawn([] { present_forget_display(); }));
    }
    framework_hooks.whole_picture = nullptr;
}

TEST_F(presenting, sideways_displays_show_the_whole_picture_when_the_program_draws_it) {
    framework_hooks.whole_picture = whole_marks;
    ui_mode = ui_mode_emulation;
    for (const char *name : {"240x320", "4bpp"}) {
        SCOPED_TRACE(name);
        open(name);
        present_frame(320);
        int width = 0;
        int height = 0;
        platform_display_size(&width, &height);
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
        int lit = 0;
        for (int v = 0; v < height; v++)
            for (int u = 0; u < width; u++) lit += rgb[(size_t(v) * width + u) * 3] > 200;
        EXPECT_EQ(lit, 3);
        for (const auto &m : {std::pair{0, 0}, std::pair{319, 239}, std::pair{100, 37}})
            EXPECT_GT(rgb[(size_t(m.second) * width + m.first) * 3], 200) << m.first;
    }
    // The paper's pixel (70, 0) is Spectrum pixel (102, 24), which the
    // program puts on frame row 60, column 172 (its answer stands in here),
    // and which the small display maps to panel point (70, 4).
    framework_hooks.whole_point_in_frame = [](int u, int v, int &row, int &column) {
        if (u != 102 || v != 24) return false;
        row = 60;
        column = 172;
        return true;
    };
    open("240x320");
    present_frame(320);
    int px = 0;
    int py = 0;
    ASSERT_EQ(pointer_from_display_point(239 - 24, 102, px, py), 0);
    EXPECT_EQ(px, 70);
    EXPECT_EQ(py, 4);
    // A point the program's frame does not show is no pointer's.
    EXPECT_EQ(pointer_from_display_point(239 - 25, 102, px, py), 1);
    framework_hooks.whole_picture = nullptr;
    framework_hooks.whole_point_in_frame = nullptr;
    ui_mode = ui_mode_menu;
}

TEST_F(presenting, emulation_mode_shifted_refreshes_the_thumbnail_first) {
    for (int r = 0; r < frame_height; r++) {
        for (int c = 0; c < frame_width; c++) spectrum_frame[r * 176 + c] = place(c, r);
    }
    spectrum_frame_changed();
    fill_places();
    ui_mode = ui_mode_emulation;
    view_shifted = true;
    present_frame(320);
    // back_buffer (i, 190 - k) = spectrum_frame row i - 10, column 16 + 2k.
    EXPECT_EQ(at(10, 190), place(16, 0));
    EXPECT_EQ(at(229, 111), place(16 + 158, 219));
    EXPECT_EQ(at(100, 150), place(16 + 80, 90));
    EXPECT_EQ(at(9, 150), place(9, 150));
    EXPECT_EQ(at(230, 150), place(230, 150));
    EXPECT_EQ(at(100, 110), place(100, 110));
    EXPECT_EQ(at(100, 191), place(100, 191));
    // The display shows rows 117 to 319, the thumbnail among them.
    EXPECT_EQ(small(0, 1), place(0, 319));
    EXPECT_EQ(small(12, 1 + 6 * 4), place(14, 116 + 203 - 28));
    EXPECT_EQ(small(12, 1 + 6 * 19), place(16 + 8, 4));  // thumbnail row 186
}

TEST_F(presenting, eight_bits_keep_the_top_bits_of_red_green_and_blue) {
    struct case_ {
        uint16_t colour;
        uint8_t byte;
    };
    const case_ cases[] = {{0xFFFF, 0xFF}, {0x0000, 0x00}, {0xF800, 0xE0}, {0x07E0, 0x1C},
                           {0x001F, 0x03}, {0x8410, 0x92}, {0x2104, 0x24}};
    open("8bpp");
    // back_buffer (17, 100) is the user's (17, 100): display pixel (139, 17).
    for (const case_ &c : cases) {
        std::fill(storage.begin(), storage.end(), c.colour);
        present_frame(320);
        EXPECT_EQ(origin[240 * 17 + 139], c.byte) << std::hex << c.colour;
    }
    fill_places();
    present_frame(320);
    EXPECT_EQ(origin[240 * 200 + 236], 0x0D);  // (200, 3): 0x03C8, green 011110, blue 01000
}

// The 4-bit display: memory row x holds pixels (x, 319) down to (x, 0), two
// a byte, the higher y in the high nibble; the user's (u, v) is (255 - v, u).
TEST_F(presenting, four_bits_hold_the_grey_of_each_pixel) {
    open("4bpp");
    std::fill(storage.begin(), storage.end(), 0);
    storage[0 * 256 + 0] = 0xFFFF;    // grey 15 at (255, 0): row 255, byte 159, low nibble
    storage[0 * 256 + 1] = 0xF800;    // 31 / 8 = 3 at (255, 1): the same byte's high nibble
    storage[203 * 256 + 5] = 0x07E0;  // 63 / 8 = 7 at (52, 5): row 52, byte 157, high nibble
    storage[203 * 256 + 4] = 0x8410;  // (16 + 32 + 16) / 8 = 8 at (52, 4): its low nibble
    present_frame(0);                 // the row count is not used
    EXPECT_EQ(origin[160 * 255 + 159], 0x3F);
    EXPECT_EQ(origin[160 * 52 + 157], 0x78);
    EXPECT_EQ(origin[160 * 52 + 158], 0x00);
}

TEST_F(presenting, no_address_writes_nothing_and_other_formats_are_left_alone) {
    fill_places();
    headless_withhold_display(1);
    int begins = headless_begin_draw_count(), ends = headless_end_draw_count();
    present_frame(320);
    ui_mode = ui_mode_emulation;
    present_frame(320);
    headless_withhold_display(0);
    EXPECT_EQ(headless_begin_draw_count() - begins, 2);
    EXPECT_EQ(headless_end_draw_count() - ends, 2);
    for (size_t i = 0; i < memory_size; i++) ASSERT_EQ(memory[i], 0xAB);

    ui_mode = ui_mode_menu;
    open("24bpp");
    begins = headless_begin_draw_count();
    present_frame(320);
    EXPECT_EQ(headless_begin_draw_count(), begins);
    for (size_t i = 0; i < memory_size; i++) ASSERT_EQ(memory[i], 0xAB);

    // The device family with fixed display memory is not drawn on here.
    open("176x220");
    direct_frame_buffer = true;
    present_frame(320);
    EXPECT_EQ(headless_begin_draw_count(), 0);
    for (size_t i = 0; i < memory_size; i++) ASSERT_EQ(memory[i], 0xAB);
}

TEST_F(presenting, held_digits_move_the_pointer_three_per_present_within_bounds) {
    struct case_ {
        int key;
        int x, y;  // where it stops
    };
    const case_ cases[] = {{0x38, 253, 100}, {0x32, 1, 100}, {0x34, 100, 202}, {0x36, 100, 1}};
    for (const case_ &c : cases) {
        pointer = {100, 100};
        key_down_table[c.key] = true;
        present_frame(320);
        EXPECT_EQ(std::abs(pointer.x - 100) + std::abs(pointer.y - 100), 3) << c.key;
        for (int i = 0; i < 100; i++) present_frame(320);
        key_down_table[c.key] = false;
        EXPECT_EQ(pointer.x, c.x) << c.key;
        EXPECT_EQ(pointer.y, c.y) << c.key;
    }
    // They act in emulation mode too.
    ui_mode = ui_mode_emulation;
    pointer = {100, 100};
    key_down_table[0x38] = true;
    present_frame(320);
    key_down_table[0x38] = false;
    EXPECT_EQ(pointer.x, 103);
}

}  // namespace
