// The runner's program_main: the core's start-up in the program's order,
// then frames through the program's own cycle with the command line's actions
// between them, then the captures and the closing line.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "tools/runner/runner.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

std::map<int, std::vector<runner_action>> actions_by_frame;
std::vector<runner_action> start_actions;
std::vector<runner_action> end_actions;

int run_actions(std::vector<runner_action> &actions) {
    // By index: an action may add more to the same list.
    for (size_t i = 0; i < actions.size(); i++) {
        runner_action action = actions[i];
        if (action() != 0) return 1;
    }
    return 0;
}

int run_frame_actions(int frame) {
    auto found = actions_by_frame.find(frame);
    if (found == actions_by_frame.end()) return 0;
    runner_last_input_frame = frame;
    int result = run_actions(found->second);
    actions_by_frame.erase(frame);
    return result;
}

int stop(const char *step) {
    runner_error("start-up failed (%s)", step);
    return runner_status_failed;
}

// The core as the program brings it up, without the splash and the stored
// settings: the runner's model instead, speed FULL, sound on.
int runner_core_start() {
    const char *failed_step = nullptr;
    if (core_start(true, &failed_step) != 0) return stop(failed_step);
    audio_start();
    ui_reset();  // emulation mode, nothing held, the default settings
    emulator_settings.speed = 1;
    // Without --realtime every frame runs unpaced already; FAST LOAD would
    // only leave the tape's sound out of the captured output.
    emulator_settings.fast_load = runner.realtime && runner.fast_load;
    if (runner.disk_given && !runner.machine_given) runner.machine_type = machine_type_plus3;
    emulator_settings.machine = runner.machine_type;
    disk_system.fast = runner.fast_disk;
    audio_set_level(sound_level_auto);
    if (machine_select_type(runner.machine_type) != 0) return stop("machine selection");
    display_redraw();
    present_and_pump(true, 320);
    timer_start();
    return 0;
}

// The disks the machine wrote to: back to their files with --save-disk, else
// left as they were, saying so.
int runner_end_disks() {
    for (int drive = 0; drive < disk_drive_count; drive++) {
        const disk_drive &d = disk_system.drives[drive];
        if (!d.inserted || !d.changed) continue;
        if (!runner.save_disk) {
            runner_error("the disk in %s (%s) was written to and is not saved (--save-disk)",
                         drive == 0 ? "A:" : "B:", disk_file_name(drive));
            continue;
        }
        if (disk_file_save(drive) != 0) return 1;
    }
    return 0;
}

}  // namespace

// Stays "failed" unless program_main runs: the framework calls it only once
// its window and display are open.
int runner_exit_status = runner_status_failed;
bool runner_started = false;
int runner_frames_run = 0;
int runner_last_input_frame = -1;

void runner_at(int frame, runner_action action) {
    actions_by_frame[frame].push_back(std::move(action));
}
void runner_at_start(runner_action action) {
    start_actions.push_back(std::move(action));
}
void runner_at_end(runner_action action) {
    end_actions.push_back(std::move(action));
}

int program_main() {
    runner_started = true;
    std::snprintf(program_folder, program_folder_size, "%s", platform_program_folder());
    int status = runner_core_start();
    if (status != 0) {
        runner_exit_status = status;
        return status;
    }
    if (run_actions(start_actions) != 0) status = runner_status_failed;

    auto wall_start = std::chrono::steady_clock::now();
    int &frames = runner_frames_run;
    frames = 0;
    if (status == 0 && run_frame_actions(0) != 0) status = runner_status_failed;
    if (status == 0)
        status = runner_run_frames([] {
            runner_frames_run++;
            if (typing_busy()) runner_last_input_frame = runner_frames_run;
            // How the last frame left an input recording's playback.
            const int rzx_result = frame_rzx_result;
            frame_rzx_result = rzx_frame_played;
            if (rzx_result == rzx_frame_desync) {
                runner_error("--rzx `%s': %s", runner.rzx.c_str(), rzx_progress.desync);
                return runner_status_failed;
            }
            if (rzx_result == rzx_frame_finished)
                std::printf("rzx: `%s' played to its end, %zu frames\n", runner.rzx.c_str(),
                            rzx_progress.frame);
            return run_frame_actions(runner_frames_run) != 0 ? runner_status_failed : 0;
        });
    if (status == 0 && rzx_mode == rzx_playing)
        std::printf("rzx: `%s' stopped at frame %zu of %zu\n", runner.rzx.c_str(),
                    rzx_progress.frame, rzx_progress.frames);
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

    if (const int signal_number = platform_quit_signal(); signal_number != 0) {
        // Interrupted: nothing of what the end was to write is written, so
        // no output is left half made.
        runner_error("interrupted by %s after %d of %d frames; nothing written",
                     signal_number == SIGINT ? "SIGINT" : "SIGTERM", frames, runner.frames);
        status = 128 + signal_number;
    }
    if (status == 0) {
        // The outputs are written whole: a signal now is held until they are.
#ifndef _WIN32
        sigset_t quit_signals, before;
        sigemptyset(&quit_signals);
        sigaddset(&quit_signals, SIGINT);
        sigaddset(&quit_signals, SIGTERM);
        sigprocmask(SIG_BLOCK, &quit_signals, &before);
#endif
        if (run_actions(end_actions) != 0) status = runner_status_failed;
        if (runner_end_disks() != 0) status = runner_status_failed;
#ifndef _WIN32
        sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
        if (status == 0 && platform_quit_signal() != 0) status = 128 + platform_quit_signal();
    }
    runner_trace_abandon();  // a trace the end did not finish is not left half made
    // What SAVE put on the tape goes with the run unless it was written out.
    if (const int unsaved = tape_unsaved_blocks(); unsaved > 0)
        runner_error(
            "warning: %d tape block%s saved by the program %s not written to a file "
            "(--save-tape FILE.tap keeps them)",
            unsaved, unsaved == 1 ? "" : "s", unsaved == 1 ? "was" : "were");

    double emulated = static_cast<double>(frames) * machine_current->frame / machine_current->clock;
    std::printf("frames %d, emulated %.3f s, wall %.3f s, speed %.1fx real time\n", frames,
                emulated, wall, wall > 0 ? emulated / wall : 0.0);
    if (fast_load_frames > 0)
        std::printf("fast load: %llu frames unpaced\n",
                    static_cast<unsigned long long>(fast_load_frames));
    std::fflush(stdout);
    audio_stop();
    core_end();
    runner_exit_status = status;
    return status;
}
