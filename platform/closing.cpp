// Closing the desktop window, alike on every desktop backend.
#include <cstdio>
#include <cstdlib>

#include "platform/internal.h"

namespace plat {

// The first close asks the program to stop (its close hook); a second one
// a moment later means the user wants out now, and so does a close of a
// program without a hook: the process ends at once.
void window_close_requested() {
    if (g.quit_requested) {
        if (now_ms() - g.quit_time < 300) return;
        platform_shutdown();
        exit(0);
    }
    g.quit_requested = true;
    g.quit_time = now_ms();
    if (!g.close_hook) {
        platform_shutdown();
        exit(0);
    }
    g.close_hook();
}

// A closed window whose program does not stop by itself within 5 seconds
// (a loop that never looks at its quit flag) ends the process.
void check_forced_quit() {
    if (g.quit_requested && g.which == backend::sdl && now_ms() - g.quit_time > 5000) {
        fprintf(stderr, "spindlewick: the program did not stop after its window closed\n");
        platform_shutdown();
        exit(0);
    }
}

}  // namespace plat
