// Audio: the beeper, tape and AY-3-8912 synthesis. Each frame's samples are
// handed up in sound_buffer; the sound device, its volume, the mute and the
// pacing are the application's (shell/sound_output.h).
//
// Each emulated frame yields one block of 882 unsigned 8-bit samples at
// 44100 Hz (128 is silence in the synthesis), mono, or with the AY in stereo
// (ay_stereo) 882 pairs, left first:
//   - the speaker (channel 0, ULA bit 4) and the tape input (channel 1)
//     enter as band-limited steps at the moment their level changes, placed
//     by cpu_tstates within the frame;
//   - the AY is rendered at the end of the frame from a log of register
//     writes timed in T-states, each change of a channel's output a
//     band-limited step too;
//   - the sum goes through the coupling capacitor's high-pass, so a held
//     level settles back to 128.
// sound_end_frame (from the frame event) completes the block in
// sound_buffer; the frame sequence (shell/frame.cpp) then hands it to the
// application's wave output.
//
// The audio sits under the machine: it calls nothing above it. The machine
// tells it the timing it makes sound for (sound_machine).
#pragma once

#include <cstddef>
#include <cstdint>

#include "z80/core_hooks.h"

// ---------------------------------------------------------------------------
// Beeper and AY sound synthesis

constexpr int sound_rate = 44100;                     // samples per second
constexpr int sound_frame_samples = sound_rate / 50;  // 882 samples per 20 ms frame
constexpr int ay_clock = 1773400;                     // AY clock of every model, Hz
constexpr int ay_change_log_size = 8000;              // register writes kept per frame

constexpr int sound_channel_speaker = 0;
constexpr int sound_channel_tape = 1;

// Nonzero while sound generation is active: set by sound_init, cleared by
// sound_end. While it is clear the frame sequence queues silence.
extern int sound_enabled;

// The machine the sound is made for: T-states per frame and the processor
// clock in Hz (where in the frame a level change or an AY write falls), and
// whether it has an AY. Set by machine_select; a 48K until then.
struct sound_machine_record {
    uint32_t frame;
    uint32_t clock;
    int32_t ay_present;
};
extern sound_machine_record sound_machine;

// Starts sound: allocates the sample buffers; the first successful call
// also initialises the AY. Returns 0, or 1 when sound stays disabled.
int sound_init();
// Frees the buffers, if sound is enabled. Returns 0.
int sound_end();

// A level change of channel 0 (speaker, from the ULA port) or 1 (tape input)
// at the current cpu_tstates; on nonzero is the "on" level.
void sound_set_level(int channel, int on);

// Completes the frame's block in sound_buffer (fade, tape mix, AY) and
// starts the next block. Called by the frame event after cpu_tstates has
// moved into the new frame; the block stays in sound_buffer for the frame
// sequence to queue.
void sound_end_frame();

// Logs an AY register write at tstates within the frame (the AY port with
// cpu_tstates, snapshot loading with 0). Writes beyond 8000 per frame are not
// heard.
void ay_change_log_add(int reg, int value, uint32_t tstates);

// Every model's reset: restarts the synthesiser's registers (through the log),
// tone outputs and accumulators.
void ay_reset();

// The frame's block, 882 samples of each of sound_channels outputs,
// interleaved (nullptr while sound is disabled).
extern uint8_t *sound_buffer;

// What the synthesis carries within and between frames (the outputs' steps
// still spreading and their filters, the speaker's and tape's levels, the
// AY's tone, noise and envelope generators and the frame's register
// writes), as bytes
// for this program's own snapshots, so that a machine saved in mid-frame
// and loaded again sounds as it would have. sound_state_restore refuses a
// blob of another layout (false) and then changes nothing.
size_t sound_state_size();
void sound_state_save(uint8_t *out);
bool sound_state_restore(const uint8_t *in, size_t size);

// 1, or 2 while the AY plays in stereo; set by sound_init from ay_stereo.
extern int sound_channels;

// How the AY's three channels reach the outputs: mono (all together), or
// stereo as the add-on interfaces and the 128K's sound boards wire them, ABC
// (A left, B in the middle, C right) or ACB (A left, C in the middle, B
// right). The beeper and the tape are heard in the middle.
constexpr int ay_stereo_mono = 0;
constexpr int ay_stereo_abc = 1;
constexpr int ay_stereo_acb = 2;
extern int ay_stereo;
// Chooses the AY's stereo (any other value is mono); while sound runs, it
// starts again with buffers for the new number of channels, and the
// application opens its device again for them (audio_restart). Returns 0,
// or sound_init's failure.
int sound_set_ay_stereo(int mode);
