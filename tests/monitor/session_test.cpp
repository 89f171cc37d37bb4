// spindlewick-run --monitor and --trace end to end: a scripted session on a
// small program assembled with its symbols, and traces of the same run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

// Each test runs spindlewick-run as a separate process and judges it by its exit status, its
// output streams and the files it leaves. The session tests send a command script through
// session() and compare the answers line by line; the trace tests run without a script and read
// back the trace file. The runner's path is made absolute from the working directory at program
// start, so the tests must be started in the folder that holds it.
const std::string runner = fs::absolute("spindlewick-run").string();
// MONITOR_TEST_BINARIES must come from the build as a string: the folder with the assembled
// program and its symbol file.
const std::string program = std::string(MONITOR_TEST_BINARIES) + "/session_program.bin";
const std::string symbols = std::string(MONITOR_TEST_BINARIES) + "/session_program.sym";

// The process id keeps test processes running side by side apart; within one process the same name
// gives the same path again.
std::string scratch(const std::string &name) {
    return (fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

// The runner with --monitor and the given options, the script on stdin.
program_result session(const std::vector<std::string> &script,
                       const std::vector<std::string> &options = {}) {
    const std::string script_path = scratch("monitor_script");
    {
        // The inner block closes the stream, so the whole script is on disk before the shell opens
        // it.
        std::ofstream out(script_path);
        for (const std::string &line : script) out << line << "\n";
    }
    // With exec the runner takes the shell's place, so the status is the runner's own. Options and
    // paths stand in single quotes: spaces are fine, but a single quote inside one would end the
    // quoting.
    std::string command = "exec '" + runner + "' --monitor";
    for (const std::string &o : options) command += " '" + o + "'";
    command += " < '" + script_path + "'";
    program_result result = run_program({"/bin/sh", "-c", command});
    fs::remove(script_path);
    return result;
}

// A file that can't be opened reads as empty text, so a missing trace shows up in the callers'
// line counts.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(monitor_session, studies_a_program_through_its_symbols) {
    // The order matters: symbols come first because the later commands use labels, and A is set
    // while PC stands at LD B,A, so B takes the 7. step and next answer with the instruction that
    // comes next, not the one just run.
    const program_result r = session({
        "symbols " + symbols,
        "load " + program + " start",
        "set PC start",
        "break main",
        "continue",
        "step",  // LD HL,buffer
        "next",  // over CALL fill
        "regs",
        "mem buffer 4",
        "set A 7",
        "watch write result",
        "continue",
        "mem result 1",
        "quit",
    });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    // One line for each command but quit. The 66 bytes (42 hex) loaded at 8000 end at 8041, so
    // SP=8042 lies just past the program; the four buffer bytes at 801E to 8021 leave HL at 8022.
    const std::vector<std::string> expected = {
        "8 symbols from " + symbols,
        "loaded 66 bytes at 8000",
        "PC=8000 SP=0000 AF=0000 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 AF'=0000 BC'=0000 "
        "DE'=0000 HL'=0000 I=00 R=00 MEMPTR=0000 IFF1=0 IFF2=0 IM=0 T=0",
        "1 break 8006 hits 0",
        "break at 8006 (main)",
        "8009  CD 16 80     CALL fill                 17",
        "800C  47           LD B,A                     4",
        // Back from fill with the stack as it was, the buffer filled and HL past it.
        "PC=800C SP=8042 AF=0300 BC=0000 DE=0000 HL=8022 IX=0000 IY=0000 AF'=0000 BC'=0000 "
        "DE'=0000 HL'=0000 I=00 R=13 MEMPTR=800C IFF1=0 IFF2=0 IM=0 T=164",
        "801E  03 03 03 03                                      ....",
        "PC=800C SP=8042 AF=0700 BC=0000 DE=0000 HL=8022 IX=0000 IY=0000 AF'=0000 BC'=0000 "
        "DE'=0000 HL'=0000 I=00 R=13 MEMPTR=800C IFF1=0 IFF2=0 IM=0 T=164",
        "2 watch write 801D hits 0",
        // 3 from the buffer plus the 7 set in A, stored by LD (result),A.
        "watch write 801D=0A by 8011, at 8014",
        "801D  0A                                               .",
    };
    // Too few lines would make the loop read past the end; the exact count is checked after it, so
    // that a wrong answer is reported by its line first.
    ASSERT_GE(lines.size(), expected.size()) << r.out;
    for (size_t k = 0; k < expected.size(); k++) EXPECT_EQ(lines[k], expected[k]) << "line " << k;
    // Then the runner's closing line, after the frames the session ran (none).
    ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
    EXPECT_EQ(lines.back().rfind("frames 0,", 0), 0u) << lines.back();
}

TEST(monitor_session, a_bad_command_is_answered_and_changes_nothing) {
    // The script has no quit: the end of the input ends the session too, and refused commands
    // still leave the status 0.
    const program_result r =
        session({"regs", "set PC 0x10000", "poke 0 1", "bogus", "regs", "continue"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], "error: PC takes 0 to 65535");
    EXPECT_EQ(lines[2], "error: 0000 is ROM: nothing written");
    EXPECT_EQ(lines[3], "error: unknown command `bogus' (help lists them)");
    // regs shows every register and the T-state, so equal lines mean that none of the three
    // refused commands moved them.
    EXPECT_EQ(lines[4], lines[0]);
    // Without --frames nothing but a breakpoint would end a continue.
    ASSERT_GE(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[5],
              "error: nothing would stop the machine: set a breakpoint or give a number "
              "of frames");
    // The error goes to both streams: as the answer on stdout and, with the runner's prefix, on
    // stderr.
    EXPECT_NE(r.err.find("spindlewick-run: monitor: unknown command `bogus'"), std::string::npos)
        << r.err;
}

TEST(monitor_session, the_run_ends_at_its_last_frame) {
    // Here --frames gives continue an end, so it is accepted without a breakpoint.
    const program_result r = session({"continue", "continue", "regs"}, {"--frames", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind("end of run at ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "error: the run is over (its last frame has run)");
    EXPECT_EQ(lines.back().rfind("frames 3,", 0), 0u) << lines.back();
}

// The 48K from its start, traced from frame 100 for 10000 instructions
// (the frame interrupt and the ROM's keyboard scan among them).
std::string trace_of_a_run(const std::string &path, std::vector<std::string> options) {
    // Frames count from 0, so 102 of them end with frame 101 and a trace from frame 100 has two
    // frames to fill.
    std::vector<std::string> args = {runner, "--frames", "102", "--trace", path};
    args.insert(args.end(), options.begin(), options.end());
    const program_result r = run_program(args);
    // An ASSERT can't be used in a function that returns a value; the run's failure is noted and
    // the caller goes on.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(path);
}

TEST(monitor_trace, the_same_run_traces_the_same_twice) {
    const std::string first = scratch("trace_1.txt"), second = scratch("trace_2.txt");
    const std::vector<std::string> options = {"--trace-from", "100", "--trace-count", "10000"};
    const std::string a = trace_of_a_run(first, options);
    const std::string b = trace_of_a_run(second, options);
    // Removed before the checks, since a failing ASSERT leaves the test at once.
    fs::remove(first);
    fs::remove(second);
    const std::vector<std::string> lines = text_lines(a);
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(a, b);
    // Frame, T-state, PC, the instruction, the registers it finds.
    EXPECT_EQ(lines[0],
              "100    11 10AC  (interrupt)          AF=005C BC=0000 DE=5CB9 HL=10A8 IX=0000 "
              "IY=5C3A SP=FF48");
    // Taking the interrupt costs 13 T-states (11 to 24) and pushes PC, which moves SP from FF48 to
    // FF46.
    EXPECT_EQ(lines[1],
              "100    24 0038  PUSH AF              AF=005C BC=0000 DE=5CB9 HL=10A8 IX=0000 "
              "IY=5C3A SP=FF46");
    EXPECT_EQ(lines.back().rfind("101 ", 0), 0u) << lines.back();  // into the next frame
}

TEST(monitor_trace, starts_where_pc_first_reaches_an_address) {
    const std::string path = scratch("trace_at.txt");
    // KEY-INPUT in the 48K ROM, which the interrupt's keyboard scan reaches.
    const std::string text = trace_of_a_run(path, {"--trace-at", "0x10A8", "--trace-count", "3"});
    fs::remove(path);
    const std::vector<std::string> lines = text_lines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    std::istringstream first(lines[0]);
    std::string frame, tstate, pc;
    first >> frame >> tstate >> pc;
    // Only the address is checked, as the frame and T-state depend on when the ROM gets there.
    EXPECT_EQ(pc, "10A8") << lines[0];
}

TEST(monitor_trace, a_failed_run_leaves_no_trace) {
    const std::string path = scratch("trace_failed.txt");
    // The snapshot doesn't exist, so the run fails although its trace path is good.
    const program_result r =
        run_program({runner, "--frames", "5", "--trace", path, "--snapshot", "/nonexistent.z80"});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".spindlewick-partial"));
    const std::string folder = scratch("trace_folder");
    fs::create_directory(folder);
    const program_result into_folder = run_program({runner, "--frames", "1", "--trace", folder});
    EXPECT_EQ(into_folder.status, 1);
    EXPECT_NE(into_folder.err.find("is not a regular file"), std::string::npos) << into_folder.err;
    EXPECT_TRUE(fs::is_directory(folder));
    // fs::remove deletes a folder only when it is empty and throws otherwise, so this also fails
    // the test if something was left inside.
    fs::remove(folder);
    const program_result orphan = run_program({runner, "--trace-from", "3"});
    EXPECT_EQ(orphan.status, 1);
    EXPECT_NE(orphan.err.find("want --trace FILE"), std::string::npos) << orphan.err;
}

}  // namespace
