// The host's main: picks the platform backend (the SDL window, or headless
// with --headless or SPINDLEWICK_BACKEND=headless) and hands over to the
// framework, which runs the program.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/framework.h"
#include "platform/platform.h"
#include "shell/shell.h"

int main(int argc, char **argv) {
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strcmp(argv[i], "--headless") == 0) {
            setenv("SPINDLEWICK_BACKEND", "headless", 1);
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    shell_hooks_install(program_main);
    int status = platform_run(static_cast<int>(args.size()) - 1, args.data(), framework_main);
    // The framework ends with 0 on every path; a start-up that stopped (a
    // missing ROM, say) must still show in the exit status.
    return status != 0 ? status : program_exit_status;
}
