// The handheld's calls whose meaning differs from the desktop's, on top of
// the system's own (see platform/windows/handheld.h).
#include "platform/windows/backend.h"

using namespace plat;

LONG sw_RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY *result,
                        DWORD *disposition) {
    // The handheld keeps its settings under HKEY_LOCAL_MACHINE; on the
    // desktop only an administrator may write there, so the key lives below
    // the user's own part of the registry, under the same name.
    if (key == HKEY_LOCAL_MACHINE) key = HKEY_CURRENT_USER;
    // The handheld takes no access mask (0 is what its programs pass); the
    // desktop would give a handle through which nothing can be read or set.
    if (access == 0) access = KEY_READ | KEY_WRITE;
    return ::RegCreateKeyExW(key, sub_key, reserved, key_class, options, access, security, result,
                             disposition);
}

BOOL sw_PeekMessageW(MSG *msg, HWND window, UINT first, UINT last, UINT remove) {
    check_forced_quit();
    if (::PeekMessageW(msg, window, first, last, remove)) return TRUE;
    // Nothing waiting: when the last poll that found nothing was less than a
    // millisecond ago, wait up to a millisecond for something to arrive, so
    // that a loop doing nothing but poll runs at most once a millisecond. A
    // single poll between two pieces of work (the frame sequence's, once a
    // frame, after its sleep) returns at once instead of waking again.
    static LARGE_INTEGER last_empty_poll;
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    if (now.QuadPart - last_empty_poll.QuadPart < frequency.QuadPart / 1000)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    QueryPerformanceCounter(&last_empty_poll);
    return ::PeekMessageW(msg, window, first, last, remove);
}

BOOL sw_MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    // The program makes room for the handheld's taskbar; the desktop window
    // keeps the size the user gave it.
    if (windows_is_program_window(window)) return TRUE;
    return ::MoveWindow(window, x, y, width, height, repaint);
}

BOOL sw_ShowWindow(HWND window, int command) {
    if (!window) return FALSE;  // the handheld's taskbar, which the desktop has not
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() && command != SW_HIDE) {
        // A copy already running: bring its window forward.
        if (IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        return TRUE;
    }
    return ::ShowWindow(window, command);
}

HWND sw_FindWindowW(LPCWSTR class_name, LPCWSTR title) {
    if (!g.single_instance && class_name && !IS_INTRESOURCE(class_name) &&
        lstrcmpiW(class_name, L"vexelbox") == 0)
        return nullptr;
    return ::FindWindowW(class_name, title);
}
