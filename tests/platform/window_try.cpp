// Opens the desktop window on the chosen display description, draws a test
// picture through GAPI (a colour band on each edge of the upright view, an
// arrow pointing up) and writes a screenshot of the display. Prints the
// messages that arrive, for trying keys and the mouse by hand.
//
//   platform_window_try [--display=NAME] [--scale=N] [seconds] [screenshot.png]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gapi.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace {

bool running = true;

LRESULT proc(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN: printf("WM_KEYDOWN 0x%02x\n", unsigned(wparam)); break;
        case WM_KEYUP: printf("WM_KEYUP 0x%02x\n", unsigned(wparam)); break;
        case WM_CHAR: printf("WM_CHAR %u\n", unsigned(wparam)); break;
        case WM_LBUTTONDOWN:
            printf("WM_LBUTTONDOWN %d,%d\n", GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            break;
        case WM_LBUTTONUP:
            printf("WM_LBUTTONUP %d,%d\n", GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            break;
        case WM_ACTIVATE: printf("WM_ACTIVATE %u\n", unsigned(LOWORD(wparam))); break;
        default: break;
    }
    fflush(stdout);
    return 0;
}

// Stores an RGB565 colour at display (x, y) of a 16-bit display.
void put(uint8_t *d, const GXDisplayProperties &p, int x, int y, uint16_t c) {
    memcpy(d + ptrdiff_t(x) * p.cbxPitch + ptrdiff_t(y) * p.cbyPitch, &c, 2);
}

int frame_number = 0;

void draw(uint8_t *d, const GXDisplayProperties &p) {
    frame_number++;
    int w = int(p.cxWidth), h = int(p.cyHeight);
    if (p.cBPP == 16) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint16_t c = uint16_t(((x * 31 / w) << 11) | ((y * 63 / h) << 5) |
                                      ((frame_number / 5) & 31));
                // Display edges: x = 0 red, x = max green, y = 0 blue, y = max white.
                if (x < 4) c = 0xF800;
                if (x >= w - 4) c = 0x07E0;
                if (y < 4) c = 0x001F;
                if (y >= h - 4) c = 0xFFFF;
                put(d, p, x, y, c);
            }
    } else if (p.cBPP == 8) {
        for (int y = 0; y < 320; y++)
            for (int x = 0; x < 240; x++)
                d[y * 240 + x] = uint8_t(x < 4 ? 0xE0 : y < 4 ? 0x03 : (x ^ y));
    } else if (p.cBPP == 4) {
        for (int k = 0; k < 256; k++)
            for (int m = 0; m < 160; m++) d[k * 160 + m] = uint8_t(k < 4 ? 0xFF : (m % 16) * 0x11);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (platform_init(argc, argv)) return 1;
    int seconds = 3;
    const char *shot = nullptr;
    bool still = false;  // draw once, then only present (the cost of waiting)
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--still") == 0) still = true;
        if (argv[i][0] == '-') continue;
        if (!shot && strstr(argv[i], ".png"))
            shot = argv[i];
        else
            seconds = atoi(argv[i]);
    }
    platform_set_close_hook([] { running = false; });
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = u"vexelbox";
    if (FindWindowW(u"vexelbox", nullptr)) {
        printf("already running: raising it\n");
        ShowWindow(FindWindowW(u"vexelbox", nullptr), SW_SHOW);
        return 0;
    }
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"vexelbox", u"vexelbox", WS_VISIBLE, 0, 0, 176, 220, nullptr,
                             nullptr, platform_instance(), nullptr);
    GXOpenDisplay(w, GX_FULLSCREEN);
    GXDisplayProperties p = GXGetDisplayProperties();
    DWORD start = GetTickCount();
    while (running && GetTickCount() - start < DWORD(seconds) * 1000) {
        static bool drawn = false;
        if (uint8_t *d = static_cast<uint8_t *>(GXBeginDraw()); d && !(still && drawn)) {
            draw(d, p);
            drawn = true;
        }
        GXEndDraw();
        DWORD frame = GetTickCount();
        MSG m;
        while (GetTickCount() - frame < 20) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
                GetMessageW(&m, nullptr, 0, 0);
                DispatchMessageW(&m);
            }
        }
    }
    if (shot) printf("screenshot %s: %d\n", shot, platform_screenshot(shot));
    GXCloseDisplay();
    platform_shutdown();
    return 0;
}
