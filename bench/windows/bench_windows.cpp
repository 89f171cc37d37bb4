// The Windows runner under Wine against the Linux runner on the busy BASIC
// workload (1 PRINT AT 0,0;RND: GO TO 1), both headless and run side by
// side, so that both see the same load on the machine; three rounds, the
// best of each. One line:
//   windows_vs_linux   the Windows runner's speed over the Linux runner's
// Without Wine or the Windows build (make windows) the line says why.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/run_program.h"

namespace {

const std::string linux_runner = SPINDLEWICK_LINUX_RUNNER;
const std::string windows_runner = SPINDLEWICK_WINDOWS_DIR "/spindlewick-run.exe";

// The speed figure of the runner's closing line ("speed N x real time"), or -1.
double speed_of(const program_result &result) {
    std::vector<std::string> lines = text_lines(result.out);
    if (result.status != 0 || lines.empty()) return -1;
    size_t at = lines.back().find("speed ");
    return at == std::string::npos ? -1 : std::stod(lines.back().substr(at + 6));
}

// Types the BASIC line and RUN, one key every 8 frames from frame 150.
std::vector<std::string> basic_loop(const std::vector<std::string> &runner) {
    std::vector<std::string> args = runner;
    for (const char *a : {"--machine", "48", "--frames", "10000"}) args.push_back(a);
    const char *keys[] = {"1", "p",    "ss+i", "0", "ss+n",  "0", "ss+o", "cs+ss",
                          "t", "ss+z", "g",    "1", "enter", "r", "enter"};
    int frame = 150;
    for (const char *k : keys) {
        args.push_back("--press");
        args.push_back(std::to_string(frame) + ":" + k + ":3");
        frame += 8;
    }
    return args;
}

}  // namespace

int main() {
    if (access("/usr/bin/wine", X_OK) != 0) {
        std::printf("windows_vs_linux: skipped (Wine is not installed)\n");
        return 0;
    }
    if (access(windows_runner.c_str(), R_OK) != 0) {
        std::printf("windows_vs_linux: skipped (%s is missing; make windows)\n",
                    windows_runner.c_str());
        return 0;
    }
    setenv("WINEDEBUG", "-all", 1);
    double best_linux = -1, best_windows = -1;
    for (int round = 0; round < 3; round++) {
        program_result lin, win;
        std::thread windows_run([&] {
            win = run_program(basic_loop({"/usr/bin/wine", windows_runner}));
        });
        lin = run_program(basic_loop({linux_runner}));
        windows_run.join();
        double l = speed_of(lin), w = speed_of(win);
        if (l < 0 || w < 0) {
            std::fprintf(stderr, "windows_vs_linux: a runner failed: %s%s\n", lin.err.c_str(),
                         win.err.c_str());
            std::printf("windows_vs_linux: -1 x\n");
            return 1;
        }
        best_linux = std::max(best_linux, l);
        best_windows = std::max(best_windows, w);
    }
    std::fprintf(stderr, "windows_vs_linux: Linux %.0f x real time, Windows under Wine %.0f x\n",
                 best_linux, best_windows);
    std::printf("windows_vs_linux: %.2f x\n", best_windows / best_linux);
    return 0;
}
