// The handheld's operating-system calls, as the program uses them, provided
// on the host by our own platform layer. Types and constants follow the
// handheld's ABI where the program depends on it (16-bit wide characters,
// 32-bit DWORDs, the 96-byte key list) and are otherwise our own.
//
// Paths are handheld paths: backslashes separate folders (forward slashes
// are accepted too), a leading backslash starts at the host's root, and
// anything else is relative to the working folder. Every name in a path
// resolves case-insensitively, as on the handheld's file system; a name
// that exists in exactly the given case wins over other spellings.
//
// The system code page (CP_ACP) is UTF-8 here: narrow paths and names are
// UTF-8 and map to host file names unchanged.
//
// Desktop keys and the virtual-key codes they produce (SDL backend):
//   arrows        the handheld's direction keys, turned with the display so
//                 each arrow moves the way it points on screen:
//                 Left -> VK_UP 0x26, Right -> VK_DOWN 0x28,
//                 Up -> VK_RIGHT 0x27, Down -> VK_LEFT 0x25
//   Enter, keypad Enter   VK_RETURN 0x0D, the action key
//   F10           0x79, the view key
//   Left Alt, F1  game key A      VK_APP1 0xC1
//   Right Ctrl, F2  game key B    VK_APP2 0xC2
//   Tab, F3       game key Start  VK_APP4 0xC4   (game key C is VK_APP3 0xC3,
//                                                 no desktop key)
//   digits 0-9    0x30..0x39 (2, 4, 6, 8 move the pointer)
//   keypad 8/2/4/6  the pointer digits turned like the arrows:
//                 KP8 -> '6' 0x36, KP2 -> '4' 0x34, KP4 -> '2' 0x32,
//                 KP6 -> '8' 0x38; other keypad digits pass as their digit
//   letters       'A'..'Z' 0x41..0x5A        space VK_SPACE 0x20
//   either Shift  VK_SHIFT 0x10              Left Ctrl VK_CONTROL 0x11
//   Backspace     VK_BACK 0x08  Escape VK_ESCAPE 0x1B  Delete VK_DELETE 0x2E
//   ; = , - . / ` [ \ ] '   VK_OEM_1 0xBA, VK_OEM_PLUS 0xBB, VK_OEM_COMMA
//                 0xBC, VK_OEM_MINUS 0xBD, VK_OEM_PERIOD 0xBE, VK_OEM_2 0xBF,
//                 VK_OEM_3 0xC0, VK_OEM_4 0xDB, VK_OEM_5 0xDC, VK_OEM_6 0xDD,
//                 VK_OEM_7 0xDE
// Every key arrives as WM_KEYDOWN / WM_KEYUP (wParam the code, lParam the
// host scan code in bits 16-23, bit 30 set on an auto-repeat; only the
// arrows and Backspace repeat), typed text also as WM_CHAR (one UTF-16 unit
// per message). The raw key events are offered to a hook as well
// (platform_set_key_hook, platform/platform.h).
//
// A left mouse press is WM_LBUTTONDOWN (wParam MK_LBUTTON), release
// WM_LBUTTONUP, motion with the button held WM_MOUSEMOVE; lParam holds the
// point in display coordinates, x in the low and y in the high word (see
// platform/gapi.h for what they address). Losing the window's focus is
// WM_ACTIVATE with WA_INACTIVE, regaining it WM_ACTIVATE with WA_ACTIVE.
#pragma once

// The one place that chooses the declarations: on Windows the system's own
// (windows.h, with the handheld's extras; platform/windows/handheld.h), on
// other hosts, and for the headless backend everywhere, ours below.
#if defined(_WIN32) && !defined(SPINDLEWICK_OWN_CALLS)
#include "platform/windows/handheld.h"
#else

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Basic types ---------------------------------------------------------

typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef uint16_t ATOM;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD *LPDWORD;
typedef BYTE *LPBYTE;
typedef UINT MMRESULT;
typedef DWORD REGSAM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void *HANDLE;
typedef void *HINSTANCE;
typedef void *HMODULE;
typedef void *HICON;
typedef void *HCURSOR;
typedef void *HBRUSH;
typedef void *HGDIOBJ;
typedef void *HMENU;
typedef struct ce_window *HWND;
typedef struct ce_registry_key *HKEY;
typedef struct ce_wave_device *HWAVEOUT;

// A wide-character string literal, as the handheld's headers spell it.
#define TEXT(quote) u##quote

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAKEINTRESOURCEW(id) ((LPCWSTR)(uintptr_t)(WORD)(id))

#define LOWORD(v) ((WORD)((uintptr_t)(v)&0xFFFF))
#define HIWORD(v) ((WORD)(((uintptr_t)(v) >> 16) & 0xFFFF))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
// Signed coordinates of a mouse message's lParam.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// --- Errors -------------------------------------------------------------

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;

DWORD GetLastError(void);
void SetLastError(DWORD error);

// --- Window messages ----------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

// WM_ACTIVATE, low word of wParam
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// Mouse message wParam
constexpr WPARAM MK_LBUTTON = 0x0001;

// PeekMessageW
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Window style
constexpr DWORD WS_VISIBLE = 0x10000000;

// GetStockObject
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;

// SystemParametersInfoW: the device's OEM text, into a buffer of the given
// size in bytes.
constexpr UINT SPI_GETOEMINFO = 0x0102;

// --- Virtual-key codes (see the table at the top) -----------------------

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F10 = 0x79;
constexpr int VK_OEM_1 = 0xBA;       // ;
constexpr int VK_OEM_PLUS = 0xBB;    // =
constexpr int VK_OEM_COMMA = 0xBC;   // ,
constexpr int VK_OEM_MINUS = 0xBD;   // -
constexpr int VK_OEM_PERIOD = 0xBE;  // .
constexpr int VK_OEM_2 = 0xBF;       // /
constexpr int VK_OEM_3 = 0xC0;       // `
constexpr int VK_APP1 = 0xC1;        // game key A
constexpr int VK_APP2 = 0xC2;        // game key B
constexpr int VK_APP3 = 0xC3;        // game key C
constexpr int VK_APP4 = 0xC4;        // game key Start
constexpr int VK_OEM_4 = 0xDB;       // [
constexpr int VK_OEM_5 = 0xDC;       // backslash
constexpr int VK_OEM_6 = 0xDD;       // ]
constexpr int VK_OEM_7 = 0xDE;       // '

// --- Windows, classes and messages --------------------------------------
//
// Messages reach a window procedure only inside DispatchMessageW, or
// synchronously inside CreateWindowExW (WM_CREATE) and DestroyWindow
// (WM_DESTROY). PeekMessageW with an empty queue waits up to about 1 ms for
// an event in the windowed program, and moves the virtual clock on by 1 ms
// in the headless one, so a loop that polls it neither burns a processor
// nor stalls the virtual time. GetMessageW returns 0 for WM_QUIT.

ATOM RegisterClassW(const WNDCLASSW *window_class);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void *param);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// Finds a window by class (and title, when given). The class "vexelbox" also
// finds the windowed program running in another process of the same user;
// ShowWindow(SW_SHOW) on that handle brings its window forward. The class
// "HHTaskbar" finds a stand-in for the handheld's taskbar, on which
// ShowWindow does nothing.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
BOOL GetWindowRect(HWND window, RECT *rect);
// Records the rectangle; the desktop window keeps its own size.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PeekMessageW(MSG *msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessageW(MSG *msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HGDIOBJ GetStockObject(int object);
BOOL SystemParametersInfoW(UINT action, UINT param, void *data, UINT win_ini);

// The Pocket PC shell's full-screen switch. The desktop has no taskbar of
// the handheld's to hide: it accepts the call and succeeds.
constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
constexpr DWORD SHFS_HIDESTARTICON = 0x0020;
BOOL SHFullScreen(HWND window, DWORD state);

// --- Time and power -----------------------------------------------------

// Milliseconds, 32 bits, wrapping. Monotonic in the windowed program;
// virtual in the headless one.
DWORD GetTickCount(void);
void Sleep(DWORD milliseconds);
void SystemIdleTimerReset(void);

// --- Program file, code pages, wide strings -----------------------------

// The program file's path in handheld form ("\home\ann\spindlewick\spindlewick"):
// its folder is the program folder. Truncated to size - 1 characters and
// always terminated; returns the number of characters stored (size when
// truncated), 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// As on the handheld: count -1 converts through the terminator, which is
// counted; size 0 returns the bytes needed. When the output does not fit,
// returns 0 with ERROR_INSUFFICIENT_BUFFER, and (unlike the handheld, so
// that no caller reads an unterminated name) the buffer holds the whole
// characters that fit followed by a terminator.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_count, LPSTR narrow,
                        int narrow_size, LPCSTR default_char, BOOL *used_default);
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR narrow, int narrow_count, LPWSTR wide,
                        int wide_size);
// The C library's wcstombs for 16-bit wide strings: converts at most size
// bytes, terminates when room is left, returns the bytes stored without the
// terminator, or (size_t)-1 for a string that cannot be converted. A null
// destination returns the length needed.
size_t ce_wcstombs(char *narrow, const WCHAR *wide, size_t size);
size_t ce_mbstowcs(WCHAR *wide, const char *narrow, size_t size);
size_t ce_wcslen(const WCHAR *s);
WCHAR *ce_wcscpy(WCHAR *dest, const WCHAR *src);
WCHAR *ce_wcscat(WCHAR *dest, const WCHAR *src);
int ce_wcscmp(const WCHAR *a, const WCHAR *b);

// --- Files --------------------------------------------------------------

// fopen for a handheld path (narrow, UTF-8), resolved case-insensitively.
// A new file keeps the spelling given for its own name; an existing file
// that matches in another case is the one opened (and replaced by "w").
FILE *ce_fopen(const char *path, const char *mode);
// The host path for a handheld path, resolved the same way, for calls that
// take a host path themselves (zlib's gzopen). The text lives in a buffer
// of this thread that the next call overwrites.
const char *ce_host_path(const char *path);
// Removes a file; 0 on success.
int ce_remove(const char *path);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr int MAX_PATH = 260;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};

// Searches a pattern such as "\home\ann\spindlewick\Roms\*.sna": the folder
// part resolves case-insensitively, the last part may hold * and ?, matched
// without regard to case. Only files are found (not folders), in name
// order, one per call. No match: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND; FindNextFileW returns FALSE with ERROR_NO_MORE_FILES
// at the end.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW *data);
BOOL FindClose(HANDLE search);

// --- Registry -----------------------------------------------------------
//
// The windowed program keeps the registry in the text file
// $XDG_CONFIG_HOME/spindlewick/registry (~/.config/... without XDG_CONFIG_HOME),
// or the file named by SPINDLEWICK_REGISTRY, rewritten as a whole
// (temporary file, then rename) when a key with changed values is closed.
// A missing file is an empty registry; a damaged one is reported once on
// the error stream, read as empty, and kept as "registry.bad" beside it
// before the first rewrite. The headless backend keeps the registry in
// memory unless a file is given (platform_set_registry_file). Key and value
// names compare without regard to case.

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003)

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     REGSAM access, void *security, HKEY *result, DWORD *disposition);
// Missing value: ERROR_FILE_NOT_FOUND. A null data pointer asks for the
// size; a size too small gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD *reserved, DWORD *type, BYTE *data,
                      DWORD *size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data,
                    DWORD size);
// Writes the registry file when the key's values changed; returns
// ERROR_WRITE_FAULT (the file as it was) when that fails.
LONG RegCloseKey(HKEY key);

// --- Wave output --------------------------------------------------------
//
// One output device: PCM, the format given to waveOutOpen (the windowed
// program plays unsigned 8-bit mono at 44100 Hz). Headers play in the order
// written; a played header gets WHDR_DONE (and loses WHDR_INQUEUE). The
// flags of headers are only ever changed on the program's own thread,
// inside the platform calls (the waveOut calls, PeekMessageW, GetMessageW,
// GetTickCount), so a program that polls WHDR_DONE between them sees a
// consistent header and owns every header that is done. The samples are
// copied when the header is written. The volume is one 32-bit value, left
// channel in the low word; the mono output follows the left channel.

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
constexpr DWORD CALLBACK_NULL = 0x00000000;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR *lpNext;
    DWORD_PTR reserved;
};

UINT waveOutGetNumDevs(void);
MMRESULT waveOutOpen(HWAVEOUT *device, UINT device_id, const WAVEFORMATEX *format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD *volume);
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
// The header size argument is not checked: the handheld's header is 32
// bytes, ours is larger on a 64-bit host.
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR *header, UINT header_size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR *header, UINT header_size);
// Stops playing: every queued header is done at once.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR *header, UINT header_size);
MMRESULT waveOutClose(HWAVEOUT device);

#endif  // our declarations
