// The program's name for the host's own messages: the one the core speaks
// with (z80/program_name.h), so that every message of the program begins
// alike.
#pragma once

#include "z80/program_name.h"
