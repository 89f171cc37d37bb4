// The short fixed name every diagnostic of the program begins with:
// "%s: ...". At the very bottom of the program, so that every floor can say
// who is speaking without calling upwards.
#pragma once

inline constexpr char program_name[] = "spindlewick";
