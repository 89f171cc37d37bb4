// The window's step back: Ctrl or Alt + Backspace, or REWIND in the menu's
// OPTIONS.
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/rewind.h"
#include "shell/shell.h"

int rewind_window_step() {
    // A recording being played or made takes its frames from the file or
    // into it; going back would tear it.
    if (rzx_mode != rzx_off) {
        status_show("NO REWIND WHILE A RECORDING PLAYS OR RECORDS");
        return 1;
    }
    const int result = rewind_step_back();
    if (result == rewind_nothing_older) {
        status_show("NOTHING OLDER TO REWIND TO");
        return 1;
    }
    if (result != rewind_done) {
        status_show("THE STATE DID NOT LOAD: NOT REWOUND");
        return 1;
    }
    // The keys the restored moment held are let go: the PC keyboard presses
    // again those the user holds now.
    pc_keyboard_release_all();
    std::memset(key_matrix, 0xFF, sizeof key_matrix);
    kempston_lines = 0;  // the joystick's directions and fire, which the state holds too
    display_redraw();  // the restored moment's picture, border and all, at once
    const uint64_t back = rewind_run_origin() - rewind_frame_count();
    char text[48];
    std::snprintf(text, sizeof text, "REWOUND TO %d S AGO",
                  static_cast<int>((back + rewind_frames_per_state / 2) / rewind_frames_per_state));
    status_show(text);
    return 0;
}
