// The snapshot, tape and disk browsers: the sorted list of "Roms", "Tapes" and "Disks",
// paging, the letter jump, loading a snapshot, opening a tape with the ROM
// traps set by its kind, and the tape buttons of the keyboard panel.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"
#include "z80/z80.h"

namespace {

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) to.push_back(b);
}

// One standard-speed block as the ROM saves it: flag, data, XOR checksum.
std::vector<uint8_t> rom_block(uint8_t flag, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> block{flag};
    append(block, data);
    uint8_t sum = 0;
    for (uint8_t b : block) sum ^= b;
    block.push_back(sum);
    return block;
}

// A CODE header for one byte at 0x8000.
std::vector<uint8_t> code_header() {
    return rom_block(0x00,
                     {3, 't', 'e', 's', 't', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0x80, 0, 0x80});
}

// A .tap file: each block with its 16-bit length in front.
std::vector<uint8_t> tap_file() {
    std::vector<uint8_t> tap;
    for (const std::vector<uint8_t> &b : {code_header(), rom_block(0xFF, {0xAA})}) {
        append(tap, {static_cast<uint8_t>(b.size()), static_cast<uint8_t>(b.size() >> 8)});
        append(tap, b);
    }
    return tap;
}

// A .tzx file: a pure tone of two short pulses (a block only real-time
// playback can give), then the CODE header as a standard-speed block.
std::vector<uint8_t> tzx_file() {
    std::vector<uint8_t> tzx{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    append(tzx, {0x12, 100, 0, 2, 0});
    std::vector<uint8_t> header = code_header();
    append(tzx, {0x10, 0xE8, 0x03, static_cast<uint8_t>(header.size()), 0});
    append(tzx, header);
    return tzx;
}

class Browsers : public FrontEnd {
   protected:
    static void snapshot_button() { tap(16, 300); }
    static void tape_button() { tap(112, 300); }
    static void page_up() { tap(229, 155); }
    static void page_down() { tap(229, 174); }

    // A snapshot of the running 48K machine with PC at `pc`, saved under
    // "Roms" as `name` (written by host path: only the loading is on trial).
    void save_snapshot(const std::string &name, uint16_t pc) {
        z80_registers.pc = pc;
        ASSERT_EQ(snapshot_save(path("Roms/" + name).c_str()), 0) << name;
        z80_registers.pc = 0;
    }

    static std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (file_entry *e = file_list.head; e != nullptr; e = e->next) names.push_back(e->name);
        return names;
    }
    // The rows as drawn, k from 0, `chars` characters each.
    static std::string row_text(int k, int chars) { return text_at(20, 24 + 10 * k, chars, 0); }

    void make_numbered_files(int count) {
        for (int i = 0; i < count; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "f%02d.sna", i);
            write_file(std::string("Roms/") + name, {0});
        }
    }
};

TEST_F(Browsers, SnapshotBrowserListsRomsSortedByByteValue) {
    for (const char *name : {"zeta.z80", "Alpha.sna", "10.sna", "beta.Z80", "notes.txt"})
        write_file(std::string("Roms/") + name, {0});
    write_file("Tapes/game.tap", {0});
    snapshot_button();
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    const std::vector<std::string> expected = {"10.SNA", "ALPHA.SNA", "BETA.Z80", "ZETA.Z80"};
    EXPECT_EQ(listed(), expected);
    for (int k = 0; k < 4; k++) {
        std::string shown = lower(expected[k]);
        shown.resize(10, ' ');
        EXPECT_EQ(row_text(k, 10), shown) << k;
    }
    EXPECT_EQ(row_text(4, 3), "   ");

    snapshot_button();  // closes again
    EXPECT_EQ(ui_mode, ui_mode_emulation);
}

TEST_F(Browsers, SnapshotNamesShowWholeOnOpeningTapeNamesCutAt25) {
    // 30 characters: the snapshot browser wraps the last three onto the
    // next line at x 2; after paging, and in the tape browser, 25 are drawn.
    const std::string name = "abcdefghijklmnopqrstuvwxyz.sna";
    write_file("Roms/" + name, {0});
    snapshot_button();
    EXPECT_EQ(row_text(0, 27), name.substr(0, 27));
    EXPECT_EQ(text_at(2, 24 + 9, 3, 0), name.substr(27));
    page_down();  // redraws the rows (the list area only)
    EXPECT_EQ(row_text(0, 25), name.substr(0, 25));
    EXPECT_EQ(text_at(2 + 24, 24 + 9, 3, 0), "   ") << "the wrapped line is gone";
    snapshot_button();

    write_file("Tapes/abcdefghijklmnopqrstuvwxyz.tap", {0});
    tape_button();
    EXPECT_EQ(row_text(0, 26), std::string("abcdefghijklmnopqrstuvwxy "));
}

TEST_F(Browsers, EqualNamesAfterUpperCasingKeepTheirOrder) {
    file_list_clear();
    file_list_insert("b.sna");
    file_list_insert("a.z80");
    file_list_insert("A.Z80");
    ASSERT_EQ(file_list_count(), 3);
    EXPECT_STREQ(file_list_at(0)->found_name, "a.z80");
    EXPECT_STREQ(file_list_at(1)->found_name, "A.Z80");
    EXPECT_STREQ(file_list_at(-1)->name, "A.Z80") << "below 1 gives the first";
    EXPECT_EQ(file_list_at(3), nullptr);
    EXPECT_EQ(file_list.tail, file_list_at(2));
}

TEST_F(Browsers, EmptyOrMissingFolderListsNothingAndATapJustCloses) {
    std::filesystem::remove_all(path("Roms"));
    snapshot_button();
    EXPECT_EQ(file_list_count(), 0);
    z80_registers.pc = 0x4321;
    tap(60, list_y(0));
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(z80_registers.pc, 0x4321) << "nothing was loaded";
}

TEST_F(Browsers, PagingMovesByFifteenAndStopsAtTheEnds) {
    make_numbered_files(40);
    snapshot_button();
    ASSERT_EQ(file_list_count(), 40);
    const int expected_tops[] = {15, 30, 30};
    for (int top : expected_tops) {
        page_down();
        EXPECT_EQ(list_top, top);
    }
    char first[8];
    std::snprintf(first, sizeof first, "f%02d.sna", list_top);
    EXPECT_EQ(row_text(0, 7), first);
    EXPECT_EQ(row_text(10, 3), "   ") << "rows past the end stay white";
    page_up();
    EXPECT_EQ(list_top, 15);
    page_up();
    page_up();
    EXPECT_EQ(list_top, 0);

    // The position is remembered for the next opening.
    page_down();
    snapshot_button();
    snapshot_button();
    EXPECT_EQ(list_top, 15);
}

TEST_F(Browsers, PagingNeverMovesWithFifteenEntriesOrFewer) {
    make_numbered_files(15);
    snapshot_button();
    page_down();
    EXPECT_EQ(list_top, 0);
}

TEST_F(Browsers, LetterJumpGoesToTheFirstNameAtOrPastTheKey) {
    for (const char *name : {"apple.sna", "banana.sna", "cherry.z80", "damson.sna", "3d.sna"})
        write_file(std::string("Roms/") + name, {0});
    snapshot_button();
    // "3D.SNA" sorts first: digits come before letters.
    tap_key('c');
    EXPECT_EQ(list_top, 3);
    EXPECT_EQ(row_text(0, 10), "cherry.z80");
    tap_key('d');
    EXPECT_EQ(list_top, 4);
    tap_key('m');  // every name sorts before M: the view stays
    EXPECT_EQ(list_top, 4);
    tap_key('b');
    EXPECT_EQ(list_top, 2);
    tap_key(256);  // ENTER is no letter
    EXPECT_EQ(list_top, 2);
    tap_key('1');  // every name is at or past "1": the first one, "3D.SNA"
    EXPECT_EQ(list_top, 0);
}

TEST_F(Browsers, TappedSnapshotLoadsAndTheBrowserCloses) {
    save_snapshot("first.z80", 0x8001);
    save_snapshot("second.z80", 0x8002);
    snapshot_button();
    tap(60, list_y(1));
    EXPECT_EQ(z80_registers.pc, 0x8002);
    EXPECT_EQ(ui_mode, ui_mode_emulation);

    // The top three rows of the hot spot give row -1: with list_top 0 that
    // is the first entry.
    snapshot_button();
    tap(60, 12);
    EXPECT_EQ(z80_registers.pc, 0x8001);

    // A tap below the last entry loads nothing.
    snapshot_button();
    z80_registers.pc = 0x1111;
    tap(60, list_y(5));
    EXPECT_EQ(z80_registers.pc, 0x1111);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
}

TEST_F(Browsers, LongAndMixedCaseNamesStillOpenTheirFiles) {
    // 70 characters before the extension: the list keeps 63, upper-cased.
    const std::string long_name = std::string(70, 'q') + "Mixed.z80";
    save_snapshot(long_name, 0x9001);
    snapshot_button();
    ASSERT_EQ(file_list_count(), 1);
    EXPECT_EQ(std::string(file_list.head->name), std::string(63, 'Q'));
    tap(60, list_y(0));
    EXPECT_EQ(z80_registers.pc, 0x9001);
}

TEST_F(Browsers, APathTooLongForTheBufferIsRefusedNotCut) {
    // With the folder in front, this name passes the 259 characters a path
    // may have: it is listed, and a tap says so and loads nothing.
    const std::string name = std::string(240, 'k') + ".z80";
    save_snapshot(name, 0x9002);
    snapshot_button();
    ASSERT_EQ(file_list_count(), 1);
    EXPECT_EQ(std::string(file_list.head->found_name), name);
    z80_registers.pc = 0x2222;
    testing::internal::CaptureStderr();
    tap(60, list_y(0));
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(z80_registers.pc, 0x2222);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_NE(messages.find("longer than 259 bytes"), std::string::npos) << messages;
}

TEST_F(Browsers, ReopeningAfterFilesWentAwayStartsAtTheTop) {
    make_numbered_files(40);
    snapshot_button();
    page_down();
    page_down();
    snapshot_button();  // remembers 30
    auto remove_from = [this](int first) {
        for (int i = first; i < 40; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "Roms/f%02d.sna", i);
            std::filesystem::remove(path(name));
        }
    };
    // Exactly 30 left: the view starts past the end and shows no rows.
    remove_from(30);
    snapshot_button();
    EXPECT_EQ(list_top, 30);
    EXPECT_EQ(row_text(0, 3), "   ");
    snapshot_button();
    // Fewer than 30: from the top.
    remove_from(20);
    snapshot_button();
    EXPECT_EQ(list_top, 0);
    EXPECT_EQ(row_text(0, 7), "f00.sna");
}

TEST_F(Browsers, TapeBrowserSetsTheTrapsByTheKindOfTape) {
    write_file("Tapes/game.tap", tap_file());
    write_file("Tapes/demo.TZX", tzx_file());
    write_file("Roms/snap.z80", {0});
    tape_button();
    EXPECT_EQ(ui_mode, ui_mode_tapes);
    EXPECT_EQ(listed(), (std::vector<std::string>{"DEMO.TZX", "GAME.TAP"}));

    tap(60, list_y(0));  // the TZX tape: real time, traps off
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(machine_options.tape_traps, 0);
    EXPECT_EQ(back_buffer[301 * back_buffer_width + 166], icon_image[12 * icon_image_size]);
    EXPECT_EQ(back_buffer[315 * back_buffer_width + 213],
              icon_image[(12 + 14) * icon_image_size + 47]);

    tape_button();
    tap(60, list_y(1));  // the TAP tape: through the traps
    EXPECT_EQ(machine_options.tape_traps, 1);
    EXPECT_EQ(back_buffer[301 * back_buffer_width + 166], icon_image[28 * icon_image_size]);
    EXPECT_EQ(tape_list_top, 0);
    // A ROM block with the traps on is the load trap's: play does nothing.
    tap(170, 308);
    EXPECT_EQ(tape_playing, 0);
    // Proof that the tape is open: without the traps it plays.
    machine_options.tape_traps = 0;
    tap(170, 308);
    EXPECT_EQ(tape_playing, 1);
}

TEST_F(Browsers, TapeButtonsPlayStopAndRewind) {
    write_file("Tapes/demo.tzx", tzx_file());
    tape_button();
    tap(60, list_y(0));
    ASSERT_EQ(machine_options.tape_traps, 0);

    tap(170, 308);  // play
    EXPECT_EQ(tape_playing, 1);
    tap(190, 308);  // stop
    EXPECT_EQ(tape_playing, 0);

    // With the traps on, the tone plays to its end and leaves the ROM block
    // to the load trap; play then does nothing until rewind brings the tone
    // back.
    machine_options.tape_traps = 1;
    tap(170, 308);
    ASSERT_EQ(tape_playing, 1);
    for (int pass = 0; pass < 1000 && tape_playing; pass++) {
        cpu_run();
        event_dispatch();
    }
    ASSERT_EQ(tape_playing, 0);
    tap(170, 308);
    EXPECT_EQ(tape_playing, 0);
    tap(205, 308);  // rewind
    tap(170, 308);
    EXPECT_EQ(tape_playing, 1);
}

}  // namespace

namespace {

// The menu's DISKS line opens the disk browser over "Disks"; a tap on a
// name puts that disk in drive A: of the +3, choosing the +3 first; a
// damaged one is refused and the machine stays as it was.
TEST_F(Browsers, DisksFromTheMenuGoIntoTheThreePlusDriveA) {
    const std::vector<uint8_t> blank = dsk_write(dsk_blank_plus3());
    std::filesystem::create_directory(path("Disks"));
    write_file("Disks/good.dsk", blank);
    write_file("Disks/damaged.DSK", std::vector<uint8_t>(blank.begin(), blank.begin() + 5000));
    write_file("Disks/tape.tap", tap_file());
    ASSERT_EQ(machine_current->type, machine_type_48k);
    auto open_disk_browser = [] {
        tap(80, 300);         // MENU
        tap(60, menu_y(disks_line));  // DISKS
    };
    open_disk_browser();
    EXPECT_EQ(ui_mode, ui_mode_disks);
    EXPECT_EQ(listed(), (std::vector<std::string>{"DAMAGED.DSK", "GOOD.DSK"}));

    tap(60, list_y(0));
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(machine_current->type, machine_type_48k) << "a damaged disk changes nothing";
    EXPECT_FALSE(disk_system.drives[0].inserted);

    open_disk_browser();
    tap(60, list_y(1));
    EXPECT_EQ(machine_current->type, machine_type_plus3);
    EXPECT_EQ(emulator_settings.machine, machine_type_plus3);
    ASSERT_TRUE(disk_system.drives[0].inserted);
    EXPECT_EQ(disk_system.drives[0].image.cylinders, 40);
    EXPECT_NE(std::string(disk_file_name(0)).find("good.dsk"), std::string::npos);
    open_disk_browser();
    toggle_disk_browser(0, 0, 0, 0);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    disk_file_eject(0);
}

}  // namespace
