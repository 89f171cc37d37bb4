// The program on Windows: starting and ending the platform, the program
// folder, the clock and the handheld's small services that the desktop has
// under other names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/windows/backend.h"

namespace plat {

// Holds the shared state g and carries the program from start to end: platform_run calls
// platform_init, then the program's entry, then platform_shutdown. The setters write into g, where
// the window's procedure finds the key, text and drop hooks when messages arrive. The program
// folder is worked out on first use and kept in g beside the module name; sw_GetModuleFileNameW
// joins the two into the path the program sees as its own.
state g;

namespace {

// True only after timeBeginPeriod succeeded, since each such call needs exactly one matching
// timeEndPeriod.
bool started_timer_period = false;

// Copies UTF-16 units one for one, as wchar_t has 16 bits on Windows, so surrogate pairs survive;
// "C:/a/b" becomes "C:\a\b".
std::wstring wide_path(const std::string &utf8_path) {
    std::u16string w = to_utf16(utf8_path);
    std::wstring out(w.begin(), w.end());
    for (wchar_t &c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string utf8_path(const wchar_t *wide) {
    std::u16string w;
    for (const wchar_t *c = wide; *c; c++) w.push_back(char16_t(*c));
    return to_utf8(w);
}

std::string absolute(const std::string &path) {
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(wide_path(path).c_str(), DWORD(sizeof full / sizeof full[0]), full,
                               nullptr);
    // 0 means failure and a count beyond the buffer means the path did not fit; both leave the
    // path as given.
    if (n == 0 || n >= sizeof full / sizeof full[0]) return path;
    return utf8_path(full);
}

// The executable's path (UTF-8), or empty.
std::string executable_path() {
    wchar_t path[32768];
    DWORD n = ::GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    // A cut-off path comes back as the full buffer size, so it counts as a failure too.
    if (n == 0 || n >= sizeof path / sizeof path[0]) return std::string();
    return utf8_path(path);
}

// The program folder, in this order: --home (platform_set_program_folder),
// SPINDLEWICK_HOME, the executable's folder.
void find_program_folder() {
    // A variable set to nothing counts as unset.
    if (const char *home = getenv("SPINDLEWICK_HOME"); home && *home) {
        g.program_folder = absolute(home);
        g.module_name = "spindlewick.exe";
        return;
    }
    std::string exe = executable_path();
    size_t slash = exe.find_last_of("\\/");
    if (slash == std::string::npos) {
        g.program_folder = absolute(".");
        g.module_name = "spindlewick.exe";
    } else {
        // "C:\Games\x.exe" splits into the folder "C:\Games" and the module name "x.exe".
        g.program_folder = exe.substr(0, slash);
        g.module_name = exe.substr(slash + 1);
    }
}

}  // namespace

uint64_t now_ms() {
    // Milliseconds since the system started; the 64-bit count does not wrap after 49.7 days as the
    // 32-bit one does.
    return GetTickCount64();
}

void service() {}

const std::string &program_folder() {
    // An empty folder means not looked up yet. A folder set through platform_set_program_folder is
    // not empty, so it wins over the search.
    if (g.program_folder.empty()) find_program_folder();
    return g.program_folder;
}

}  // namespace plat

using namespace plat;

int platform_init(int argc, char **argv) {
    if (const char *backend_name = getenv("SPINDLEWICK_BACKEND");
        backend_name && strcmp(backend_name, "headless") == 0) {
        fprintf(stderr,
                "spindlewick: on Windows the program without a window is "
                "spindlewick-run.exe\n");
        return 1;
    }
    g.which = backend::sdl;  // the windowed backend
    g.initialised = true;
    g.quit_requested = false;
    if (!g.desc) display_reset();
    apply_host_options(argc, argv);
    // A scale asked for must fit the screen's work area.
    RECT work;
    if (g.scale_chosen && SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        int pw, ph;
        shown_size(&pw, &ph);
        // For example, a 240 x 320 picture in a work area of 1920 x 1040 allows 3, as the height
        // limits it (1040 / 320).
        const int most = whole_scale_within(work.right - work.left, work.bottom - work.top, pw, ph);
        if (g.scale > most) {
            fprintf(stderr,
                    "spindlewick: the scale %d does not fit the screen (%ld x %ld): at most %d "
                    "for the %d x %d picture\n",
                    g.scale, long(work.right - work.left), long(work.bottom - work.top), most, pw,
                    ph);
            return 1;
        }
    }
    // The pacing waits and the message wait of PeekMessageW count single
    // milliseconds.
    started_timer_period = timeBeginPeriod(1) == TIMERR_NOERROR;
    return windows_init();
}

void platform_use_headless(void) {
    fprintf(stderr,
            "spindlewick: on Windows the program without a window is spindlewick-run.exe\n");
}

void platform_shutdown(void) {
    // Makes a second call, or one without a start, do nothing.
    if (!g.initialised) return;
    windows_shutdown();
    if (started_timer_period) timeEndPeriod(1);
    started_timer_period = false;
    g.initialised = false;
}

int platform_run(int argc, char **argv, int (*entry)(HINSTANCE, HINSTANCE, LPWSTR, int)) {
    // When the start fails, neither the program's entry nor the shutdown runs.
    if (platform_init(argc, argv)) return 1;
    static WCHAR command_line[1] = {0};
    int result = entry(platform_instance(), nullptr, command_line, SW_SHOW);
    platform_shutdown();
    return result;
}

int platform_is_headless(void) {
    return 0;
}

HINSTANCE platform_instance(void) {
    return GetModuleHandleW(nullptr);
}

void platform_set_program_folder(const char *host_folder) {
    if (!host_folder || !*host_folder) {
        // No folder given drops the override; the next program_folder() searches afresh.
        g.folder_overridden = false;
        g.program_folder.clear();
        return;
    }
    g.program_folder = absolute(host_folder);
    // Trailing separators go, but three characters stay, because "C:\" is the root while "C:"
    // means the drive's current folder.
    while (g.program_folder.size() > 3 &&
           (g.program_folder.back() == '\\' || g.program_folder.back() == '/'))
        g.program_folder.pop_back();
    g.module_name = "spindlewick.exe";
    g.folder_overridden = true;
}

const char *platform_program_folder(void) {
    // The pointer leads into g.program_folder, so it holds only until the folder is next changed.
    return program_folder().c_str();
}

void platform_set_scale(int scale) {
    if (scale < 1 || scale > 16 || scale == g.scale) return;
    g.scale = scale;
    // Without a window, or in full screen, this changes nothing visible; g.scale is kept for when
    // the window is made or restored.
    sdl_apply_scale();
}

void platform_set_close_hook(void (*hook)(void)) {
    g.close_hook = hook;
}

int platform_quit_requested(void) {
    return g.quit_requested;
}

void platform_keep_running(void) {
    g.quit_requested = false;
}

// The window catches no signals: on Windows its close comes as a window
// message.
int platform_quit_signal(void) {
    return 0;
}

void platform_set_key_hook(void (*hook)(const platform_key_event *event)) {
    g.key_hook = hook;
}

void platform_set_text_hook(void (*hook)(const char *utf8)) {
    g.text_hook = hook;
}

void platform_set_drop_hook(void (*hook)(const char *host_path)) {
    g.drop_hook = hook;
}

// The settings live in the registry of Windows itself.
void platform_set_registry_file(const char *) {}

// --- The handheld's calls that the desktop lacks ----------------------------

BOOL SHFullScreen(HWND, DWORD) {
    return TRUE;
}

void SystemIdleTimerReset(void) {
    // Without ES_CONTINUOUS this restarts the idle timers just once, so it has to be called again
    // and again to keep the machine awake.
    SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    g.idle_resets++;
}

DWORD sw_GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    // Null and the program's own handle both mean the program file; other modules are the system's
    // to answer.
    if (module != nullptr && module != platform_instance())
        return ::GetModuleFileNameW(module, buffer, size);
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path = program_folder();
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    path += g.module_name;
    std::wstring wide = wide_path(path);
    // The closing zero needs a place too: a path of 10 units with size 10 yields 9 units and a
    // zero, and returns 10, as the system does for a cut-off path.
    if (wide.size() >= size) {
        wide.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return DWORD(wide.size());
}

BOOL sw_SystemParametersInfoW(UINT action, UINT param, void *data, UINT win_ini) {
    if (action != SPI_GETOEMINFO) return ::SystemParametersInfoW(action, param, data, win_ini);
    // The desktop names no device family whose display memory is written
    // directly, so the program draws through the Game API.
    static const wchar_t oem[] = L"Spindlewick on Windows";
    // The param counts bytes, not characters.
    size_t room = param / sizeof(WCHAR);
    if (!data || room == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Leaves room for the zero: 20 bytes hold 10 units, so 9 letters are copied; a large buffer
    // gets all 22.
    size_t n = std::min(room - 1, sizeof oem / sizeof oem[0] - 1);
    WCHAR *out = static_cast<WCHAR *>(data);
    for (size_t i = 0; i < n; i++) out[i] = oem[i];
    out[n] = 0;
    return TRUE;
}

int setenv(const char *name, const char *value, int overwrite) {
    // As in POSIX, keeping an existing value counts as success.
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
