// The two dialogs over the menu: the snapshot name typed on the virtual
// keyboard and saved as a .z80 under "Roms", and the five user joystick keys.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"
#include "tests/machine/key_matrix.h"
#include "z80/z80.h"

namespace {

class Dialogs : public FrontEnd {
   protected:
    void SetUp() override {
        FrontEnd::SetUp();
        tap(80, 300);  // the menu
        ASSERT_EQ(ui_mode, ui_mode_menu);
    }
    static void open_name_dialog() { tap(60, menu_y(7)); }
    static void open_joystick_dialog() { tap(60, menu_y(6)); }
    static void press_save() { tap(128, name_dialog_top + 45); }
    static void press_cancel() { tap(180, name_dialog_top + 45); }
    static void type(const std::string &keys) {
        for (char c : keys) tap_key(c);
    }
    static std::string typed(int chars) { return text_at(105, name_dialog_top + 23, chars, 0); }
    static std::string key_label(int index, int chars) {
        return text_at(180, joystick_dialog_top + 23 + 10 * index, chars, 0);
    }
    std::vector<uint8_t> read_file(const std::string &relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> saved() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path("Roms")))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(Dialogs, NameDialogSavesASnapshotThatLoadsBack) {
    open_name_dialog();
    EXPECT_EQ(menu_state, 6);
    EXPECT_EQ(text_at(100, name_dialog_top + 3, 10, 0xFFFF), "enter name");
    type("game1");
    EXPECT_EQ(typed(6), "game1 ");
    z80_registers.pc = 0x7777;
    press_save();
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(ui_mode, ui_mode_menu);
    EXPECT_EQ(saved(), std::vector<std::string>{"game1.z80"});

    // Back through the snapshot browser.
    tap(80, 300);
    z80_registers.pc = 0;
    tap(16, 300);
    ASSERT_EQ(file_list_count(), 1);
    tap(60, list_y(0));
    EXPECT_EQ(z80_registers.pc, 0x7777);
}

// The box beside the name chooses the format, .z80 first each time; SCR
// saves the screen memory alone as a .scr file.
TEST_F(Dialogs, TheFormatBoxChoosesSzxOrSnaAndSaveScreenWritesScr) {
    open_name_dialog();
    EXPECT_EQ(text_at(196, name_dialog_top + 23, 3, 0), "z80");
    tap(200, name_dialog_top + 25);
    EXPECT_EQ(menu_state, 6) << "the dialog stays open";
    EXPECT_EQ(text_at(196, name_dialog_top + 23, 3, 0), "szx");
    type("exact");
    press_save();
    open_name_dialog();
    EXPECT_EQ(text_at(196, name_dialog_top + 23, 3, 0), "z80") << ".z80 again";
    tap(200, name_dialog_top + 25);
    tap(200, name_dialog_top + 25);
    EXPECT_EQ(text_at(196, name_dialog_top + 23, 3, 0), "sna");
    type("plain");
    z80_registers.sp = 0xFF00;  // the 48K .sna keeps PC below SP, in RAM
    press_save();
    std::vector<std::string> names = saved();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"exact.szx", "plain.sna"}));
    const std::vector<uint8_t> szx = read_file("Roms/exact.szx");
    ASSERT_GT(szx.size(), 4u);
    EXPECT_EQ(std::string(szx.begin(), szx.begin() + 4), "ZXST");

    for (int i = 0; i < 0x1B00; ++i) machine_write_byte(static_cast<uint16_t>(0x4000 + i), i * 3);
    open_name_dialog();
    for (int i = 0; i < 3; ++i) tap(200, name_dialog_top + 25);
    EXPECT_EQ(text_at(196, name_dialog_top + 23, 3, 0), "scr");
    type("shot");
    press_save();
    const std::vector<uint8_t> scr = read_file("Roms/shot.scr");
    ASSERT_EQ(scr.size(), 0x1B00u);
    for (int i = 0; i < 0x1B00; ++i) ASSERT_EQ(scr[i], static_cast<uint8_t>(i * 3)) << i;
}

TEST_F(Dialogs, NameTakesTenDigitsAndLowerCaseLettersOnly) {
    open_name_dialog();
    tap_key(257);  // CAPS SHIFT cannot make capitals
    type("ab");
    tap_key(' ');
    tap_key(256);
    type("9cdefghij");  // the tenth character is i, j is the eleventh
    EXPECT_EQ(snapshot_name_length, 10);
    EXPECT_EQ(typed(10), "ab9cdefghi");
    EXPECT_EQ(std::string(snapshot_name, 10), "ab9cdefghi");
    press_save();
    EXPECT_EQ(saved(), std::vector<std::string>{"ab9cdefghi.z80"});
}

// The PC keyboard's characters as the dialog receives them: capitals taken
// lower case, Backspace taking one back, Enter as SAVE.
TEST_F(Dialogs, TypedNameWithBackspaceAndEnterSaves) {
    open_name_dialog();
    for (int c : std::vector<int>{'M', 'y', '-', 'G', 'x', 8, 'a', 'm', 'e'}) name_dialog_type(c);
    EXPECT_EQ(typed(7), "mygame ");
    name_dialog_type('\r');
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(saved(), std::vector<std::string>{"mygame.z80"});
}

TEST_F(Dialogs, SaveWithNoNameWritesDotZ80AndCancelWritesNothing) {
    open_name_dialog();
    type("xyz");
    press_cancel();
    EXPECT_EQ(menu_state, 0);
    EXPECT_TRUE(saved().empty());

    open_name_dialog();  // the length starts again at 0
    press_save();
    EXPECT_EQ(saved(), std::vector<std::string>{".z80"});
}

TEST_F(Dialogs, JoystickDialogAssignsFiveKeysThatPressTheirKeys) {
    open_joystick_dialog();
    EXPECT_EQ(menu_state, 7);
    // The title's end lies under the coloured stripes.
    EXPECT_EQ(text_at(100, joystick_dialog_top + 3, 12, 0xFFFF), "config joyst");
    tap_key('w');
    tap_key(257);  // the shift keys and EXTEND are no user keys
    tap_key(258);
    tap_key(extend_combo);
    EXPECT_EQ(joystick_key_index, 1);
    tap_key('s');
    tap_key(256);
    tap_key(delete_combo);
    EXPECT_EQ(key_label(0, 2), "w ");
    EXPECT_EQ(key_label(1, 2), "s ");
    EXPECT_EQ(key_label(2, 5), "enter");
    EXPECT_EQ(key_label(3, 6), "delete");
    tap_key('m');  // the fifth key closes the dialog
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(ui_mode, ui_mode_menu);
    const uint8_t expected[5] = {'w', 's', user_key_enter, user_key_delete, 'm'};
    for (int i = 0; i < 5; i++) EXPECT_EQ(emulator_settings.joystick_keys[i], expected[i]) << i;
    EXPECT_EQ(registry_value("Joystick_2"), user_key_enter);
    EXPECT_EQ(registry_value("Joystick_3"), user_key_delete);

    // Chosen as the joystick, the line shows them, and each direction
    // presses its key: LEFT is ENTER, RIGHT is DELETE (CAPS SHIFT and 0).
    tap(60, menu_y(4));
    tap(120, menu_y(5));
    EXPECT_EQ(menu_line(4), "joystick user (ws><m)");
    keyboard_init();
    joystick_left(0, 0, 0, 0);
    EXPECT_EQ(keys_down(), std::vector<int>{256});
    joystick_clear_directions();
    joystick_right(0, 0, 0, 0);
    EXPECT_TRUE(matrix_down(257));
    EXPECT_TRUE(matrix_down('0'));
    EXPECT_EQ(keys_down().size(), 2u);
    joystick_clear_directions();
    EXPECT_TRUE(keys_down().empty());
}

TEST_F(Dialogs, DefaultKeysAndTheEmptyCell) {
    open_joystick_dialog();
    for (int code : {'q', 'a', 'o', 'p'}) tap_key(code);
    EXPECT_EQ(key_label(0, 1), "q");
    EXPECT_EQ(key_label(3, 1), "p");
    tap(150, 290);  // the empty column 6 of the bottom row
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(emulator_settings.joystick_keys[4], 0);
    EXPECT_EQ(registry_value("Joystick_4"), 0);

    open_joystick_dialog();
    for (int code : {'q', 'a', 'o', 'p', ' '}) tap_key(code);
    const uint8_t defaults[5] = {'q', 'a', 'o', 'p', ' '};
    for (int i = 0; i < 5; i++) EXPECT_EQ(emulator_settings.joystick_keys[i], defaults[i]);
}

TEST_F(Dialogs, EarlyCloseKeepsTheKeysAssignedSoFar) {
    open_joystick_dialog();
    tap_key('1');
    tap_key('2');
    tap(60, menu_y(10));  // any tap in the menu area closes it
    EXPECT_EQ(menu_state, 0);
    const uint8_t expected[5] = {'1', '2', 'o', 'p', ' '};
    for (int i = 0; i < 5; i++) EXPECT_EQ(emulator_settings.joystick_keys[i], expected[i]) << i;
    EXPECT_EQ(registry_value("Joystick_0"), '1');
    EXPECT_EQ(registry_value("Joystick_2"), 'o');
}

TEST_F(Dialogs, KeyboardTapsDoNothingWhileTheJoystickPictureIsShown) {
    tap(48, 300);  // the lower panel becomes the joystick
    ASSERT_EQ(overlay_panel, overlay_joystick);
    ASSERT_EQ(ui_mode, ui_mode_menu);
    open_name_dialog();
    type("ab");
    EXPECT_EQ(snapshot_name_length, 0);
    press_cancel();
    open_joystick_dialog();
    type("xyzuv");
    EXPECT_EQ(joystick_key_index, 0);
    EXPECT_EQ(menu_state, 7);
    EXPECT_EQ(emulator_settings.joystick_keys[0], 'q');
}

}  // namespace
