// spindlewick-cpm end to end: the console calls, the ends of a run, the
// T-state count and the closing line, and bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-cpm").string();

std::string program(const std::string &name) {
    return std::string(CPM_TEST_PROGRAMS) + "/" + name + ".com";
}

program_result run(std::vector<std::string> args) {
    args.insert(args.begin(), runner);
    return run_program(args);
}

// The T-states of the closing line, which must be the last line of stderr
// and have its exact form; -1 when it is not there.
long long closing_tstates(const program_result &result) {
    std::vector<std::string> lines = text_lines(result.err);
    if (lines.empty()) return -1;
    const std::string &line = lines.back();
    // "cpm: " digits " T-states in " digits "." three digits " s"
    auto digits = [&](size_t at) {
        size_t end = at;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') end++;
        return end;
    };
    const std::string head = "cpm: ", middle = " T-states in ";
    if (line.compare(0, head.size(), head) != 0) return -1;
    size_t end = digits(head.size());
    if (end == head.size() || line.compare(end, middle.size(), middle) != 0) return -1;
    const std::string count = line.substr(head.size(), end - head.size());
    size_t at = end + middle.size();
    end = digits(at);
    if (end == at || end >= line.size() || line[end] != '.') return -1;
    at = end + 1;
    end = digits(at);
    if (end - at != 3 || line.substr(end) != " s") return -1;
    return std::stoll(count);
}

std::string write_file(const std::string &name, const std::string &bytes) {
    fs::path path = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()) + ".com");
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

}  // namespace

// hello.com prints with BDOS 9 and BDOS 2 and ends with RET to the warm boot
// address the starting stack holds. 199 T-states: LD DE,nn 10 and LD C,n 7,
// two LD E,n / LD C,n pairs 14 each, three BDOS calls 48 each (CALL 17, JP
// 10, OUT 11, RET 10), RET 10.
TEST(cpm_run, console_calls_print_and_a_return_to_zero_ends_the_run) {
    program_result result = run({program("hello")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Hello, CP/M!\n");
    EXPECT_EQ(closing_tstates(result), 199) << result.err;
    EXPECT_EQ(text_lines(result.err).size(), 1u) << result.err;
}

// tstates.asm states its count: 224, ending with JP 0 (the trap at 0 is not
// counted), with its stack taken from the BDOS address at 0x0006.
TEST(cpm_run, a_known_program_takes_its_t_states) {
    program_result result = run({program("tstates")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "x");
    EXPECT_EQ(closing_tstates(result), 224) << result.err;
}

TEST(cpm_run, max_tstates_stops_a_program_that_never_ends) {
    struct limit_case {
        const char *limit;
        long long tstates;  // whole JR $ passes of 12 to reach the limit
    };
    for (limit_case c : {limit_case{"1000", 1008}, limit_case{"12", 12}, limit_case{"0", 0},
                         limit_case{"3000000", 3000000}}) {
        program_result result = run({program("spin"), "--max-tstates", c.limit});
        EXPECT_EQ(result.status, 0) << c.limit << ": " << result.err;
        EXPECT_EQ(closing_tstates(result), c.tstates) << c.limit << ": " << result.err;
    }
    // The option before the file.
    program_result result = run({"--max-tstates", "24", program("spin")});
    EXPECT_EQ(closing_tstates(result), 24) << result.err;
}

// The largest program that fits: NOPs from 0x0100 up to the stack, which then
// run on through the two zero bytes of the return address into the BDOS
// trap with C = 0, system reset: 0xFD00 NOPs of 4 T-states.
TEST(cpm_run, the_largest_program_fits_and_bdos_zero_ends_it) {
    std::string path = write_file("cpm_largest", std::string(0xFDFE - 0x0100, '\0'));
    program_result result = run({path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(closing_tstates(result), 0xFD00 * 4) << result.err;
    fs::remove(path);
}

// A run the runner cannot finish stops with a message and a failing status,
// and still closes with the count.
TEST(cpm_run, a_run_that_cannot_go_on_is_reported) {
    struct failure_case {
        const char *program;
        const char *message;
    };
    for (failure_case c : {
             failure_case{"halt", "HALT at 0x0101: no interrupt comes to end it"},
             failure_case{"no_dollar", "BDOS function 9: no '$' ends the string at 0x010B"},
             failure_case{"console_input", "BDOS function 1 is not served"},
         }) {
        program_result result = run({program(c.program)});
        EXPECT_EQ(result.status, 1) << c.program;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.program << ": " << result.err;
        EXPECT_GE(closing_tstates(result), 0) << c.program << ": " << result.err;
    }
}

TEST(cpm_run, bad_input_gets_a_message_and_a_failing_status) {
    std::string too_big = write_file("cpm_too_big", std::string(0xFDFE - 0x0100 + 1, '\0'));
    struct input_case {
        std::vector<std::string> args;
        const char *message;
    };
    const input_case cases[] = {
        {{}, "usage: spindlewick-cpm FILE.com [--max-tstates N]"},
        {{"/nonexistent/x.com"}, "cannot open /nonexistent/x.com: No such file or directory"},
        {{fs::temp_directory_path().string()}, "cannot read"},
        {{too_big}, "is too big for the TPA: at most 64766 bytes (0x0100 to 0xFDFD)"},
        {{program("spin"), "--max-tstates"}, "--max-tstates needs a number of T-states"},
        {{program("spin"), "--max-tstates", "-5"}, "bad T-state count `-5'"},
        {{program("spin"), "--max-tstates", "12x"}, "bad T-state count `12x'"},
        {{program("spin"), "--max-tstates", "99999999999999999999"}, "bad T-state count"},
        {{program("spin"), "--fast"}, "unknown option `--fast'"},
        {{program("spin"), program("halt")}, "one program at a time"},
    };
    for (const input_case &c : cases) {
        program_result result = run(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_NE(result.status, 0) << what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << what << ": " << result.err;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_EQ(closing_tstates(result), -1) << what << ": nothing ran";
    }
    fs::remove(too_big);
}
