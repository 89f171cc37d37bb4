// What the desktop backend's tests on a real (or virtual) X display share:
// a runtime folder of their own for the single-instance channel and the
// registry, a window whose messages a test's procedure records, and the
// message pump run until nothing more comes.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/gapi.h"
#include "platform/platform.h"
#include "platform/wince.h"

// Makes a new folder from the mkdtemp pattern (ending in XXXXXX) and points
// the runtime folder and the registry there, with the desktop backend
// chosen; "" when the folder cannot be made.
inline std::string desktop_runtime_folder(const char *pattern) {
    std::string name = pattern;
    if (mkdtemp(name.data()) == nullptr) return "";
    setenv("XDG_RUNTIME_DIR", name.c_str(), 1);
    setenv("SPINDLEWICK_REGISTRY", (name + "/registry").c_str(), 1);
    unsetenv("SPINDLEWICK_BACKEND");
    return name;
}

// The folder and all in it gone; true when rm says so.
inline bool remove_runtime_folder(const std::string &folder) {
    const std::string command = "rm -rf '" + folder + "'";
    return system(command.c_str()) == 0;
}

// A visible 176 x 220 window whose messages go to procedure, with the
// display opened on it; null when it cannot be made.
inline HWND open_test_window(WNDPROC procedure) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = u"vexelbox";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"vexelbox", u"vexelbox", WS_VISIBLE, 0, 0, 176, 220, nullptr,
                                  nullptr, platform_instance(), nullptr);
    if (window != nullptr) GXOpenDisplay(window, GX_FULLSCREEN);
    return window;
}

// Dispatches everything that arrives until nothing has come for quiet_ms.
inline void drain_messages(DWORD quiet_ms) {
    DWORD last = GetTickCount();
    MSG m;
    while (GetTickCount() - last < quiet_ms)
        while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            GetMessageW(&m, nullptr, 0, 0);
            DispatchMessageW(&m);
            last = GetTickCount();
        }
}
