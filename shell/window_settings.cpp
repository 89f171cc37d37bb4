// The window's scale and full screen, kept in the settings between starts.
#include <cstdint>

#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/tv_view.h"

namespace {

const WCHAR settings_key_name[] = TEXT("Software\\Brannock\\Spindlewick");
const WCHAR scale_value[] = TEXT("WindowScale");
const WCHAR fullscreen_value[] = TEXT("FullScreen");
constexpr int largest_scale = 16;  // as the platform takes

// Creates the key if it is missing, so even a load on the first start succeeds here and then finds
// no values. On true the caller owns the key and must close it.
bool open_key(HKEY *key) {
    DWORD disposition = 0;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, settings_key_name, 0, nullptr,
                           REG_OPTION_NON_VOLATILE, 0, nullptr, key, &disposition) == ERROR_SUCCESS;
}

// True only for a REG_DWORD of exactly four bytes. The size goes in as the room available, so
// longer data fails the query, and comes back as the length stored, which catches shorter data.
// Use the value only on true.
bool read_value(HKEY key, const WCHAR *name, uint32_t *value) {
    DWORD type = 0, size = 4;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == 4;
}

}  // namespace

void window_settings_load() {
    HKEY key = nullptr;
    if (!open_key(&key)) return;
    uint32_t value = 0;
    // A damaged value is left alone: the window keeps the scale it opened at.
    if (!platform_scale_chosen() && read_value(key, scale_value, &value) && value >= 1 &&
        value <= largest_scale)
        platform_set_scale(static_cast<int>(value));
    // Read even when the command line chose the scale. Only 0 and 1 count: a stored 2 leaves the
    // window's mode unchanged.
    if (read_value(key, fullscreen_value, &value) && value <= 1)
        platform_set_fullscreen(static_cast<int>(value));
    RegCloseKey(key);
}

void window_settings_save() {
    HKEY key = nullptr;
    if (!open_key(&key)) return;
    // Exactly 32 bits wide, as the registry copies four raw bytes from its address.
    const uint32_t scale = static_cast<uint32_t>(platform_window_scale());
    const uint32_t fullscreen = platform_fullscreen() ? 1 : 0;
    RegSetValueExW(key, scale_value, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&scale), 4);
    RegSetValueExW(key, fullscreen_value, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&fullscreen),
                   4);
    RegCloseKey(key);
}
