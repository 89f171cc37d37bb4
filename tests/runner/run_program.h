// Runs a program (the runner) and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// argv[0] is the program's path; the child runs in `folder` (the current
// one when empty).
program_result run_program(const std::vector<std::string> &argv, const std::string &folder = "");

// Lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string &text);
