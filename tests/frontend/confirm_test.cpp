// Nothing lost by a stray tap: the TARGET list closed without a pick keeps
// the program, a snapshot saved then is the running machine, and a reset, a
// model change or a snapshot loaded over a typed or loaded program asks
// first (unless ASK FIRST is off); files that do not open are named in the
// window with what is wrong.
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "tests/frontend/front_end_fixture.h"
#include "z80/z80.h"

namespace {

std::string other_snapshot;  // a host path, as the desktop hands a dropped file over

class Confirm : public FrontEnd {
   protected:
    static void menu_button() { tap(80, 300); }
    static void tap_line(int line) { tap(60, menu_y(line)); }
    static void yes() { tap(128, 60 + 45); }
    static void no() { tap(187, 60 + 45); }

    // A program the machine runs: registers no reset gives, a byte of it in
    // memory, typed since the last reset.
    static void run_a_program() {
        z80_registers.pc = 0x8123;
        z80_registers.sp = 0x7F00;
        z80_registers.im = 1;
        z80_registers.af.h = 0x42;
        machine_write_byte(0x8123, 0x18);
        program_at_stake = true;
    }
    static bool program_still_there() {
        return z80_registers.pc == 0x8123 && machine_read_byte(0x8123) == 0x18;
    }
};

TEST_F(Confirm, ASnapshotSavedAfterTheTargetListClosesIsTheRunningMachine) {
    run_a_program();
    menu_button();
    tap_line(0);
    tap(120, menu_y(6));  // below the four models: the list only closes
    EXPECT_TRUE(program_still_there());
    tap_line(7);
    tap_line(7);  // SNAPSHOT, in the SAVE list
    for (char c : std::string("kept")) name_dialog_type(c);
    name_dialog_type('\r');
    EXPECT_EQ(std::string(status_text()), "Saved kept.z80");

    machine_select_type(machine_type_128k);  // another machine entirely
    ASSERT_EQ(snapshot_load(path("Roms/kept.z80").c_str()), 0);
    EXPECT_EQ(machine_current->type, machine_type_48k);
    EXPECT_EQ(z80_registers.pc, 0x8123);
    EXPECT_EQ(z80_registers.sp, 0x7F00);
    EXPECT_EQ(z80_registers.im, 1);
    EXPECT_EQ(z80_registers.af.h, 0x42);
    EXPECT_EQ(machine_read_byte(0x8123), 0x18);
}

TEST_F(Confirm, ASnapshotOfAMachineJustResetIsRefused) {
    run_a_program();
    window_title_note_program("/home/user/Manic Miner.tap");
    ASSERT_EQ(std::string(window_title_now()), "Manic Miner - 48K - Spindlewick");
    menu_button();
    tap_line(8);  // RESET
    yes();
    EXPECT_EQ(z80_registers.pc, 0);
    // The reset cleared the program, so the title no longer names it.
    EXPECT_EQ(std::string(window_title_now()), "48K - Spindlewick");
    menu_button();
    tap_line(7);
    tap_line(7);  // SNAPSHOT, in the SAVE list
    for (char c : std::string("blank\r")) name_dialog_type(c);
    EXPECT_FALSE(file_exists("Roms/blank.z80"));
    EXPECT_EQ(std::string(status_text()), "THE MACHINE HAS JUST BEEN RESET: NOTHING TO SAVE");
}

TEST_F(Confirm, EachWayOfLosingTheProgramAsksAndNoKeepsIt) {
    other_snapshot = path("Roms/other.z80");
    snapshot_save(other_snapshot.c_str());
    struct Case {
        const char *label;
        void (*ask)();
        bool (*done)();
    };
    const Case cases[] = {
        {"RESET",
         [] {
             menu_button();
             tap_line(8);
         },
         [] { return z80_registers.pc == 0 && !program_at_stake; }},
        {"TARGET 128K",
         [] {
             menu_button();
             tap_line(0);
             tap(120, menu_y(1));
         },
         [] { return machine_current->type == machine_type_128k; }},
        {"a snapshot from the browser",
         [] {
             tap(16, 300);
             tap(60, list_y(0));
         },
         [] { return z80_registers.pc != 0x8123; }},
        {"a snapshot dropped on the window", [] { open_media_file(other_snapshot.c_str()); },
         [] { return z80_registers.pc != 0x8123; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        machine_select_type(machine_type_48k);
        emulator_settings.machine = 0;
        hot_spots_install(ui_mode_emulation, keep_current);
        run_a_program();
        c.ask();
        ASSERT_EQ(ui_mode, ui_mode_menu);
        ASSERT_EQ(menu_state, menu_state_confirm);
        EXPECT_TRUE(program_still_there()) << "nothing happens before the answer";
        no();
        EXPECT_TRUE(program_still_there());
        EXPECT_EQ(machine_current->type, machine_type_48k);
        EXPECT_NE(menu_state, menu_state_confirm);

        hot_spots_install(ui_mode_emulation, keep_current);
        c.ask();
        ASSERT_EQ(menu_state, menu_state_confirm);
        name_dialog_type('y');  // Y on the PC keyboard is YES
        EXPECT_TRUE(c.done());
    }
}

TEST_F(Confirm, NothingIsAskedWithNothingAtStakeOrWithAskFirstOff) {
    menu_button();
    tap_line(8);
    EXPECT_EQ(ui_mode, ui_mode_emulation) << "reset at once after a reset";

    // ASK FIRST turned off in OPTIONS, and kept.
    menu_button();
    tap(150, menu_y(12));  // OPTIONS, the right half of the last line
    EXPECT_EQ(menu_state, menu_state_options);
    tap(120, menu_y(8));  // ASK FIRST, the third option
    EXPECT_EQ(emulator_settings.ask_first, 0);
    EXPECT_EQ(registry_value("AskFirst"), 0);
    run_a_program();
    tap_line(8);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(z80_registers.pc, 0);
}

TEST_F(Confirm, TypingOnTheKeyboardPutsTheProgramAtStake) {
    EXPECT_FALSE(program_at_stake);
    tap_key('p');
    EXPECT_TRUE(program_at_stake);
    menu_button();
    tap_line(8);
    yes();
    EXPECT_FALSE(program_at_stake) << "a reset starts afresh";
}

TEST_F(Confirm, AFileThatDoesNotOpenIsNamedWithWhatIsWrong) {
    write_file("Tapes/empty.tap", {});
    write_file("Roms/short.z80", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    write_file("Roms/game.szx", {'Z', 'X', 'S', 'T'});
    write_file("Roms/blank.dsk", {});
    write_file("Roms/notes.txt", {'h', 'i'});
    write_file("Roms/game.trd", {'h', 'i'});
    write_file("Roms/cheats.pok", {'N', 'x', '\n'});
    write_file("Roms/games.zip", {'P', 'K', 3, 4, 0});
    struct Case {
        const char *file;
        const char *said;
    };
    const Case cases[] = {
        {"Tapes/empty.tap", "empty.tap IS EMPTY"},
        {"Tapes/missing.tzx", "missing.tzx CANNOT BE READ"},
        {"Roms/short.z80", "short.z80 IS DAMAGED: NOT A WHOLE Z80 SNAPSHOT"},
        {"Roms/game.szx", "game.szx IS DAMAGED: NOT A WHOLE SZX SNAPSHOT"},
        {"Roms/game.trd", "game.trd: .TRD FILES ARE NOT SUPPORTED"},
        {"Roms/cheats.pok", "cheats.pok IS DAMAGED: NOT A WHOLE POK FILE"},
        {"Roms/games.zip", "games.zip IS DAMAGED: NOT A WHOLE ZIP ARCHIVE"},
        {"Roms/blank.dsk", "blank.dsk IS EMPTY"},
        {"Roms/notes.txt", "notes.txt IS NOT A FILE THIS PROGRAM OPENS"},
    };
    run_a_program();
    emulator_settings.ask_first = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(open_media_file(path(c.file).c_str()), 1);
        EXPECT_EQ(std::string(status_text()), c.said);
        EXPECT_TRUE(program_still_there()) << "the machine runs on as it was";
        EXPECT_EQ(tape_image(), nullptr);
    }
}

}  // namespace
