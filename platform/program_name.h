// The program's name for the host's own messages ("%s: ..."). The core
// speaks with the same name from its own header (z80/program_name.h): the
// host and the core are separate floors that include nothing of each other,
// so the application checks at compile time that the two agree.
#pragma once

inline constexpr char host_program_name[] = "spindlewick";
