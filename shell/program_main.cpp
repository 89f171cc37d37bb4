// The program's own entry, called once by framework_main.
#include "shell/rewind.h"
#include "shell/shell.h"

int program_main() {
    if (program_start() != 0) return program_exit_status;
    rewind_enable(true);  // the window keeps the last minute to step back into
    main_loop();
    program_shutdown();
    return program_exit_status;
}
