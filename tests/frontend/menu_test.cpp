// The configuration menu: opening and closing it with its button, the
// pickers and what each one changes, the registry after every change, the
// settings at the next start, and the RESET and EXIT lines.
#include <string>
#include <vector>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "tests/frontend/front_end_fixture.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

const std::vector<std::string> all_values = {
    "Machine",    "Screen",     "Sound",      "Speed",    "Joystick", "Joystick_0", "Joystick_1",
    "Joystick_2", "Joystick_3", "Joystick_4", "FastLoad", "UlaLate",  "AyStereo"};

class Menu : public FrontEnd {
   protected:
    static void press_menu_button() { tap(80, 300); }
    static void tap_line(int line) { tap(60, menu_y(line)); }
};

TEST_F(Menu, ButtonOpensTheMenuWithItsLinesAndClosesIt) {
    press_menu_button();
    EXPECT_EQ(ui_mode, ui_mode_menu);
    EXPECT_EQ(menu_state, 0);
    const char *expected[menu_line_count] = {
        "target   spectrum 48k",  "screen   shrink",  "speed    full",      "sound    auto",
        "joystick kempston",      "fast load on",     "configure joystick", "save snapshot",
        "reset spindlewick",      "exit spindlewick", "ula early",          "ay stereo mono",
        "disks"};
    for (int line = 0; line < menu_line_count; line++)
        EXPECT_EQ(menu_line(line), expected[line]) << "line " << line;

    press_menu_button();
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    // The emulation's keyboard table is back: the menu area no longer answers.
    EXPECT_EQ(hot_spot_find(60, menu_y(0))->callback, &joystick_up_left);
}

TEST_F(Menu, EachPickerChangesItsLineAndWritesAllValuesInOrder) {
    struct Case {
        int line;          // the setting's line, which opens the picker
        int option;        // the option picked, counted from 0
        const char *text;  // the line after the pick
    };
    const Case cases[] = {
        {0, 1, "target   spectrum 128k"}, {0, 3, "target   spectrum plus3"},
        {0, 0, "target   spectrum 48k"},  {1, 2, "screen   align left"},
        {1, 3, "screen   align right"},   {1, 0, "screen   shrink"},
        {2, 3, "speed    3 frame skips"}, {2, 1, "speed    1 frame skip"},
        {3, 1, "sound    maximum"},       {3, 4, "sound    off"},
        {3, 3, "sound    minimum"},       {4, 1, "joystick user (qaop )"},
        {4, 0, "joystick kempston"},
    };
    press_menu_button();
    EXPECT_TRUE(registry_names().empty()) << "nothing is written before a change";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        tap_line(c.line);
        EXPECT_NE(menu_state, 0);
        // Option i lies on menu row line + i.
        tap(120, menu_y(c.line + c.option));
        EXPECT_EQ(menu_state, 0);
        EXPECT_EQ(ui_mode, ui_mode_menu);
        EXPECT_EQ(menu_line(c.line), c.text);
        EXPECT_EQ(registry_names(), all_values);
    }
    // What the last picks applied, and what the registry holds for them.
    EXPECT_EQ(machine_current->type, machine_type_48k);
    EXPECT_EQ(emulator_settings.speed, 2);
    EXPECT_EQ(emulator_settings.sound, 3);
    EXPECT_EQ(screen_mode, 0);
    EXPECT_EQ(registry_value("Speed"), 2);
    EXPECT_EQ(registry_value("Sound"), 3);
    EXPECT_EQ(registry_value("Joystick_4"), 32);
}

TEST_F(Menu, TargetPickerSelectsTheModel) {
    press_menu_button();
    tap_line(0);
    tap(120, menu_y(2));  // PLUS 2
    EXPECT_EQ(machine_current->type, machine_type_plus2);
    EXPECT_EQ(registry_value("Machine"), 2);
}

TEST_F(Menu, TargetTapOutsideTheOptionsKeepsTheMachineButResetsTheProcessor) {
    press_menu_button();
    tap_line(0);
    machine_info *before = machine_current;
    z80_registers.pc = 0x1234;
    tap(120, menu_y(5));  // below the four options
    EXPECT_EQ(machine_current, before);
    EXPECT_EQ(z80_registers.pc, 0);
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(registry_names(), all_values);
}

TEST_F(Menu, ScreenPickerPlacesThePaper) {
    // A paper of one white pixel at the very left of line 100.
    machine_write_byte(0x4000 + line_offset[100], 0x80);
    machine_write_byte(0x5800 + 32 * (100 / 8), 0x07);  // white ink on black paper
    press_menu_button();
    tap_line(1);
    tap(120, menu_y(1 + 2));  // ALIGN LEFT
    EXPECT_EQ(screen_mode, 2);
    // Natural size, left part in view: paper x 0 on frame row 0, line 100
    // on column 183 - 100.
    EXPECT_EQ(spectrum_frame[0 * frame_width + 83], spectrum_palette[7]);
    tap_line(1);
    tap(120, menu_y(1 + 0));  // SHRINK
    EXPECT_EQ(screen_mode, 0);
    EXPECT_EQ(spectrum_frame[0 * frame_width + 83], 0) << "the frame is cleared between modes";
}

TEST_F(Menu, SoundPickerAppliesTheLevelEvenWithoutAPick) {
    ASSERT_EQ(audio_open(), 0);  // a wave device to turn up and down
    press_menu_button();
    tap_line(3);
    tap(120, menu_y(3 + 2));  // MEDIUM
    EXPECT_EQ(emulator_settings.sound, 2);
    EXPECT_EQ(sound_output_state, sound_output_on);
    // A mute of the sound button is cleared by any close of the picker.
    sound_output_state = 1;
    tap_line(3);
    tap(120, menu_y(1));  // above the options
    EXPECT_EQ(emulator_settings.sound, 2);
    EXPECT_EQ(sound_output_state, sound_output_on);
    audio_close();
}

TEST_F(Menu, WithoutASoundDeviceNoLevelTurnsTheSoundOn) {
    press_menu_button();
    tap_line(3);
    tap(120, menu_y(3 + 1));  // MAX
    EXPECT_EQ(emulator_settings.sound, 1);
    EXPECT_EQ(sound_output_state, sound_output_off);
}

TEST_F(Menu, UserJoystickLineShowsTheKeysUpToTheFirstZero) {
    press_menu_button();
    emulator_settings.joystick_keys[2] = 0;
    tap_line(4);
    tap(120, menu_y(5));  // USER DEFINED
    EXPECT_EQ(menu_line(4), "joystick user (qa)");
    emulator_settings.joystick_keys[0] = 0;
    tap_line(4);
    tap(120, menu_y(5));
    EXPECT_EQ(menu_line(4), "joystick user ()");
}

TEST_F(Menu, TapsOnEmptyLinesAndBesideThePickerDoNothing) {
    press_menu_button();
    std::vector<uint16_t> before(back_buffer, back_buffer + back_buffer_width * 192);
    for (int y : {180, 11}) {
        tap(60, y);
        EXPECT_EQ(menu_state, 0) << y;
        EXPECT_EQ(ui_mode, ui_mode_menu) << y;
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), back_buffer)) << "nothing was drawn";
    EXPECT_TRUE(registry_names().empty());

    // x 218 to 228 lies on a picker box but outside the menu area.
    tap_line(2);
    tap(222, menu_y(4));
    EXPECT_EQ(menu_state, 4) << "the SPEED picker is still open";
    EXPECT_EQ(emulator_settings.speed, 1);
}

TEST_F(Menu, FastLoadLineTurnsOverAndIsKeptForTheNextStart) {
    press_menu_button();
    EXPECT_EQ(emulator_settings.fast_load, 1) << "on by default";
    tap_line(fast_load_line);
    EXPECT_EQ(menu_state, 0) << "no picker: the tap turns it over";
    EXPECT_EQ(ui_mode, ui_mode_menu);
    EXPECT_EQ(menu_line(fast_load_line), "fast load off");
    EXPECT_EQ(registry_value("FastLoad"), 0);
    restart();
    EXPECT_EQ(emulator_settings.fast_load, 0);
    press_menu_button();
    EXPECT_EQ(menu_line(fast_load_line), "fast load off");
    tap_line(fast_load_line);
    EXPECT_EQ(menu_line(fast_load_line), "fast load on");
    EXPECT_EQ(registry_value("FastLoad"), 1);
}

TEST_F(Menu, ClosingWithTheButtonLeavesNoPickerOpen) {
    press_menu_button();
    tap_line(0);
    EXPECT_EQ(menu_state, 1);
    press_menu_button();
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    press_menu_button();
    EXPECT_EQ(menu_state, 0);
    // The first tap is a menu line again, not a TARGET pick.
    machine_info *before = machine_current;
    tap_line(2);
    EXPECT_EQ(menu_state, 4);
    EXPECT_EQ(machine_current, before);
}

TEST_F(Menu, SettingsLoadAtTheNextStart) {
    press_menu_button();
    tap_line(0);
    tap(120, menu_y(1));  // 128K
    tap_line(1);
    tap(120, menu_y(2));  // ALIGN MIDDLE
    tap_line(2);
    tap(120, menu_y(5));  // 3 FRAME SKIPS
    tap_line(3);
    tap(120, menu_y(7));  // OFF
    tap_line(4);
    tap(120, menu_y(5));  // USER DEFINED

    machine_select_type(machine_type_48k);
    restart();
    EXPECT_EQ(emulator_settings.machine, 1);
    EXPECT_EQ(emulator_settings.screen, 1);
    EXPECT_EQ(emulator_settings.speed, 4);
    EXPECT_EQ(emulator_settings.sound, 4);
    EXPECT_EQ(emulator_settings.joystick, 1);
    EXPECT_EQ(machine_current->type, machine_type_128k);
    EXPECT_EQ(screen_mode, 1);
    EXPECT_EQ(sound_output_state, 0) << "OFF";
    press_menu_button();
    EXPECT_EQ(menu_line(0), "target   spectrum 128k");
    EXPECT_EQ(menu_line(1), "screen   align middle");
    EXPECT_EQ(menu_line(2), "speed    3 frame skips");
    EXPECT_EQ(menu_line(3), "sound    off");
    EXPECT_EQ(menu_line(4), "joystick user (qaop )");
}

TEST_F(Menu, ResetLineResetsTheMachineAndResumes) {
    press_menu_button();
    tap_line(0);
    tap(120, menu_y(1));  // 128K
    machine_state.ram_page = 3;
    z80_registers.pc = 0x1234;
    tap_line(8);
    EXPECT_EQ(ui_mode, ui_mode_emulation);
    EXPECT_EQ(machine_current->type, machine_type_128k);
    EXPECT_EQ(machine_state.ram_page, 0);
    EXPECT_EQ(z80_registers.pc, 0);
    EXPECT_EQ(quit_requested, 0);
}

TEST_F(Menu, OnlyTheExitLineEndsTheProgram) {
    press_menu_button();
    for (int line : {5, 11}) {
        tap_line(line);
        EXPECT_EQ(quit_requested, 0) << line;
    }
    tap_line(9);
    EXPECT_EQ(quit_requested, 1);
}

}  // namespace

// ULA EARLY and LATE: a tap turns it over, the 48K takes the timing at once
// (its first contended T-state one later), and the next start keeps it.
TEST_F(Menu, UlaLineTurnsOverTheFortyEightsTimingAndIsKept) {
    press_menu_button();
    EXPECT_EQ(menu_line(ula_line), "ula early");
    tap_line(ula_line);
    EXPECT_EQ(menu_state, 0);
    EXPECT_EQ(menu_line(ula_line), "ula late");
    EXPECT_EQ(machine_options.ula_late, 1);
    EXPECT_EQ(cpu_contention.delay[0x37FF], 0);
    EXPECT_EQ(cpu_contention.delay[0x3800], 6);
    EXPECT_EQ(registry_value("UlaLate"), 1);
    restart();
    EXPECT_EQ(machine_options.ula_late, 1);
    press_menu_button();
    tap_line(ula_line);
    EXPECT_EQ(menu_line(ula_line), "ula early");
    EXPECT_EQ(cpu_contention.delay[0x37FF], 6);
    EXPECT_EQ(registry_value("UlaLate"), 0);
}

// AY STEREO: MONO, ABC, ACB and back to MONO, each tap opening the sound
// again with its number of channels; the next start keeps the choice.
TEST_F(Menu, AyStereoLineStepsThroughTheWiringsAndIsKept) {
    press_menu_button();
    EXPECT_EQ(menu_line(ay_stereo_line), "ay stereo mono");
    const struct {
        const char *text;
        int mode, channels;
    } steps[] = {{"ay stereo abc", ay_stereo_abc, 2},
                 {"ay stereo acb", ay_stereo_acb, 2},
                 {"ay stereo mono", ay_stereo_mono, 1}};
    for (const auto &step : steps) {
        tap_line(ay_stereo_line);
        EXPECT_EQ(menu_line(ay_stereo_line), step.text);
        EXPECT_EQ(ay_stereo, step.mode);
        EXPECT_EQ(registry_value("AyStereo"), step.mode);
        if (sound_enabled) {
            EXPECT_EQ(sound_channels, step.channels);
        }
    }
    tap_line(ay_stereo_line);
    restart();
    EXPECT_EQ(ay_stereo, ay_stereo_abc);
    EXPECT_EQ(emulator_settings.ay_stereo, ay_stereo_abc);
    press_menu_button();
    EXPECT_EQ(menu_line(ay_stereo_line), "ay stereo abc");
    tap_line(ay_stereo_line);
    tap_line(ay_stereo_line);  // back to mono for whatever runs next
}
