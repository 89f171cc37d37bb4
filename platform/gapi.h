// The handheld's Game API: direct access to the display memory and the
// default game keys.
//
// The display description. GXBeginDraw returns D, the address of display
// pixel (0, 0). For 16 and 8 bits per pixel, pixel (x, y), x below cxWidth
// and y below cyHeight, lies at D + x * cbxPitch + y * cbyPitch; those
// addresses are exactly the display memory (a negative pitch puts memory
// before D). The 4-bit display is 256 rows of 160 bytes from D, two pixels
// a byte (the first in the high nibble); its pitches are 160 for x and -1
// for y (it is not consulted). Nothing outside that memory may be written.
//
// The descriptions the platform offers (platform_set_display):
//   "176x220"   16 bits, 176 x 220, x pitch 2, y pitch 352 (the default;
//               the desktop shows it turned a quarter turn: display row r
//               and column c appear at (r, 175 - c) of a 220 x 176 picture)
//   "240x320"   16 bits, 240 x 320, x pitch 2, y pitch 480
//   "landscape" 16 bits, 240 x 320, x pitch -640, y pitch 2: a 320 x 240
//               panel mounted turned; D is the first pixel of its last row
//   "8bpp"      8 bits (3-3-2), 240 x 320, x pitch 1, y pitch 240
//   "4bpp"      4 bits (grey 0-15, 15 white), 256 rows of 160 bytes
//   "24bpp"     24 bits, 176 x 220, x pitch 3, y pitch 528: a format the
//               program does not draw, for tests
// All but "176x220" appear upright on the desktop as the x, y grid (the
// 4-bit display as 256 x 320 with display row k as column k and the pixel
// n of a row at height 319 - n).
//
// Display coordinates of stylus messages (lParam of WM_LBUTTONDOWN, etc.)
// are the x and y above; for the 4-bit display x is the pixel n within
// display row y.
#pragma once

#include "platform/wince.h"

struct GXDisplayProperties {
    DWORD cxWidth;
    DWORD cyHeight;
    LONG cbxPitch;
    LONG cbyPitch;
    LONG cBPP;
    DWORD ffFormat;
};

// ffFormat bits (not consulted by the program)
constexpr DWORD GX_FORMAT_LANDSCAPE = 0x0008;
constexpr DWORD GX_FORMAT_PALETTE = 0x0010;
constexpr DWORD GX_FORMAT_DIRECT = 0x0020;
constexpr DWORD GX_FORMAT_RGB565 = 0x0080;

// Eight entries of a 16-bit key code and the key's place on the case: 96
// bytes, as on the handheld.
struct GXKeyList {
    short vkUp;
    POINT ptUp;
    short vkDown;
    POINT ptDown;
    short vkLeft;
    POINT ptLeft;
    short vkRight;
    POINT ptRight;
    short vkA;
    POINT ptA;
    short vkB;
    POINT ptB;
    short vkC;
    POINT ptC;
    short vkStart;
    POINT ptStart;
};
static_assert(sizeof(GXKeyList) == 96, "the key list is 96 bytes on the handheld");

constexpr DWORD GX_FULLSCREEN = 0x01;
constexpr int GX_NORMALKEYS = 0x02;
constexpr int GX_LANDSCAPEKEYS = 0x03;

// Returns nonzero on success.
int GXOpenDisplay(HWND window, DWORD flags);
int GXOpenInput(void);
// The game keys: up VK_UP, down VK_DOWN, left VK_LEFT, right VK_RIGHT,
// A VK_APP1, B VK_APP2, C VK_APP3, Start VK_APP4 (wince.h shows which
// desktop keys produce them).
GXKeyList GXGetDefaultKeys(int options);
GXDisplayProperties GXGetDisplayProperties(void);
// The display address D, or null when the display is not open (or a test
// withholds it). Every GXBeginDraw is followed by GXEndDraw, which shows the
// display memory.
void *GXBeginDraw(void);
int GXEndDraw(void);
int GXCloseInput(void);
int GXCloseDisplay(void);
