// Shared between the machine's own source files; not part of its interface.
#pragma once

#include "machine/machine.h"

// "spindlewick: out of memory for WHAT" on stderr, for the machine table's
// allocations. Returns 1.
int machine_out_of_memory(const char *what);
