// Unit tests drive the shell's parts directly; the framework's entry, which
// they never call, still needs a program_main to link against.
#include "shell/shell.h"

int program_main() {
    return 0;
}
