// Shared state of the Windows backend's parts (inside platform/ only).
#pragma once

#include <string>

#include "platform/internal.h"

namespace plat {

// window.cpp: the desktop window, its picture and its input.
int windows_init();
void windows_shutdown();
bool windows_is_program_window(HWND window);

// strings.cpp: UTF-8 and the system's wide strings.
std::wstring wide_from_utf8(const std::string &s);
std::string utf8_from_wide(const wchar_t *s);

}  // namespace plat
