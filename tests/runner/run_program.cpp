/*
 * Runs a program in a forked child with its output and errors sent to two temporary files, which
 * are read back and deleted once it ends. With files instead of pipes, the child can't block on a
 * full pipe while the parent waits.
 */
#include "tests/runner/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

program_result run_program(const std::vector<std::string> &argv, const std::string &folder) {
    char out_path[] = "/tmp/sw_run_out_XXXXXX";
    char err_path[] = "/tmp/sw_run_err_XXXXXX";
    int out_fd = mkstemp(out_path);
    int err_fd = mkstemp(err_path);
    program_result result;
    pid_t child = fork();
    if (child == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Only the child changes folder, and before execv, so a relative argv[0] is looked up from
        // `folder`.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit avoids flushing stdio buffers copied from the
        // parent.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(out_fd);
    close(err_fd);
    // A child killed by a signal keeps the default -1.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    unlink(out_path);
    unlink(err_path);
    return result;
}

std::vector<std::string> text_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
