// The OPTIONS list of the menu (pause, paste, ASK FIRST, WHOLE WORDS, MONITOR), the
// TARGET line after a snapshot of another model loads, and LOAD waiting on
// an empty deck.
#include <cstdlib>
#include <string>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/monitor_panel.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "tests/frontend/front_end_fixture.h"
#include "z80/z80.h"

namespace {

// Adds the way into the OPTIONS list to the fixture. pick_option needs the menu to be open
// already, so a test presses menu_button first, and again after any option that returns to the
// emulation.
class Options : public FrontEnd {
   protected:
    static void menu_button() { tap(80, 300); }
    // Option i of the OPTIONS list, which opens over menu rows 6 to 11.
    static void pick_option(int i) {
        tap(150, menu_y(12));  // the right half of the last line
        ASSERT_EQ(menu_state, menu_state_options);
        // Option 4, for instance, is on menu row 10, so the tap is at y 29 + 120 = 149.
        tap(120, menu_y(6 + i));
    }
    void TearDown() override {
        // The pause flag is a global that the fixture does not reset; clearing it here covers a
        // test that stops before its own pause_set.
        emulation_paused = false;
        FrontEnd::TearDown();
    }
};

TEST_F(Options, PauseStopsTheMachineAndSaysSo) {
    menu_button();
    pick_option(0);
    EXPECT_EQ(ui_mode, ui_mode_emulation) << "back to the Spectrum, paused";
    EXPECT_TRUE(emulation_paused);
    status_line_pass();
    pause_set(false);
    EXPECT_FALSE(emulation_paused);
}

TEST_F(Options, PasteWithAnEmptyClipboardSaysSo) {
    menu_button();
    pick_option(1);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(std::string(status_text()), "NOTHING TO PASTE");
    EXPECT_FALSE(typing_busy());
}

TEST_F(Options, MonitorOpensThePanelWhereTheTvPictureCanShowIt) {
    menu_button();
    pick_option(4);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_FALSE(monitor_panel_shown()) << "a handheld's display has no room for it";
    EXPECT_EQ(std::string(status_text()), "THE MONITOR SHOWS ONLY ON THE TV PICTURE");
    tv_view_use(true);
    menu_button();
    pick_option(4);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_TRUE(monitor_panel_shown());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the line begins with these words.
    EXPECT_EQ(monitor_panel_lines().front().rfind("stopped at ", 0), 0u);
    // The panel and the TV view would otherwise carry over into the next test, as neither SetUp
    // nor restart touches them.
    monitor_panel_reset();
    tv_view_use(false);
}

TEST_F(Options, TheTwoSettingsTurnOverAndAreKept) {
    menu_button();
    pick_option(2);
    EXPECT_EQ(emulator_settings.ask_first, 0);
    // No button press is needed between the two picks, because turning a setting over leaves the
    // menu open.
    pick_option(3);
    EXPECT_EQ(emulator_settings.whole_keywords, 0);
    EXPECT_EQ(registry_value("AskFirst"), 0);
    EXPECT_EQ(registry_value("WholeKeywords"), 0);
    // Both settings must now come from the registry file, the only place where the change can
    // survive a real start.
    restart();
    EXPECT_EQ(emulator_settings.ask_first, 0);
    EXPECT_EQ(emulator_settings.whole_keywords, 0);
    // The restart put the emulation's hot spots back, so the menu has to be opened again.
    menu_button();
    pick_option(2);
    EXPECT_EQ(emulator_settings.ask_first, 1);
}

TEST_F(Options, TheTargetLineNamesTheModelASnapshotBrought) {
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    ASSERT_EQ(snapshot_save(path("Roms/big.z80").c_str()), 0);
    // Going back to the 48K first means that only loading the snapshot can account for the 128K
    // found afterwards.
    ASSERT_EQ(machine_select_type(machine_type_48k), 0);
    ASSERT_EQ(open_media_file(path("Roms/big.z80").c_str()), 0);
    EXPECT_EQ(machine_current->type, machine_type_128k);
    menu_button();
    EXPECT_EQ(menu_line(0), "target   spectrum 128k");
}

TEST_F(Options, LoadWaitingWithNoTapeIsSaidOnce) {
    // The address set next means the tape loader only while the ROM holding it is paged in.
    ASSERT_TRUE(trap_rom_paged());
    z80_registers.pc = 0x05E7;  // LD-BYTES' edge loop
    // The watch stays silent for 24 calls and speaks on the 25th, about half a second at the
    // Spectrum's 50 frames a second.
    for (int frame = 0; frame < 24; frame++) load_watch_frame();
    EXPECT_EQ(std::string(status_text()), "") << "not at once: a loader may pass through";
    load_watch_frame();
    EXPECT_EQ(std::string(status_text()), "NO TAPE IN THE DECK: OPEN ONE WITH TAPE");
}

TEST_F(Options, LoadWaitingWithATapeOpenSaysNothing) {
    // One block: the length word 0x0013 announces 19 bytes, which with the word itself makes 21.
    write_file("Tapes/t.tap", {0x13, 0x00, 0x00, 0x00, 'n',  'a',  'm',  'e',  ' ',  ' ', ' ',
                               ' ',  ' ',  ' ',  0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    ASSERT_EQ(tape_open(path("Tapes/t.tap").c_str()), 0);
    z80_registers.pc = 0x05E7;
    // Thirty calls go past the 25 at which an empty deck is reported, so silence here is due to
    // the open tape.
    for (int frame = 0; frame < 30; frame++) load_watch_frame();
    EXPECT_EQ(std::string(status_text()), "");
}

}  // namespace
