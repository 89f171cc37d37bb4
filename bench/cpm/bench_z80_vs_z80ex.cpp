// Our processor against the z80ex library on the same CP/M program
// (mix.asm), both started at the same moment as separate processes, so that
// whatever else loads the machine slows both alike. Each measures its own
// processor time; the figure is our emulated T-states per second of
// processor time over theirs. Three rounds; the middle ratio counts. The two
// must print the same output and count the same T-states: a difference is
// reported on stderr and makes the program fail.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/run_program.h"

namespace {

std::string program_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string folder(path);
    return folder.substr(0, folder.rfind('/'));
}

struct cpm_run {
    program_result result;
    double tstates = -1;
    double seconds = -1;
};

// Reads the closing line "cpm: <T-states> T-states in <seconds> s".
void read_closing_line(cpm_run &run) {
    std::vector<std::string> lines = text_lines(run.result.err);
    if (run.result.status != 0 || lines.empty()) return;
    unsigned long long tstates = 0;
    double seconds = 0;
    int end = 0;
    if (std::sscanf(lines.back().c_str(), "cpm: %llu T-states in %lf s%n", &tstates, &seconds,
                    &end) != 2 ||
        static_cast<size_t>(end) != lines.back().size())
        return;
    run.tstates = static_cast<double>(tstates);
    run.seconds = seconds;
}

}  // namespace

int main() {
    const std::string folder = program_folder();
    const std::vector<std::string> ours = {folder + "/spindlewick-cpm", CPM_MIX_PROGRAM};
    const std::vector<std::string> theirs = {folder + "/z80ex-cpm", CPM_MIX_PROGRAM};
    std::vector<double> ratios;
    int status = 0;
    for (int round = 0; round < 3; round++) {
        cpm_run a, b;
        std::thread first([&] { a.result = run_program(ours); });
        std::thread second([&] { b.result = run_program(theirs); });
        first.join();
        second.join();
        read_closing_line(a);
        read_closing_line(b);
        if (a.tstates < 0 || b.tstates < 0 || a.seconds <= 0 || b.seconds <= 0) {
            std::fprintf(stderr, "z80_vs_z80ex: a run failed:\n%s\n%s\n", a.result.err.c_str(),
                         b.result.err.c_str());
            return 1;
        }
        if (a.result.out != b.result.out) {
            std::fprintf(stderr, "z80_vs_z80ex: the outputs differ: ours \"%s\", z80ex \"%s\"\n",
                         a.result.out.c_str(), b.result.out.c_str());
            status = 1;
        }
        if (a.tstates != b.tstates) {
            std::fprintf(stderr, "z80_vs_z80ex: the T-state counts differ: ours %.0f, z80ex %.0f\n",
                         a.tstates, b.tstates);
            status = 1;
        }
        ratios.push_back((a.tstates / a.seconds) / (b.tstates / b.seconds));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("z80_vs_z80ex: %.2f x\n", ratios[1]);
    return status;
}
