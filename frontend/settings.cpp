// The user's settings and their ten registry values, and the byte form of the
// user joystick keys.
#include <cstdio>

#include "audio/audio.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "video/video.h"
#include "z80/z80.h"

// The five ints hold their defaults until settings_load runs; the key bytes
// are 0, so the user-keys joystick presses nothing before the keys are read.
emulator_settings_record emulator_settings = {0, 1, 0, 0, 0, {0, 0, 0, 0, 0}, 1, 0, 0};

namespace {

const WCHAR settings_key_name[] = TEXT("Software\\Brannock\\Spindlewick");

// The ten values in the order they are read and written, each with the range
// it may take and its default. Fields 5 to 9 are the user key bytes.
struct setting_value {
    const WCHAR *name;
    const char *label;  // the same name, for messages
    int lowest;
    int highest;
    int fallback;
};
constexpr int setting_value_count = 13;
constexpr int fast_load_value = 10;
constexpr int ula_late_value = 11;
constexpr int ay_stereo_value = 12;
const setting_value setting_values[setting_value_count] = {
    {TEXT("Machine"), "Machine", 0, 4, 0},
    {TEXT("Screen"), "Screen", 0, 3, 0},
    {TEXT("Sound"), "Sound", 0, 4, 0},
    {TEXT("Speed"), "Speed", 1, 4, 1},
    {TEXT("Joystick"), "Joystick", 0, 1, 0},
    {TEXT("Joystick_0"), "Joystick_0", 0, 255, 113},
    {TEXT("Joystick_1"), "Joystick_1", 0, 255, 97},
    {TEXT("Joystick_2"), "Joystick_2", 0, 255, 111},
    {TEXT("Joystick_3"), "Joystick_3", 0, 255, 112},
    {TEXT("Joystick_4"), "Joystick_4", 0, 255, 32},
    {TEXT("FastLoad"), "FastLoad", 0, 1, 1},
    {TEXT("UlaLate"), "UlaLate", 0, 1, 0},
    {TEXT("AyStereo"), "AyStereo", 0, 2, 0},
};

// The field behind value i of the table.
int setting_get(int i) {
    switch (i) {
        case 0: return emulator_settings.machine;
        case 1: return emulator_settings.screen;
        case 2: return emulator_settings.sound;
        case 3: return emulator_settings.speed;
        case 4: return emulator_settings.joystick;
        case fast_load_value: return emulator_settings.fast_load;
        case ula_late_value: return emulator_settings.ula_late;
        case ay_stereo_value: return emulator_settings.ay_stereo;
        default:
            return static_cast<int8_t>(emulator_settings.joystick_keys[i - 5]);  // sign-extended
    }
}

void setting_put(int i, int value) {
    switch (i) {
        case 0: emulator_settings.machine = value; break;
        case 1: emulator_settings.screen = value; break;
        case 2: emulator_settings.sound = value; break;
        case 3: emulator_settings.speed = value; break;
        case 4: emulator_settings.joystick = value; break;
        case fast_load_value: emulator_settings.fast_load = value; break;
        case ula_late_value: emulator_settings.ula_late = value; break;
        case ay_stereo_value: emulator_settings.ay_stereo = value; break;
        default: emulator_settings.joystick_keys[i - 5] = static_cast<uint8_t>(value); break;
    }
}

int open_settings_key(HKEY *key) {
    DWORD disposition = 0;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, settings_key_name, 0, nullptr,
                           REG_OPTION_NON_VOLATILE, 0, nullptr, key, &disposition);
}

}  // namespace

void settings_read() {
    emulator_settings.machine = 0;
    emulator_settings.screen = 0;
    emulator_settings.sound = 0;
    emulator_settings.speed = 1;
    emulator_settings.fast_load = 1;
    emulator_settings.ula_late = 0;
    emulator_settings.ay_stereo = ay_stereo_mono;

    HKEY key = nullptr;
    if (open_settings_key(&key) == ERROR_SUCCESS) {
        for (int i = 0; i < setting_value_count; i++) {
            const setting_value &v = setting_values[i];
            uint32_t data = 0;
            DWORD type = 0;
            DWORD size = 4;
            if (RegQueryValueExW(key, v.name, nullptr, &type, reinterpret_cast<BYTE *>(&data),
                                 &size) != ERROR_SUCCESS) {
                setting_put(i, v.fallback);
                continue;
            }
            // A key byte is the low byte of whatever was stored.
            int value = i >= 5 && i < fast_load_value ? static_cast<int>(data & 0xFF)
                                                      : static_cast<int>(data);
            if (value < v.lowest || value > v.highest) {
                // A value no menu choice can make (an edited or damaged
                // registry) would select a missing machine, run the emulation
                // unpaced (speed 0) or stall it (a huge speed): it takes its
                // default instead.
                std::fprintf(stderr,
                             "%s: setting \"%s\" has the value %d, outside %d to %d; using %d\n",
                             program_name, v.label, value, v.lowest, v.highest, v.fallback);
                value = v.fallback;
            }
            setting_put(i, value);
        }
        RegCloseKey(key);
    }
}

void settings_apply_ay_stereo() {
    const int channels = sound_channels;
    sound_set_ay_stereo(emulator_settings.ay_stereo);
    if (sound_channels != channels) audio_restart();
}

void settings_load() {
    settings_read();
    screen_mode = emulator_settings.screen;
    machine_set_ula_late(emulator_settings.ula_late);
    // Before the level: a change of stereo opens the device again.
    settings_apply_ay_stereo();
    audio_set_level(emulator_settings.sound);
    // A stored model whose ROMs are not installed gives way to the first one.
    if (machine_select_type(emulator_settings.machine) != 0 && machine_select_first() == 0)
        emulator_settings.machine = machine_current->type;
    cpu_reset();
}

int settings_save() {
    HKEY key = nullptr;
    int status = open_settings_key(&key);
    if (status != ERROR_SUCCESS) return status;
    for (int i = 0; i < setting_value_count; i++) {
        uint32_t data = static_cast<uint32_t>(setting_get(i));
        RegSetValueExW(key, setting_values[i].name, 0, REG_DWORD,
                       reinterpret_cast<const BYTE *>(&data), 4);
    }
    return RegCloseKey(key);
}
