// The desktop window on Windows. The program's full-screen handheld window
// becomes an ordinary desktop window titled "Spindlewick"; the platform's
// window procedure sits in front of the program's, turning desktop keys
// into the handheld's (the table at the top of platform/wince.h) and the
// mouse into the stylus, and painting the display.
//
// The display memory (GXBeginDraw) is the same as on Linux (display.cpp).
// Each GXEndDraw turns it into its upright picture, which lives in a DIB
// section and is drawn into the window with GDI at the largest whole scale
// that fits, in the middle, on black.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/windows/backend.h"
// After windows.h (backend.h): the drag-and-drop calls.
#include <shellapi.h>

namespace plat {

namespace {

// Posted to the window so that a change of focus reaches the program from
// its own message loop, as every other message does.
constexpr UINT message_activation = WM_APP + 0x51;
// WM_COPYDATA from a later start: a file to open as if dropped (UTF-8).
constexpr ULONG_PTR copy_open_file = 0x53574F46;  // "SWOF"

struct window_state {
    HWND window = nullptr;
    WNDPROC program_proc = nullptr;
    // The picture: a top-down 32-bit DIB section of the upright display.
    HBITMAP dib = nullptr;
    HDC dib_dc = nullptr;
    HGDIOBJ dib_old = nullptr;
    uint32_t *bits = nullptr;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> shown_memory;  // the display memory last shown
    bool picture_valid = false;
    bool active = true;
    bool pen_down = false;
    // The window's place and style before full screen, to go back to.
    WINDOWPLACEMENT windowed_place = {};
    LONG_PTR windowed_style = 0;
    std::map<int, int> held;     // scan code (with the extended bit) -> handheld key
    wchar_t high_surrogate = 0;  // the first half of a typed character
} win;

bool is_program_class(LPCWSTR class_name) {
    if (!class_name || IS_INTRESOURCE(class_name)) return false;
    return lstrcmpiW(class_name, L"vexelbox") == 0;
}

// Where the picture lies in the client area: the largest whole scale.
void picture_place(int *x, int *y, int *scale) {
    RECT client;
    GetClientRect(win.window, &client);
    int pw, ph;
    shown_size(&pw, &ph);
    int s = whole_scale_within(client.right, client.bottom, pw, ph);
    *scale = s;
    *x = (client.right - pw * s) / 2;
    *y = (client.bottom - ph * s) / 2;
}

void make_dib() {
    int pw, ph;
    shown_size(&pw, &ph);
    if (win.dib && win.width == pw && win.height == ph) return;
    if (win.dib) {
        SelectObject(win.dib_dc, win.dib_old);
        DeleteObject(win.dib);
        win.dib = nullptr;
    }
    if (!win.dib_dc) win.dib_dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pw;
    info.bmiHeader.biHeight = -ph;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    win.dib = CreateDIBSection(win.dib_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!win.dib) return;
    win.bits = static_cast<uint32_t *>(bits);
    win.width = pw;
    win.height = ph;
    win.dib_old = SelectObject(win.dib_dc, win.dib);
    std::fill(win.bits, win.bits + size_t(win.width) * win.height, 0);
    win.picture_valid = false;
}

void paint(HDC dc) {
    RECT client;
    GetClientRect(win.window, &client);
    int x, y, s;
    picture_place(&x, &y, &s);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (!win.dib || !win.picture_valid) {
        FillRect(dc, &client, black);
        return;
    }
    int w = win.width * s, h = win.height * s;
    // The black round the picture, in four bands.
    RECT bands[4] = {{0, 0, client.right, y},
                     {0, y + h, client.right, client.bottom},
                     {0, y, x, y + h},
                     {x + w, y, client.right, y + h}};
    for (RECT &r : bands)
        if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, black);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, w, h, win.dib_dc, 0, 0, win.width, win.height, SRCCOPY);
}

// The handheld's key for a desktop key (the table in platform/wince.h), or 0.
int handheld_key(WPARAM vk, LPARAM lparam) {
    bool extended = (lparam >> 24) & 1;
    switch (vk) {
        // The arrows turn with the display, so each moves the way it points.
        // On the keypad without Num Lock the same codes come unextended:
        // those are the pointer digits, turned likewise.
        case VK_LEFT: return extended ? VK_UP : '2';
        case VK_RIGHT: return extended ? VK_DOWN : '8';
        case VK_UP: return extended ? VK_RIGHT : '6';
        case VK_DOWN: return extended ? VK_LEFT : '4';
        case VK_RETURN: return VK_RETURN;
        case VK_F1: return VK_APP1;
        case VK_F2: return VK_APP2;
        case VK_F3:
        case VK_TAB: return VK_APP4;
        case VK_MENU: return extended ? VK_MENU : VK_APP1;        // right Alt, left Alt
        case VK_CONTROL: return extended ? VK_APP2 : VK_CONTROL;  // right Ctrl, left Ctrl
        case VK_SHIFT: return VK_SHIFT;
        case VK_NUMPAD8: return '6';
        case VK_NUMPAD2: return '4';
        case VK_NUMPAD4: return '2';
        case VK_NUMPAD6: return '8';
        case VK_BACK:
        case VK_ESCAPE:
        case VK_DELETE:
        case VK_SPACE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_INSERT: return int(vk);
        default: break;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return int('0' + (vk - VK_NUMPAD0));
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return int(vk);
    if (vk >= VK_F4 && vk <= VK_F12) return int(vk);
    switch (vk) {
        case VK_OEM_1:
        case VK_OEM_PLUS:
        case VK_OEM_COMMA:
        case VK_OEM_MINUS:
        case VK_OEM_PERIOD:
        case VK_OEM_2:
        case VK_OEM_3:
        case VK_OEM_4:
        case VK_OEM_5:
        case VK_OEM_6:
        case VK_OEM_7: return int(vk);
        default: break;
    }
    return 0;
}

// Keys that auto-repeat as messages: those whose repeat means something on
// the handheld's screens (moving the pointer, rubbing out).
bool repeats(int vk) {
    return vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_BACK;
}

bool key_held(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

void key_message(WPARAM vk_desktop, LPARAM lparam, bool down) {
    int vk = handheld_key(vk_desktop, lparam);
    bool repeat = down && ((lparam >> 30) & 1);
    int scan = int((lparam >> 16) & 0x1FF);  // with the extended bit
    if (g.key_hook) {
        platform_key_event k;
        k.down = down;
        k.repeat = repeat;
        k.vk = vk;
        k.scancode = scan;
        // The character the layout prints on the key, in lower case, for
        // printing keys; the desktop's key code for others.
        UINT c = MapVirtualKeyW(UINT(vk_desktop), MAPVK_VK_TO_CHAR) & 0x7FFFFFFF;
        k.keycode = c ? int(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : int(vk_desktop);
        k.shift = key_held(VK_SHIFT);
        k.control = key_held(VK_CONTROL);
        k.alt = key_held(VK_MENU);
        g.key_hook(&k);
    }
    // F12 is the desktop's screenshot key; the handheld sees it as well.
    if (down && !repeat && vk_desktop == VK_F12) platform_save_screenshot(nullptr, 0);
    // F11 and Alt+Enter switch full screen: the desktop's keys, not the
    // handheld's (so Enter does not also reach the Spectrum).
    if (vk_desktop == VK_F11 || (vk_desktop == VK_RETURN && key_held(VK_MENU))) {
        if (down && !repeat) platform_set_fullscreen(!g.fullscreen);
        return;
    }
    LPARAM bits = LPARAM(lparam & 0x00FF0000) | 1;
    if (down) {
        if (vk == 0) return;
        if (repeat && !repeats(vk)) return;
        win.held[scan] = vk;
        win.program_proc(win.window, WM_KEYDOWN, WPARAM(vk), bits | (repeat ? 0x40000000 : 0));
    } else {
        auto it = win.held.find(scan);
        if (it == win.held.end()) return;
        vk = it->second;
        win.held.erase(it);
        win.program_proc(win.window, WM_KEYUP, WPARAM(vk), bits | LPARAM(0xC0000000));
    }
}

// A typed character (WM_CHAR, one UTF-16 unit): the text hook sees it, in
// UTF-8, before the program's window does. Control characters (Enter,
// Backspace, Ctrl with a letter) are no text; the key messages carry them.
void char_message(WPARAM unit, LPARAM lparam) {
    wchar_t c = wchar_t(unit);
    if (c < 0x20 || c == 0x7F) return;
    wchar_t text[3] = {c, 0, 0};
    if (c >= 0xD800 && c <= 0xDBFF) {
        win.high_surrogate = c;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!win.high_surrogate) return;
        text[0] = win.high_surrogate;
        text[1] = c;
    }
    win.high_surrogate = 0;
    if (g.text_hook) g.text_hook(utf8_from_wide(text).c_str());
    for (int i = 0; text[i]; i++) win.program_proc(win.window, WM_CHAR, WPARAM(text[i]), lparam);
}

// Files dropped on the window, one hook call each, as the file manager
// names them.
void files_dropped(HDROP drop) {
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; i++) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(size_t(length) + 1, L'\0');
        if (DragQueryFileW(drop, i, path.data(), length + 1) == 0) continue;
        path.resize(length);
        if (g.drop_hook) g.drop_hook(utf8_from_wide(path.c_str()).c_str());
    }
    DragFinish(drop);
}

void release_everything() {
    for (auto &k : win.held)
        win.program_proc(win.window, WM_KEYUP, WPARAM(k.second),
                         LPARAM(0xC0000001 | ((k.first & 0xFF) << 16)));
    win.held.clear();
    if (win.pen_down) {
        ReleaseCapture();
        win.program_proc(win.window, WM_LBUTTONUP, 0, 0);
    }
    win.pen_down = false;
}

// A point of the client area as display coordinates; false outside the
// picture (unless clamped to its edge).
bool display_point(LPARAM lparam, bool clamp, LPARAM *out) {
    int x0, y0, s;
    picture_place(&x0, &y0, &s);
    int pw, ph;
    shown_size(&pw, &ph);
    int u = (GET_X_LPARAM(lparam) - x0), v = (GET_Y_LPARAM(lparam) - y0);
    u = u < 0 ? -1 - (-1 - u) / s : u / s;
    v = v < 0 ? -1 - (-1 - v) / s : v / s;
    if (clamp) {
        u = std::max(0, std::min(u, pw - 1));
        v = std::max(0, std::min(v, ph - 1));
    }
    if (picture_view()) {
        // The picture's own points: the program knows what it showed there.
        if (u < 0 || v < 0 || u >= pw || v >= ph) return false;
        *out = MAKELPARAM(u, v);
        return true;
    }
    int x, y;
    if (!display_point_from_view(u, v, &x, &y)) return false;
    *out = MAKELPARAM(x, y);
    return true;
}

LRESULT CALLBACK platform_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Alt+F4 stays the desktop's way to close a window.
            if (wparam == VK_F4 && key_held(VK_MENU)) break;
            key_message(wparam, lparam, true);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP: key_message(wparam, lparam, false); return 0;
        case WM_CHAR: char_message(wparam, lparam); return 0;
        case WM_SYSCHAR: return 0;  // no beep for Alt with a letter
        case WM_DROPFILES: files_dropped(reinterpret_cast<HDROP>(wparam)); return 0;
        case WM_COPYDATA: {
            // A later start's file, opened as if dropped on the window.
            const COPYDATASTRUCT *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
            if (!data || data->dwData != copy_open_file || !data->lpData) return FALSE;
            std::string path(static_cast<const char *>(data->lpData), data->cbData);
            if (g.drop_hook) g.drop_hook(path.c_str());
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            LPARAM point;
            if (win.pen_down || !display_point(lparam, false, &point)) return 0;
            win.pen_down = true;
            SetCapture(window);
            return win.program_proc(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        }
        case WM_LBUTTONUP: {
            if (!win.pen_down) return 0;
            win.pen_down = false;
            ReleaseCapture();
            LPARAM point = 0;
            display_point(lparam, true, &point);
            return win.program_proc(window, WM_LBUTTONUP, 0, point);
        }
        case WM_MOUSEMOVE: {
            if (!win.pen_down) return 0;
            LPARAM point = 0;
            display_point(lparam, true, &point);
            return win.program_proc(window, WM_MOUSEMOVE, MK_LBUTTON, point);
        }
        case WM_CAPTURECHANGED:
            if (win.pen_down && HWND(lparam) != window) {
                win.pen_down = false;
                win.program_proc(window, WM_LBUTTONUP, 0, 0);
            }
            return 0;
        case WM_ACTIVATE: {
            bool active = LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam);
            if (active != win.active) {
                win.active = active;
                if (!active) release_everything();
                PostMessageW(window, message_activation, active ? WA_ACTIVE : WA_INACTIVE, 0);
            }
            // The desktop's own handling gives the window the keyboard focus.
            return DefWindowProcW(window, message, wparam, lparam);
        }
        case message_activation: return win.program_proc(window, WM_ACTIVATE, wparam, 0);
        case WM_CLOSE: window_close_requested(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_SIZE:
            // The scale the user left the window at, to come back to.
            if (!g.fullscreen && wparam == SIZE_RESTORED) {
                int pw, ph;
                shown_size(&pw, &ph);
                g.scale = std::min(16, whole_scale_within(LOWORD(lparam), HIWORD(lparam), pw, ph));
            }
            InvalidateRect(window, nullptr, FALSE);
            break;
        case WM_GETMINMAXINFO: {
            int pw, ph;
            shown_size(&pw, &ph);
            RECT r = {0, 0, pw, ph};
            AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
            MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(lparam);
            info->ptMinTrackSize.x = r.right - r.left;
            info->ptMinTrackSize.y = r.bottom - r.top;
            return 0;
        }
        case WM_DESTROY:
            win.window = nullptr;
            return CallWindowProcW(win.program_proc, window, message, wparam, lparam);
        default: break;
    }
    return CallWindowProcW(win.program_proc, window, message, wparam, lparam);
}

}  // namespace

int windows_init() {
    win = window_state();
    return 0;
}

void windows_shutdown() {
    if (win.window) DestroyWindow(win.window);
    win.window = nullptr;
    if (win.dib) {
        SelectObject(win.dib_dc, win.dib_old);
        DeleteObject(win.dib);
    }
    if (win.dib_dc) DeleteDC(win.dib_dc);
    win.dib = nullptr;
    win.dib_dc = nullptr;
    win.bits = nullptr;
}

bool windows_is_program_window(HWND window) {
    if (!window) return false;
    if (window == win.window) return true;
    wchar_t name[32];
    return GetClassNameW(window, name, 32) > 0 && is_program_class(name);
}

// The display memory onto the window (GXEndDraw).
void sdl_present() {
    if (!win.window || picture_view()) return;
    // An unchanged picture costs nothing more: the program presents many
    // times a second, mostly the same picture.
    if (win.picture_valid && win.shown_memory == g.display) return;
    make_dib();
    if (!win.dib) return;
    win.shown_memory = g.display;
    win.rgb.resize(size_t(win.width) * win.height * 3);
    display_view_rgb(win.rgb.data());
    const uint8_t *p = win.rgb.data();
    for (size_t i = 0, n = size_t(win.width) * win.height; i < n; i++, p += 3)
        win.bits[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    GdiFlush();
    win.picture_valid = true;
    HDC dc = GetDC(win.window);
    if (dc) {
        paint(dc);
        ReleaseDC(win.window, dc);
    }
}

// The picture view's picture onto the window.
void sdl_present_picture() {
    if (!win.window) return;
    make_dib();
    if (!win.dib) return;
    const size_t count = size_t(win.width) * win.height;
    for (size_t i = 0; i < count; i++) win.bits[i] = g.picture.size() == count ? g.picture[i] : 0;
    GdiFlush();
    win.picture_valid = true;
    HDC dc = GetDC(win.window);
    if (dc) {
        paint(dc);
        ReleaseDC(win.window, dc);
    }
}

namespace {

// The window's outer size for a picture at a scale.
SIZE outer_size(HWND window, int scale) {
    int pw, ph;
    shown_size(&pw, &ph);
    RECT r = {0, 0, pw * scale, ph * scale};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

void sdl_apply_scale() {
    if (!win.window || g.fullscreen) return;
    SIZE size = outer_size(win.window, g.scale);
    SetWindowPos(win.window, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void sdl_apply_fullscreen() {
    if (!win.window) return;
    if (g.fullscreen) {
        // The monitor's whole area, without the frame.
        win.windowed_place.length = sizeof win.windowed_place;
        GetWindowPlacement(win.window, &win.windowed_place);
        win.windowed_style = GetWindowLongPtrW(win.window, GWL_STYLE);
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(win.window, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(win.window, GWL_STYLE,
                          (win.windowed_style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
        const RECT &r = monitor.rcMonitor;
        SetWindowPos(win.window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else if (win.windowed_style != 0) {
        SetWindowLongPtrW(win.window, GWL_STYLE, win.windowed_style);
        SetWindowPlacement(win.window, &win.windowed_place);
        SetWindowPos(win.window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        sdl_apply_scale();
    }
    InvalidateRect(win.window, nullptr, FALSE);
}

void sdl_apply_title() {
    if (win.window) SetWindowTextW(win.window, wide_from_utf8(g.title).c_str());
}

int sdl_hand_to_running(const char *host_path, long *pid) {
    HWND running = ::FindWindowW(L"vexelbox", nullptr);
    if (!running || running == win.window) return 0;
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    if (host_path) {
        // The running copy has a working folder of its own.
        wchar_t full[32768];
        DWORD n = GetFullPathNameW(wide_from_utf8(host_path).c_str(), 32768, full, nullptr);
        std::string path = n > 0 && n < 32768 ? utf8_from_wide(full) : std::string(host_path);
        COPYDATASTRUCT data;
        data.dwData = copy_open_file;
        data.cbData = DWORD(path.size());
        data.lpData = path.data();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG, 5000, &result) ||
            result != TRUE)
            return 0;
    }
    if (IsIconic(running)) ::ShowWindow(running, SW_RESTORE);
    ::ShowWindow(running, SW_SHOW);
    SetForegroundWindow(running);
    if (pid) *pid = long(process);
    return 1;
}

}  // namespace plat

using namespace plat;

HWND sw_CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                        void *param) {
    if (!is_program_class(class_name) || win.window)
        return ::CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, parent,
                                 menu, instance, param);
    // The handheld's full-screen window as a desktop window: the display's
    // upright picture at the chosen scale, the user free to resize it.
    int pw, ph;
    shown_size(&pw, &ph);
    DWORD desktop_style = WS_OVERLAPPEDWINDOW | (style & WS_VISIBLE);
    RECT r = {0, 0, pw * g.scale, ph * g.scale};
    AdjustWindowRectEx(&r, desktop_style, FALSE, 0);
    HWND window = ::CreateWindowExW(0, class_name, wide_from_utf8(g.title).c_str(), desktop_style,
                                    CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                                    r.bottom - r.top, parent, menu, instance, param);
    if (!window) return nullptr;
    win.window = window;
    win.active = true;
    DragAcceptFiles(window, TRUE);
    win.program_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(platform_proc)));
    if (g.fullscreen) sdl_apply_fullscreen();
    return window;
}
