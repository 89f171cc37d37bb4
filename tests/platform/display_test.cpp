// The display descriptions: what GAPI reports, where the memory lies, and
// how the desktop shows each one, turned as the handheld is held; and the PNG
// writer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

class PlatformDisplay : public ::testing::Test {
   protected:
    void SetUp() override { platform_use_headless(); }
    void open(const char *name) {
        ASSERT_EQ(platform_set_display(name), 0) << name;
        ASSERT_NE(GXOpenDisplay(nullptr, GX_FULLSCREEN), 0);
        props = GXGetDisplayProperties();
        D = static_cast<uint8_t *>(GXBeginDraw());
        ASSERT_NE(D, nullptr);
        GXEndDraw();
        memory = headless_display_memory(&size);
        platform_display_size(&width, &height);
        picture.assign(size_t(width) * height * 3, 0);
    }
    // Offset of pixel (x, y) in the memory, by the reported pitches.
    ptrdiff_t offset(int x, int y) const {
        return (D - memory) + ptrdiff_t(x) * props.cbxPitch + ptrdiff_t(y) * props.cbyPitch;
    }
    const uint8_t *shown(int u, int v) {
        EXPECT_EQ(platform_display_rgb(picture.data()), 0);
        return &picture[(size_t(v) * width + u) * 3];
    }
    GXDisplayProperties props;
    uint8_t *D = nullptr, *memory = nullptr;
    size_t size = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> picture;
};

TEST_F(PlatformDisplay, EachDescriptionReportsItsGeometry) {
    struct {
        const char *name;
        DWORD w, h;
        LONG xp, yp, bpp;
        int view_w, view_h;
    } cases[] = {
        {"176x220", 176, 220, 2, 352, 16, 220, 176},    {"240x320", 240, 320, 2, 480, 16, 320, 240},
        {"landscape", 240, 320, -640, 2, 16, 320, 240}, {"8bpp", 240, 320, 1, 240, 8, 320, 240},
        {"24bpp", 176, 220, 3, 528, 24, 220, 176},
    };
    for (auto &c : cases) {
        platform_use_headless();
        open(c.name);
        EXPECT_EQ(props.cxWidth, c.w) << c.name;
        EXPECT_EQ(props.cyHeight, c.h) << c.name;
        EXPECT_EQ(props.cbxPitch, c.xp) << c.name;
        EXPECT_EQ(props.cbyPitch, c.yp) << c.name;
        EXPECT_EQ(props.cBPP, c.bpp) << c.name;
        EXPECT_EQ(width, c.view_w) << c.name;
        EXPECT_EQ(height, c.view_h) << c.name;
        // Every pixel's address lies inside the memory, and the memory
        // holds nothing else.
        int bytes = int(c.bpp / 8);
        ptrdiff_t lowest = offset(0, 0), highest = offset(0, 0);
        for (int x : {0, int(c.w) - 1})
            for (int y : {0, int(c.h) - 1}) {
                lowest = std::min(lowest, offset(x, y));
                highest = std::max(highest, offset(x, y));
            }
        EXPECT_EQ(lowest, 0) << c.name;
        EXPECT_EQ(size_t(highest + bytes), size) << c.name;
        EXPECT_EQ(size, size_t(c.w * c.h) * bytes) << c.name;
    }
    platform_use_headless();
    open("4bpp");
    EXPECT_EQ(props.cBPP, 4);
    EXPECT_EQ(size, size_t(256 * 160));
    EXPECT_EQ(D, memory);
    EXPECT_EQ(platform_set_display("nonesuch"), 1);
}

TEST_F(PlatformDisplay, TheHandheldDisplayIsShownTurnedAQuarterTurn) {
    open("176x220");
    // Display row r, column c appears at (r, 175 - c): the top of the
    // upright picture is the display's right-hand side.
    struct {
        int row, column;
    } cases[] = {{0, 0}, {0, 175}, {219, 0}, {219, 175}, {100, 37}};
    for (auto &c : cases) {
        memset(memory, 0, size);
        uint16_t red = 0xF800;
        memcpy(memory + offset(c.column, c.row), &red, 2);
        const uint8_t *p = shown(c.row, 175 - c.column);
        EXPECT_EQ(p[0], 255) << c.row << "," << c.column;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        int lit = 0;
        for (size_t i = 0; i < picture.size(); i++) lit += picture[i] != 0;
        EXPECT_EQ(lit, 1);
    }
}

// The other displays are shown as the handheld's own is, the way it is held:
// display pixel (x, y) at (y, 239 - x).
TEST_F(PlatformDisplay, SixteenBitDisplaysAreShownTurnedAsTheHandheldsIs) {
    for (const char *name : {"240x320", "landscape"}) {
        platform_use_headless();
        open(name);
        uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        int points[][2] = {{0, 0}, {239, 0}, {0, 319}, {239, 319}};
        for (int i = 0; i < 4; i++)
            memcpy(memory + offset(points[i][0], points[i][1]), &colours[i], 2);
        uint8_t expected[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int i = 0; i < 4; i++) {
            const uint8_t *p = shown(points[i][1], 239 - points[i][0]);
            EXPECT_EQ(memcmp(p, expected[i], 3), 0) << name << " point " << i;
        }
    }
}

TEST_F(PlatformDisplay, EightAndFourBitDisplays) {
    open("8bpp");
    D[5 * 240 + 7] = 0xE0 | 0x14 | 0x02;  // red 7, green 5, blue 2: pixel (7, 5)
    const uint8_t *p = shown(5, 239 - 7);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 5 * 255 / 7);
    EXPECT_EQ(p[2], 170);

    platform_use_headless();
    open("4bpp");
    // Memory row x holds pixels (x, y); its byte m those at y = 319 - 2m
    // (high nibble) and 318 - 2m (low nibble). Pixel (x, y) shows at
    // (y, 255 - x).
    D[9 * 160 + 3] = 0xF5;
    EXPECT_EQ(shown(319 - 6, 255 - 9)[0], 255);
    EXPECT_EQ(shown(318 - 6, 255 - 9)[0], 5 * 17);
    EXPECT_EQ(shown(317 - 6, 255 - 9)[0], 0);
}

TEST_F(PlatformDisplay, StylusPointsMapBackToDisplayCoordinates) {
    // The desktop's upright picture point to the display's own (x, y), as
    // the stylus messages carry it: the inverse of the picture's mapping.
    struct {
        const char *name;
        int u, v, x, y;
    } cases[] = {
        {"176x220", 0, 0, 175, 0},    {"176x220", 219, 175, 0, 219},   {"176x220", 10, 20, 155, 10},
        {"240x320", 12, 34, 205, 12}, {"landscape", 239, 5, 234, 239}, {"8bpp", 1, 2, 237, 1},
        {"4bpp", 9, 200, 55, 9},
    };
    for (auto &c : cases) {
        platform_use_headless();
        open(c.name);
        int x = -1, y = -1;
        ASSERT_TRUE(plat::display_point_from_view(c.u, c.v, &x, &y)) << c.name;
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
    int x, y;
    platform_use_headless();
    open("176x220");
    EXPECT_FALSE(plat::display_point_from_view(220, 0, &x, &y));
    EXPECT_FALSE(plat::display_point_from_view(0, -1, &x, &y));
}

TEST_F(PlatformDisplay, WithheldAndClosedDisplays) {
    open("176x220");
    int begins = headless_begin_draw_count();
    headless_withhold_display(1);
    EXPECT_EQ(GXBeginDraw(), nullptr);
    GXEndDraw();
    headless_withhold_display(0);
    EXPECT_EQ(GXBeginDraw(), headless_display_origin());
    GXEndDraw();
    EXPECT_EQ(headless_begin_draw_count(), begins + 2);
    EXPECT_EQ(headless_end_draw_count(), begins + 2);
    uint16_t white = 0xFFFF;
    memcpy(D, &white, 2);
    GXCloseDisplay();
    EXPECT_EQ(GXBeginDraw(), nullptr);
    // The last picture can still be looked at.
    ASSERT_EQ(platform_display_rgb(picture.data()), 0);
    EXPECT_EQ(shown(0, 175)[0], 255);
    platform_use_headless();
    EXPECT_NE(platform_display_rgb(picture.data()), 0) << "no display was ever opened";
}

// The bytes of a screenshot of what the display shows now; none when the
// screenshot fails.
std::vector<uint8_t> screenshot_bytes() {
    std::vector<uint8_t> data;
    char name[] = "/tmp/sw-png-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return data;
    close(fd);
    if (platform_screenshot(name) == 0) {
        FILE *f = fopen(name, "rb");
        int c;
        while (f != nullptr && (c = fgetc(f)) != EOF) data.push_back(uint8_t(c));
        if (f != nullptr) fclose(f);
    }
    remove(name);
    return data;
}

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

TEST_F(PlatformDisplay, ScreenshotIsAValidPngOfTheUprightPicture) {
    open("176x220");
    uint16_t blue = 0x001F;
    memcpy(memory + offset(175, 0), &blue, 2);  // upright (0, 0)
    const std::vector<uint8_t> png = screenshot_bytes();
    ASSERT_GT(png.size(), 57u);
    EXPECT_EQ(memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // Walk the chunks, checking each CRC, and gather the picture data.
    size_t at = 8;
    std::vector<uint8_t> packed;
    uint32_t w = 0, h = 0;
    bool ended = false;
    while (at + 12 <= png.size()) {
        uint32_t length = be32(&png[at]);
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        ASSERT_LE(at + 12 + length, png.size());
        uint32_t crc = uint32_t(crc32(0, &png[at + 4], length + 4));
        EXPECT_EQ(be32(&png[at + 8 + length]), crc) << type;
        if (type == "IHDR") {
            w = be32(&png[at + 8]);
            h = be32(&png[at + 12]);
            EXPECT_EQ(png[at + 16], 8);  // bit depth
            EXPECT_EQ(png[at + 17], 2);  // RGB
        } else if (type == "IDAT") {
            packed.insert(packed.end(), &png[at + 8], &png[at + 8 + length]);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(ended);
    ASSERT_EQ(w, 220u);
    ASSERT_EQ(h, 176u);
    std::vector<uint8_t> raw(h * (w * 3 + 1));
    uLongf raw_size = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &raw_size, packed.data(), uLong(packed.size())), Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    EXPECT_EQ(raw[0], 0);  // filter
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[2], 0);
    EXPECT_EQ(raw[3], 255);
    EXPECT_EQ(raw[4], 0) << "only the one pixel is lit";
}

// The picture view: what the program presents is what the window, the
// display calls and the screenshots show, whatever the display.
TEST_F(PlatformDisplay, ThePictureViewShowsWhatIsPresented) {
    const uint32_t palette[4] = {0x000000, 0xD80000, 0x00D800, 0x123456};
    const uint8_t indices[6] = {0, 1, 2, 3, 2, 1};
    // Outside the picture view nothing is taken.
    EXPECT_EQ(platform_present_indexed(indices, 3, 2, palette), 1);
    platform_use_picture_view(3, 2);
    EXPECT_TRUE(platform_picture_view());
    open("240x320");  // a display open beside it changes nothing
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Black before anything is presented.
    EXPECT_EQ(shown(2, 1)[0], 0);
    ASSERT_EQ(platform_present_indexed(indices, 3, 2, palette), 0);
    EXPECT_EQ(platform_picture_changes(), 1u);
    const uint8_t *p = shown(0, 1);  // index 3
    EXPECT_EQ(p[0], 0x12);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[2], 0x56);
    EXPECT_EQ(shown(1, 0)[0], 0xD8);
    // The same picture again, as RGB pixels: no change.
    const uint32_t rgb[6] = {0, 0xD80000, 0x00D800, 0x123456, 0x00D800, 0xD80000};
    ASSERT_EQ(platform_present_rgb(rgb, 3, 2), 0);
    EXPECT_EQ(platform_picture_changes(), 1u);
    // One pixel changed, and a picture of another size.
    const uint32_t changed[6] = {0, 0xD80000, 0x00D800, 0x123456, 0x00D800, 0xFFFFFF};
    ASSERT_EQ(platform_present_rgb(changed, 3, 2), 0);
    EXPECT_EQ(platform_picture_changes(), 2u);
    EXPECT_EQ(shown(2, 1)[1], 0xFF);
    ASSERT_EQ(platform_present_rgb(changed, 2, 3), 0);
    platform_display_size(&width, &height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    // Sizes no picture has are refused, and the picture stays.
    EXPECT_EQ(platform_present_rgb(changed, 0, 3), 1);
    EXPECT_EQ(platform_present_rgb(changed, 5000, 1), 1);
    EXPECT_EQ(platform_present_rgb(nullptr, 2, 3), 1);
    EXPECT_EQ(platform_picture_changes(), 3u);
    // The screenshot is of the picture.
    const std::vector<uint8_t> png = screenshot_bytes();
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(be32(&png[16]), 2u);  // IHDR's width and height
    EXPECT_EQ(be32(&png[20]), 3u);
    // Back to the display.
    platform_use_picture_view(0, 0);
    EXPECT_FALSE(platform_picture_view());
    platform_display_size(&width, &height);
    EXPECT_EQ(width, 320);
}

}  // namespace
