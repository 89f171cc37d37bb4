// The desktop's TV view: the picture it presents (the TV picture, the panels
// over it where each view puts them, the pointer), the window's points
// mapped back onto the panels' hot spots, the window title and the window
// settings kept between starts.
#include "shell/tv_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "shell/panel_layout.h"
#include "shell/shell.h"
#include "video/video.h"

namespace {

uint16_t panels[back_buffer_width * back_buffer_height];

uint32_t rgb_of_565(uint16_t p) {
    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

class TvView : public testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        platform_use_picture_view(tv_width, tv_height);
        tv_view_use(true);
        back_buffer = panels;
        // Every panel pixel tells its row and column; every TV pixel its place.
        for (int y = 0; y < back_buffer_height; y++)
            for (int x = 0; x < back_buffer_width; x++)
                panels[y * back_buffer_width + x] = static_cast<uint16_t>(y << 8 | x);
        for (int y = 0; y < tv_height; y++)
            for (int x = 0; x < tv_width; x++)
                tv_picture[y][x] = static_cast<uint8_t>((x + y) % 16);
        view_shifted = false;
        pointer = {-100, -100};  // off the picture: drawn nowhere
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
    }
    void TearDown() override {
        view_shifted = false;
        hot_spots_install(ui_mode_emulation, overlay_keyboard);
        tv_view_use(false);
        back_buffer = nullptr;
        platform_use_headless();
    }
    std::vector<uint32_t> compose() {
        std::vector<uint32_t> pixels(size_t(tv_width) * tv_height);
        tv_view_compose(pixels.data());
        return pixels;
    }
    static uint32_t tv_at(int x, int y) { return tv_palette[(x + y) % 16]; }
};

TEST_F(TvView, TheSpectrumAloneIsTheWholeTvPicture) {
    const std::vector<uint32_t> pixels = compose();
    for (int y = 0; y < tv_height; y++)
        for (int x = 0; x < tv_width; x++)
            ASSERT_EQ(pixels[y * tv_width + x], tv_at(x, y)) << x << ", " << y;
}

TEST_F(TvView, EachViewShowsItsPanelRowsWhereItsPlaceSays) {
    struct Case {
        int mode;
        bool shifted;
        int first_shown;  // back_buffer rows shown over the TV picture
        int last_shown;
        int top;  // the picture row of the first shown one
    };
    // The menu and browsers in the middle; the panel view with the keyboard
    // along the bottom, the TV picture above it; a dialog with the keyboard
    // (the menu, shifted) from row 116 on, along the bottom.
    const Case cases[] = {
        {ui_mode_menu, false, 0, 203, 46},
        {ui_mode_snapshots, false, 0, 203, 46},
        {ui_mode_emulation, true, 192, 319, 168},
        {ui_mode_menu, true, 116, 319, 92},
    };
    for (const Case &c : cases) {
        hot_spots_install(c.mode, overlay_keyboard);
        view_shifted = c.shifted;
        const std::vector<uint32_t> pixels = compose();
        for (int y = 0; y < tv_height; y++) {
            const int row = y - c.top + c.first_shown;
            const bool panel_row = row >= c.first_shown && row <= c.last_shown;
            for (int x = 0; x < tv_width; x++) {
                const bool panel = panel_row && x >= 56 && x < 56 + panel_width;
                const uint32_t want =
                    panel ? rgb_of_565(panels[row * back_buffer_width + x - 56]) : tv_at(x, y);
                ASSERT_EQ(pixels[y * tv_width + x], want)
                    << "mode " << c.mode << " shifted " << c.shifted << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(TvView, ThePointerIsDrawnInvertedOverThePanels) {
    hot_spots_install(ui_mode_menu, overlay_keyboard);
    pointer = {100, 50};
    const std::vector<uint32_t> pixels = compose();
    const int cx = 56 + 100, cy = 46 + 50;
    auto panel_at = [](int x, int y) {
        return rgb_of_565(panels[(y - 46) * back_buffer_width + x - 56]);
    };
    EXPECT_EQ(pixels[cy * tv_width + cx], panel_at(cx, cy));  // the centre left alone
    for (int d : {-3, -1, 1, 3}) {
        EXPECT_EQ(pixels[cy * tv_width + cx + d], ~panel_at(cx + d, cy) & 0xFFFFFF) << d;
        EXPECT_EQ(pixels[(cy + d) * tv_width + cx], ~panel_at(cx, cy + d) & 0xFFFFFF) << d;
    }
    EXPECT_EQ(pixels[cy * tv_width + cx + 4], panel_at(cx + 4, cy));
    EXPECT_EQ(pixels[(cy + 1) * tv_width + cx + 1], panel_at(cx + 1, cy + 1));
}

// Every record of every screen's table, at the picture point that shows its
// middle, is the one the pointer finds there.
TEST_F(TvView, AClickWhereAHotSpotIsShownReachesIt) {
    struct Case {
        int mode, overlay;
        bool shifted;
    };
    const Case cases[] = {
        {ui_mode_emulation, overlay_keyboard, true}, {ui_mode_emulation, overlay_joystick, true},
        {ui_mode_menu, overlay_keyboard, false},     {ui_mode_menu, overlay_keyboard, true},
        {ui_mode_snapshots, keep_current, false},    {ui_mode_tapes, keep_current, false},
    };
    for (const Case &c : cases) {
        hot_spots_install(c.mode, c.overlay);
        view_shifted = c.shifted;
        const tv_panel_place place = tv_panel_place_now();
        int reached = 0;
        for (int i = 0; i < hot_spot_list.count; i++) {
            const hot_spot &r = hot_spot_list.first[i];
            const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            if (cy < place.drawn_from || cy >= place.first_row + place.rows) continue;
            if (hot_spot_find(cx, cy) != &r) continue;  // covered by an earlier record
            int px = -1, py = -1;
            ASSERT_EQ(tv_view_pointer(place.left + cx, place.top + cy - place.first_row, px, py),
                      0);
            pointer = {px, py};
            EXPECT_EQ(hot_spot_find(pointer_x(), pointer_y()), &r)
                << "mode " << c.mode << " record " << i;
            reached++;
        }
        EXPECT_GT(reached, 0) << "mode " << c.mode;
        // Beside the panel nothing is under the click.
        int px = 7, py = 7;
        EXPECT_EQ(tv_view_pointer(place.left - 1, place.top + 10, px, py), 1);
        EXPECT_EQ(tv_view_pointer(place.left + panel_width, place.top + 10, px, py), 1);
        EXPECT_EQ(px, 7);
    }
}

// A click beside the panels presses nothing: a tap at the pointer's old
// place would choose whatever it was left on (a menu line).
TEST_F(TvView, AClickBesideThePanelsTapsNothing) {
    framework_hooks.picture_point = tv_view_pointer;  // as shell_hooks_install sets it
    hot_spots_install(ui_mode_menu, overlay_keyboard);
    pointer = {60, 29};
    tap_pending = false;
    pen_down = false;
    window_proc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 150));
    EXPECT_FALSE(tap_pending);
    EXPECT_FALSE(pen_down);
    EXPECT_EQ(pointer.x, 60);
    EXPECT_EQ(pointer.y, 29);
    // On the panel the click moves the pointer there and taps.
    window_proc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(56 + 100, 46 + 50));
    EXPECT_TRUE(tap_pending);
    EXPECT_EQ(pointer.x, 100);
    EXPECT_EQ(pointer.y, 50);
    window_proc(nullptr, WM_LBUTTONUP, 0, 0);
    tap_pending = false;
    framework_hooks_reset();
}

TEST_F(TvView, OnTheSpectrumAloneThePaperIsTheJoystickGrid) {
    struct Case {
        int x, y, px, py;
    };
    const Case cases[] = {
        {tv_paper_left, tv_paper_top, 0, 0},
        {tv_paper_left + 255, tv_paper_top + 191, 239, 191},
        {tv_paper_left + 128, tv_paper_top + 96, 120, 96},
        {0, 0, 0, 0},  // the border: the nearest zone
        {tv_width - 1, tv_height - 1, 239, 191},
    };
    for (const Case &c : cases) {
        int px = -1, py = -1;
        ASSERT_EQ(tv_view_pointer(c.x, c.y, px, py), 0);
        EXPECT_EQ(px, c.px) << c.x << ", " << c.y;
        EXPECT_EQ(py, c.py) << c.x << ", " << c.y;
    }
    pointer = {0, 0};
    EXPECT_EQ(hot_spot_find(pointer_x(), pointer_y())->callback, joystick_up_left);
    tv_view_use(false);
    int px, py;
    EXPECT_EQ(tv_view_pointer(10, 10, px, py), -1);
}

TEST_F(TvView, PresentingShowsTheComposedPictureAndSkipsAnUnchangedOne) {
    ASSERT_TRUE(tv_view_present());
    int w = 0, h = 0;
    platform_display_size(&w, &h);
    ASSERT_EQ(w, tv_width);
    ASSERT_EQ(h, tv_height);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
    const std::vector<uint32_t> pixels = compose();
    for (size_t i = 0; i < pixels.size(); i++)
        ASSERT_EQ(uint32_t(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]), pixels[i])
            << i;
    const uint32_t changes = platform_picture_changes();
    ASSERT_TRUE(tv_view_present());
    EXPECT_EQ(platform_picture_changes(), changes);
    // A new picture from the core is shown.
    tv_picture[100][100] = 2;
    tv_picture_version++;
    ASSERT_TRUE(tv_view_present());
    EXPECT_EQ(platform_picture_changes(), changes + 1);
    // The panels are shown over it.
    view_shifted = true;
    ASSERT_TRUE(tv_view_present());
    EXPECT_EQ(platform_picture_changes(), changes + 2);
    tv_view_use(false);
    EXPECT_FALSE(tv_view_present());
}

TEST(WindowTitle, NamesTheProgramOpenedAndTheModel) {
    machine_info models[2] = {};
    models[0].type = machine_type_48k;
    models[1].type = machine_type_plus3;
    machine_info *const before = machine_current;
    const int before_index = machine_current_index;
    machine_current = &models[0];
    machine_current_index = 0;
    EXPECT_STREQ(window_title_now(), "48K - Spindlewick");
    const char *names[][2] = {
        {"/home/user/games/Manic Miner.tap", "Manic Miner - 48K - Spindlewick"},
        {"Tapes\\jetpac.tzx", "jetpac - 48K - Spindlewick"},
        {"paint.v2.z80", "paint.v2 - 48K - Spindlewick"},
        {"noextension", "noextension - 48K - Spindlewick"},
    };
    for (const auto &n : names) {
        window_title_note_program(n[0]);
        EXPECT_STREQ(window_title_now(), n[1]) << n[0];
    }
    // Another model: the program opened is gone.
    machine_current = &models[1];
    machine_current_index = 1;
    EXPECT_STREQ(window_title_now(), "+3 - Spindlewick");
    window_title_note_program("/tmp/a.sna");
    EXPECT_STREQ(window_title_now(), "a - +3 - Spindlewick");
    machine_info plus2a = {};
    plus2a.type = machine_type_plus2a;
    machine_current = &plus2a;
    machine_current_index = 2;
    EXPECT_STREQ(window_title_now(), "+2A - Spindlewick");
    machine_current = before;
    machine_current_index = before_index;
}

TEST(WindowSettings, ScaleAndFullScreenComeBackAtTheNextStart) {
    platform_use_headless();
    platform_use_picture_view(tv_width, tv_height);
    platform_set_scale(3);
    platform_set_fullscreen(1);
    window_settings_save();
    platform_set_scale(1);
    platform_set_fullscreen(0);
    window_settings_load();
    EXPECT_EQ(platform_window_scale(), 3);
    EXPECT_EQ(platform_fullscreen(), 1);

    // Values no window can take are left alone.
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software\\Brannock\\Spindlewick"), 0,
                              nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    const uint32_t bad_scale = 0, bad_fullscreen = 7;
    RegSetValueExW(key, TEXT("WindowScale"), 0, REG_DWORD,
                   reinterpret_cast<const BYTE *>(&bad_scale), 4);
    RegSetValueExW(key, TEXT("FullScreen"), 0, REG_DWORD,
                   reinterpret_cast<const BYTE *>(&bad_fullscreen), 4);
    RegCloseKey(key);
    platform_set_scale(2);
    platform_set_fullscreen(0);
    window_settings_load();
    EXPECT_EQ(platform_window_scale(), 2);
    EXPECT_EQ(platform_fullscreen(), 0);
    platform_use_headless();
}

TEST(WindowSettings, AScaleFromTheCommandLineWins) {
    platform_use_headless();
    platform_use_picture_view(tv_width, tv_height);
    platform_set_scale(4);
    window_settings_save();
    setenv("SPINDLEWICK_BACKEND", "headless", 1);
    char program[] = "spindlewick", scale[] = "--scale=2";
    char *argv[] = {program, scale, nullptr};
    ASSERT_EQ(platform_init(2, argv), 0);
    unsetenv("SPINDLEWICK_BACKEND");
    EXPECT_TRUE(platform_scale_chosen());
    window_settings_load();
    EXPECT_EQ(platform_window_scale(), 2);
    platform_use_headless();
}

}  // namespace
