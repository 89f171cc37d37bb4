// Start-up to the first presented frame of the running Spectrum, in
// milliseconds, the median of 21 starts:
//   startup: 41.2 ms
//
// Each start is a new process: this program runs itself again with --child,
// and the child is the program as its own main runs it (platform_init in the
// headless backend, framework_main with the real program_main, the pictures
// and ROMs of the build folder, no settings file). The only additions are two
// injected events: a key press at virtual time 0, which ends the splash at
// once, and a probe in the message pump that notes the host's monotonic
// clock at the first pump after an emulated frame (frame_run presents, then
// pumps) and then ends the program. The figure is that moment minus the
// moment just before fork, so it holds the process start, the dynamic
// loader, the start-up steps, the splash and the first emulated frame.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "framework/framework.h"
#include "machine/machine.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

constexpr int runs = 21;
constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing
constexpr int result_fd = 3;         // where the child writes its moment

double monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

std::string executable() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;
}

// The first pump in emulation mode notes the frame clock; the first pump
// after a frame has ended since then follows that frame's presentation.
void probe(void *) {
    static uint32_t frame_at_start = UINT32_MAX;
    if (ui_mode == ui_mode_emulation && frame_at_start == UINT32_MAX) frame_at_start = frame_count;
    if (ui_mode == ui_mode_emulation && frame_count != frame_at_start) {
        char text[64];
        int n = std::snprintf(text, sizeof text, "%.6f\n", monotonic_ms());
        if (write(result_fd, text, static_cast<size_t>(n)) != n) _exit(3);
        close(result_fd);
        quit_requested = 1;
        return;
    }
    headless_at(headless_clock() + 1, probe, nullptr);
}

// The program, as shell/main.cpp runs it, with the two injected events.
int child(int argc, char **argv) {
    if (platform_init(argc, argv) != 0) return 1;
    headless_key_press(0, vk_splash_key, 20);
    headless_at(0, probe, nullptr);
    WCHAR command_line[1] = {0};
    shell_hooks_install(program_main);
    int status = framework_main(platform_instance(), nullptr, command_line, SW_SHOW);
    platform_shutdown();
    return status != 0 ? status : program_exit_status;
}

// One start; the milliseconds, or a negative number when it failed.
double one_start(const std::string &self, const std::string &folder) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    double start = monotonic_ms();
    pid_t pid = fork();
    if (pid == 0) {
        // The read end may itself be descriptor 3: dup2 then replaces it.
        if (fds[0] != result_fd) close(fds[0]);
        dup2(fds[1], result_fd);
        if (fds[1] != result_fd) close(fds[1]);
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("SPINDLEWICK_BACKEND", "headless", 1);
        setenv("SPINDLEWICK_HOME", folder.c_str(), 1);
        unsetenv("SPINDLEWICK_REGISTRY");  // the headless registry stays in memory
        execl(self.c_str(), self.c_str(), "--child", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text, nullptr) - start;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
    std::string self = executable();
    std::string folder = self.substr(0, self.rfind('/'));
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        double ms = one_start(self, folder);
        if (ms < 0) {
            std::fprintf(stderr, "bench_startup: the program did not reach its first frame\n");
            std::printf("startup: failed ms\n");
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "bench_startup: fastest %.1f ms, slowest %.1f ms over %d starts\n",
                 times.front(), times.back(), runs);
    std::printf("startup: %.1f ms\n", times[times.size() / 2]);
    return 0;
}
