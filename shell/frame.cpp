// The frame sequence: everything the program does once per emulated frame,
// in its order. Each step is one call; read top to bottom, this is what
// happens when.
#include <algorithm>
#include <cstdio>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/wince.h"
#include "shell/rewind.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "video/video.h"

int frames_since_present = 0;
int frame_rzx_result = rzx_frame_played;
bool show_statistics = false;

namespace {

constexpr uint32_t frame_ms = 20;  // one Spectrum frame of real time

// The largest values seen over about 100 frames, for the statistics line.
struct frame_statistics_record {
    uint32_t before_update;  // timer_elapsed before the screen redraw
    uint32_t after_update;   // ... after it
    uint32_t after_audio;    // ... after queuing the sound
    int lines;               // lines redrawn in one frame
    int queued;              // buffers queued from one frame
    int calls;
};
frame_statistics_record frame_statistics;

void record_max(uint32_t &slot, uint32_t value) {
    if (value > slot) slot = value;
}

void draw_number(int value, int x) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    draw_text(text, x, 1, 0xFFFF);
}

// Top left of back_buffer: buffers queued, time after queuing, lines redrawn.
void draw_statistics() {
    if (!show_statistics) return;
    const frame_statistics_record &stats = frame_statistics;
    fill_rect(0, 0, 100, 10, 0);
    draw_number(stats.queued, 1);
    draw_number(stats.lines, 80);
    draw_number(static_cast<int>(stats.after_audio), 40);
}

// redraw_dirty_lines (the TV picture) and the handheld's frame made from it,
// with the timing and line count kept for the statistics line.
void redraw_changed_lines() {
    frame_statistics_record &stats = frame_statistics;
    record_max(stats.before_update, timer_elapsed());
    const int lines = redraw_dirty_lines();
    handheld_update();
    record_max(stats.after_update, timer_elapsed());
    if (lines > stats.lines) stats.lines = lines;
}

// The number of buffers audio_output_frame queued and the time when it was
// done, for the statistics line.
void record_audio(int queued) {
    frame_statistics_record &stats = frame_statistics;
    record_max(stats.after_audio, timer_elapsed());
    if (queued > stats.queued) stats.queued = queued;
    if (stats.calls++ > 100) stats = {};
}

// The frame's sound: the synthesis' block, or silence while sound is
// disabled (the same path, so the timing is the same).
const uint8_t *frame_sound() {
    return sound_enabled ? sound_buffer : audio_silent_frame();
}

// FAST LOAD, the pacing step while the program reads a playing tape: no
// sound is queued and nothing waits; the picture (with the tape's progress)
// is shown every fast_present_ms of real time and the window's messages are
// taken every few frames, so that it keeps answering. True for such a frame.
// After the last one the wave queue is refilled with silence, so that real
// time resumes with the queue full and no stale frame repeated in it.
constexpr uint32_t fast_present_ms = 40;
constexpr int fast_pump_frames = 8;

bool fast_load_pace() {
    static bool was_fast = false;
    static int frames_since_pump = 0;
    if (!tape_loading_frame()) {  // draws or clears the tape's progress
        if (was_fast) {
            was_fast = false;
            if (sound_output_state == sound_output_on) audio_feed_silence();
            frames_since_present = 0;
            timer_start();
        }
        return false;
    }
    if (!was_fast) {
        was_fast = true;
        timer_start();
    }
    if (timer_elapsed() >= fast_present_ms) {
        present_frame(320);
        present_and_pump(false, 0);
        timer_start();
        frames_since_pump = 0;
    } else if (++frames_since_pump >= fast_pump_frames) {
        present_and_pump(false, 0);
        frames_since_pump = 0;
    }
    return true;
}

// Waits until speed frames of real time have passed since the last wait was
// due to end, then marks the end of this one. The deadlines are absolute:
// each is the last one plus speed x 20 ms, whenever the wait woke, so the
// frames keep to the clock on average (the sound queue neither fills nor
// drains) and the wait is one sleep, the one wake-up of a frame. A frame
// that ran late by less than one frame is caught up by the next; one later
// than that starts the count again from now, rather than run a burst of
// frames to make up time that is gone. The messages are pumped between
// slices of at most one frame, so that a long SPEED wait keeps the window
// answering.
void pace(int speed) {
    const uint32_t ms = static_cast<uint32_t>(speed) * frame_ms;
    for (;;) {
        const uint32_t elapsed = timer_elapsed();
        if (elapsed >= ms) break;
        Sleep(std::min(ms - elapsed, frame_ms));
        if (timer_elapsed() < ms) present_and_pump(false, 0);
    }
    if (timer_elapsed() - ms < frame_ms)
        timer_advance(ms);
    else
        timer_start();
}

}  // namespace

int frame_run() {
    typing_frame();                        // the next key of a text being typed
    frame_rzx_result = media_run_frame();  // emulate to the frame event (or play/record it)
    return frame_finish();
}

int frame_finish() {
    const int speed = emulator_settings.speed;  // SPEED: one picture every speed frames

    rewind_frame();                            // every 50th frame: keep the state for rewind
    redraw_changed_lines();                    // redraw the changed lines
    disk_light_frame();                        // the +3's drive light, when it changed
    if (tape_playing) SystemIdleTimerReset();  // (the handheld stays awake while a tape plays)
    if (fast_load_pace()) return 0;            // FAST LOAD: a tape being read runs unpaced
    record_audio(audio_output_frame(frame_sound(), sound_frame_samples));  // queue the sound
    if (++frames_since_present < speed) return 0;  // present every speed frames:
    frames_since_present = 0;
    draw_statistics();
    present_frame(320);
    pace(speed);                 // pace to real time: speed x 20 ms after the last deadline
    present_and_pump(false, 0);  // pump the window messages that came during the wait
    return 0;
}
