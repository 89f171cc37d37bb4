// Shared between the machine's own source files; not part of its interface.
#pragma once

#include "machine/machine.h"

// The "%s: out of memory at %s:%d\n" report of the machine table.
int machine_out_of_memory(int line);
