// The runner's speed, headless, as a multiple of real time, for four
// workloads of 10,000 frames (200 s emulated), and the cost of running at
// real time. One line per figure:
//   runner_48k_idle          the 48K at the BASIC prompt (the ROM's key loop)
//   runner_48k_busy_basic    busy BASIC, loaded from a tape the build writes:
//                            10 PRINT AT RND*20,RND*16;RND: BEEP .005,RND*24: GO TO 10
//   runner_128k_busy_basic   the same on the 128K, through its Tape Loader
//   runner_128k_ay           the 128K playing three AY tones, noise and an envelope
//   runner_48k_busy_basic_breakpoint  busy BASIC under --monitor with an
//                            execution breakpoint that is never reached
//   runner_48k_busy_basic_watch  the same with a write watch, a port
//                            breakpoint and an interrupt breakpoint, whose
//                            hits are counted without stopping
//   runner_48k_busy_basic_rewind_off, _on  busy BASIC without and with
//                            --rewind (a state kept every second, as the
//                            window keeps them), run in turn three times
//                            each, the median of each
//   runner_48k_rewind_cost   the host time the states took (the runner times
//                            each) over the wall time of the run with them,
//                            the median of the three; the same for the 128K
//   runner_realtime_wall     --realtime, 500 frames (should be 10 s)
//   runner_realtime_cpu      the processor time those 500 frames cost, as a
//                            share of one core (user and system time over wall,
//                            start-up included)
//   runner_realtime_frames_cpu  the same for the frames alone: 500 frames less
//                            a run of 100, over the difference in wall time
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runner/ay_program.h"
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

const std::string runner = program_folder() + "/spindlewick-run";

// The speed figure of the runner's closing line, or -1. With `on_screen`,
// the run must also leave that text on the Spectrum's screen (so a workload
// that failed to start is not timed as an idle machine).
double run_speed(const std::string &name, std::vector<std::string> args,
                 const char *on_screen = nullptr, const std::string &monitor_script = "") {
    args.insert(args.begin(), runner);
    if (on_screen != nullptr) args.push_back("--screen-text");
    program_result result;
    if (monitor_script.empty()) {
        result = run_program(args);
    } else {
        // --monitor with the commands on stdin, through the shell.
        std::string command = "exec";
        for (const std::string &a : args) command += " '" + a + "'";
        command += " --monitor <<'EOF'\n" + monitor_script + "EOF\n";
        result = run_program({"/bin/sh", "-c", command});
    }
    std::vector<std::string> lines = text_lines(result.out);
    double speed = -1;
    if (result.status == 0 && !lines.empty()) {
        size_t at = lines.back().find("speed ");
        if (at != std::string::npos) speed = std::stod(lines.back().substr(at + 6));
    }
    if (speed < 0)
        std::fprintf(stderr, "%s: the runner failed: %s\n", name.c_str(), result.err.c_str());
    else if (on_screen != nullptr && result.out.find(on_screen) == std::string::npos)
        std::fprintf(stderr, "%s: the workload did not run (no \"%s\" on the screen):\n%s\n",
                     name.c_str(), on_screen, result.out.c_str());
    std::printf("%s: %.0f x real time\n", name.c_str(), speed);
    std::fflush(stdout);
    return speed;
}

std::string write_program(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = "/tmp/" + name + "_" + std::to_string(getpid()) + ".bin";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// LOAD "" on the 48K: J gives LOAD in keyword mode, SYMBOL SHIFT + P the
// quotes, from frame 100 (the copyright line is up by then).
const std::vector<std::string> load_keys_48k = {"--press", "100:j",    "--press", "110:ss+p",
                                                "--press", "120:ss+p", "--press", "130:enter"};
// The 128K's start-up menu opens on "Tape Loader": ENTER picks it.
const std::vector<std::string> load_keys_128k = {"--press", "100:enter"};

// A run of the workload with --rewind and one without, in turn, three
// times; the medians. The cost is the states' own time, which the runner
// measures around each one, over the run's wall time: the speeds alone
// move by more than the 1-3 % at stake from run to run on a loaded machine.
void measure_rewind(const std::string &name, const std::string &model,
                    std::vector<std::string> args) {
    args.insert(args.begin(), runner);
    std::vector<double> off, on, cost, each;
    for (int pair = 0; pair < 3; pair++) {
        for (bool rewind : {false, true}) {
            std::vector<std::string> run_args = args;
            if (rewind) run_args.push_back("--rewind");
            const program_result result = run_program(run_args);
            double speed = -1, wall = -1, kept_ms = -1, us = -1;
            for (const std::string &line : text_lines(result.out)) {
                if (line.rfind("frames ", 0) == 0) {
                    std::sscanf(line.c_str(), "frames %*d, emulated %*f s, wall %lf s, speed %lf",
                                &wall, &speed);
                } else if (line.rfind("rewind: ", 0) == 0) {
                    std::sscanf(line.c_str(), "rewind: %*d states kept, %lf us each, %lf ms", &us,
                                &kept_ms);
                }
            }
            if (result.status != 0 || speed < 0 || (rewind && kept_ms < 0)) {
                std::fprintf(stderr, "%s: the runner failed: %s\n", name.c_str(),
                             result.err.c_str());
                return;
            }
            (rewind ? on : off).push_back(speed);
            if (rewind) {
                cost.push_back(100.0 * kept_ms / (1000.0 * wall));
                each.push_back(us);
            }
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%s_rewind_off: %.0f x real time\n", name.c_str(), median(off));
    std::printf("%s_rewind_on: %.0f x real time\n", name.c_str(), median(on));
    std::printf("runner_%s_rewind_cost: %.2f %% of the run's time (%.1f us a state)\n",
                model.c_str(), median(cost), median(each));
    std::fflush(stdout);
}

struct realtime_run {
    double wall = 0;  // seconds
    double cpu = 0;   // user and system seconds
    bool ok = false;
};

realtime_run run_realtime(const char *frames) {
    realtime_run run;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // Quiet: without a sound card the audio library complains on stderr.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(runner.c_str(), runner.c_str(), "--frames", frames, "--realtime", nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) std::fprintf(stderr, "runner_realtime: the runner failed\n");
    return run;
}

// 500 frames at real time, whole process (start-up included); and the
// frames alone, as the difference between that run and one of 100 frames,
// which takes the same start-up.
void measure_realtime() {
    const realtime_run full = run_realtime("500");
    const realtime_run short_run = run_realtime("100");
    std::printf("runner_realtime_wall: %.3f s\n", full.wall);
    std::printf("runner_realtime_cpu: %.2f %% of one core\n", 100.0 * full.cpu / full.wall);
    const double frames_wall = full.wall - short_run.wall;
    const double frames_cpu = full.cpu - short_run.cpu;
    std::printf("runner_realtime_frames_cpu: %.2f %% of one core\n",
                frames_wall > 0 ? 100.0 * frames_cpu / frames_wall : -1.0);
}

}  // namespace

int main() {
    const std::string frames = "10000";
    run_speed("runner_48k_idle", {"--machine", "48", "--frames", frames});

    std::vector<std::string> busy_48k = {"--machine", "48",     "--frames",
                                         frames,      "--tape", BUSY_BASIC_TAPE};
    busy_48k.insert(busy_48k.end(), load_keys_48k.begin(), load_keys_48k.end());
    run_speed("runner_48k_busy_basic", busy_48k, "0.");
    run_speed("runner_48k_busy_basic_breakpoint", busy_48k, "0.", "break $FFF0\ncontinue\n");
    // Only the start's memory test writes 0xFFF0: its hits are counted
    // and the run goes on.
    run_speed("runner_48k_busy_basic_watch", busy_48k, "0.",
              "watch write $FFF0 count 1000000000\nport out $FF $FE count 1000000000\n"
              "break int count 1000000000\ncontinue\n");

    std::vector<std::string> busy_128k = {"--machine", "128",    "--frames",
                                          frames,      "--tape", BUSY_BASIC_TAPE};
    busy_128k.insert(busy_128k.end(), load_keys_128k.begin(), load_keys_128k.end());
    run_speed("runner_128k_busy_basic", busy_128k, "0.");
    measure_rewind("runner_48k_busy_basic", "48k", busy_48k);
    measure_rewind("runner_128k_busy_basic", "128k", busy_128k);

    std::string ay = write_program("sw_bench_ay", ay_program());
    run_speed("runner_128k_ay", {"--machine", "128", "--frames", frames, "--load",
                                 "120:0x8000:" + ay, "--call", "120:0x8000"});
    unlink(ay.c_str());

    measure_realtime();
    return 0;
}
