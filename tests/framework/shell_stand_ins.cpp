// The shell's operations that the framework calls, as recorders.
#include "shell/shell.h"
#include "tests/framework/framework_test.h"

shell_calls shell_seen;
void (*program_main_body)() = nullptr;

int program_main() {
    shell_seen.program_main++;
    if (program_main_body != nullptr) program_main_body();
    return 0;
}

int app_activate() {
    shell_seen.activate++;
    return 0;
}

int app_deactivate() {
    shell_seen.deactivate++;
    return 0;
}

int pointer_navigate(int direction, int &x, int &y) {
    shell_seen.directions.push_back(direction);
    // Moves the pointer somewhere recognisable.
    x = 10 * direction;
    y = 20 * direction;
    return 0;
}
