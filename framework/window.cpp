// The process entry, the one full-screen window and its procedure, the
// message pump and the taskbar switch.
#include <cstdlib>
#include <cstring>

#include "framework/framework.h"
#include "platform/gapi.h"

HWND framework_window = nullptr;
HINSTANCE framework_instance = nullptr;

namespace {

constexpr WCHAR window_class_name[] = TEXT("vexelbox");
constexpr WCHAR taskbar_class_name[] = TEXT("HHTaskbar");
// The taskbar's height on the handheld, given back to the window while it is
// hidden.
constexpr int taskbar_height = 26;

// Pointer navigation directions of the direction keys.
constexpr int navigate_right = 1;
constexpr int navigate_down = 2;
constexpr int navigate_left = 3;
constexpr int navigate_up = 4;

// Which held flag each game key drives, in the order of game_key_codes.
constexpr button_index game_key_button[game_key_count] = {
    button_up, button_down, button_left, button_right, button_a, button_b, button_start};

void key_down(int k) {
    if (framework_hooks.keys_taken()) return;
    if (in_direct_control()) {
        // Several game keys may share a code: each of them is held.
        for (int i = 0; i < game_key_count; i++) {
            if (game_key_codes[i] == k) button_held[game_key_button[i]] = true;
        }
        if (k >= 0 && k < 256) key_down_table[k] = true;
        if (k == vk_view) view_shifted = true;
        if (k == vk_action) {
            tap_pending = true;
            pen_down = true;
        }
        return;
    }
    if (k == vk_view) view_shifted = !view_shifted;
    if (k == vk_escape) escape_pending = true;
    if (k >= 0 && k < 256) key_down_table[k] = true;
    if (k == vk_action) {
        tap_pending = true;
        pen_down = true;
    }
    int direction = 0;
    switch (k) {
        case vk_up: direction = navigate_up; break;
        case vk_down: direction = navigate_down; break;
        case vk_right: direction = navigate_right; break;
        case vk_left: direction = navigate_left; break;
        default: break;
    }
    if (direction != 0) framework_hooks.pointer_navigate(direction, pointer.x, pointer.y);
}

void key_up(int k) {
    for (int i = 0; i < game_key_count; i++) {
        if (game_key_codes[i] == k) button_held[game_key_button[i]] = false;
    }
    if (k == vk_action) pen_down = false;
    if (k >= 0 && k < 256) key_down_table[k] = false;
}

}  // namespace

// The pen queries live beside the window procedure, which writes the
// stylus state, as they read the timer.
bool is_pen_down() {
    if (pen_down) return true;
    // A stylus press released before a pass saw it (a touchpad tap, both
    // messages dispatched in one wait) still holds the pen down for a
    // moment, so that a held virtual key or joystick zone takes it.
    if (stylus_press_recent && tick_count() - stylus_press_time < shortest_press_ms) return true;
    stylus_press_recent = false;
    return false;
}

bool take_escape() {
    bool escape = escape_pending;
    escape_pending = false;
    return escape;
}

uint32_t timer_start() {
    timer_mark = GetTickCount();
    return timer_mark;
}

void timer_advance(uint32_t ms) {
    timer_mark += ms;
}

uint32_t tick_count() {
    return GetTickCount();
}

uint32_t timer_elapsed() {
    return GetTickCount() - timer_mark;
}

int set_taskbar_visible(bool visible) {
    RECT rect = {0, 0, 0, 0};
    HWND window = framework_window;
    if (window != nullptr) GetWindowRect(window, &rect);
    HWND taskbar = FindWindowW(taskbar_class_name, nullptr);
    if (!visible) {
        if (window != nullptr) {
            SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
        }
        if (taskbar != nullptr) ShowWindow(taskbar, SW_HIDE);
        // The width and height places get the rectangle's right and bottom.
        if (window != nullptr) {
            MoveWindow(window, rect.left, rect.top - taskbar_height, rect.right,
                       rect.bottom + taskbar_height, TRUE);
        }
    } else {
        if (window != nullptr) {
            SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
        }
        if (taskbar != nullptr) ShowWindow(taskbar, SW_SHOW);
        if (window != nullptr) {
            MoveWindow(window, rect.left, rect.top + taskbar_height, rect.right,
                       rect.bottom - 2 * taskbar_height, TRUE);
        }
    }
    return 0;
}

LRESULT window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    switch (message) {
        case WM_CREATE:
            // Arrives inside CreateWindowExW, before its handle is returned.
            framework_window = window;
            set_taskbar_visible(false);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_ACTIVATE:
            if (LOWORD(w_param) == WA_INACTIVE) {
                framework_hooks.deactivate();
            } else if (LOWORD(w_param) == WA_ACTIVE) {
                // Others may have drawn on the screen meanwhile.
                present_forget_display();
                framework_hooks.activate();
            }
            return 0;
        case WM_ENABLE: return 0;
        case WM_SETTINGCHANGE: set_taskbar_visible(false); return 0;
        case WM_KEYDOWN: key_down(LOWORD(w_param)); return 0;
        case WM_KEYUP: key_up(LOWORD(w_param)); return 0;
        case WM_MOUSEMOVE: return 0;
        case WM_LBUTTONDOWN: {
            // A desktop click is a stylus press at the clicked point: the
            // pointer goes there first, then the press acts as the action key.
            // A point that shows no panel (beside the panels of a larger
            // display, or of the TV picture) presses nothing: a tap there at
            // the pointer's old place could choose whatever it was left on.
            int x = 0;
            int y = 0;
            if (pointer_from_display_point(GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param), x, y) != 0)
                return 0;
            pointer.x = x;
            pointer.y = y;
            tap_pending = true;
            pen_down = true;
            stylus_press_time = tick_count();
            stylus_press_recent = true;
            return 0;
        }
        case WM_LBUTTONUP: pen_down = false; return 0;
        default: return DefWindowProcW(window, message, w_param, l_param);
    }
}

int present_and_pump(bool present, int rows) {
    if (present) present_frame(rows);
    MSG message;
    BOOL waiting;
    // WM_QUIT is dispatched and forgotten like the rest: the program ends
    // through its own quit flag.
    while ((waiting = PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) != 0) {
        GetMessageW(&message, nullptr, 0, 0);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return waiting;
}

int framework_main(HINSTANCE instance, HINSTANCE /*previous_instance*/, LPWSTR /*command_line*/,
                   int show_command) {
    // Only one instance runs: a second start brings the first forward.
    HWND running = FindWindowW(window_class_name, nullptr);
    if (running != nullptr) {
        ShowWindow(running, SW_SHOW);
        return 0;
    }

    back_buffer = static_cast<uint16_t *>(std::malloc(back_buffer_bytes));
    if (back_buffer == nullptr) {
        std::fprintf(stderr, "%s: no memory for the back buffer\n", host_program_name);
        return 0;
    }
    framework_instance = instance;
    set_taskbar_visible(false);
    timer_start();

    WNDCLASSW window_class;
    std::memset(&window_class, 0, sizeof window_class);
    window_class.style = 0;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = nullptr;
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = window_class_name;
    HWND window = nullptr;
    if (RegisterClassW(&window_class) != 0) {
        window = CreateWindowExW(0, window_class_name, window_class_name, WS_VISIBLE, 0, 0,
                                 frame_width, frame_height, nullptr, nullptr, instance, nullptr);
    }
    if (window == nullptr) {
        set_taskbar_visible(true);
        std::free(back_buffer);
        back_buffer = nullptr;
        return 0;
    }
    framework_window = window;
    ShowWindow(window, show_command);
    UpdateWindow(window);

    // Their results are not examined: without a display GXBeginDraw gives no
    // address and presenting draws nothing.
    GXOpenDisplay(window, GX_FULLSCREEN);
    present_forget_display();
    GXOpenInput();

    GXKeyList keys = GXGetDefaultKeys(GX_NORMALKEYS);
    game_key_codes[game_key_up] = keys.vkUp;
    game_key_codes[game_key_down] = keys.vkDown;
    game_key_codes[game_key_left] = keys.vkLeft;
    game_key_codes[game_key_right] = keys.vkRight;
    game_key_codes[game_key_a] = keys.vkA;
    game_key_codes[game_key_b] = keys.vkB;
    game_key_codes[game_key_start] = keys.vkStart;

    GXDisplayProperties properties = GXGetDisplayProperties();
    display_props.x_pitch = properties.cbxPitch;
    display_props.y_pitch = properties.cbyPitch;
    display_props.bits_per_pixel = properties.cBPP;

    pen_down = false;
    tap_pending = false;
    button_held[button_a] = false;
    button_held[button_b] = false;
    button_held[button_start] = false;

    build_font();
    std::srand(tick_count());

    // One device family ("...H38..." in the OEM text) has its display memory
    // at a fixed address.
    WCHAR oem[100];
    std::memset(oem, 0, sizeof oem);
    SystemParametersInfoW(SPI_GETOEMINFO, 200, oem, 0);
    direct_frame_buffer = oem[12] == u'H' && oem[13] == u'3' && oem[14] == u'8';

    framework_hooks.program_main();

    set_taskbar_visible(true);
    GXCloseInput();
    GXCloseDisplay();
    std::free(back_buffer);
    back_buffer = nullptr;
    free_font();
    return 0;
}
