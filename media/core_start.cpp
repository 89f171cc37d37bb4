// The core brought up, reset and ended as a whole, in one order: every
// caller (the program's start-up, the runner, the fuzz targets, the tests)
// goes through these instead of repeating the steps.
#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// A reset or a new machine also ends a SAVE that had written its header
// only: the header goes, so that no half of the save stays on the tape. An
// input recording hears of it too.
void stop_tape_on_new_machine() {
    tape_stop();
    tape_drop_unfinished_save();
    rzx_machine_selected();
}

int failed(const char **failed_step, const char *step) {
    if (failed_step != nullptr) *failed_step = step;
    return 1;
}

}  // namespace

int core_start(bool sound, const char **failed_step) {
    // The upward calls of the floors below that the tape answers.
    core_hooks.tape_load_trap = tape_load_trap;
    core_hooks.tape_save_trap = tape_save_trap;
    core_hooks.machine_selected = stop_tape_on_new_machine;

    if (machine_options_init() != 0) return failed(failed_step, "machine options");
    machine_options.kempston = 1;
    machine_options.tape_traps = 1;
    if (tape_init() != 0) return failed(failed_step, "tape");
    if (screen_tables_init() != 0) return failed(failed_step, "screen tables");
    if (event_init() != 0) return failed(failed_step, "event scheduler");
    if (sound) sound_init();  // without a sound device the core runs silent
    keyboard_init();
    cpu_init();
    if (machine_table_init() != 0) return failed(failed_step, "machine table");
    if (machine_select_first() != 0) return failed(failed_step, "machine selection");
    return 0;
}

int core_reset(int machine_type) {
    machine_options.kempston = 1;
    machine_options.tape_traps = 1;
    tape_stop();
    tape_clear();
    tape_ear_level = 0;
    keyboard_init();
    return machine_select_type(machine_type);
}

int core_end() {
    machine_table_end();
    sound_end();
    event_end();
    return 0;
}
