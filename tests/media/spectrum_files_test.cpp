// The files a Spectrum user has beside tapes and snapshots: zip archives
// (one Spectrum file opened, several named or refused), bzip2-compressed
// files, .scr screens and .pok trainers.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "tests/media/zip_writer.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// A one-block .tap of a CODE block: header and data.
bytes code_tap(const std::string &name, const bytes &code) {
    // Each block goes out as a 16-bit length and then the block itself, with no file header before
    // the first. One call therefore gives two tape blocks, the count the tests below expect from
    // tape_blocks() for a single program.
    bytes tap;
    for (const bytes &block :
         {rom_block(0x00, header_payload(3, name, static_cast<uint16_t>(code.size()), 32768, 0)),
          rom_block(0xFF, code)}) {
        put16(tap, static_cast<uint32_t>(block.size()));
        tap.insert(tap.end(), block.begin(), block.end());
    }
    return tap;
}

// Takes its first argument by value, so the caller's bytes stay as they were. As a .tap is only a
// run of length-prefixed blocks, two of them end to end are again a valid tape: two programs give
// four blocks.
bytes joined(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives -1 when tape_position fails, so that having no tape can't be mistaken for a tape of no
// blocks.
int tape_blocks() {
    int current = 0, count = 0;
    return tape_position(&current, &count) == 0 ? count : -1;
}

// --- Zip archives ----------------------------------------------------------

TEST(ZipArchives, TheOneTapeInAZipOpensBesideOtherFiles) {
    start_machine(machine_type_48k);
    // Both ways of storing a member are tried: deflated and plain. The tape's name is in capitals
    // and inside a folder, so neither may keep it from being found.
    for (bool deflate : {true, false}) {
        const std::string path = write_file(
            "game.zip", make_zip({{"README.TXT", bytes(300, 'x'), deflate},
                                  {"Games/Game.TAP", code_tap("game", bytes(500, 7)), deflate}}));
        ASSERT_EQ(tape_open(path.c_str()), 0);
        EXPECT_EQ(tape_blocks(), 2) << deflate;
        // Without this the second pass could find the first one's tape still in and pass on its
        // two blocks.
        ASSERT_EQ(tape_clear(), 0);
    }
}

TEST(ZipArchives, SeveralTapesAreNamedOrRefusedListingThem) {
    start_machine(machine_type_48k);
    const std::string path =
        write_file("sides.zip", make_zip({{"side1.tap", code_tap("one", bytes(10, 1))},
                                          {"side2.tap", joined(code_tap("two", bytes(20, 2)),
                                                               code_tap("x", bytes(5, 3)))}}));
    testing::internal::CaptureStderr();
    EXPECT_NE(tape_open(path.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "holds 2 Spectrum files (side1.tap, side2.tap): name one as " + path + ":NAME"),
              std::string::npos);
    EXPECT_EQ(tape_blocks(), -1) << "no tape";
    ASSERT_EQ(tape_open((path + ":side2.tap").c_str()), 0);
    // Four blocks can only be side2.tap, which holds two programs; side1.tap would give two.
    EXPECT_EQ(tape_blocks(), 4);
    testing::internal::CaptureStderr();
    EXPECT_NE(tape_open((path + ":side3.tap").c_str()), 0);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("holds no Spectrum file named `side3.tap'"),
        std::string::npos);
    EXPECT_EQ(tape_blocks(), 4) << "the tape in use stays";

    // The window's chooser gets the list instead.
    std::vector<uint8_t> content;
    std::string name;
    std::vector<archive_member> choices;
    // The same archive that tape_open refuses gives media_open_choose here, because a list to fill
    // in is passed.
    EXPECT_EQ(media_read_for_open(path.c_str(), media_unknown, content, name, &choices),
              media_open_choose);
    ASSERT_EQ(choices.size(), 2u);
    // The choices come in the archive's order, so the first is side1.tap, and its bytes come back
    // unpacked.
    ASSERT_EQ(media_member_bytes(path.c_str(), choices[0], content), 0);
    EXPECT_EQ(content, code_tap("one", bytes(10, 1)));
}

// A damaged archive is refused saying what is wrong; the tape in use stays.
TEST(ZipArchives, DamagedArchivesAreRefused) {
    start_machine(machine_type_48k);
    const bytes good = make_zip({{"game.tap", code_tap("game", bytes(400, 9))}});
    // The offsets below follow the zip layout: a local header is 30 bytes before its name, a
    // directory entry 46 before its name, and the end record 22. The name game.tap takes 8 bytes,
    // so the one directory entry starts 22 + 54 = 76 bytes before the end. Rename the member and
    // each 8 must change too.
    const size_t data_at = 30 + 8;  // local header and name
    // Each case builds its own file from a copy of the good one, so no damage carries over to the
    // next. The first cuts off 30 bytes: the whole 22-byte end record and the last 8 bytes of the
    // directory entry, without which the directory can't be found.
    const struct {
        const char *name;
        std::function<bytes()> make;
        const char *message;
    } cases[] = {
        {"cut", [&] { return bytes(good.begin(), good.end() - 30); }, "its directory is missing"},
        {"checksum",
         [&] {
             bytes b = good;
             const size_t central = b.size() - 22 - (46 + 8);
             // The CRC-32 is at offset 16 of a directory entry. Flipping every bit of its low byte
             // makes it differ whatever it was, while the packed data stays sound.
             b[central + 16] ^= 0xFF;
             return b;
         },
         "a member's checksum is wrong"},
        {"deflate",
         [&] {
             bytes b = good;
             // Changes the fourth byte of the packed data, leaving the headers alone, so the
             // trouble only shows on unpacking.
             b[data_at + 3] ^= 0xA5;
             return b;
         },
         "the zip archive is damaged"},
        {"encrypted",
         [&] {
             bytes b = good;
             // Bit 0 of the flags, at offset 8 of the directory entry, marks an encrypted member.
             b[b.size() - 22 - (46 + 8) + 8] |= 1;
             return b;
         },
         "it is encrypted"},
        {"method",
         [&] {
             bytes b = good;
             // The compression method is at offset 10 of the directory entry: 0 is stored, 8 is
             // deflate.
             b[b.size() - 22 - (46 + 8) + 10] = 12;  // bzip2 within zip
             return b;
         },
         "compressed by a method other than deflate"},
        {"outside",
         [&] {
             bytes b = good;
             b[b.size() - 22 + 16] = 0xF0;  // the directory's offset past the end
             return b;
         },
         "its directory lies outside it"},
        {"empty",
         [] {
             // Nothing is damaged here: the archive is sound but has no Spectrum file in it.
             return make_zip({{"notes.txt", bytes(5, 'n')}});
         },
         "holds no tape"},
    };
    // A two-block tape goes in first, so that after each refusal the count of 2 shows a tape is
    // still there.
    ASSERT_EQ(tape_open(write_file("kept.tap", code_tap("kept", bytes(3, 3))).c_str()), 0);
    for (const auto &c : cases) {
        const std::string path = write_file(std::string(c.name) + ".zip", c.make());
        testing::internal::CaptureStderr();
        EXPECT_NE(tape_open(path.c_str()), 0) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(path), std::string::npos) << "names the file: " << err;
        EXPECT_EQ(tape_blocks(), 2) << c.name;
    }
}

// A PZX header whose title runs to the file's end unterminated: libspectrum
// 1.5 looked one byte past it (the sanitizer build catches that). The
// header alone is a tape of one (archive information) block.
TEST(PzxTapes, AHeaderStringToTheFileEndIsReadWithinIt) {
    start_machine(machine_type_48k);
    // The block's length of 6 covers two version bytes (1, 0) and the four letters of the title.
    // With the 8 bytes of tag and length before them that makes 14, the whole file, so no zero
    // byte follows the D.
    const bytes pzx = {'P', 'Z', 'X', 'T', 6, 0, 0, 0, 1, 0, 'A', 'B', 'C', 'D'};
    ASSERT_EQ(tape_open_bytes(pzx.data(), pzx.size(), "title.pzx"), 0);
    EXPECT_EQ(tape_blocks(), 1);
}

// --- bzip2 -----------------------------------------------------------------

TEST(Compressed, ABzip2SnapshotLoads) {
    start_machine(machine_type_48k);
    z80_registers.pc = 0x8123;
    z80_registers.sp = 0x9000;
    const std::string saved = test_path("plain.z80");
    ASSERT_EQ(snapshot_save(saved.c_str()), 0);
    const bytes plain = read_file(saved);
    // Data that won't compress comes out of bzip2 slightly larger, hence the spare room. The
    // length goes in as the room available and comes back as the size written, to which the buffer
    // is then cut.
    bytes packed(plain.size() + 1000);
    unsigned int length = static_cast<unsigned int>(packed.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(packed.data()), &length,
                                 const_cast<char *>(reinterpret_cast<const char *>(plain.data())),
                                 static_cast<unsigned int>(plain.size()), 9, 0, 0),
        BZ_OK);
    packed.resize(length);
    // Loading on a 128K machine makes the type check below mean something: the snapshot itself has
    // to bring back the 48K.
    start_machine(machine_type_128k);
    ASSERT_EQ(snapshot_load(write_file("packed.z80.bz2", packed).c_str()), 0);
    EXPECT_EQ(machine_current->type, machine_type_48k);
    EXPECT_EQ(z80_registers.pc, 0x8123);
}

// --- Screens ---------------------------------------------------------------

TEST(Screens, AScreenFileFillsTheDisplayedScreen) {
    for (int model : {machine_type_48k, machine_type_128k}) {
        start_machine(model);
        // Bit 3 of port 0x7FFD shows the screen in page 7 instead of page 5, so the file must
        // follow the displayed screen and not a fixed address.
        if (model == machine_type_128k) spec128_write_7ffd(0x7FFD, 0x08);  // screen 7 shown
        bytes scr(screen_file_size);
        // The value steps by 7 and wraps at 256 (i = 40 gives 281 - 256 = 25), so neighbouring
        // bytes differ and a shifted copy would be noticed.
        for (size_t i = 0; i < scr.size(); ++i) scr[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_EQ(screen_load_bytes(scr.data(), scr.size(), "picture.scr"), 0);
        const int page = model == machine_type_128k ? 7 : 5;
        EXPECT_EQ(0, std::memcmp(ram_pages + page * ram_page_size, scr.data(), scr.size()));
        uint8_t taken[screen_file_size];
        screen_take(taken);
        EXPECT_EQ(0, std::memcmp(taken, scr.data(), scr.size()));

        // Another size is no screen: refused, the screen as it was.
        testing::internal::CaptureStderr();
        // 6144 bytes are the pixels without the 768 attribute bytes that make up the 6912.
        EXPECT_NE(screen_load_bytes(scr.data(), 6144, "short.scr"), 0);
        EXPECT_NE(
            testing::internal::GetCapturedStderr().find("`short.scr': a screen file holds 6912"),
            std::string::npos);
        EXPECT_EQ(0, std::memcmp(ram_pages + page * ram_page_size, scr.data(), scr.size()));
    }
}

// --- Pokes -----------------------------------------------------------------

bytes text(const std::string &s) {
    return bytes(s.begin(), s.end());
}

// In a .pok file N starts a trainer, M is a poke with more to follow, Z is the trainer's last poke
// and Y ends the file. The fields are bank, address, value and original. Bank 8 means the address
// as the processor sees it, and a value of 256 means the user is asked for one. Line ends are
// mixed on purpose, and the name must come out without its carriage return.
TEST(Pokes, ATrainerTurnedOnWritesItsBytesAndOffPutsThemBack) {
    start_machine(machine_type_128k);
    const bytes file = text(
        "NInfinite lives\r\n"
        "M  8 35000 0 53\r\n"
        "Z  8 35001 201 54\r\n"
        "NLevel (ask)\n"
        "Z  3 49152 256 1\n"
        "Y\n");
    ASSERT_EQ(pok_load_bytes(file.data(), file.size(), "game.pok"), 0);
    ASSERT_EQ(pok_trainers.size(), 2u);
    EXPECT_EQ(pok_trainers[0].name, "Infinite lives");
    EXPECT_FALSE(pok_asks_value(pok_trainers[0]));
    EXPECT_TRUE(pok_asks_value(pok_trainers[1]));

    // These differ from the originals in the file (53 and 54), so turning the trainer off must put
    // back what memory held and not what the file says.
    machine_write_byte(35000, 0x11);
    machine_write_byte(35001, 0x22);
    // Address 49152 is 0xC000, where the paged bank starts, so the poke lands on the first byte of
    // page 3.
    ram_pages[3 * ram_page_size] = 0x33;
    ASSERT_EQ(pok_set(0, true), 0);
    EXPECT_EQ(machine_read_byte(35000), 0);
    EXPECT_EQ(machine_read_byte(35001), 201);
    EXPECT_NE(pok_set(1, true), 0) << "a value is wanted";
    EXPECT_EQ(ram_pages[3 * ram_page_size], 0x33);
    // Page 3, whatever is paged in at 0xC000 (page 0 after the reset).
    ram_pages[0] = 0x44;
    ASSERT_EQ(pok_set(1, true, 42), 0);
    EXPECT_EQ(ram_pages[3 * ram_page_size], 42);
    EXPECT_EQ(ram_pages[0], 0x44) << "the page paged in is not the one named";

    ASSERT_EQ(pok_set(0, false), 0);
    EXPECT_EQ(machine_read_byte(35000), 0x11);
    EXPECT_EQ(machine_read_byte(35001), 0x22);
    ASSERT_EQ(pok_set(1, false), 0);
    EXPECT_EQ(ram_pages[3 * ram_page_size], 0x33);
    EXPECT_NE(pok_set(2, true), 0) << "no third trainer";
}

TEST(Pokes, ABadFileSaysWhichLineAndKeepsTheTrainersOpen) {
    const bytes good = text("NOne\nZ 8 40000 1 0\nY\n");
    ASSERT_EQ(pok_load_bytes(good.data(), good.size(), "good.pok"), 0);
    // The limits are tried just where they matter: 70000 is over the last address, 65535, and 257
    // is one over the 256 that asks for a value. A Y after an M poke ends the file inside a
    // trainer, as M promised another. An empty file is reported as having no end, a lone Y as
    // having no trainers.
    const struct {
        const char *file;
        const char *problem;
    } cases[] = {
        {"NOne\nZ 8 40000 1 0\n", "the file has no end"},
        {"Z 8 40000 1 0\nY\n", "line 1: a poke outside a trainer"},
        {"NOne\nM 8 40000 1 0\nNTwo\nZ 8 1 1 1\nY\n", "line 3: a trainer starts before"},
        {"NOne\nZ 8 70000 1 0\nY\n", "line 2: a poke wants bank, address, value and original"},
        {"NOne\nZ 8 40000 257 0\nY\n", "line 2: a poke wants"},
        {"NOne\nZ 8 40000\nY\n", "line 2: a poke wants"},
        {"NOne\nM 8 40000 1 0\nY\n", "line 3: the file ends inside a trainer"},
        {"NOne\nZ 8 40000 1 0\nQ\nY\n", "line 3: a line starts with none of"},
        {"Y\n", "it holds no trainers"},
        {"", "the file has no end"},
    };
    for (const auto &c : cases) {
        const bytes file = text(c.file);
        testing::internal::CaptureStderr();
        EXPECT_NE(pok_load_bytes(file.data(), file.size(), "bad.pok"), 0) << c.file;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("can't read the pokes in `bad.pok': ") + c.problem),
                  std::string::npos)
            << err;
        ASSERT_EQ(pok_trainers.size(), 1u);
        EXPECT_EQ(pok_trainers[0].name, "One");
    }
}

}  // namespace
