// The core as any host would take it: a program linked from the core's
// libraries alone (no platform, framework or application) boots a 48K to
// its prompt and gives the TV picture; and the file access the core falls
// back on when its host installs none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t rom_font = 0x3D00;  // the 48K ROM's character set, from ' '
constexpr uint8_t white = 7;
constexpr uint8_t black = 0;

// The ROM's start-up line at the foot of the screen; 0x7F is the ROM
// font's copyright sign.
constexpr char copyright[] = "\x7F 1982 Sinclair Research Ltd";

// Whether the paper's text row shows the text in the ROM's own font, black
// on white, and white after it.
void expect_text_row(int row, const char *text) {
    const uint8_t *rom = machine_current->roms[0];
    for (int column = 0; column < 32; column++) {
        const char c = *text != '\0' ? *text++ : ' ';
        for (int line = 0; line < 8; line++) {
            const uint8_t glyph = rom[rom_font + (c - ' ') * 8 + line];
            const int y = tv_paper_top + row * 8 + line;
            for (int bit = 0; bit < 8; bit++) {
                const int x = tv_paper_left + column * 8 + bit;
                const uint8_t expected = (glyph << bit) & 0x80 ? black : white;
                ASSERT_EQ(tv_picture[y][x], expected) << "column " << column << " line " << line;
            }
        }
    }
}

TEST(CoreAlone, BootsA48KToItsPromptInTheTvPicture) {
    ASSERT_EQ(core_start(false), 0);
    if (free_rom_in_use != nullptr) GTEST_SKIP() << "the Sinclair ROMs are not installed";
    ASSERT_EQ(machine_current->type, machine_type_48k);
    // The ROM clears the screen to white paper and border and prints its
    // copyright line within about 90 frames.
    for (int frame = 0; frame < 150; frame++) {
        machine_run_frame();
        redraw_dirty_lines();
    }
    for (int y = 0; y < tv_height; y++) {
        for (int x = 0; x < tv_width; x++) {
            const bool paper = y >= tv_paper_top && y < tv_paper_top + 192 && x >= tv_paper_left &&
                               x < tv_paper_left + 256;
            if (!paper) {
                ASSERT_EQ(tv_picture[y][x], white) << "border at " << x << ", " << y;
            }
        }
    }
    for (int row = 0; row < 23; row++) expect_text_row(row, "");
    expect_text_row(23, copyright);
    core_end();
}

void run_frames(int frames) {
    for (int frame = 0; frame < frames; frame++) {
        machine_run_frame();
        redraw_dirty_lines();
    }
}

// A key pressed and let go as the host sets it into the matrix, a few
// frames each, so the ROM's keyboard scan sees both.
void type(std::initializer_list<int> keys) {
    for (int key : keys) key_press(key);
    run_frames(4);
    for (int key : keys) key_release(key);
    run_frames(4);
}

// A .tap block: its length, the flag, the bytes and their XOR checksum.
void tap_block(std::vector<uint8_t> &tap, uint8_t flag, const std::vector<uint8_t> &bytes) {
    const size_t length = bytes.size() + 2;
    tap.push_back(static_cast<uint8_t>(length));
    tap.push_back(static_cast<uint8_t>(length >> 8));
    uint8_t sum = flag;
    tap.push_back(flag);
    for (uint8_t b : bytes) {
        tap.push_back(b);
        sum ^= b;
    }
    tap.push_back(sum);
}

// The whole boundary in one run: the tape's bytes and the keys go in, the
// TV picture comes out. The program `10 BORDER 2`, starting itself at line
// 10, is handed over as bytes, LOAD "" typed, and the border turns red.
TEST(CoreAlone, ATapeHandedOverAsBytesLoadsAndTurnsTheBorderRed) {
    ASSERT_EQ(core_start(false), 0);
    if (free_rom_in_use != nullptr) GTEST_SKIP() << "the Sinclair ROMs are not installed";
    run_frames(150);
    // BORDER (0xE7), "2" and the number's hidden form, ENTER.
    const std::vector<uint8_t> program = {0x00, 0x0A, 0x09, 0x00, 0xE7, '2', 0x0E,
                                          0x00, 0x00, 0x02, 0x00, 0x00, 0x0D};
    std::vector<uint8_t> header = {0x00, 'b', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (uint16_t word : {static_cast<uint16_t>(program.size()), uint16_t{10},
                          static_cast<uint16_t>(program.size())}) {
        header.push_back(static_cast<uint8_t>(word));
        header.push_back(static_cast<uint8_t>(word >> 8));
    }
    std::vector<uint8_t> tap;
    tap_block(tap, 0x00, header);
    tap_block(tap, 0xFF, program);
    ASSERT_EQ(tape_open_bytes(tap.data(), tap.size(), "border.tap"), 0);
    ASSERT_EQ(border_colour, 7);
    type({'j'});
    type({key_symbol_shift, 'p'});
    type({key_symbol_shift, 'p'});
    type({key_enter});
    run_frames(50);
    EXPECT_EQ(border_colour, 2);
    for (int y : {0, tv_paper_top - 1, tv_paper_top + 192, tv_height - 1})
        for (int x : {0, tv_paper_left - 1, tv_paper_left + 256, tv_width - 1})
            EXPECT_EQ(tv_picture[y][x], 2) << x << ", " << y;

    // The machine handed back as a .z80 file's bytes, and taken in again
    // after the border has moved on.
    uint8_t *saved = nullptr;
    size_t size = 0;
    ASSERT_EQ(snapshot_encode(&saved, &size), 0);
    ASSERT_GT(size, 30u);
    machine_write_port(0x00FE, 0x05);
    ASSERT_EQ(border_colour, 5);
    ASSERT_EQ(snapshot_load_bytes(saved, size, "saved.z80"), 0);
    std::free(saved);
    EXPECT_EQ(border_colour, 2);
    core_end();
}

// The defaults of core_hooks' file access: the C library's streams, in the
// working directory.
class CoreFiles : public ::testing::Test {
   protected:
    fs::path home = fs::current_path();
    fs::path scratch = fs::temp_directory_path() / ("sw_core_files_" + std::to_string(getpid()));
    void SetUp() override {
        core_hooks_reset();
        fs::remove_all(scratch);
        fs::create_directories(scratch / "roms");
        fs::current_path(scratch);
    }
    void TearDown() override {
        fs::current_path(home);
        fs::remove_all(scratch);
    }
    static void write(const fs::path &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(CoreFiles, ReadsWholeFilesAndRomsFromTheirTwoPlaces) {
    write("tape.tap", "abc");
    write("empty.tap", "");
    write("roms/x.rom", "rom");
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(core_hooks.read_file("tape.tap", &bytes, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size), "abc");
    std::free(bytes);
    ASSERT_EQ(core_hooks.read_file("empty.tap", &bytes, &size), 0);
    EXPECT_NE(bytes, nullptr);  // never null, even for nothing
    EXPECT_EQ(size, 0u);
    std::free(bytes);
    ASSERT_EQ(core_hooks.read_rom("x.rom", &bytes, &size, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size), "rom");
    std::free(bytes);

    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.read_rom("y.rom", &bytes, &size, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "asked quietly";
    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.read_rom("y.rom", &bytes, &size, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "spindlewick: couldn't find ROM `y.rom'\n");
    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.read_file("missing.tap", &bytes, &size), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't read `missing.tap': No such file or directory\n");
}

TEST_F(CoreFiles, AFileOfTheLimitIsRefused) {
    write("big.tap", std::string(file_read_limit, 'x'));
    write("under.tap", std::string(file_read_limit - 1, 'x'));
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(core_hooks.read_file("under.tap", &bytes, &size), 0);
    EXPECT_EQ(size, file_read_limit - 1);
    std::free(bytes);
    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.read_file("big.tap", &bytes, &size), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't read `big.tap': File too large\n");
}

TEST_F(CoreFiles, AWriteReplacesTheFileWholeOrLeavesItAsItWas) {
    write("game.z80", "old");
    const uint8_t bytes[] = {'n', 'e', 'w', '!'};
    ASSERT_EQ(core_hooks.write_file("game.z80", bytes, sizeof bytes), 0);
    EXPECT_EQ(read("game.z80"), "new!");
    EXPECT_FALSE(fs::exists("game.z80.tmp"));

    // A folder of the name is not replaced, and nothing is left beside it.
    fs::create_directories("saved.z80");
    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.write_file("saved.z80", bytes, sizeof bytes), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error writing to `saved.z80'"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory("saved.z80"));
    EXPECT_FALSE(fs::exists("saved.z80.tmp"));

    testing::internal::CaptureStderr();
    EXPECT_NE(core_hooks.write_file("nofolder/game.z80", bytes, sizeof bytes), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: error opening `nofolder/game.z80': No such file or directory\n");
}

}  // namespace
