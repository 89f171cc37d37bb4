// The settings in the registry: the first start, values that are missing,
// wider than a byte or out of range, and how the key bytes are written.
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"
#include "video/video.h"

namespace {

// Plants values in the registry or edits emulator_settings, then checks what the emulator runs
// with and what it writes back. Stored values are looked at only after restart(), so each store()
// or settings_save() has to come before the restart() whose result is checked. Some tests also
// look at the selected machine or the screen mode, to show that a setting was applied and not just
// loaded.
class Settings : public FrontEnd {
   protected:
    // Stores values as another run (or a hand edit) might have left them.
    static void store(std::initializer_list<std::pair<const char16_t *, uint32_t>> values) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Opens the key if it exists, so a second store() in one test adds to or overwrites the
        // earlier values. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brannock\\Spindlewick", 0,
                                  nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        for (const auto &[name, value] : values)
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
        RegCloseKey(key);
    }
};

TEST_F(Settings, FirstStartRunsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(emulator_settings.machine, 0);
    EXPECT_EQ(emulator_settings.speed, 1);
    EXPECT_EQ(emulator_settings.screen, 0);
    EXPECT_EQ(emulator_settings.sound, 0);
    EXPECT_EQ(emulator_settings.joystick, 0);
    // Index 0 is up, 3 is right and 4 is fire.
    const uint8_t keys[5] = {'q', 'a', 'o', 'p', ' '};
    for (int i = 0; i < 5; i++) EXPECT_EQ(emulator_settings.joystick_keys[i], keys[i]) << i;
    EXPECT_EQ(machine_current->type, machine_type_48k);
    // Defaults stay in memory; starting alone must not write them to the registry.
    EXPECT_TRUE(registry_names().empty());
}

TEST_F(Settings, AMissingValueTakesItsDefaultAloneAndKeysTakeTheLowByte) {
    // 0x120 is wider than a byte: its low byte, 0x20, is kept. Joystick_0 and Sound are left out,
    // so each must fall back without disturbing its neighbours.
    store({{u"Machine", 3}, {u"Speed", 3}, {u"Joystick_4", 0x120}, {u"Joystick_1", 'x'}});
    restart();
    EXPECT_EQ(emulator_settings.machine, 3);
    EXPECT_EQ(machine_current->type, machine_type_plus3);
    EXPECT_EQ(emulator_settings.speed, 3);
    EXPECT_EQ(emulator_settings.sound, 0);
    EXPECT_EQ(emulator_settings.joystick_keys[0], 'q');
    EXPECT_EQ(emulator_settings.joystick_keys[1], 'x');
    EXPECT_EQ(emulator_settings.joystick_keys[4], 0x20);
}

TEST_F(Settings, OutOfRangeValuesTakeTheirDefaultsWithAMessage) {
    store(
        {{u"Machine", 7}, {u"Screen", 0xFFFFFFFF}, {u"Sound", 9}, {u"Speed", 0}, {u"Joystick", 2}});
    // Capture has to begin before restart(), which is when the messages are printed.
    testing::internal::CaptureStderr();
    restart();
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(emulator_settings.machine, 0);
    EXPECT_EQ(machine_current->type, machine_type_48k);
    EXPECT_EQ(emulator_settings.screen, 0);
    EXPECT_EQ(screen_mode, 0);
    EXPECT_EQ(emulator_settings.sound, 0);
    EXPECT_EQ(emulator_settings.speed, 1);
    EXPECT_EQ(emulator_settings.joystick, 0);
    // The closing quote keeps "Joystick" from matching a name such as Joystick_0.
    for (const char *name : {"\"Machine\"", "\"Screen\"", "\"Sound\"", "\"Speed\"", "\"Joystick\""})
        EXPECT_NE(messages.find(name), std::string::npos) << name << " in: " << messages;

    // Speed was refused at 0 and is now refused at 99, so both ends are checked.
    store({{u"Speed", 99}, {u"Sound", 4}});
    restart();
    EXPECT_EQ(emulator_settings.speed, 1);
    EXPECT_EQ(emulator_settings.sound, 4) << "OFF is a level of its own";
}

TEST_F(Settings, SaveWritesEveryValueInOrderWithKeyBytesSignExtended) {
    emulator_settings.machine = 1;
    emulator_settings.joystick_keys[0] = 0xE0;
    emulator_settings.joystick_keys[3] = user_key_delete;
    EXPECT_EQ(settings_save(), ERROR_SUCCESS);
    EXPECT_EQ(registry_names(),
              (std::vector<std::string>{"Machine", "Screen", "Sound", "Speed", "Joystick",
                                        "Joystick_0", "Joystick_1", "Joystick_2", "Joystick_3",
                                        "Joystick_4", "FastLoad", "UlaLate", "AyStereo"}));
    EXPECT_EQ(registry_value("Machine"), 1);
    EXPECT_EQ(registry_value("Speed"), 1);
    // 0xE0 has its top bit set, so it is stored as 0xFFFFFFE0; the low byte taken on restart gives
    // 0xE0 again.
    EXPECT_EQ(registry_value("Joystick_0"), 0xFFFFFFE0);
    EXPECT_EQ(registry_value("Joystick_3"), user_key_delete);
    restart();
    EXPECT_EQ(emulator_settings.joystick_keys[0], 0xE0);
    EXPECT_EQ(emulator_settings.joystick_keys[3], user_key_delete);
}

}  // namespace
