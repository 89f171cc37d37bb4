// The Windows runner under Wine against the Linux runner on the busy BASIC
// workload of the runner's benchmark (the tape the build writes, LOAD "" on
// the 48K, 20,000 frames), both headless and run side by side, so that both
// see the same load on the machine; five rounds, the best of each. One line:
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

// The speed figure of the runner's closing line ("speed N x real time"), or
// -1; -1 too when the program did not run (its output is not on the screen).
double speed_of(const program_result &result) {
    std::vector<std::string> lines = text_lines(result.out);
    if (result.status != 0 || lines.empty() || result.out.find("0.") == std::string::npos)
        return -1;
    size_t at = lines.back().find("speed ");
    return at == std::string::npos ? -1 : std::stod(lines.back().substr(at + 6));
}

// LOAD "" (J, SYMBOL SHIFT + P twice, ENTER) from frame 100, in the tape's
// folder, which the runners are started in.
std::vector<std::string> busy_basic(const std::vector<std::string> &runner) {
    std::vector<std::string> args = runner;
    for (const char *a :
         {"--machine", "48", "--frames", "20000", "--tape", "busy_basic.tap", "--press", "100:j",
          "--press", "110:ss+p", "--press", "120:ss+p", "--press", "130:enter", "--screen-text"})
        args.push_back(a);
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
    setenv("WINEPREFIX", BENCH_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    unsetenv("DISPLAY");
    // Wine's start (the first makes the prefix) before the rounds, so that
    // in each round both runners emulate at the same time.
    if (run_program({"/usr/bin/wine", windows_runner, "--frames", "1"}).status != 0) {
        std::printf("windows_vs_linux: -1 x\n");
        return 1;
    }
    double best_linux = -1, best_windows = -1;
    for (int round = 0; round < 5; round++) {
        program_result lin, win;
        std::thread windows_run([&] {
            win = run_program(busy_basic({"/usr/bin/wine", windows_runner}), BUSY_BASIC_FOLDER);
        });
        lin = run_program(busy_basic({linux_runner}), BUSY_BASIC_FOLDER);
        windows_run.join();
        double l = speed_of(lin), w = speed_of(win);
        if (l < 0 || w < 0) {
            std::fprintf(stderr, "windows_vs_linux: a runner failed: %s%s%s%s\n", lin.err.c_str(),
                         win.err.c_str(), lin.out.c_str(), win.out.c_str());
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
