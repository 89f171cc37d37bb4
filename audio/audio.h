// Audio: the beeper, tape and AY-3-8912 synthesis, and the wave output that
// plays each frame's samples and paces the emulation to real time.
//
// Each emulated frame yields one block of 882 unsigned 8-bit mono samples at
// 44100 Hz (128 is silence in the synthesis):
//   - the speaker (channel 0, ULA bit 4) and the tape input (channel 1) are
//     drawn into their buffers at the moment their level changes, placed by
//     cpu_tstates within the frame, with the sample of the change blended;
//     between changes a level fades back towards 128;
//   - the AY is rendered in one pass at the end of the frame from a log of
//     register writes timed in T-states.
// sound_end_frame (from the frame event) completes the block and hands it to
// audio_output_frame, which redraws the changed screen lines, presents every
// speed-th frame, queues the block on waveOut and waits until speed x 20 ms
// have passed since the last wait.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Beeper and AY sound synthesis

constexpr int sound_rate = 44100;                     // samples per second
constexpr int sound_frame_samples = sound_rate / 50;  // 882 samples per 20 ms frame
constexpr int ay_clock = 1773400;                     // AY clock of every model, Hz
constexpr int ay_change_log_size = 8000;              // register writes kept per frame

constexpr int sound_channel_speaker = 0;
constexpr int sound_channel_tape = 1;

// Nonzero while sound generation is active: set by sound_init, cleared by
// sound_end. The frame event calls sound_end_frame while it is set and
// audio_pace_silent_frame otherwise.
extern int sound_enabled;

// Starts sound: opens the wave output and allocates the sample buffers; the
// first successful call also initialises the AY. Returns 0, or 1 when sound
// stays disabled.
int sound_init();
// Frees the buffers and closes the wave output, if sound is enabled. Returns 0.
int sound_end();

// A level change of channel 0 (speaker, from the ULA port) or 1 (tape input)
// at the current cpu_tstates; on nonzero is the "on" level.
void sound_set_level(int channel, int on);

// Completes the frame's block (fade, tape mix, AY), delivers it to
// audio_output_frame and starts the next block. Called by the frame event
// after cpu_tstates has moved into the new frame.
void sound_end_frame();

// Logs an AY register write at tstates within the frame (the AY port with
// cpu_tstates, snapshot loading with 0). Writes beyond 8000 per frame are not
// heard.
void ay_change_log_add(int reg, int value, uint32_t tstates);

// Every model's reset: restarts the synthesiser's registers (through the log),
// tone outputs and accumulators.
void ay_reset();

// Builds the amplitude table and puts the generators in their start state.
void ay_init();
// Adds the AY's contribution for the frame's log to the main buffer.
void ay_render_frame();

// The frame's block, 882 samples (nullptr while sound is disabled).
extern uint8_t *sound_buffer;

// ---------------------------------------------------------------------------
// Audio output, volume and frame pacing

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
// Frames emulated since the last presentation.
extern int frames_since_present;
// Whether the statistics line (largest timings, queued buffers and redrawn
// lines, top left of back_buffer) is drawn. Off by default.
extern bool show_statistics;

// Called by sound_init with its sample rate and stereo flag, both ignored:
// opens the device and sets sound_output_state to 2 (opened) or 0. Returns 0.
int audio_start(int *rate, int *stereo);
// Called by sound_end: closes the device. Returns 0.
int audio_stop();

// Opens the first wave device that accepts 44100 Hz 8-bit mono, keeps its
// volume and queues ten buffers of silence. Returns 0 or the first error.
int audio_open();
// Resets the device, restores its volume, releases the buffers, closes it.
// Returns 0.
int audio_close();

// SOUND levels 0 AUTO, 1 MAXIMUM, 2 MEDIUM, 3 MINIMUM, 4 (or any other) OFF.
// A level 0-3 always lifts a mute.
int audio_set_level(int level);

// Once per emulated frame with sound enabled: redraw, present every speed-th
// frame, queue the 882 samples (count is ignored), pace.
int audio_output_frame(const uint8_t *samples, int count);
// Once per frame with sound disabled: redraw, present, wait for 20 ms.
int audio_pace_silent_frame();
// Every 20 ms while a panel is shown: refills every finished buffer with
// silence.
int audio_feed_silence();

// The sound button (a click hot spot): mutes or unmutes; nothing while the
// level is OFF. Arguments ignored. Returns 0.
int toggle_sound(int x, int y, int column, int row);
// Copies the 14 x 12 sound icon (on or off form) from icon_image to
// back_buffer at (225, 302).
int draw_sound_icon(int on);
