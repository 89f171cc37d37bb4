// The host's main: the command line, the platform backend (the SDL window,
// or headless with --headless or SPINDLEWICK_BACKEND=headless) and the hand
// over to the framework, which runs the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "shell/model_names.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "video/video.h"

namespace {

constexpr char version_text[] = "spindlewick 2B-0.1\n";
constexpr char usage_text[] =
    "usage: spindlewick [OPTION]... [FILE]\n"
    "A ZX Spectrum emulator (48K, 128K, +2, +3, +2A) in a window.\n"
    "FILE, a tape (.tap, .tzx), a snapshot (.sna, .z80) or a +3 disk (.dsk), is\n"
    "opened at start.\n"
    "\n"
    "  --machine NAME  the model: 48, 128, plus2, plus3 or plus2a (the stored one)\n"
    "  --fast-disk on|off  the disk drive without its seek and turning times (off)\n"
    "  --display NAME  tv, the whole TV picture (the default), or an emulated\n"
    "                  handheld display: 176x220, 240x320, landscape, 8bpp or 4bpp\n"
    "  --scale N       the window's starting scale (2 for the TV picture, 3 for a\n"
    "                  handheld display; at most what fits the screen)\n"
    "  --home FOLDER   the program folder (ROMs, pictures, \"Roms\", \"Tapes\")\n"
    "  --new           a separate window, even where one is running already\n"
    "  --headless      run without a window\n"
    "  --help          this text\n"
    "  --version       the release\n"
    "\n"
    "F10 switches between the Spectrum and the panels, F11 (or Alt+Enter) full\n"
    "screen, F12 saves a screenshot, F9 opens the monitor, Ctrl+Backspace (or\n"
    "Alt+Backspace) steps back a second of emulated time. A FILE given while a\n"
    "window runs on the same display opens in that window.\n";

// The format must hold exactly one %s, which takes what. The 2 returned becomes the exit status
// and stays apart from the 1 of a start-up that stopped.
int usage_error(const char *format, const char *what) {
    std::fprintf(stderr, "spindlewick: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, " (see spindlewick --help)\n");
    return 2;
}

// A scale as the user may give it: a whole number from 1 (whether it fits
// the screen is the window's to say).
bool scale_text_valid(const std::string &text) {
    if (text.empty() || text.size() > 2) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int scale = std::atoi(text.c_str());
    return scale >= 1 && scale <= 16;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> platform_args = {argv[0]};
    const char *file = nullptr;
    bool display_named = false, display_on_line = false, separate = false;
    // The window keeps the drive's own timing unless asked not to.
    disk_system.fast = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // --name VALUE and --name=VALUE alike.
        auto value = [&](const char *name, std::string &out) {
            const std::string n = name;
            if (a == n && i + 1 < argc) {
                out = argv[++i];
                return true;
            }
            if (a.compare(0, n.size() + 1, n + "=") == 0) {
                out = a.substr(n.size() + 1);
                return true;
            }
            return false;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs(version_text, stdout);
            return 0;
        } else if (a == "--headless") {
            setenv("SPINDLEWICK_BACKEND", "headless", 1);
        } else if (value("--display", v)) {
            display_on_line = true;
            display_named = v != "tv";  // tv: the TV picture, as without the option
            if (!display_named) continue;
            if (platform_set_display(v.c_str()) != 0)
                return usage_error("unknown display `%s'", v.c_str());
            platform_args.push_back("--display=" + v);
        } else if (value("--machine", v)) {
            const int type = machine_type_named(v.c_str());
            if (type < 0) return usage_error("unknown machine `%s'", v.c_str());
            desktop_set_start_machine(type);
        } else if (value("--fast-disk", v)) {
            if (v != "on" && v != "off")
                return usage_error("--fast-disk wants on or off, not `%s'", v.c_str());
            disk_system.fast = v == "on";
        } else if (value("--scale", v)) {
            if (!scale_text_valid(v))
                return usage_error("the scale `%s' is not a whole number from 1 to 16", v.c_str());
            platform_args.push_back("--scale=" + v);
        } else if (a == "--new") {
            separate = true;
        } else if (value("--home", v)) {
            platform_args.push_back("--home=" + v);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option `%s'", a.c_str());
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return usage_error("one file at a time: `%s'", a.c_str());
        }
    }
    const char *backend = std::getenv("SPINDLEWICK_BACKEND");
    const bool headless = backend != nullptr && std::strcmp(backend, "headless") == 0;
    if (const char *d = std::getenv("SPINDLEWICK_DISPLAY"); d != nullptr && *d) {
        // tv is the window's own picture, no display of the handheld's; the
        // command line's choice goes over the variable's.
        if (std::strcmp(d, "tv") == 0)
            setenv("SPINDLEWICK_DISPLAY", "", 1);
        else if (!display_on_line)
            display_named = true;
    }
    if (separate) platform_set_single_instance(0);
    // One window per display: a file given to a second start opens in the
    // window already running there.
    long running = 0;
    if (file != nullptr && !headless && !separate) {
        // A file that cannot be read is said here, where the user looks (the
        // running window's messages go to the terminal it was started from),
        // and not handed over; without a running window the start goes on
        // and the window reports it.
        std::FILE *f = std::fopen(file, "rb");
        if (f != nullptr) {
            std::fclose(f);
        } else {
            const int error = errno;
            if (platform_hand_to_running(nullptr, &running)) {
                std::fprintf(stderr, "spindlewick: cannot open %s: %s\n", file,
                             std::strerror(error));
                return 1;
            }
        }
    }
    if (!headless && !separate && platform_hand_to_running(file, &running)) {
        if (file != nullptr)
            std::fprintf(stderr, "spindlewick: opened %s in the window already running (pid %ld)\n",
                         file, running);
        else
            std::fprintf(stderr, "spindlewick: the window is already running (pid %ld)\n", running);
        return 0;
    }
    // The window shows the TV picture unless a handheld display was asked for.
    if (!headless && !display_named) {
        tv_view_use(true);
        platform_use_picture_view(tv_width, tv_height);
    }
    if (file != nullptr) desktop_set_start_file(file);
    std::vector<char *> args;
    for (std::string &a : platform_args) args.push_back(a.data());
    args.push_back(nullptr);
    shell_hooks_install(program_main);
    int status = platform_run(static_cast<int>(args.size()) - 1, args.data(), framework_main);
    // The framework ends with 0 on every path; a start-up that stopped (a
    // missing ROM, say) must still show in the exit status.
    return status != 0 ? status : program_exit_status;
}
