// The program's own entry, called once by framework_main.
#include "shell/shell.h"

int program_main() {
    if (program_start() != 0) return program_exit_status;
    main_loop();
    program_shutdown();
    return program_exit_status;
}
