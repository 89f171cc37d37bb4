// SAVE through the trap into the tape in the deck, the tape written out as
// .tap or .tzx, and LOAD of what was written: end to end in the runner.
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

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void add_keys(std::vector<std::string> &args, int &frame, const std::vector<std::string> &keys) {
    for (const std::string &key : keys) {
        args.push_back("--press");
        args.push_back(std::to_string(frame) + ":" + key + ":3");
        frame += 8;
    }
}

// 10 PRINT "hi", then SAVE "x" answered with SPACE held for 20 frames: the
// key is still down when the trap has saved the header at once, as it
// would not be after the header's five seconds on a real machine.
std::vector<std::string> type_and_save() {
    std::vector<std::string> args = {runner, "--frames", "400"};
    int frame = 100;
    add_keys(args, frame, {"1", "0", "p", "ss+p", "h", "i", "ss+p", "enter"});
    add_keys(args, frame, {"s", "ss+p", "x", "ss+p", "enter"});
    args.push_back("--press");
    args.push_back(std::to_string(frame + 30) + ":space:20");
    args.push_back("--screen-text");
    return args;
}

}  // namespace

TEST(tape_saving, save_answered_with_space_keeps_both_blocks_and_loads_back) {
    for (const char *extension : {".tap", ".tzx"}) {
        SCOPED_TRACE(extension);
        const std::string tape = temp_path(std::string("saved") + extension);
        std::vector<std::string> args = type_and_save();
        args.push_back("--save-tape");
        args.push_back(tape);
        program_result saved = run_program(args);
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_NE(saved.out.find("0 OK, 0:1"), std::string::npos) << saved.out;
        EXPECT_EQ(saved.out.find("BREAK"), std::string::npos) << saved.out;
        EXPECT_EQ(saved.err.find("warning"), std::string::npos) << saved.err;

        const std::vector<uint8_t> bytes = file_bytes(tape);
        if (std::string(extension) == ".tap") {
            // Header: length 19, flag 0x00, type 0 (program), name "x".
            ASSERT_EQ(bytes.size(), 21u + 14u);
            EXPECT_EQ(bytes[0], 19);
            EXPECT_EQ(bytes[2], 0x00);
            EXPECT_EQ(bytes[4], 'x');
            // Data: the 10-byte line and the flag and checksum bytes.
            EXPECT_EQ(bytes[21], 12);
            EXPECT_EQ(bytes[23], 0xFF);
        } else {
            ASSERT_GT(bytes.size(), 10u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "ZXTape!");
        }

        // LOAD "" then RUN: the program prints hi.
        std::vector<std::string> load = {runner, "--frames", "300", "--tape", tape};
        int frame = 100;
        add_keys(load, frame, {"j", "ss+p", "ss+p", "enter"});
        frame = 250;
        add_keys(load, frame, {"r", "enter"});
        load.push_back("--screen-text");
        program_result loaded = run_program(load);
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(text_lines(loaded.out).at(0), "hi                              ") << loaded.out;
        fs::remove(tape);
    }
}

TEST(tape_saving, blocks_left_unwritten_are_warned_of) {
    program_result run = run_program(type_and_save());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: 2 tape blocks saved by the program were not written to a "
                           "file"),
              std::string::npos)
        << run.err;
}

TEST(tape_saving, a_tape_is_written_only_in_the_format_its_name_says) {
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string odd = temp_path("tape.wav");
    const refusal cases[] = {
        {{"--save-tape", odd}, "a tape is saved as a .tap or a .tzx file"},
        {{"--save-tape", temp_path("none.tap")}, "there is no tape in the deck"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {runner, "--frames", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result run = run_program(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(c.args[1]));
    }
}
