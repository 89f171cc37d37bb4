// spindlewick-run: the emulator without a window, driven from the command
// line. Usage: spindlewick-run [OPTIONS]; --help lists them.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "tools/runner/runner.h"
#include "video/video.h"

extern int runner_exit_status;
extern bool runner_started;

namespace {

void usage(std::FILE *out) {
    std::fprintf(out, "usage: spindlewick-run [OPTIONS]\n");
    for (int i = 0; i < runner_option_count; i++) {
        const runner_option &o = runner_options[i];
        std::string form = std::string(o.name) + (o.argument ? std::string(" ") + o.argument : "");
        std::fprintf(out, "  %-34s %s\n", form.c_str(), o.help);
    }
}

const runner_option *find_option(const char *name) {
    for (int i = 0; i < runner_option_count; i++)
        if (std::strcmp(runner_options[i].name, name) == 0) return &runner_options[i];
    return nullptr;
}

// The folder of the executable, where the ROM images sit.
std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string folder(path);
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

}  // namespace

int main(int argc, char **argv) {
    // The display the program would show; --display overrides it.
    if (const char *display = std::getenv("SPINDLEWICK_DISPLAY"); display && *display) {
        if (!runner_display_known(display)) return runner_status_usage;
        runner.display = display;
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return runner_status_ok;
        }
        // --name=value or --name value
        std::string name(argv[i]);
        const char *argument = nullptr;
        size_t equals = name.find('=');
        if (equals != std::string::npos) {
            argument = argv[i] + equals + 1;
            name = name.substr(0, equals);
        }
        const runner_option *option = find_option(name.c_str());
        if (option == nullptr) {
            runner_error("unknown option `%s' (--help lists them)", argv[i]);
            return runner_status_usage;
        }
        if (option->argument != nullptr && argument == nullptr) {
            if (i + 1 >= argc) {
                runner_error("%s needs an argument: %s", option->name, option->argument);
                return runner_status_usage;
            }
            argument = argv[++i];
        } else if (option->argument == nullptr && argument != nullptr) {
            runner_error("%s takes no argument", option->name);
            return runner_status_usage;
        }
        if (option->handle(argument ? argument : "") != 0) return runner_status_usage;
    }

    platform_set_program_folder(executable_folder().c_str());
    platform_use_headless();
    // The wave device keeps what it played only for --wav: a long run would
    // otherwise grow a buffer of 882 bytes a frame that nothing reads.
    headless_wave_capture(runner.wav ? 1 : 0);
    if (runner.display == "tv") {
        // What the window shows by default: the TV picture, the panels over it.
        platform_use_picture_view(tv_width, tv_height);
        tv_view_use(true);
    } else if (!runner.display.empty()) {
        platform_set_display(runner.display.c_str());
    }
    // Ctrl+C or SIGTERM ends the run between two frames (program.cpp); the
    // platform takes it as a close request, which the hook lets the runner
    // answer itself.
    platform_catch_quit_signals();
    platform_set_close_hook([] {});
    if (runner.realtime && headless_set_realtime(1, 1) != 0)
        runner_error("no sound device: pacing to real time without sound");
    WCHAR command_line[1] = {0};
    shell_hooks_install(program_main);
    framework_main(platform_instance(), nullptr, command_line, SW_SHOW);
    platform_shutdown();
    if (!runner_started) runner_error("the framework did not start (no window or display)");
    return runner_exit_status;
}
