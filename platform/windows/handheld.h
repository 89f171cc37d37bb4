// The handheld's calls on Windows: the system's own declarations
// (windows.h, mmsystem.h), the few handheld extras the desktop lacks, and a
// handful of calls whose handheld meaning differs from the desktop's. Those
// are redirected to the platform's versions (platform/windows/), which do
// what the handheld does by calling the system:
//
//   CreateWindowExW      the handheld's full-screen window becomes a desktop
//                        window titled "Spindlewick", sized to the display's
//                        upright picture times the scale, with the program's
//                        window procedure behind the platform's own (which
//                        turns desktop keys into the handheld's, as in the
//                        table of platform/wince.h, and the mouse into the
//                        stylus)
//   MoveWindow           the desktop window keeps its own size, as on Linux
//   ShowWindow           SW_SHOW on the window of a running copy brings it
//                        forward
//   FindWindowW          finds no running copy for a copy started separate
//                        (platform_set_single_instance(0), --new)
//   PeekMessageW         with nothing waiting, and the last such poll less
//                        than 1 ms before, waits up to about 1 ms for a
//                        message, so a loop that polls it does not burn a
//                        processor (a single poll does not wait)
//   RegCreateKeyExW      HKEY_LOCAL_MACHINE is HKEY_CURRENT_USER: a normal
//                        Windows user cannot write the machine's part; the
//                        access mask, which the handheld does not take (its
//                        programs pass 0), is reading and writing
//   GetModuleFileNameW   the program file, or the program folder chosen with
//                        --home or SPINDLEWICK_HOME
//   SystemParametersInfoW  SPI_GETOEMINFO gives the desktop's OEM text
//
// The system code page of the program (CP_ACP) is UTF-8, as on Linux: names
// convert without loss, and the file calls (ce_fopen and the rest) take
// UTF-8 and open files through the wide-character calls.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// mmsystem.h needs windows.h first.
#include <mmsystem.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#undef CP_ACP
#define CP_ACP CP_UTF8

#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#endif

// The handheld's application keys (the game keys A, B, C and Start).
#ifndef VK_APP1
constexpr int VK_APP1 = 0xC1;
constexpr int VK_APP2 = 0xC2;
constexpr int VK_APP3 = 0xC3;
constexpr int VK_APP4 = 0xC4;
#endif

// SystemParametersInfoW: the device's OEM text.
constexpr UINT SPI_GETOEMINFO = 0x0102;

// The Pocket PC shell's full-screen switch; the desktop has no taskbar of
// the handheld's to hide: it accepts the call and succeeds.
constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
constexpr DWORD SHFS_HIDESTARTICON = 0x0020;
BOOL SHFullScreen(HWND window, DWORD state);

// Keeps the machine from sleeping and the display on for a while.
void SystemIdleTimerReset(void);

// Files, paths and wide strings as in platform/wince.h.
FILE *ce_fopen(const char *path, const char *mode);
const char *ce_host_path(const char *path);
int ce_remove(const char *path);
size_t ce_wcstombs(char *narrow, const WCHAR *wide, size_t size);
size_t ce_mbstowcs(WCHAR *wide, const char *narrow, size_t size);
size_t ce_wcslen(const WCHAR *s);
WCHAR *ce_wcscpy(WCHAR *dest, const WCHAR *src);
WCHAR *ce_wcscat(WCHAR *dest, const WCHAR *src);
int ce_wcscmp(const WCHAR *a, const WCHAR *b);
#include "platform/file_calls.h"

// POSIX's setenv, which the C library of Windows names otherwise.
int setenv(const char *name, const char *value, int overwrite);

// The redirected calls (see the top).
HWND sw_CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                        void *param);
BOOL sw_MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL sw_ShowWindow(HWND window, int command);
HWND sw_FindWindowW(LPCWSTR class_name, LPCWSTR title);
BOOL sw_PeekMessageW(MSG *msg, HWND window, UINT first, UINT last, UINT remove);
LONG sw_RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY *result,
                        DWORD *disposition);
DWORD sw_GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
BOOL sw_SystemParametersInfoW(UINT action, UINT param, void *data, UINT win_ini);

// The platform's own sources call the system under its own names.
#ifndef SPINDLEWICK_PLATFORM_SOURCE
#define CreateWindowExW sw_CreateWindowExW
#define MoveWindow sw_MoveWindow
#define ShowWindow sw_ShowWindow
#define FindWindowW sw_FindWindowW
#define PeekMessageW sw_PeekMessageW
#define RegCreateKeyExW sw_RegCreateKeyExW
#define GetModuleFileNameW sw_GetModuleFileNameW
#define SystemParametersInfoW sw_SystemParametersInfoW
#endif
