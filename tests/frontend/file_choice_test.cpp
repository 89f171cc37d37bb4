// Every kind of Spectrum file from the window: what the browsers list, a zip
// archive's files listed to choose one, and a .pok file's trainers listed
// and turned on and off by a tap.
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"
#include "tests/media/zip_writer.h"
#include "z80/z80.h"

namespace {
using bytes = std::vector<uint8_t>;

// A .tap of `blocks` one-byte data blocks (no headers: the count is what
// the test reads back).
bytes tap_of(int blocks) {
    bytes tap;
    const uint8_t block[] = {3, 0, 0xFF, 0x42, 0xBD};
    for (int i = 0; i < blocks; ++i)
        for (uint8_t b : block) tap.push_back(b);
    return tap;
}

int tape_blocks() {
    int current = 0, count = 0;
    return tape_position(&current, &count) == 0 ? count : -1;
}

class FileChoice : public FrontEnd {
   protected:
    static std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (file_entry *e = file_list.head; e != nullptr; e = e->next) names.push_back(e->name);
        return names;
    }
};

TEST_F(FileChoice, TheBrowsersListEveryKindTheyOpen) {
    for (const char *name : {"game.szx", "old.SP", "pic.scr", "cheats.pok", "pack.zip",
                             "packed.z80.gz", "notes.txt", "game.tap"})
        write_file(std::string("Roms/") + name, {0});
    for (const char *name :
         {"a.pzx", "b.csw", "c.tap.bz2", "d.zip", "e.wav", "f.ltp", "notes.txt", "g.z80"})
        write_file(std::string("Tapes/") + name, {0});
    scan_snapshot_files();
    EXPECT_EQ(listed(), (std::vector<std::string>{"CHEATS.POK", "GAME.SZX", "OLD.SP", "PACK.ZIP",
                                                  "PACKED.Z80.GZ", "PIC.SCR"}));
    scan_tape_files();
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"A.PZX", "B.CSW", "C.TAP.BZ2", "D.ZIP", "E.WAV", "F.LTP"}));
}

TEST_F(FileChoice, AZipOfSeveralFilesListsThemAndATapOpensOne) {
    write_file("Tapes/sides.zip", make_zip({{"side b.tap", tap_of(3), false},
                                            {"side a.tap", tap_of(2), false},
                                            {"info.txt", bytes(1, 1), false}}));
    machine_options.tape_traps = 0;
    ASSERT_EQ(open_media_file(path("Tapes/sides.zip").c_str()), 0);
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    EXPECT_EQ(listed(), (std::vector<std::string>{"SIDE A.TAP", "SIDE B.TAP"}));
    EXPECT_EQ(tape_blocks(), -1) << "nothing opened yet";
    tap(60, list_y(1));
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(tape_blocks(), 3) << "side b";
    EXPECT_EQ(machine_options.tape_traps, 1) << "a .tap goes through the traps";
    // A zip of one file opens it at once.
    write_file("Tapes/one.zip", make_zip({{"only.tap", tap_of(5), false}}));
    ASSERT_EQ(open_media_file(path("Tapes/one.zip").c_str()), 0);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(tape_blocks(), 5);
}

TEST_F(FileChoice, APokFileListsItsTrainersAndATapTurnsOneOnAndOff) {
    const std::string pok = "NInfinite lives\nZ 8 40000 0 53\nNAsks\nZ 8 40001 256 1\nY\n";
    write_file("Roms/game.pok", bytes(pok.begin(), pok.end()));
    machine_write_byte(40000, 0x35);
    ASSERT_EQ(open_media_file(path("Roms/game.pok").c_str()), 0);
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    EXPECT_EQ(listed(), (std::vector<std::string>{"01 OFF INFINITE LIVES", "02 OFF ASKS"}));
    tap(60, list_y(0));
    EXPECT_EQ(machine_read_byte(40000), 0);
    EXPECT_EQ(listed()[0], "01 ON  INFINITE LIVES");
    EXPECT_EQ(ui_mode, ui_mode_snapshots) << "the list stays for the next";
    tap(60, list_y(0));
    EXPECT_EQ(machine_read_byte(40000), 0x35);
    tap(60, list_y(5));  // below the last: done
    EXPECT_EQ(ui_mode, ui_mode_emulation);
}

// A trainer whose poke takes the user's value asks for it in the number
// entry: digits typed on the PC keyboard or tapped on the virtual keys, a
// value past 255 refused with the dialog left open, CANCEL turning nothing on.
TEST_F(FileChoice, ATrainerAskingAValueTakesItFromTheNumberEntry) {
    const std::string pok = "NLives\nM 8 40001 256 1\nZ 8 40002 7 2\nY\n";
    write_file("Roms/ask.pok", bytes(pok.begin(), pok.end()));
    machine_write_byte(40001, 0x11);
    machine_write_byte(40002, 0x22);
    ASSERT_EQ(open_media_file(path("Roms/ask.pok").c_str()), 0);
    ASSERT_EQ(listed(), (std::vector<std::string>{"01 OFF LIVES"}));

    tap(60, list_y(0));
    ASSERT_EQ(ui_mode, ui_mode_menu);
    ASSERT_EQ(menu_state, menu_state_value_dialog);
    EXPECT_EQ(text_at(100, value_dialog_top + 3, 10, -1), "poke value");
    tap(187, value_dialog_top + 45);  // CANCEL
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    EXPECT_EQ(listed(), (std::vector<std::string>{"01 OFF LIVES"}));
    EXPECT_EQ(machine_read_byte(40001), 0x11);

    tap(60, list_y(0));
    for (char c : std::string("300\r")) name_dialog_type(c);  // the PC keyboard
    EXPECT_EQ(menu_state, menu_state_value_dialog) << "past 255: asked again";
    EXPECT_EQ(text_at(140, value_dialog_top + 23, 9, 0xD800), "0 to 255!");
    EXPECT_EQ(machine_read_byte(40001), 0x11);
    for (int i = 0; i < 3; i++) name_dialog_type(8);
    name_dialog_type('\r');
    EXPECT_EQ(menu_state, menu_state_value_dialog) << "no digits: asked again";
    tap_key('4');  // the virtual keys
    tap_key('2');
    EXPECT_EQ(text_at(104, value_dialog_top + 23, 2, 0), "42");
    tap_key(256);  // ENTER
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    EXPECT_EQ(listed(), (std::vector<std::string>{"01 ON  LIVES"}));
    EXPECT_EQ(machine_read_byte(40001), 42);
    EXPECT_EQ(machine_read_byte(40002), 7) << "the trainer's fixed poke with it";

    tap(60, list_y(0));  // off: both bytes back, nothing asked
    EXPECT_EQ(ui_mode, ui_mode_snapshots);
    EXPECT_EQ(machine_read_byte(40001), 0x11);
    EXPECT_EQ(machine_read_byte(40002), 0x22);
}

}  // namespace
