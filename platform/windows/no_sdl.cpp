// The headless runner on Windows has no window backend: platform_init
// without SPINDLEWICK_BACKEND=headless reports that, and nothing else of it
// is ever reached.
#include <cstdio>

#include "platform/internal.h"

namespace plat {

int sdl_init() {
    fprintf(stderr,
            "spindlewick: this program runs headless only (spindlewick.exe has the window)\n");
    return 1;
}
void sdl_shutdown() {}
void sdl_pump() {}
void sdl_wait(int) {}
void sdl_window_created(ce_window *, bool) {}
void sdl_show(ce_window *, int) {}
void sdl_present() {}
ce_window *sdl_find_running() {
    return nullptr;
}
void sdl_raise_remote(ce_window *) {}
void sdl_present_picture() {}
void sdl_apply_scale() {}
void sdl_apply_fullscreen() {}
void sdl_apply_title() {}
int sdl_hand_to_running(const char *, long *) {
    return 0;
}
void sdl_window_size(int *width, int *height) {
    *width = *height = 0;
}
bool sdl_window_fullscreen() {
    return false;
}
void sdl_resize_window(int, int) {}
// No SDL takes the signals here.
void sdl_keep_signals() {}

}  // namespace plat
