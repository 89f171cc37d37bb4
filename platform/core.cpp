// Backend selection, the clock, the program folder and the small services.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace plat {

// Keeps the platform's one shared state and builds on it the choice between the SDL and headless
// backends, the clock, the program folder, the quit requests and a handful of handheld calls.
// Entry points that depend on the state call ensure_initialised, so a program that skips
// platform_init gets a headless platform on first use. Starting or switching a backend goes
// through reset_all, which wipes the state; platform_init therefore carries the hooks and settings
// chosen beforehand across it by hand. Time comes from now_ms, a base that headless_advance moves,
// plus host time when the clock is a real one.
state g;

namespace {

uint64_t host_ms() {
    return host_us() / 1000;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// realpath succeeds only for a path that exists. Otherwise an absolute path is returned as it
// stands and a relative one is joined to the working directory, with any ".." left in it.
std::string absolute(const std::string &path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer)) return buffer;
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string executable_folder() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    buffer[n] = 0;
    std::string exe = buffer;
    size_t slash = exe.rfind('/');
    // A program directly under the root has its only slash at 0, where substr would give an empty
    // folder instead of "/".
    return slash == 0 ? "/" : exe.substr(0, slash);
}

void make_folder(const std::string &path) {
#ifdef _WIN32
    mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0755);
#endif
}

// The first start of an installed program: the user's data folder, with
// "Roms" and "Tapes" and the demo in them, where the user's snapshots go.
void make_user_data_folder(const std::string &data, const std::string &installed) {
    // Every folder on the way (~/.local and ~/.local/share may not exist yet).
    for (size_t slash = data.find('/', 1); slash != std::string::npos;
         slash = data.find('/', slash + 1))
        make_folder(data.substr(0, slash));
    // The loop stops at the last slash, so the folder itself is still to be made. make_folder
    // reports nothing; an existing folder is fine, and the check that follows decides whether to
    // go on.
    make_folder(data);
    if (!is_folder(data)) return;
    for (const char *sub : {"Roms", "Tapes"}) make_folder(data + "/" + sub);
    for (const char *demo : {"Roms/spindlewick-demo.z80", "Tapes/spindlewick-demo.tap"}) {
        FILE *in = fopen((installed + "/" + demo).c_str(), "rb");
        if (!in) continue;
        if (FILE *out = fopen((data + "/" + demo).c_str(), "wb")) {
            char chunk[8192];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, got, out);
            fclose(out);
        }
        fclose(in);
    }
}

// Works out the program folder: see platform.h for the order.
void find_program_folder() {
    // These stand when the link to the executable can't be read.
    std::string exe_folder = ".";
    std::string exe_name = "spindlewick";
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = 0;
        std::string exe = buffer;
        size_t slash = exe.rfind('/');
        exe_folder = slash == 0 ? "/" : exe.substr(0, slash);
        exe_name = exe.substr(slash + 1);
    }
    const char *home = getenv("SPINDLEWICK_HOME");
    if (home && *home) {
        // The environment wins over both the executable's folder and the user's data folder, and
        // no check is made here that the folder exists.
        g.program_folder = absolute(home);
        g.module_name = "spindlewick";
        return;
    }
    // The image file marks a folder that holds the program's data. With it beside the executable,
    // the program runs from there and the user's data folder is neither looked at nor made.
    if (!file_exists(exe_folder + "/Images.tga.gz")) {
        const std::string data = user_data_folder();
        // Made only when it is absent and there is an installed copy to fill it from, so a folder
        // the user already has is never written over.
        if (!data.empty() && !is_folder(data) && !installed_data_folder().empty())
            make_user_data_folder(data, installed_data_folder());
        if (!data.empty() && is_folder(data)) {
            g.program_folder = absolute(data);
            g.module_name = "spindlewick";
            return;
        }
    }
    // Reached with the data beside the executable, or with no user data folder to be had. Only
    // here does the module take the executable's real name.
    g.program_folder = exe_folder;
    g.module_name = exe_name;
}

// A variable set to nothing counts as unset. The result is empty when none of the three variables
// gives a place.
std::string default_registry_file() {
    if (const char *file = getenv("SPINDLEWICK_REGISTRY"); file && *file) return file;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/spindlewick/registry";
    const char *home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/spindlewick/registry";
    return "";
}

// Everything back to the start, keeping the program folder override.
void reset_all(backend which) {
    wave_shutdown();
    // Must come before g.which is assigned below, since the old value tells whether SDL has to be
    // shut down.
    if (g.which == backend::sdl) sdl_shutdown();
    std::string folder = g.program_folder, module = g.module_name;
    bool overridden = g.folder_overridden;
    int scale = g.scale;
    g.windows.clear();
    g.classes.clear();
    g.queue.clear();
    g.timed.clear();
    g.timed_order = 0;
    g.quit_posted = false;
    g.which = which;
    g.initialised = true;
    g.realtime = false;
    g.virtual_ms = 0;
    // With virtual_ms at 0 and the base at the present host time, now_ms starts again from 0 on
    // either backend.
    g.real_base_ms = host_ms();
    g.desc = nullptr;
    g.display.clear();
    g.display_open = false;
    g.display_withheld = false;
    g.begin_draws = g.end_draws = 0;
    g.close_hook = nullptr;
    g.quit_requested = false;
    g.quit_signal_taken = false;
    g.key_hook = nullptr;
    g.text_hook = nullptr;
    g.drop_hook = nullptr;
    g.idle_resets = 0;
    g.last_error = 0;
    // SDL keeps the scale set earlier; headless goes back to 3, whatever was set.
    g.scale = which == backend::sdl ? scale : 3;
    g.scale_chosen = false;
    g.fullscreen = false;
    g.title = "Spindlewick";
    g.view_width = g.view_height = 0;
    g.picture.clear();
    g.picture_width = g.picture_height = 0;
    g.picture_changes = 0;
    g.single_instance = true;
    if (overridden) {
        g.program_folder = folder;
        g.module_name = module;
        g.folder_overridden = true;
    } else {
        // Empty means not worked out yet: the next program_folder() call searches again.
        g.program_folder.clear();
    }
    // Points g.desc at the first display of the table, so the null above does not last.
    display_reset();
    messages_reset();
    wave_reset();
    registry_reset();
}

void ensure_initialised() {
    if (!g.initialised) reset_all(backend::headless);
}

}  // namespace

// The monotonic clock is not moved when the host's date is set, so differences between two
// readings hold. 2 s and 500000 ns give 2000500.
uint64_t host_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

// On the headless backend without real time the clock stands still until something moves
// virtual_ms. Otherwise the host time since real_base_ms is added: virtual_ms 1000, base 5000 and
// host 5250 read as 1250.
uint64_t now_ms() {
    ensure_initialised();
    if (g.which == backend::headless && !g.realtime) return g.virtual_ms;
    return g.virtual_ms + (host_ms() - g.real_base_ms);
}

void service() {
    ensure_initialised();
    wave_service();
}

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 letters beyond ASCII pass
// through untouched.
std::string lower_ascii(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

std::u16string lower_ascii16(const std::u16string &s) {
    std::u16string r = s;
    for (char16_t &c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return r;
}

std::string user_data_folder() {
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *user_home = getenv("HOME");
    if (xdg && *xdg) return std::string(xdg) + "/spindlewick";
    if (user_home && *user_home) return std::string(user_home) + "/.local/share/spindlewick";
    return "";
}

// Worked out on the first call and kept for the life of the process. The result is empty when the
// share folder lacks the image file.
const std::string &installed_data_folder() {
    static const std::string folder = [] {
        const std::string share = executable_folder() + "/../share/spindlewick";
        return file_exists(share + "/Images.tga.gz") ? absolute(share) : std::string();
    }();
    return folder;
}

// The reference is to the shared state itself, so its text changes when the folder is set or reset
// later.
const std::string &program_folder() {
    ensure_initialised();
    if (g.program_folder.empty()) find_program_folder();
    return g.program_folder;
}

// The window stays owned by g.windows. Without one of the wanted class, the first in the list
// stands in, and an empty list gives null.
ce_window *main_window() {
    for (auto &w : g.windows)
        if (lower_ascii16(w->class_name) == u"vexelbox") return w.get();
    return g.windows.empty() ? nullptr : g.windows.front().get();
}

}  // namespace plat

using namespace plat;

int platform_init(int argc, char **argv) {
    const char *backend_name = getenv("SPINDLEWICK_BACKEND");
    bool headless = backend_name && strcmp(backend_name, "headless") == 0;
    // Controls the program set before starting the platform stay.
    const int view_width = g.view_width, view_height = g.view_height;
    // Read before ensure_initialised, which on first use runs reset_all and would put this back to
    // true and the view size back to 0.
    const bool single_instance = g.single_instance;
    ensure_initialised();
    platform_catch_quit_signals();
    // The hook setters initialise the platform themselves, so the call above can't have wiped a
    // hook; only the reset_all below would.
    void (*close_hook)(void) = g.close_hook;
    void (*key_hook)(const platform_key_event *) = g.key_hook;
    void (*text_hook)(const char *) = g.text_hook;
    void (*drop_hook)(const char *) = g.drop_hook;
    const display_desc *desc = g.desc;
    reset_all(headless ? backend::headless : backend::sdl);
    g.single_instance = single_instance;
    if (view_width > 0) platform_use_picture_view(view_width, view_height);
    g.close_hook = close_hook;
    g.key_hook = key_hook;
    g.text_hook = text_hook;
    g.drop_hook = drop_hook;
    g.desc = desc;
    // Comes after the program's own display is put back, so that one named in the environment or
    // on the command line wins over it.
    apply_host_options(argc, argv);
    if (headless) {
        // Headless uses a registry file only when the environment names one, and does not fall
        // back to the one in the user's configuration folder.
        if (const char *file = getenv("SPINDLEWICK_REGISTRY"); file && *file)
            registry_use_file(file);
        return 0;
    }
    registry_use_file(default_registry_file());
    if (sdl_init()) {
        // A non-zero sdl_init is a failure. The platform is left usable as headless, but this
        // reset also drops the hooks put back above.
        reset_all(backend::headless);
        return 1;
    }
    return 0;
}

void platform_use_headless(void) {
    reset_all(backend::headless);
}

void platform_shutdown(void) {
    if (!g.initialised) return;
    registry_flush();
    wave_shutdown();
    if (g.which == backend::sdl) sdl_shutdown();
    // A second shutdown then finds no SDL to close, and check_forced_quit, which acts only for
    // SDL, stays quiet.
    g.which = backend::headless;
}

int platform_run(int argc, char **argv, int (*entry)(HINSTANCE, HINSTANCE, LPWSTR, int)) {
    if (platform_init(argc, argv)) return 1;
    static WCHAR command_line[1] = {0};
    int result = entry(platform_instance(), nullptr, command_line, SW_SHOW);
    platform_shutdown();
    return result;
}

int platform_is_headless(void) {
    ensure_initialised();
    return g.which == backend::headless;
}

// The address of the static serves as the handle. Its value means nothing; GetModuleFileNameW only
// compares it.
HINSTANCE platform_instance(void) {
    static int instance;
    return &instance;
}

void platform_set_program_folder(const char *host_folder) {
    ensure_initialised();
    if (!host_folder || !*host_folder) {
        g.folder_overridden = false;
        g.program_folder.clear();
        return;
    }
    g.program_folder = absolute(host_folder);
    // A path that does not exist comes back from absolute() with its trailing slashes. The size
    // test keeps "/" itself.
    while (g.program_folder.size() > 1 && g.program_folder.back() == '/')
        g.program_folder.pop_back();
    g.module_name = "spindlewick";
    g.folder_overridden = true;
}

const char *platform_program_folder(void) {
    return program_folder().c_str();
}

void platform_set_scale(int scale) {
    ensure_initialised();
    if (scale < 1 || scale > 16 || scale == g.scale) return;
    g.scale = scale;
    if (g.which == backend::sdl) sdl_apply_scale();
}

void platform_set_close_hook(void (*hook)(void)) {
    ensure_initialised();
    g.close_hook = hook;
}

int platform_quit_requested(void) {
    ensure_initialised();
    return g.quit_requested;
}

// The next close of the window counts as a first one again, and the 5 second limit of
// check_forced_quit no longer runs.
void platform_keep_running(void) {
    ensure_initialised();
    g.quit_requested = false;
}

namespace {
// The handler only records the number, in a type a signal handler may write; check_quit_signal
// does the real work later, outside the handler.
volatile sig_atomic_t quit_signal_received = 0;
void on_quit_signal(int signal_number) {
    quit_signal_received = signal_number;
    // Once: a second Ctrl+C ends a program that does not stop by itself.
    std::signal(signal_number, SIG_DFL);
}
}  // namespace

void platform_catch_quit_signals(void) {
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
}

int platform_quit_signal(void) {
    return quit_signal_received;
}

namespace plat {

void check_quit_signal() {
    if (quit_signal_received == 0 || g.quit_signal_taken) return;
    // quit_signal_received is never cleared, so this flag is what keeps one signal from being
    // acted on at every check.
    g.quit_signal_taken = true;
    // As the close button: the program's hook, then its main loop ends and
    // it shuts down in order.
    if (g.quit_requested) return;
    g.quit_requested = true;
    g.quit_time = now_ms();
    if (!g.close_hook) {
        platform_shutdown();
        // The shell's convention for a program ended by a signal: SIGINT, 2, gives 130.
        exit(128 + quit_signal_received);
    }
    g.close_hook();
}

}  // namespace plat

void platform_set_key_hook(void (*hook)(const platform_key_event *event)) {
    ensure_initialised();
    g.key_hook = hook;
}

void platform_set_text_hook(void (*hook)(const char *utf8)) {
    ensure_initialised();
    g.text_hook = hook;
}

void platform_set_drop_hook(void (*hook)(const char *host_path)) {
    ensure_initialised();
    g.drop_hook = hook;
}

void platform_set_registry_file(const char *host_path) {
    ensure_initialised();
    registry_use_file(host_path ? host_path : "");
}

// --- Handheld calls -------------------------------------------------------

DWORD GetLastError(void) {
    return g.last_error;
}
void SetLastError(DWORD error) {
    g.last_error = error;
}

// Also gives the sound its turn through service(), so a program that polls the time keeps it
// going. The result wraps after 2^32 ms, about 49.7 days.
DWORD GetTickCount(void) {
    service();
    return DWORD(now_ms());
}

void Sleep(DWORD milliseconds) {
    ensure_initialised();
    if (g.which == backend::headless && !g.realtime) {
        headless_advance(milliseconds);
        return;
    }
    // 2500 ms become 2 s and 500000000 ns; the nanoseconds must stay below one second.
    timespec ts = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    service();
}

void SystemIdleTimerReset(void) {
    ensure_initialised();
    // SDL keeps the desktop's screen saver off while its window is open.
    g.idle_resets++;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr && module != platform_instance()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path = program_folder();
    if (path.empty() || path.back() != '/') path += '/';
    path += g.module_name;
    // The program expects the handheld's separators: /opt/x with the module spindlewick becomes
    // \opt\x\spindlewick.
    for (char &c : path)
        if (c == '/') c = '\\';
    std::u16string wide = to_utf16(path);
    // The terminator needs a place too. A path of 20 units fits a size of 21; with a size of 20
    // the caller gets 19 units and the zero, and 20 as the result.
    if (wide.size() >= size) {
        std::copy(wide.begin(), wide.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return DWORD(wide.size());
}

BOOL SystemParametersInfoW(UINT action, UINT param, void *data, UINT) {
    if (action != SPI_GETOEMINFO || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The device's OEM text. It names no device family whose display memory
    // is written directly, so the program always draws through GAPI.
    static const char16_t oem[] = u"Spindlewick desktop";
    // param counts bytes, while the text is copied in WCHAR units.
    size_t room = param / sizeof(WCHAR);
    if (room == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // One unit is kept for the zero: room for 10 takes 9 characters. A text cut short still
    // returns TRUE.
    size_t n = std::min(room - 1, sizeof oem / sizeof oem[0] - 1);
    WCHAR *out = static_cast<WCHAR *>(data);
    for (size_t i = 0; i < n; i++) out[i] = oem[i];
    out[n] = 0;
    return TRUE;
}

BOOL SHFullScreen(HWND, DWORD) {
    return TRUE;
}

// --- Headless controls ------------------------------------------------------

void headless_set_clock(DWORD ms) {
    ensure_initialised();
    g.virtual_ms = ms;
    // Moves the base as well, so that a clock in real time also reads ms at this moment.
    g.real_base_ms = host_ms();
}

DWORD headless_clock(void) {
    return DWORD(now_ms());
}

void headless_advance(DWORD ms) {
    ensure_initialised();
    if (g.which == backend::headless && !g.realtime) {
        // Millisecond by millisecond, as the clock moves; the milliseconds at
        // which no injected item falls due and no header ends are passed
        // over at once, since nothing would happen in them.
        const uint64_t end = g.virtual_ms + ms;
        while (g.virtual_ms < end) {
            uint64_t next = std::min(end, wave_next_done_ms());
            // Looks at the front item alone, so g.timed has to be kept with the earliest first.
            if (!g.timed.empty()) next = std::min(next, g.timed.front().time);
            // From 100 with the end at 150 and an item due at 120, the clock goes to 120,
            // delivers, then goes on to 150. An item still in front with a time already past would
            // hold it in place, so each turn moves at least 1 ms.
            g.virtual_ms = std::max(next, g.virtual_ms + 1);
            deliver_due();
            wave_service();
        }
    } else {
        // Sleep calls back here only under the condition that has just failed, so the two can't
        // call each other without end.
        Sleep(ms);
    }
}

int headless_set_realtime(int realtime, int sound) {
    ensure_initialised();
    // Taken before the mode changes and used as the new base, so the clock goes on from the same
    // reading instead of jumping.
    uint64_t now = now_ms();
    g.realtime = realtime != 0;
    g.virtual_ms = now;
    g.real_base_ms = host_ms();
    if (g.realtime && sound) return wave_start_sdl_sound();
    return 0;
}

int headless_idle_resets(void) {
    ensure_initialised();
    return g.idle_resets;
}
