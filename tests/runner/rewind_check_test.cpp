// --rewind-check end to end: it passes on the 48K and the 128K with
// programs that change the screen and make sound (BASIC typed in, and the
// media tests' busy program, which on the 128K pages RAM and plays the
// AY) and with a tape being read in real time; a byte changed after stepping back fails it, saying where; a run
// too short for it, or with keys in the frames it runs again, is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();
const std::string busy_program = std::string(MEDIA_TEST_BINARIES) + "/busy_machine.bin";

const char *const busy_basic =
    "100:10 PRINT AT RND*20,RND*30;RND: BEEP .005,RND*24: GO TO 10\\nRUN\\n";

std::vector<std::string> with_runner(std::vector<std::string> args) {
    args.insert(args.begin(), runner);
    return args;
}

// The busy program from frame 120 (the ROM has started), told whether
// there is an AY.
std::vector<std::string> busy_machine(const char *model, bool ay) {
    return with_runner(
        {"--machine", model, "--frames", "600", "--load", "120:0x8000:" + busy_program, "--poke",
         std::string("120:0x5B00:") + (ay ? "1" : "0"), "--call", "120:0x8000", "--rewind-check"});
}

}  // namespace

TEST(runner_rewind_check, the_run_again_matches_the_first_on_the_48k_and_the_128k) {
    struct check_case {
        const char *name;
        std::vector<std::string> args;
    };
    const std::vector<check_case> cases = {
        {"48K BASIC", with_runner({"--machine", "48", "--frames", "600", "--type", busy_basic,
                                   "--rewind-check", "--screen-text"})},
        {"48K busy program", busy_machine("48", false)},
        {"128K busy program", busy_machine("128", true)},
        // Stepped back into the middle of a tape read in real time: the
        // tape goes on from its place within the block.
        {"48K tape read in real time",
         with_runner({"--machine", "48", "--frames", "600", "--traps", "off", "--type",
                      "100:LOAD \"\"\\n", "--play", "150", "--tape",
                      "Tapes/spindlewick-demo.tap", "--rewind-check"})},
    };
    for (const check_case &c : cases) {
        const program_result run = run_program(c.args);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err << run.out;
        EXPECT_NE(run.out.find("from frame 600 to frame 450, and ran 150 frames again"),
                  std::string::npos)
            << c.name << ": " << run.out;
        EXPECT_NE(run.out.find("match the first run"), std::string::npos) << c.name;
    }
    // The BASIC ran: its numbers are on the screen.
    const program_result basic = run_program(cases[0].args);
    EXPECT_NE(basic.out.find("0."), std::string::npos) << basic.out;
}

TEST(runner_rewind_check, a_byte_changed_after_stepping_back_fails_it) {
    std::vector<std::string> args = busy_machine("48", false);
    args.insert(args.end(), {"--rewind-fault", "0xF000"});  // a byte the program leaves alone
    const program_result run = run_program(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("RAM differs in 1 bytes, the first in page 0 at 3000"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("FAILED"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("match the first run"), std::string::npos) << run.out;
}

TEST(runner_rewind_check, runs_it_cannot_check_are_refused) {
    struct refusal {
        std::vector<std::string> args;
        const char *message;
    };
    const std::vector<refusal> cases = {
        {with_runner({"--frames", "150", "--rewind-check"}),
         "by frame 150 there were only 2 seconds to step back; run at least 200 frames"},
        {with_runner({"--frames", "600", "--press", "500:a", "--rewind-check"}),
         "the frames run again (451 to 600) must have no keys, typing or other actions of the "
         "command line in them; the last is at frame 505"},
        {with_runner({"--rewind-fault", "0x1000", "--rewind-check"}),
         "--rewind-fault wants an address in RAM (0x4000-0xFFFF), not `0x1000'"},
    };
    for (const refusal &c : cases) {
        const program_result run = run_program(c.args);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}
