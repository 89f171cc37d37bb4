// The lower panel's one table of rectangles: what the drawing puts there is
// what the hot spots answer for, and the key cells the keyboard reads are
// the ones its records cover.
#include "shell/panel_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "shell/shell.h"
#include "shell/sound_output.h"

namespace {

// Takes the place of the program's back buffer, so that the real drawing calls leave their pixels
// where a test can measure them.
uint16_t panels[back_buffer_width * back_buffer_height];
// Marks a pixel nobody has drawn. A drawing that used this very colour would go unnoticed by
// drawn().
constexpr uint16_t untouched = 0x1234;

class PanelLayout : public testing::Test {
   protected:
    void SetUp() override {
        back_buffer = panels;
        // A solid image makes each copied icon pixel differ from the marker, whatever an earlier
        // test left in icon_image.
        std::fill(std::begin(icon_image), std::end(icon_image), uint16_t(0xFFFF));
        view_shifted = false;
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
        virtual_keyboard_reset();
    }
    void TearDown() override { back_buffer = nullptr; }
    // Called by each drawing test just before it draws, so that nothing painted earlier is
    // measured.
    static void clear() { std::fill(std::begin(panels), std::end(panels), untouched); }
    // The smallest rectangle holding every pixel drawn since clear().
    static panel_rect drawn() {
        // Starts inside out, so the first drawn pixel sets all four edges. If nothing was drawn it
        // stays that way, with right at -1.
        panel_rect r = {back_buffer_width, back_buffer_height, -1, -1};
        for (int y = 0; y < back_buffer_height; y++)
            for (int x = 0; x < back_buffer_width; x++)
                if (panels[y * back_buffer_width + x] != untouched) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x);
                    r.bottom = std::max(r.bottom, y);
                }
        return r;
    }
    // Edges are inclusive, so equal rectangles pass. The inside-out result of an empty drawing can
    // pass too, so the tests also check the drawing's size or edges.
    static bool inside(const panel_rect &in, const panel_rect &out) {
        return in.left >= out.left && in.right <= out.right && in.top >= out.top &&
               in.bottom <= out.bottom;
    }
    static hot_spot_callback at(int x, int y) {
        const hot_spot *r = hot_spot_find(x, y);
        return r ? r->callback : nullptr;
    }
};

TEST_F(PanelLayout, TheSoundIconIsDrawnUnderItsHotSpot) {
    clear();
    draw_sound_icon(1);
    const panel_rect icon = drawn();
    // Both edges belong to the icon, hence the + 1: columns 225 to 238 are 14 wide.
    EXPECT_EQ(icon.right - icon.left + 1, 14);
    EXPECT_EQ(icon.bottom - icon.top + 1, 12);
    EXPECT_TRUE(inside(icon, panel_place(panel_sound_icon)));
    // Hot spots are rectangles, so a record that holds all four corners holds the whole icon.
    for (int x : {icon.left, icon.right})
        for (int y : {icon.top, icon.bottom}) EXPECT_EQ(at(x, y), toggle_sound) << x << ", " << y;
}

TEST_F(PanelLayout, TheTapeStripHoldsItsThreeButtons) {
    clear();
    draw_tape_strip(1);
    const panel_rect strip = drawn();
    const panel_rect &table = panel_place(panel_tape_strip);
    // All four edges must match exactly; lying inside the table's rectangle would not be enough
    // here.
    EXPECT_EQ(strip.left, table.left);
    EXPECT_EQ(strip.top, table.top);
    EXPECT_EQ(strip.right, table.right);
    EXPECT_EQ(strip.bottom, table.bottom);
    const struct {
        panel_part part;
        hot_spot_callback callback;
    } buttons[] = {{panel_tape_play, tape_play_button},
                   {panel_tape_stop, tape_stop_button},
                   {panel_tape_rewind, tape_rewind_button}};
    for (const auto &b : buttons) {
        const panel_rect &r = panel_place(b.part);
        // Each button's middle is on the strip and answered by that button.
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        // A single point is passed as a rectangle whose opposite corners coincide.
        EXPECT_TRUE(inside({x, y, x, y}, strip)) << b.part;
        EXPECT_EQ(at(x, y), b.callback) << b.part;
    }
}

TEST_F(PanelLayout, TheShiftLatchesAreDrawnWhereNoTapLands) {
    clear();
    draw_shift_indicators();
    const panel_rect latches = drawn();
    const panel_rect &caps = panel_place(panel_caps_latch);
    const panel_rect &symbol = panel_place(panel_symbol_latch);
    EXPECT_EQ(latches.left, caps.left);
    EXPECT_EQ(latches.right, symbol.right);
    // The two latches need not start on the same row, so the higher one gives the top.
    EXPECT_EQ(latches.top, std::min(caps.top, symbol.top));
    for (int y = latches.top; y <= latches.bottom; y++)
        for (int x = latches.left; x <= latches.right; x++) {
            // Only drawn pixels count: the bounding rectangle also takes in whatever lies between
            // the latches, where a hot spot is allowed.
            if (panels[y * back_buffer_width + x] != untouched) {
                EXPECT_EQ(at(x, y), nullptr) << x << ", " << y;
            }
        }
}

TEST_F(PanelLayout, EveryKeyCellIsUnderTheKeyboardsRecordsAndReadsItsKey) {
    for (int row = 0; row < 5; row++) {
        for (int column = 0; column < 10; column++) {
            // The layout is stored row by row, ten codes each: column 9 of row 3 is entry 39.
            const int code = virtual_key_layout[column + 10 * row];
            if (code == 0) continue;  // row 4 left of SPACE: no key
            const int x = panel_key_left + panel_key_width * column + panel_key_width / 2;
            const int y = panel_key_top + panel_key_height * row + panel_key_height / 2;
            EXPECT_EQ(at(x, y), virtual_key_press) << "cell " << column << ", " << row;
            EXPECT_EQ(virtual_key_code_at(x, y), code) << "cell " << column << ", " << row;
        }
    }
    // The keys' records end with the last cell.
    const panel_rect &keys = panel_place(panel_keys);
    // The inclusive bottom right corner must still read as column 9 of row 3, not spill into a
    // next cell. Row 4, with SPACE, is not part of this rectangle.
    EXPECT_EQ(virtual_key_code_at(keys.right, keys.bottom), virtual_key_layout[39]);
}

}  // namespace
