// The models as the command lines name them: spindlewick's and
// spindlewick-run's --machine.
#pragma once

// The machine type (machine_type_48k, ...) of "48", "128", "plus2", "plus3"
// or "plus2a"; -1 for any other name.
int machine_type_named(const char *name);
