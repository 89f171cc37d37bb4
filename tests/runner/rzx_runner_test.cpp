// The runner's input recordings end to end: --rzx-record, then --rzx gives
// the same screen with no keys pressed; a recording the program leaves
// fails the run, naming the frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();

std::string temp_path(const std::string &name) {
    return (fs::temp_directory_path() / ("sw_" + std::to_string(getpid()) + "_" + name)).string();
}

std::string screen_of(const std::string &out) {
    std::vector<std::string> lines = text_lines(out);
    std::string screen;
    for (size_t i = lines.size() >= 25 ? lines.size() - 25 : 0; i + 1 < lines.size(); i++)
        screen += lines[i] + "\n";
    return screen;
}

}  // namespace

TEST(runner_rzx, a_recorded_run_plays_back_to_the_same_screen) {
    const std::string recording = temp_path("run.rzx");
    program_result recorded =
        run_program({runner, "--frames", "200", "--press", "100:p:3", "--press", "108:7:3",
                     "--press", "116:enter:3", "--rzx-record", recording, "--screen-text"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_NE(screen_of(recorded.out).find("7"), std::string::npos) << recorded.out;

    program_result played =
        run_program({runner, "--frames", "200", "--rzx", recording, "--screen-text"});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("played to its end, 200 frames"), std::string::npos) << played.out;
    EXPECT_EQ(screen_of(played.out), screen_of(recorded.out));
    fs::remove(recording);
}

TEST(runner_rzx, a_desynchronised_recording_fails_the_run_at_its_frame) {
    // No snapshot; one frame of 10 fetches with three reads, which the ROM's
    // start (testing the memory) never makes.
    // The header, then an input block: its length, one frame, a reserved
    // byte, the T-state and the flags (0: not compressed), then the frame.
    const std::vector<uint8_t> bytes = {'R', 'Z', 'X', '!', 0,  13, 0, 0, 0,    0,    0x80, 25,
                                        0,   0,   0,   1,   0,  0,  0, 0, 0,    0,    0,    0,
                                        0,   0,   0,   0,   10, 0,  3, 0, 0xFF, 0xFF, 0xFF};
    const std::string path = temp_path("desync.rzx");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    program_result run = run_program({runner, "--frames", "50", "--rzx", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("desynchronised at frame 1 of 1"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("frames 1,"), std::string::npos) << "stopped there: " << run.out;
    fs::remove(path);
}
