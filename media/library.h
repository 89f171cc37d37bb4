// Internal to media/: what the tape and snapshot code share about libspectrum.
#pragma once

#include <libspectrum.h>

// Initialises libspectrum once; every entry point that calls the library
// calls this first. 0, or the library's error code.
int media_library_init();
// A short text for a libspectrum error code, for the "%s: ...: %s" messages.
const char *library_error_message(int error);
