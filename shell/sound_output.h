// The wave output: each frame's samples from the core's synthesis
// (audio/audio.h) queued on the handheld's waveOut, the SOUND levels and the
// mute button. It only queues sound; the frame sequence (shell/frame.cpp)
// redraws, presents and paces around it.
#pragma once

#include <cstdint>

#include "audio/audio.h"

constexpr int wave_buffer_count = 10;    // 200 ms queued on the device
constexpr uint8_t audio_silence = 0x7F;  // silence as queued: 127, not 128

// sound_output_state: frames are queued only in state 2.
constexpr int sound_output_off = 0;    // level OFF, or no device could be opened
constexpr int sound_output_muted = 1;  // muted with the sound button
constexpr int sound_output_on = 2;
extern int sound_output_state;

// The five SOUND levels.
constexpr int sound_level_auto = 0;
constexpr int sound_level_maximum = 1;
constexpr int sound_level_medium = 2;
constexpr int sound_level_minimum = 3;
constexpr int sound_level_off = 4;

// The device volume found right after opening, restored on close and by AUTO.
extern uint32_t saved_volume;

// Called at start-up once the core's sound has started: opens the device
// and sets sound_output_state to 2 (opened) or 0. Returns 0.
int audio_start();
// Called at the end, before the core's sound ends: closes the device.
// Returns 0.
int audio_stop();

// Opens the first wave device that accepts 44100 Hz 8-bit mono (stereo while
// the synthesis makes two channels, sound_channels), keeps its volume and
// queues ten buffers of silence. Returns 0 or the first error.
int audio_open();
// Closes the device and opens it again for the synthesis' present number of
// channels (after sound_set_ay_stereo); the caller sets the level again.
// Returns 0.
int audio_restart();
// Resets the device, restores its volume, releases the buffers, closes it.
// Returns 0.
int audio_close();

// SOUND levels 0 AUTO, 1 MAXIMUM, 2 MEDIUM, 3 MINIMUM, 4 (or any other) OFF.
// A level 0-3 always lifts a mute.
int audio_set_level(int level);

// Once per emulated frame: queues the frame (882 samples of each channel;
// count is ignored) into
// every finished buffer, or keeps them as the pending frame when none is
// free or the sound is not on. Returns the number of buffers that took this
// frame.
int audio_output_frame(const uint8_t *samples, int count);
// A frame of silence (127), for the frames made while sound is disabled.
const uint8_t *audio_silent_frame();
// Every 20 ms while a panel is shown: refills every finished buffer with
// silence.
int audio_feed_silence();

// The sound button (a click hot spot): mutes or unmutes, and reports the new
// state through sound_icon_changed; nothing while the level is OFF.
// Arguments ignored. Returns 0.
int toggle_sound(int x, int y, int column, int row);
// Redraws the sound icon (1 on, 0 off) after the sound button; installed by
// shell_hooks_install, nothing until then.
extern void (*sound_icon_changed)(int on);
