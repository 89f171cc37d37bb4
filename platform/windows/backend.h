// Shared state of the Windows backend's parts (inside platform/ only).
#pragma once

#include <string>

#include "platform/internal.h"

namespace plat {

// window.cpp: the desktop window, its picture and its input.
int windows_init();
void windows_shutdown();
// Ends the process at once when the window was closed 5 seconds ago and
// the program still runs (a loop that never looks at its quit flag).
void windows_check_forced_quit();
bool windows_is_program_window(HWND window);

// strings.cpp: UTF-8 and the system's wide strings.
std::wstring wide_from_utf8(const std::string &s);
std::string utf8_from_wide(const wchar_t *s);

}  // namespace plat
