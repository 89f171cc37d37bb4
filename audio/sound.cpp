// Beeper, tape and AY-3-8912 synthesis: one block of 882 samples per frame.
//
// Everything that makes sound here is a level that changes at moments: the
// speaker and the tape input whenever the ULA port or the tape flips them,
// each AY channel whenever its tone, its noise, its envelope or its volume
// register moves it. A level held sample by sample would fold every edge's
// harmonics above 22,050 Hz back into the audible band (a high beeper tone
// whistles). So each change enters the stream as a band-limited step: the
// step's shape, a windowed sinc integrated, placed at the change's own
// fraction of a sample. The changes are kept as differences, spread by the
// step's kernel over the next samples; the frame's end sums them into
// levels, passes them through the coupling capacitor that keeps the
// Spectrum's sound free of a steady level (a first-order high-pass of about
// 16 Hz), and makes the block's 8-bit samples. The kernel's tail belongs to
// the next frame and is carried over.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "z80/z80.h"

namespace {

constexpr uint8_t sound_centre = 128;  // the synthesis' silence

// --- Band-limited steps -----------------------------------------------------
// One output sample is 256 units: the synthesis keeps 8 bits below the
// sample's own so that quiet AY levels and the steps' tails add up
// exactly before they are rounded.
constexpr int unit_shift = 8;
constexpr int kernel_taps = 32;     // samples a step is spread over
constexpr int kernel_phases = 256;  // places of a step within one sample
constexpr int kernel_shift = 15;    // the kernel's entries sum to 1 << 15
// Room for the kernel's tail past the frame and for changes a few T-states
// past the frame's end (an instruction that ends after it).
constexpr int difference_size = sound_frame_samples + kernel_taps + 8;

int16_t kernel[kernel_phases][kernel_taps];

// The step: the integral of a windowed sinc (Blackman window, 32 samples
// wide) cut off at 17 kHz (0.385 of the sample rate). Tap k of a phase is
// how much of the step falls from sample k - 1 to sample k, worked out at
// start-up by summing the sinc over 32 slices of each sample; each phase's
// taps are scaled to sum to exactly 1 << kernel_shift, so that a step always
// reaches its full height. (Sampling the sinc itself instead would lift
// high tones by x / sin x, a tenth at 11 kHz.)
double windowed_sinc(double x) {
    constexpr double cutoff = 17000.0 / sound_rate;
    constexpr double pi = 3.14159265358979323846;
    const double w = (x + kernel_taps / 2.0) / kernel_taps;  // 0 to 1 over the window
    if (w <= 0 || w >= 1) return 0;
    const double window = 0.42 - 0.5 * std::cos(2 * pi * w) + 0.08 * std::cos(4 * pi * w);
    return window * (x == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * x) / (pi * x));
}

void kernel_init() {
    constexpr int slices = 32;
    for (int phase = 0; phase < kernel_phases; ++phase) {
        double taps[kernel_taps];
        double sum = 0;
        for (int k = 0; k < kernel_taps; ++k) {
            // Sample k - 1 to sample k, from the step's moment, which is
            // kernel_taps / 2 - 1 samples and the phase into the kernel.
            const double from =
                k - 1 - (kernel_taps / 2 - 1) - static_cast<double>(phase) / kernel_phases;
            double area = 0;
            for (int i = 0; i < slices; ++i) area += windowed_sinc(from + (i + 0.5) / slices);
            taps[k] = area / slices;
            sum += taps[k];
        }
        int total = 0;
        for (int k = 0; k < kernel_taps; ++k) {
            kernel[phase][k] =
                static_cast<int16_t>(std::lround(taps[k] / sum * (1 << kernel_shift)));
            total += kernel[phase][k];
        }
        kernel[phase][kernel_taps / 2 - 1] =
            static_cast<int16_t>(kernel[phase][kernel_taps / 2 - 1] + (1 << kernel_shift) - total);
    }
}

// One output channel of the synthesis (left, or the only one; right).
struct output_channel {
    int32_t difference[difference_size];  // the changes, spread by the kernel
    int32_t level;                        // the sum of all changes so far, in units
    int32_t passed;                       // the high-pass filter's last output
    int32_t last_level;                   // and its last input
    bool changed;                         // a change this frame, or a tail left
};
output_channel outputs[2];

// A change of `delta` units at sample position `position` (16.16, from the
// frame's start) into one output.
void add_step(output_channel &o, uint32_t position, int32_t delta) {
    uint32_t sample = position >> 16;
    if (sample >= sound_frame_samples + 8) sample = sound_frame_samples + 7;
    const int16_t *k = kernel[(position >> 8) & (kernel_phases - 1)];
    int32_t *d = o.difference + sample;
    // Each tap rounds to the nearest unit (rounding down would leave every
    // step a dip that many close steps, as a tone of a high pitch makes,
    // would add up to a steady offset); what the rounding leaves over goes
    // into the step's middle tap, so the step is exactly delta high.
    int32_t spread = 0;
    for (int i = 0; i < kernel_taps; ++i) {
        const int32_t part = (delta * k[i] + (1 << (kernel_shift - 1))) >> kernel_shift;
        d[i] += part;
        spread += part;
    }
    d[kernel_taps / 2 - 1] += delta - spread;
    o.changed = true;
}

// The coupling capacitor: y = x - x' + R y', R = exp(-2 pi 16 / 44100) in
// 16.16. The decay rounds towards zero, so a held level settles at 0.
constexpr int32_t high_pass_keep = 65387;

int32_t decay(int32_t y) {
    const int64_t kept = int64_t{y} * high_pass_keep;
    return static_cast<int32_t>(kept >= 0 ? kept >> 16 : -((-kept) >> 16));
}

// Sums the frame's changes into levels, filters them and writes the
// channel's samples at every `stride`-th byte of the block.
void output_frame(output_channel &o, uint8_t *block, int stride) {
    if (!o.changed && o.passed == 0) {
        for (int s = 0; s < sound_frame_samples; ++s) block[s * stride] = sound_centre;
        return;
    }
    for (int s = 0; s < sound_frame_samples; ++s) {
        o.level += o.difference[s];
        o.passed = decay(o.passed) + o.level - o.last_level;
        o.last_level = o.level;
        int32_t sample = sound_centre + ((o.passed + (1 << (unit_shift - 1))) >> unit_shift);
        if (sample < 0) sample = 0;
        if (sample > 255) sample = 255;
        block[s * stride] = static_cast<uint8_t>(sample);
    }
    // The kernel's tail moves to the next frame's start.
    std::memmove(o.difference, o.difference + sound_frame_samples,
                 (difference_size - sound_frame_samples) * sizeof o.difference[0]);
    std::memset(o.difference + (difference_size - sound_frame_samples), 0,
                sound_frame_samples * sizeof o.difference[0]);
    o.changed = false;
    for (int s = 0; s < difference_size - sound_frame_samples; ++s) {
        if (o.difference[s] != 0) o.changed = true;
    }
}

// --- The switched channels ----------------------------------------------------
// The speaker (ULA bit 4) and the tape input: each is at one of two levels
// (on, or off), or at rest before its first change. The tape is mixed
// quietly, as the ROM's loading noise is on the machine.
struct switched_channel {
    int32_t amplitude;  // distance of both levels from the centre, in units
    int32_t level;      // the present one
};
switched_channel channels[2] = {{50 << unit_shift, 0}, {2 << unit_shift, 0}};

// --- The AY-3-8912 ----------------------------------------------------------------

// AY registers.
constexpr int ay_mixer = 7;           // bits 0-2 tone off, bits 3-5 noise off, per channel
constexpr int ay_noise_period = 6;    // bits 0-4
constexpr int ay_volume_a = 8;        // 8-10: bits 0-3 volume, bit 4 envelope
constexpr int ay_envelope_fine = 11;  // with 12, the envelope period
constexpr int ay_envelope_coarse = 12;
constexpr int ay_envelope_shape = 13;
constexpr uint8_t volume_uses_envelope = 0x10;
// Envelope shape bits of R13.
constexpr uint8_t shape_hold = 0x01;
constexpr uint8_t shape_alternate = 0x02;
constexpr uint8_t shape_attack = 0x04;
constexpr uint8_t shape_continue = 0x08;

// A channel's full level, in units: three channels and the speaker together
// stay inside the 8-bit sample.
constexpr int32_t ay_full_level = 24 << unit_shift;

// AY change log entry.
struct ay_change {
    uint32_t tstates;
    uint32_t clock;  // in AY clock ticks from the frame's start, 16.16, worked out when rendering
    uint8_t reg;
    uint8_t value;
};

// The chip. Tones count in steps of 8 clock ticks, noise and envelope in
// steps of 16 (every second tone step).
struct ay_state {
    uint8_t registers[16];
    int32_t amplitude[16];    // the 16 output levels, in units
    uint32_t next_step;       // the next tone step, in clock ticks from the frame's start, 16.16
    int odd_step;             // the next tone step is the second of a pair of 8
    uint32_t tone_period[3];  // in steps of 8 clock ticks, at least 1
    uint32_t tone_counter[3];
    int tone_output[3];     // 0 low, 1 high
    uint32_t noise_period;  // in steps of 16 clock ticks, at least 1
    uint32_t noise_counter;
    uint32_t noise_shift;      // the 17-bit shift register; bit 0 is the output
    uint32_t envelope_period;  // in steps of 16 clock ticks, at least 1
    uint32_t envelope_counter;
    int envelope_step;         // 0 to 15 within a cycle
    int envelope_volume;       // 0 to 15
    int first_cycle;           // until the first cycle after an R13 write ends
    int alternate;             // the alternating shapes' direction, flipped each cycle
    int32_t channel_level[3];  // what each channel puts out now, in units
};

ay_state ay;
ay_change ay_log[ay_change_log_size];
int ay_log_count;
bool first_init_done;
bool ay_log_accepting;  // from the first sound_init on

// AY clock ticks per output sample, 16.16.
constexpr uint32_t ay_ticks_per_sample =
    static_cast<uint32_t>((uint64_t{ay_clock} << 16) / sound_rate);
constexpr uint32_t ay_frame_ticks = ay_ticks_per_sample * sound_frame_samples;

// The chip's output levels: 3 dB apart (each the one above over the square
// root of 2), the top one full, 0 off.
void ay_levels_init() {
    ay.amplitude[0] = 0;
    for (int v = 1; v < 16; ++v)
        ay.amplitude[v] =
            static_cast<int32_t>(std::lround(ay_full_level * std::pow(2.0, (v - 15) / 2.0)));
}

// The envelope's volume after its step counter moves on by one.
void envelope_step() {
    const uint8_t shape = ay.registers[ay_envelope_shape];
    if (++ay.envelope_step >= 16) {
        ay.envelope_step = 0;
        if (ay.first_cycle || (shape & shape_continue && !(shape & shape_hold))) {
            if (shape & shape_alternate) ay.alternate = !ay.alternate;
        }
        ay.first_cycle = 0;
    }
    const bool attack = (shape & shape_attack) != 0;
    if (ay.first_cycle) {
        ay.envelope_volume = attack ? ay.envelope_step : 15 - ay.envelope_step;
    } else if (!(shape & shape_continue)) {
        ay.envelope_volume = 0;  // shapes 0-7: one cycle, then silence
    } else if (shape & shape_hold) {
        // Held at the level the first cycle ended at, or the other one
        // where the shape alternates.
        ay.envelope_volume = (attack != ((shape & shape_alternate) != 0)) ? 15 : 0;
    } else {
        const bool up = attack != (ay.alternate != 0);
        ay.envelope_volume = up ? ay.envelope_step : 15 - ay.envelope_step;
    }
}

// The shift register's step: bit 16 takes bit 0 xor bit 3.
uint32_t noise_step(uint32_t r) {
    return (r >> 1) | (((r ^ (r >> 3)) & 1) << 16);
}

void ay_apply(const ay_change &change) {
    const int reg = change.reg;
    ay.registers[reg] = change.value;
    if (reg <= 5) {
        const int ch = reg / 2;
        uint32_t period = ay.registers[2 * ch] + 256u * (ay.registers[2 * ch + 1] & 0x0F);
        ay.tone_period[ch] = period == 0 ? 1 : period;
    } else if (reg == ay_noise_period) {
        const uint32_t period = ay.registers[ay_noise_period] & 0x1F;
        ay.noise_period = period == 0 ? 1 : period;
    } else if (reg == ay_envelope_fine || reg == ay_envelope_coarse) {
        const uint32_t period =
            ay.registers[ay_envelope_fine] + 256u * ay.registers[ay_envelope_coarse];
        ay.envelope_period = period == 0 ? 1 : period;
    } else if (reg == ay_envelope_shape) {
        // Any write restarts the envelope, even with the same shape.
        ay.envelope_counter = 0;
        ay.envelope_step = 0;
        ay.alternate = 0;
        ay.first_cycle = 1;
        ay.envelope_volume = (change.value & shape_attack) ? 0 : 15;
    }
}

// The log is in write order, which is time order except after a reset or a
// snapshot load mid-frame (time 0). A stable insertion sort by time puts it
// in applying order; it does nothing for an ordered log.
void ay_order_log() {
    for (int i = 1; i < ay_log_count; ++i) {
        if (ay_log[i].clock >= ay_log[i - 1].clock) continue;
        ay_change moving = ay_log[i];
        int j = i;
        while (j > 0 && ay_log[j - 1].clock > moving.clock) {
            ay_log[j] = ay_log[j - 1];
            --j;
        }
        ay_log[j] = moving;
    }
}

// --- Stereo ------------------------------------------------------------------
// Each AY channel's share of the left and right outputs, in 256ths: ABC
// puts A left, B in the middle (half to each side) and C right; ACB swaps B
// and C; mono adds all three into the one output.
struct pan {
    int32_t left, right;
};
pan ay_pan[3] = {{256, 0}, {256, 0}, {256, 0}};

void pan_init() {
    const pan side_left = {256, 0}, middle = {128, 128}, side_right = {0, 256};
    switch (ay_stereo) {
        case ay_stereo_abc:
            ay_pan[0] = side_left, ay_pan[1] = middle, ay_pan[2] = side_right;
            break;
        case ay_stereo_acb:
            ay_pan[0] = side_left, ay_pan[1] = side_right, ay_pan[2] = middle;
            break;
        default: ay_pan[0] = ay_pan[1] = ay_pan[2] = {256, 0}; break;
    }
}

// A switched channel's or the whole chip's change, heard in both outputs.
void add_step_both(uint32_t position, int32_t delta) {
    add_step(outputs[0], position, delta);
    if (sound_channels == 2) add_step(outputs[1], position, delta);
}

// An AY channel's change at clock tick `clock` (16.16) of the frame.
void ay_channel_moves(int ch, uint32_t clock, int32_t level) {
    const int32_t delta = level - ay.channel_level[ch];
    if (delta == 0) return;
    ay.channel_level[ch] = level;
    const uint32_t position = static_cast<uint32_t>((uint64_t{clock} << 16) / ay_ticks_per_sample);
    if (sound_channels == 1) {
        add_step(outputs[0], position, delta);
        return;
    }
    if (ay_pan[ch].left) add_step(outputs[0], position, delta * ay_pan[ch].left / 256);
    if (ay_pan[ch].right) add_step(outputs[1], position, delta * ay_pan[ch].right / 256);
}

// What each channel puts out: its volume (or the envelope's) while both its
// tone and its noise are high or switched off in the mixer, else nothing.
void ay_outputs_at(uint32_t clock) {
    const uint8_t mixer = ay.registers[ay_mixer];
    const int noise = static_cast<int>(ay.noise_shift & 1);
    for (int ch = 0; ch < 3; ++ch) {
        const bool tone = ay.tone_output[ch] || (mixer & (1 << ch));
        const bool gate = noise || (mixer & (0x08 << ch));
        const uint8_t volume = ay.registers[ay_volume_a + ch];
        const int32_t level = !(tone && gate)                   ? 0
                              : (volume & volume_uses_envelope) ? ay.amplitude[ay.envelope_volume]
                                                                : ay.amplitude[volume & 0x0F];
        ay_channel_moves(ch, clock, level);
    }
}

// Whether the chip adds nothing to this frame: no register changes, and
// every channel at a fixed volume of 0 (the state after a reset, and
// whenever a program leaves the chip quiet), having reached it.
bool ay_frame_silent() {
    if (ay_log_count != 0) return false;
    for (int ch = 0; ch < 3; ++ch) {
        const uint8_t volume = ay.registers[ay_volume_a + ch];
        if ((volume & volume_uses_envelope) || (volume & 0x0F) != 0) return false;
        if (ay.channel_level[ch] != 0) return false;
    }
    return true;
}

// --- Noise in bulk ---------------------------------------------------------------
// The shift register's step is linear over its 17 bits, so any number of
// steps is a product of powers of two of it, each kept as three tables by
// byte of the register.
constexpr int noise_powers = 12;  // steps up to 4095 at once
uint32_t noise_jump[noise_powers][3][256];

uint32_t noise_apply(int power, uint32_t state) {
    return noise_jump[power][0][state & 0xFF] ^ noise_jump[power][1][(state >> 8) & 0xFF] ^
           noise_jump[power][2][(state >> 16) & 0x01];
}

void noise_tables_init() {
    uint32_t basis[17];
    for (int bit = 0; bit < 17; ++bit) basis[bit] = noise_step(1u << bit);
    for (int power = 0; power < noise_powers; ++power) {
        for (int part = 0; part < 3; ++part) {
            for (int value = 0; value < 256; ++value) {
                uint32_t image = 0;
                for (int bit = 0; bit < 8 && part * 8 + bit < 17; ++bit) {
                    if (value & (1 << bit)) image ^= basis[part * 8 + bit];
                }
                noise_jump[power][part][value] = image;
            }
        }
        // The next power is this one twice over.
        for (uint32_t &image : basis) image = noise_apply(power, image);
    }
}

void noise_shift_by(uint64_t steps) {
    uint32_t state = ay.noise_shift;
    constexpr uint64_t largest = uint64_t{1} << (noise_powers - 1);
    for (; steps >= 2 * largest; steps -= 2 * largest)
        state = noise_apply(noise_powers - 1, noise_apply(noise_powers - 1, state));
    for (int power = 0; power < noise_powers; ++power) {
        if (steps & (uint64_t{1} << power)) state = noise_apply(power, state);
    }
    ay.noise_shift = state;
}

// A silent frame's work without a sound: the generators move on by the
// frame's steps as the step-by-step loop would move them.
void ay_advance_silent_frame() {
    uint32_t steps = 0;
    if (ay.next_step < ay_frame_ticks)
        steps = (ay_frame_ticks - ay.next_step + (8u << 16) - 1) / (8u << 16);
    ay.next_step = ay.next_step + steps * (8u << 16) - ay_frame_ticks;
    const uint32_t pairs = (steps + static_cast<uint32_t>(ay.odd_step)) / 2;
    ay.odd_step = static_cast<int>((steps + static_cast<uint32_t>(ay.odd_step)) % 2);
    for (int ch = 0; ch < 3; ++ch) {
        // The counter runs whatever the mixer says.
        const uint64_t counter = uint64_t{ay.tone_counter[ch]} + steps;
        ay.tone_counter[ch] = static_cast<uint32_t>(counter % ay.tone_period[ch]);
        ay.tone_output[ch] ^= static_cast<int>((counter / ay.tone_period[ch]) & 1);
    }
    const uint64_t envelope = uint64_t{ay.envelope_counter} + pairs;
    uint64_t envelope_steps = envelope / ay.envelope_period;
    ay.envelope_counter = static_cast<uint32_t>(envelope % ay.envelope_period);
    // Past its first cycle the envelope repeats every 32 steps.
    while (ay.first_cycle && envelope_steps > 0) {
        envelope_step();
        --envelope_steps;
    }
    for (uint64_t i = 0; i < envelope_steps % 32; ++i) envelope_step();
    const uint64_t noise = uint64_t{ay.noise_counter} + pairs;
    ay.noise_counter = static_cast<uint32_t>(noise % ay.noise_period);
    noise_shift_by(noise / ay.noise_period);
}

// The frame of the chip, step by step of 8 clock ticks, each register write
// at its own tick: every change of a channel's output goes in as a step.
void ay_render_frame() {
    if (!sound_machine.ay_present) return;
    if (ay_frame_silent()) {
        ay_advance_silent_frame();
        return;
    }
    for (int i = 0; i < ay_log_count; ++i) {
        ay_log[i].clock = static_cast<uint32_t>(((uint64_t{ay_log[i].tstates} * ay_clock) << 16) /
                                                sound_machine.clock);
    }
    ay_order_log();
    int next = 0;
    for (; ay.next_step < ay_frame_ticks; ay.next_step += 8u << 16) {
        const uint32_t now = ay.next_step;
        bool written = false;
        while (next < ay_log_count && ay_log[next].clock <= now) {
            ay_apply(ay_log[next++]);
            written = true;
        }
        bool moved = written;
        for (int ch = 0; ch < 3; ++ch) {
            if (++ay.tone_counter[ch] >= ay.tone_period[ch]) {
                ay.tone_counter[ch] = 0;
                ay.tone_output[ch] ^= 1;
                moved = true;
            }
        }
        if (ay.odd_step) {
            if (++ay.noise_counter >= ay.noise_period) {
                ay.noise_counter = 0;
                ay.noise_shift = noise_step(ay.noise_shift);
                moved = true;
            }
            if (++ay.envelope_counter >= ay.envelope_period) {
                ay.envelope_counter = 0;
                envelope_step();
                moved = true;
            }
        }
        ay.odd_step = !ay.odd_step;
        if (moved) ay_outputs_at(now);
    }
    // Writes in the frame's last part of a step.
    while (next < ay_log_count) ay_apply(ay_log[next++]);
    ay_outputs_at(ay_frame_ticks - 1);
    ay.next_step -= ay_frame_ticks;
}

void ay_init() {
    ay_levels_init();
    for (int ch = 0; ch < 3; ++ch) {
        ay.tone_period[ch] = 1;
        ay.tone_counter[ch] = 0;
        ay.tone_output[ch] = 0;
        ay.channel_level[ch] = 0;
    }
    ay.noise_period = 1;
    ay.noise_counter = 0;
    ay.noise_shift = 1;
    ay.envelope_period = 1;
    ay.envelope_counter = 0;
    ay.envelope_step = 0;
    ay.envelope_volume = 15;
    ay.first_cycle = 1;
    ay.alternate = 0;
    ay.next_step = 0;
    ay.odd_step = 0;
    ay_log_count = 0;
    noise_tables_init();
}

void release_buffers() {
    free(sound_buffer);
    sound_buffer = nullptr;
}

}  // namespace

int sound_enabled;
uint8_t *sound_buffer;
int sound_channels = 1;
int ay_stereo = ay_stereo_mono;
sound_machine_record sound_machine = {69888, 3500000, 0};

int sound_init() {
    if (sound_enabled) {
        fprintf(stderr, "%s: sound_init() called with sound_enabled set, can't happen!\n",
                program_name);
        sound_end();
        return 1;
    }
    sound_channels = ay_stereo == ay_stereo_mono ? 1 : 2;
    ay_log_accepting = true;
    sound_enabled = 1;
    sound_buffer = static_cast<uint8_t *>(calloc(sound_frame_samples * sound_channels, 1));
    if (!sound_buffer) {
        sound_end();
        return 1;
    }
    pan_init();
    // The outputs start at rest: levels from before (a change of stereo)
    // start over at the centre.
    for (output_channel &o : outputs) o = output_channel{};
    for (switched_channel &c : channels) c.level = 0;
    for (int32_t &level : ay.channel_level) level = 0;
    if (!first_init_done) {
        first_init_done = true;
        kernel_init();
        ay_init();
    }
    return 0;
}

int sound_end() {
    if (sound_enabled) {
        release_buffers();
        sound_enabled = 0;
    }
    return 0;
}

int sound_set_ay_stereo(int mode) {
    if (mode != ay_stereo_abc && mode != ay_stereo_acb) mode = ay_stereo_mono;
    if (mode == ay_stereo) return 0;
    ay_stereo = mode;
    // The buffers start again for the new number of channels (the
    // application opens its device again for them).
    if (!sound_enabled) return 0;
    sound_end();
    return sound_init();
}

// The change enters at its own place in the frame: cpu_tstates as a
// fraction of the frame's samples, 16.16.
void sound_set_level(int channel, int on) {
    if (!sound_enabled) return;
    switched_channel &c = channels[channel];
    const int32_t level = on ? -c.amplitude : c.amplitude;
    if (level == c.level) return;
    const uint32_t position = static_cast<uint32_t>(
        ((uint64_t{cpu_tstates} * sound_frame_samples) << 16) / sound_machine.frame);
    add_step_both(position, level - c.level);
    c.level = level;
}

void sound_end_frame() {
    if (!sound_enabled) return;
    ay_render_frame();
    for (int o = 0; o < sound_channels; ++o)
        output_frame(outputs[o], sound_buffer + o, sound_channels);
    ay_log_count = 0;
}

void ay_change_log_add(int reg, int value, uint32_t tstates) {
    if (!ay_log_accepting || ay_log_count >= ay_change_log_size) return;
    ay_log[ay_log_count++] = {tstates, 0, static_cast<uint8_t>(reg & 0x0F),
                              static_cast<uint8_t>(value)};
}

void ay_reset() {
    if (!ay_log_accepting) return;
    ay_log_count = 0;
    for (int r = 0; r < 16; ++r) ay_change_log_add(r, 0, 0);
    for (int &output : ay.tone_output) output = 0;
}

// --- The synthesis carried across a snapshot -------------------------------------
// The blob: its layout's size, the two outputs (the changes still spreading,
// the levels, the high-pass filter), the two switched channels' levels, the
// AY's generators, and the frame's AY log, each copied as it stands (for this
// program's own snapshots only: the layout is checked by its sizes).

namespace {
constexpr size_t carried_fixed = sizeof outputs + sizeof channels + sizeof ay + 4;

void put_bytes(uint8_t *&out, const void *from, size_t n) {
    std::memcpy(out, from, n);
    out += n;
}
}  // namespace

size_t sound_state_size() {
    return 4 + carried_fixed + static_cast<size_t>(ay_log_count) * sizeof(ay_change);
}

void sound_state_save(uint8_t *out) {
    const uint32_t fixed = static_cast<uint32_t>(carried_fixed);
    put_bytes(out, &fixed, 4);
    put_bytes(out, outputs, sizeof outputs);
    put_bytes(out, channels, sizeof channels);
    put_bytes(out, &ay, sizeof ay);
    const uint32_t count = static_cast<uint32_t>(ay_log_count);
    put_bytes(out, &count, 4);
    put_bytes(out, ay_log, count * sizeof(ay_change));
}

bool sound_state_restore(const uint8_t *in, size_t size) {
    uint32_t fixed = 0, count = 0;
    if (size < 4 + carried_fixed) return false;
    std::memcpy(&fixed, in, 4);
    std::memcpy(&count, in + 4 + carried_fixed - 4, 4);
    if (fixed != carried_fixed || count > ay_change_log_size ||
        size != 4 + carried_fixed + count * sizeof(ay_change))
        return false;
    in += 4;
    std::memcpy(outputs, in, sizeof outputs);
    in += sizeof outputs;
    std::memcpy(channels, in, sizeof channels);
    in += sizeof channels;
    std::memcpy(&ay, in, sizeof ay);
    in += sizeof ay + 4;
    ay_log_count = static_cast<int>(count);
    std::memcpy(ay_log, in, count * sizeof(ay_change));
    return true;
}
