// Recorders for what the framework asks of the program above it, installed
// in framework_hooks before any test runs. The UI mode is the shell's own
// (sw_shell_core), so the tests set ui_mode as the program would.
#include "shell/shell.h"
#include "tests/framework/framework_test.h"

shell_calls shell_seen;
void (*program_main_body)() = nullptr;

namespace {

int recording_program_main() {
    shell_seen.program_main++;
    if (program_main_body != nullptr) program_main_body();
    return 0;
}

int recording_activate() {
    shell_seen.activate++;
    return 0;
}

int recording_deactivate() {
    shell_seen.deactivate++;
    return 0;
}

int recording_navigate(int direction, int &x, int &y) {
    shell_seen.directions.push_back(direction);
    // Moves the pointer somewhere recognisable.
    x = 10 * direction;
    y = 20 * direction;
    return 0;
}

bool keys_not_taken() {
    return false;
}

const bool installed = [] {
    framework_hooks = {recording_program_main,
                       recording_navigate,
                       recording_activate,
                       recording_deactivate,
                       ui_emulation_shown,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       keys_not_taken};
    return true;
}();

}  // namespace
