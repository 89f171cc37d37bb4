// The program's peak memory: the largest resident set (VmHWM) of the real
// program over 30 seconds of running, in megabytes:
//   peak_memory: 12.9 MB
//
// The figure comes from a child process that is the program as its own main
// runs it (platform_init in the headless backend, framework_main with the
// real program_main, the pictures and ROMs of the build folder, no settings
// file), with injected input: a key press that ends the splash, then every
// screen in turn (the menu, both browsers, the joystick panel), a switch to
// the 128K, and the end of the program after 30 s of virtual time. The child
// reads its own VmHWM once framework_main has returned.
//
// As a check, the built program itself (build/spindlewick, headless) is
// started too and its VmHWM read after two seconds at its splash, where it
// waits for a key that never comes; that figure goes to stderr.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing
constexpr int result_fd = 3;         // where the child writes its figure
constexpr DWORD run_ms = 30000;

std::string executable() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;
}

long status_field_kb(const std::string &status_file, const char *field) {
    std::FILE *status = std::fopen(status_file.c_str(), "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

void at(DWORD time, void (*action)()) {
    headless_at(
        time, [](void *a) { reinterpret_cast<void (*)()>(a)(); }, reinterpret_cast<void *>(action));
}

// Opens and closes every screen once, each for half a second, so that each
// panel picture has been loaded.
void schedule_screens() {
    at(2000, [] { toggle_menu(0, 0, 0, 0); });
    at(2500, [] { toggle_menu(0, 0, 0, 0); });
    at(3000, [] { toggle_tape_browser(0, 0, 0, 0); });
    at(3500, [] { toggle_tape_browser(0, 0, 0, 0); });
    at(4000, [] { toggle_snapshot_browser(0, 0, 0, 0); });
    at(4500, [] { toggle_snapshot_browser(0, 0, 0, 0); });
    at(5000, [] { toggle_overlay(0, 0, 0, 0); });
    at(5500, [] { toggle_overlay(0, 0, 0, 0); });
    // The model changes from the menu, as its picker does: between frames,
    // never from inside a frame event (where every emulation-mode pump is).
    at(6000, [] { toggle_menu(0, 0, 0, 0); });
    at(6100, [] { machine_select_type(machine_type_128k); });
    at(6200, [] { toggle_menu(0, 0, 0, 0); });
    at(run_ms, [] { quit_requested = 1; });
}

int child(int argc, char **argv) {
    if (platform_init(argc, argv) != 0) return 1;
    headless_key_press(0, vk_splash_key, 20);
    schedule_screens();
    WCHAR command_line[1] = {0};
    shell_hooks_install(program_main);
    int status = framework_main(platform_instance(), nullptr, command_line, SW_SHOW);
    platform_shutdown();
    long peak = status_field_kb("/proc/self/status", "VmHWM");
    char text[64];
    int n = std::snprintf(text, sizeof text, "%ld\n", peak);
    if (write(result_fd, text, static_cast<size_t>(n)) != n) return 3;
    return status != 0 ? status : program_exit_status;
}

void child_environment(const std::string &folder) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("SPINDLEWICK_BACKEND", "headless", 1);
    setenv("SPINDLEWICK_HOME", folder.c_str(), 1);
    unsetenv("SPINDLEWICK_REGISTRY");  // the headless registry stays in memory
}

// The child's VmHWM in KB, or -1.
long measure(const std::string &self, const std::string &folder, long &max_rss_kb) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The read end may itself be descriptor 3: dup2 then replaces it.
        if (fds[0] != result_fd) close(fds[0]);
        dup2(fds[1], result_fd);
        if (fds[1] != result_fd) close(fds[1]);
        child_environment(folder);
        execl(self.c_str(), self.c_str(), "--child", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    max_rss_kb = usage.ru_maxrss;
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(text, nullptr, 10);
}

// build/spindlewick at its splash for two seconds: its VmHWM in KB, or -1.
long measure_program_at_splash(const std::string &folder) {
    std::string program = folder + "/spindlewick";
    pid_t pid = fork();
    if (pid == 0) {
        child_environment(folder);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    usleep(2000000);
    long peak = status_field_kb("/proc/" + std::to_string(pid) + "/status", "VmHWM");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return peak;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    std::string self = executable();
    std::string folder = self.substr(0, self.rfind('/'));
    long max_rss = 0;
    long peak = measure(self, folder, max_rss);
    if (peak < 0) {
        std::fprintf(stderr, "bench_memory: the program did not run to its end\n");
        std::printf("peak_memory: failed MB\n");
        return 1;
    }
    long splash = measure_program_at_splash(folder);
    std::fprintf(stderr,
                 "bench_memory: VmHWM %ld KB, ru_maxrss %ld KB after 30 s running; "
                 "build/spindlewick at its splash: VmHWM %ld KB\n",
                 peak, max_rss, splash);
    std::printf("peak_memory: %.1f MB\n", peak / 1024.0);
    return 0;
}
