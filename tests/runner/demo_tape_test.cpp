// The demo tape and its snapshot that the build puts in "Tapes" and "Roms",
// the free ROM standing in for missing Sinclair ROMs, and FAST LOAD in a
// real-time run: the tape loads in a fraction of its length and the program
// then runs at real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();
const std::string demo_tape = fs::absolute("Tapes/spindlewick-demo.tap").string();
const std::string demo_snapshot = fs::absolute("Roms/spindlewick-demo.z80").string();

// LOAD "" and ENTER in the Sinclair ROM's keyword mode.
const std::vector<std::string> type_load = {"--press", "100:j",    "--press", "110:ss+p",
                                            "--press", "120:ss+p", "--press", "130:enter"};

program_result run(std::vector<std::string> args, const std::string &folder = "") {
    args.insert(args.begin(), folder.empty() ? runner : folder + "/spindlewick-run");
    return run_program(args, folder);
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool shows(const program_result &r, const std::string &text) {
    return r.out.find(text) != std::string::npos;
}

// The runner's closing line: frames, emulated and wall seconds.
struct run_figures {
    int frames = 0;
    double emulated = 0;
    double wall = 0;
    long fast_frames = 0;
};
run_figures figures(const program_result &r) {
    run_figures f;
    for (const std::string &line : text_lines(r.out)) {
        std::sscanf(line.c_str(), "frames %d, emulated %lf s, wall %lf s", &f.frames, &f.emulated,
                    &f.wall);
        std::sscanf(line.c_str(), "fast load: %ld frames unpaced", &f.fast_frames);
    }
    return f;
}

}  // namespace

TEST(demo_tape, loads_through_the_traps_runs_and_goes_back_to_basic) {
    ASSERT_TRUE(fs::exists(demo_tape));
    const program_result r =
        run(with({"--frames", "450", "--tape", demo_tape, "--press", "400:space", "--screen-text"},
                 type_load));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(r, "SPINDLEWICK DEMO")) << r.out;
    EXPECT_TRUE(shows(r, "HELLO FROM MACHINE CODE")) << r.out;
    EXPECT_TRUE(shows(r, "BACK IN BASIC. THAT'S ALL!")) << r.out;
    EXPECT_TRUE(shows(r, "0 OK, 60:1")) << r.out;
}

TEST(demo_tape, its_snapshot_resumes_the_running_code) {
    ASSERT_TRUE(fs::exists(demo_snapshot));
    const program_result running =
        run({"--snapshot", demo_snapshot, "--frames", "50", "--screen-text"});
    ASSERT_EQ(running.status, 0) << running.err;
    EXPECT_TRUE(shows(running, "HELLO FROM MACHINE CODE")) << running.out;
    EXPECT_FALSE(shows(running, "BACK IN BASIC")) << running.out;
    const program_result key = run(
        {"--snapshot", demo_snapshot, "--frames", "80", "--press", "40:space", "--screen-text"});
    EXPECT_TRUE(shows(key, "BACK IN BASIC. THAT'S ALL!")) << key.out;
}

TEST(free_rom, the_48k_runs_on_opense_basic_when_no_sinclair_rom_is_there) {
    const fs::path installed = "/usr/share/spectrum-roms/opense.rom";
    if (!fs::exists(installed)) GTEST_SKIP() << "Debian's opense-basic is not installed";
    const fs::path folder = fs::temp_directory_path() / ("sw_free_rom_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(runner, folder / "spindlewick-run");
    fs::copy_file(installed, folder / "opense.rom");

    // The free ROM takes the word LOAD letter by letter.
    const program_result r = run(
        {"--frames", "500",      "--tape",  demo_tape,  "--press", "100:l",     "--press",
         "110:o",    "--press",  "120:a",   "--press",  "130:d",   "--press",   "140:space",
         "--press",  "150:ss+p", "--press", "160:ss+p", "--press", "170:enter", "--screen-text"},
        folder.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the 48K runs on the free OpenSE BASIC ROM (opense.rom)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(shows(r, "HELLO FROM MACHINE CODE")) << r.out;

    const program_result other = run({"--machine", "128", "--frames", "10"}, folder.string());
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.err.find("unavailable"), std::string::npos) << other.err;
    fs::remove_all(folder);
}

// The demo tape played in real time (traps off) is about 17 seconds long.
// With FAST LOAD the run's wall time is the time of the frames paced before
// and after the load, plus a small part of the tape's length; without the
// load's reads it would be all paced.
TEST(fast_load, a_real_time_tape_loads_in_a_fraction_of_its_length_then_runs_at_real_time) {
    const std::vector<std::string> args =
        with({"--realtime", "--frames", "1150", "--tape", demo_tape, "--traps", "off", "--play",
              "140", "--screen-text"},
             type_load);
    const program_result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(shows(r, "HELLO FROM MACHINE CODE")) << r.out;
    const run_figures f = figures(r);
    ASSERT_EQ(f.frames, 1150) << r.out;
    const double tape_seconds = 0.02 * 800;  // at least this much of the tape ran unpaced
    EXPECT_GT(f.fast_frames, 800) << r.out;
    const double paced_seconds = 0.02 * static_cast<double>(f.frames - f.fast_frames);
    EXPECT_GT(f.wall, paced_seconds - 0.2) << "the frames before and after the load kept time";
    EXPECT_LT(f.wall, paced_seconds + tape_seconds / 4) << r.out;
}

TEST(fast_load, off_the_tape_plays_at_real_time) {
    // 300 frames of a tape being read, paced: six seconds.
    const program_result r = run(with({"--realtime", "--frames", "300", "--tape", demo_tape,
                                       "--traps", "off", "--play", "140", "--fast-load", "off"},
                                      type_load));
    ASSERT_EQ(r.status, 0) << r.err;
    const run_figures f = figures(r);
    EXPECT_EQ(f.fast_frames, 0);
    EXPECT_GT(f.wall, 0.02 * 300 - 0.2) << r.out;
}

namespace {

// The width and height in a PNG's header.
std::pair<int, int> png_size(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    unsigned char header[24] = {};
    const size_t n = f ? std::fread(header, 1, sizeof header, f) : 0;
    if (f) std::fclose(f);
    if (n != sizeof header) return {0, 0};
    auto word = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    return {word(16), word(20)};
}

}  // namespace

// The runner's screenshots show the display the program would show, chosen
// as the program chooses it, turned as the window turns it.
TEST(runner_display, screenshots_follow_the_chosen_display) {
    const struct {
        std::vector<std::string> args;
        const char *environment;
        int width, height;
    } cases[] = {
        {{}, nullptr, 220, 176},
        {{"--display", "240x320"}, nullptr, 320, 240},
        {{"--display=landscape"}, nullptr, 320, 240},
        {{}, "8bpp", 320, 240},
        {{"--display", "4bpp"}, "240x320", 320, 256},  // the option over the variable
        {{"--display", "tv"}, nullptr, 352, 296},      // the window's TV picture
    };
    const std::string shot =
        (fs::temp_directory_path() / ("sw_display_" + std::to_string(getpid()) + ".png")).string();
    for (const auto &c : cases) {
        if (c.environment)
            setenv("SPINDLEWICK_DISPLAY", c.environment, 1);
        else
            unsetenv("SPINDLEWICK_DISPLAY");
        const program_result r = run(with({"--frames", "5", "--screenshot", shot}, c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(png_size(shot), std::make_pair(c.width, c.height))
            << (c.args.empty() ? c.environment : c.args.back());
    }
    unsetenv("SPINDLEWICK_DISPLAY");
    const program_result bad = run({"--display", "123x456", "--frames", "5"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("unknown display `123x456'"), std::string::npos) << bad.err;
    fs::remove(shot);
}

// With the window's TV view the screenshot is what the window shows: with
// the Spectrum alone, the TV picture itself.
TEST(runner_display, the_tv_view_shows_the_tv_picture) {
    const std::string base =
        (fs::temp_directory_path() / ("sw_tv_" + std::to_string(getpid()))).string();
    const program_result r = run({"--display", "tv", "--frames", "260", "--press", "200:b",
                                  "--press", "212:2", "--press", "224:enter", "--screenshot",
                                  base + "-shot.png", "--tv-png", base + "-tv.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream a(base + "-shot.png", std::ios::binary), b(base + "-tv.png", std::ios::binary);
    const std::string shot((std::istreambuf_iterator<char>(a)), {}),
        tv((std::istreambuf_iterator<char>(b)), {});
    EXPECT_GT(shot.size(), 100u);
    EXPECT_EQ(shot, tv);
    fs::remove(base + "-shot.png");
    fs::remove(base + "-tv.png");
}
