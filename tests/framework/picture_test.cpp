// Picture loading: both TGA layouts, the colour conversions, bottom-up rows,
// where rows land, and files that are missing, short or damaged.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/framework/framework_test.h"

namespace {

// A colour-mapped picture: 256 entries of blue, green, red, then one index
// per pixel, bottom row first.
std::vector<uint8_t> indexed_tga(int width, int height, const std::vector<uint8_t> &palette_bgr,
                                 const std::vector<uint8_t> &indices_bottom_up) {
    std::vector<uint8_t> file(18, 0);
    file[1] = 1;
    file[2] = 1;
    file[6] = 1;  // 256 entries
    file[7] = 24;
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[16] = 8;
    std::vector<uint8_t> map = palette_bgr;
    map.resize(768, 0);
    file.insert(file.end(), map.begin(), map.end());
    file.insert(file.end(), indices_bottom_up.begin(), indices_bottom_up.end());
    return file;
}

// A 16-bit picture, bottom row first, little-endian X1R5G5B5.
std::vector<uint8_t> direct_tga(const std::vector<uint16_t> &pixels_bottom_up) {
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[16] = 16;
    for (uint16_t p : pixels_bottom_up) {
        file.push_back(static_cast<uint8_t>(p));
        file.push_back(static_cast<uint8_t>(p >> 8));
    }
    return file;
}

class picture_loading : public ::testing::Test, public back_buffer_fixture {
   protected:
    void SetUp() override {
        saved_folder = platform_program_folder();
        char pattern[] = "/tmp/sw-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        platform_set_program_folder(folder.c_str());
    }
    void TearDown() override {
        for (const std::string &f : files) std::remove(f.c_str());
        rmdir(folder.c_str());
        platform_set_program_folder(saved_folder.c_str());
    }
    void write_gz(const char *name, const std::vector<uint8_t> &bytes) {
        std::string path = folder + "/" + name;
        gzFile f = gzopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        gzclose(f);
        files.push_back(path);
    }
    void write_raw(const char *name, const std::vector<uint8_t> &bytes) {
        std::string path = folder + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files.push_back(path);
    }
    std::string saved_folder;
    std::string folder;
    std::vector<std::string> files;
};

TEST_F(picture_loading, module_file_path_puts_the_name_in_the_program_folder) {
    std::string expected = folder + "/tape.tga.gz";
    for (char &c : expected) c = c == '/' ? '\\' : c;
    EXPECT_EQ(std::string(module_file_path("tape.tga.gz")), expected);
    // A program in the root folder.
    platform_set_program_folder("/");
    EXPECT_STREQ(module_file_path("tape.tga.gz"), "\\tape.tga.gz");
    platform_set_program_folder(folder.c_str());
    // Every call overwrites the one buffer.
    char *first = module_file_path("a");
    EXPECT_EQ(module_file_path("b"), first);
}

TEST_F(picture_loading, a_path_that_does_not_fit_names_no_file) {
    std::string long_name(1100, 'x');
    testing::internal::CaptureStderr();
    EXPECT_STREQ(module_file_path(long_name.c_str()), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
}

TEST_F(picture_loading, a_panel_lands_in_back_buffer_rows_with_its_top_row_stored_last) {
    // Palette: 0 black, 1 white, 2 mid grey, 3 pure blue-green-red mix.
    std::vector<uint8_t> palette = {0, 0, 0, 255, 255, 255, 128, 128, 128, 0x18, 0x24, 0xF0};
    std::vector<uint8_t> indices(240 * 128, 0);
    for (int j = 0; j < 240; j++) indices[127 * 240 + j] = 1;  // stored last: the top row
    indices[0] = 2;                                            // stored first: bottom-left
    indices[239] = 3;
    write_gz("panel.tga.gz", indexed_tga(240, 128, palette, indices));

    uint16_t *dest = back_buffer + 192 * back_buffer_width;
    EXPECT_EQ(load_tga_gz("panel.tga.gz", 240, 128, dest), 1);
    for (int j = 0; j < 240; j++) ASSERT_EQ(at(j, 192), 0xFFFF) << j;
    EXPECT_EQ(at(0, 319), 0x8410);  // (128, 128, 128)
    EXPECT_EQ(at(239, 319), (0xF0 & 0xF8) << 8 | (0x24 & 0xFC) << 3 | 0x18 >> 3);
    EXPECT_EQ(at(100, 250), 0x0000);
    for (int y = 192; y < 320; y++) {
        for (int x = 240; x < 256; x++) ASSERT_EQ(at(x, y), sentinel) << x << "," << y;
    }
    for (int x = 0; x < 256; x++) ASSERT_EQ(at(x, 191), sentinel);
}

TEST_F(picture_loading, sixteen_bit_pixels_convert_and_narrow_pictures_keep_their_width) {
    // 128 x 128 (rows 128 apart); the bottom row holds the test values.
    std::vector<uint16_t> pixels(128 * 128, 0x0000);
    const uint16_t values[] = {0x7FFF, 0x8000, 0x7C00, 0x03E0, 0x001F, 0x0421};
    const uint16_t expected[] = {0xFFDF, 0x0000, 0xF800, 0x07C0, 0x001F, 0x0841};
    for (int i = 0; i < 6; i++) pixels[i] = values[i];
    pixels[127 * 128 + 5] = 0x7FFF;  // stored last: top row
    write_gz("icons.tga.gz", direct_tga(pixels));

    std::vector<uint16_t> icons(128 * 128, sentinel);
    load_tga_gz("icons.tga.gz", 128, 128, icons.data());
    for (int i = 0; i < 6; i++) EXPECT_EQ(icons[127 * 128 + i], expected[i]) << values[i];
    EXPECT_EQ(icons[5], 0xFFDF);
    EXPECT_EQ(icons[6], 0x0000);
}

TEST_F(picture_loading, a_missing_picture_is_black_and_reported_once) {
    std::vector<uint16_t> dest(64 * 32, sentinel);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_tga_gz("nowhere.tga.gz", 64, 32, dest.data()), 1);
    load_tga_gz("nowhere.tga.gz", 64, 32, dest.data());
    std::string errors = testing::internal::GetCapturedStderr();
    for (uint16_t p : dest) ASSERT_EQ(p, 0);
    EXPECT_NE(errors.find("\"nowhere.tga.gz\" is missing"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("missing"), errors.rfind("missing")) << errors;
}

TEST_F(picture_loading, a_short_picture_fills_what_it_lacks_with_black) {
    std::vector<uint16_t> pixels(16 * 8, 0x7FFF);
    std::vector<uint8_t> file = direct_tga(pixels);
    file.resize(18 + 2 * 16 * 2);  // only the two bottom rows
    write_gz("short.tga.gz", file);

    std::vector<uint16_t> dest(16 * 8, sentinel);
    testing::internal::CaptureStderr();
    load_tga_gz("short.tga.gz", 16, 8, dest.data());
    std::string errors = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 16 * 6; i++) ASSERT_EQ(dest[i], 0) << i;
    for (int i = 16 * 6; i < 16 * 8; i++) ASSERT_EQ(dest[i], 0xFFDF) << i;
    EXPECT_NE(errors.find("\"short.tga.gz\" is short"), std::string::npos) << errors;
}

TEST_F(picture_loading, a_damaged_file_is_reported_and_nothing_is_read_past_the_buffer) {
    // Not gzip at all: zlib reads it as it is (a plain file), a 4-byte stub.
    write_raw("stub.tga.gz", {0x00, 0x00, 0x01, 0x00});
    std::vector<uint16_t> dest(4 * 4, sentinel);
    testing::internal::CaptureStderr();
    load_tga_gz("stub.tga.gz", 4, 4, dest.data());
    std::string errors = testing::internal::GetCapturedStderr();
    // Image type 1 with no colour map: every index 0 of an all-zero map.
    for (uint16_t p : dest) EXPECT_EQ(p, 0);
    EXPECT_NE(errors.find("stub.tga.gz"), std::string::npos) << errors;

    // A gzip stream cut in the middle.
    std::vector<uint16_t> pixels(64 * 64, 0x7FFF);
    std::string path = folder + "/cut.tga.gz";
    write_gz("cut.tga.gz", direct_tga(pixels));
    FILE *f = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
    std::vector<uint16_t> big(64 * 64, sentinel);
    testing::internal::CaptureStderr();
    load_tga_gz("cut.tga.gz", 64, 64, big.data());
    errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("cut.tga.gz"), std::string::npos) << errors;
    for (uint16_t p : big) ASSERT_TRUE(p == 0 || p == 0xFFDF);
}

TEST_F(picture_loading, a_small_colour_mapped_picture_reads_its_whole_map) {
    // 2 x 2 pixels need a work buffer of 28 bytes by the size rule, but the
    // colour map alone is 786: the loader must not read past what it holds.
    std::vector<uint8_t> palette(768, 0);
    palette[3 * 200 + 2] = 255;  // entry 200: red
    write_gz("tiny.tga.gz", indexed_tga(2, 2, palette, {200, 0, 0, 200}));
    std::vector<uint16_t> dest(4, sentinel);
    load_tga_gz("tiny.tga.gz", 2, 2, dest.data());
    EXPECT_EQ(dest[0], 0x0000);  // top row is the second stored
    EXPECT_EQ(dest[1], 0xF800);
    EXPECT_EQ(dest[2], 0xF800);
    EXPECT_EQ(dest[3], 0x0000);
}

TEST_F(picture_loading, a_header_with_an_id_is_read_at_the_fixed_offsets) {
    // The loader trusts the layout: an image ID shifts the picture.
    std::vector<uint16_t> pixels(8, 0x7C00);
    std::vector<uint8_t> file = direct_tga(pixels);
    file[0] = 2;
    file.insert(file.begin() + 18, {0xFF, 0x7F});  // two ID bytes read as a pixel
    write_gz("id.tga.gz", file);
    std::vector<uint16_t> dest(8, sentinel);
    load_tga_gz("id.tga.gz", 8, 1, dest.data());
    EXPECT_EQ(dest[0], 0xFFDF);
    EXPECT_EQ(dest[1], 0xF800);
}

}  // namespace
