// Beeper, tape and AY-3-8912 synthesis: one 882-sample block per frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "z80/z80.h"

namespace {

constexpr uint8_t sound_centre = 128;  // the synthesis' silence

// One switched channel: the speaker (0) or the tape input (1). Each change
// is drawn into the channel's buffer at its place in the frame; between
// changes the level drifts back towards the centre.
struct switched_channel {
    int amplitude;         // distance of both levels from the centre
    int fade_threshold;    // 111848 / amplitude: one fade step per this much
    int output_level;      // current sample value
    int requested_level;   // the level set by the last change
    int fade_accumulator;  // grows by the fade increment per sample
    int last_position;     // sample of the last change this frame, -1 at frame start
    int filled;            // samples of this frame already written
    int blend;             // on-weight of the sample at last_position, 0 to 2A
    int held_before;       // output level before the first change at last_position
    uint8_t *buffer;
};

// AY change log entry.
struct ay_change {
    uint32_t tstates;
    uint16_t position;  // sample of the frame, filled in when rendering
    uint8_t reg;
    uint8_t value;
};

// The synthesiser's own view of the chip; the processor reads the registers
// back from machine_info.
struct ay_state {
    uint8_t registers[16];
    uint8_t amplitude[16];
    uint32_t tick_increment;        // AY clock ticks per sample, 16.16
    uint32_t tone_accumulator;      // fraction below 8 ticks
    uint32_t envelope_accumulator;  // envelope and noise: fraction below 16 ticks
    uint32_t tone_period[3];        // in units of 8 clock ticks, at least 1
    uint32_t tone_counter[3];
    int tone_output[3];  // 0 low, 1 high
    uint32_t noise_period;
    uint32_t noise_counter;  // in units of 16 clock ticks
    uint32_t noise_shift;    // 17-bit shift register
    int noise_output;
    uint32_t envelope_period;
    uint32_t envelope_counter;  // in units of 16 clock ticks
    int envelope_step;          // 0 to 15 within a cycle
    int envelope_volume;        // 0 to 15
    int first_cycle;            // until the first cycle after an R13 write ends
    int alternate;              // direction flag of the alternating shapes
};

// --- Synthesis state --------------------------------------------------------
int fade_increment;  // 0x1000000 / rate
bool first_init_done;
bool ay_log_accepting;  // from the first sound_init on
switched_channel channels[2] = {
    {50, 111848 / 50, sound_centre, sound_centre, 0, -1, 0, 0, sound_centre, nullptr},  // speaker
    {2, 111848 / 2, sound_centre, sound_centre, 0, -1, 0, 0, sound_centre, nullptr},    // tape
};
ay_state ay = {
    .registers = {},
    .amplitude = {},
    .tick_increment = 0,
    .tone_accumulator = 0,
    .envelope_accumulator = 0,
    .tone_period = {1, 1, 1},
    .tone_counter = {},
    .tone_output = {},
    .noise_period = 0,
    .noise_counter = 0,
    .noise_shift = 1,
    .noise_output = 0,
    .envelope_period = 0,
    .envelope_counter = 0,
    .envelope_step = 0,
    .envelope_volume = 15,
    .first_cycle = 1,
    .alternate = 0,
};
ay_change ay_log[ay_change_log_size];
int ay_log_count;
uint8_t *tape_buffer;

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

// The chip's 16 output levels on a 0-65535 scale.
constexpr int ay_levels[16] = {0,     867,   1127,  1725,  2767,  4345,  6546,  9449,
                               13130, 17659, 23107, 29538, 37017, 45607, 55366, 65535};

void release_buffers() {
    free(sound_buffer);
    sound_buffer = nullptr;
    free(tape_buffer);
    tape_buffer = nullptr;
    channels[sound_channel_speaker].buffer = nullptr;
    channels[sound_channel_tape].buffer = nullptr;
}

// Walks the accumulator one sample on; true when a fade step is due.
bool fade_tick(switched_channel &c) {
    c.fade_accumulator += fade_increment;
    if (c.fade_accumulator < c.fade_threshold) return false;
    c.fade_accumulator -= c.fade_threshold;
    return true;
}

void envelope_step() {
    uint8_t shape = ay.registers[ay_envelope_shape];
    if (ay.first_cycle || ((shape & shape_continue) && !(shape & shape_hold))) {
        int d = (shape & shape_attack) ? 1 : -1;
        if (ay.alternate) d = -d;
        ay.envelope_volume += d;
        if (ay.envelope_volume < 0) ay.envelope_volume = 0;
        if (ay.envelope_volume > 15) ay.envelope_volume = 15;
    }
    if (++ay.envelope_step < 16) return;
    ay.envelope_step -= 16;
    if (!(shape & shape_continue)) {
        ay.envelope_volume = 0;
    } else if (shape & shape_hold) {
        if (ay.first_cycle && (shape & shape_alternate)) {
            ay.envelope_volume = ay.envelope_volume == 0 ? 15 : 0;
        }
    } else if (shape & shape_alternate) {
        ay.alternate = !ay.alternate;
    } else {
        ay.envelope_volume = (shape & shape_attack) ? 0 : 15;
    }
    ay.first_cycle = 0;
}

void ay_apply(const ay_change &change) {
    int reg = change.reg;
    ay.registers[reg] = change.value;
    if (reg <= 5) {
        int ch = reg / 2;
        uint32_t period = ay.registers[2 * ch] + 256u * (ay.registers[2 * ch + 1] & 0x0F);
        if (period == 0) period = 1;
        ay.tone_period[ch] = period;
        if (ay.tone_counter[ch] >= 2 * period) ay.tone_counter[ch] %= 2 * period;
    } else if (reg == ay_noise_period) {
        ay.noise_period = ay.registers[ay_noise_period] & 0x1F;
        ay.noise_counter = 0;
    } else if (reg == ay_envelope_fine || reg == ay_envelope_coarse) {
        ay.envelope_period =
            ay.registers[ay_envelope_fine] + 256u * ay.registers[ay_envelope_coarse];
    } else if (reg == ay_envelope_shape) {
        // Any write restarts the envelope, even with the same shape.
        ay.envelope_counter = 0;
        ay.envelope_accumulator = 0;
        ay.envelope_step = 0;
        ay.alternate = 0;
        ay.first_cycle = 1;
        ay.envelope_volume = (change.value & shape_attack) ? 0 : 15;
    }
}

// The log is in write order, which is time order except after a reset or a
// snapshot load mid-frame (time 0). Entries are applied by sample position,
// keeping write order among equal positions, so a stable insertion sort puts
// them in applying order; it does nothing for an ordered log.
void ay_order_log() {
    for (int i = 1; i < ay_log_count; ++i) {
        if (ay_log[i].position >= ay_log[i - 1].position) continue;
        ay_change moving = ay_log[i];
        int j = i;
        while (j > 0 && ay_log[j - 1].position > moving.position) {
            ay_log[j] = ay_log[j - 1];
            --j;
        }
        ay_log[j] = moving;
    }
}

// Builds the amplitude table and puts the generators in their start state.
void ay_init();
// Adds the AY's contribution for the frame's log to the main buffer.
void ay_render_frame();

}  // namespace

int sound_enabled;
uint8_t *sound_buffer;
sound_machine_record sound_machine = {69888, 3500000, 0};

int sound_init() {
    if (sound_enabled) {
        fprintf(stderr, "%s: sound_init() called with sound_enabled set, can't happen!\n",
                program_name);
        sound_end();
        return 1;
    }
    ay_log_accepting = true;
    sound_enabled = 1;
    sound_buffer = static_cast<uint8_t *>(calloc(sound_frame_samples, 1));
    if (!sound_buffer) {
        sound_end();
        return 1;
    }
    tape_buffer = static_cast<uint8_t *>(calloc(sound_frame_samples, 1));
    if (!tape_buffer) {
        release_buffers();
        sound_end();
        return 1;
    }
    channels[sound_channel_speaker].buffer = sound_buffer;
    channels[sound_channel_tape].buffer = tape_buffer;
    for (switched_channel &c : channels) {
        c.last_position = -1;
        c.filled = 0;
    }
    if (!first_init_done) {
        first_init_done = true;
        fade_increment = 0x1000000 / sound_rate;
        for (switched_channel &c : channels) {
            c.fade_accumulator = 0;
            c.output_level = sound_centre;
            c.requested_level = sound_centre;
        }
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

// Only a change of level does any work. The samples from the last change up
// to this one keep the level set then; the change's own sample is blended by
// how far into it the change falls.
void sound_set_level(int channel, int on) {
    if (!sound_enabled) return;
    switched_channel &c = channels[channel];
    int level = on ? sound_centre - c.amplitude : sound_centre + c.amplitude;
    if (level == c.requested_level) return;

    const uint32_t len = sound_frame_samples;
    const uint32_t frame = sound_machine.frame;
    const uint32_t t = cpu_tstates;
    const uint32_t two_a = 2 * c.amplitude;
    uint32_t pos = (len * t) / frame;
    int sub = static_cast<int>(((t / 2) * len * two_a) / (frame / 2) - pos * two_a);
    // Halving t before the division can put sub a little below 0 when the
    // change falls right at a sample's start; the share stays within 0..2A.
    int a2 = static_cast<int>(two_a);
    if (sub < 0) sub = 0;
    if (sub > a2) sub = a2;
    if (static_cast<int>(pos) == c.last_position) {
        // A second change within one sample: the blend accounts for both,
        // and is limited by the level held before the first of them.
        c.blend = on ? c.blend - sub + a2 : c.blend - a2 + sub;
    } else {
        c.blend = on ? a2 - sub : sub;
        c.held_before = c.output_level;
    }
    int blended = sound_centre + c.amplitude - c.blend;

    for (uint32_t i = static_cast<uint32_t>(c.filled); i < pos && i < len; ++i) {
        fade_tick(c);
        c.buffer[i] = static_cast<uint8_t>(c.held_before);
    }
    if (pos < len) {
        // The blend never goes beyond the level held before the change.
        int held = c.held_before;
        if (held >= sound_centre) {
            if (blended > held) blended = held;
        } else if (blended < held) {
            blended = held;
        }
        c.buffer[pos] = static_cast<uint8_t>(blended);
    }
    c.last_position = static_cast<int>(pos);
    c.filled = static_cast<int>(pos) + 1;
    c.requested_level = level;
    c.output_level = level;
}

void sound_end_frame() {
    if (!sound_enabled) return;
    // The tape channel adds nothing while it rests at the centre all frame.
    const switched_channel &tape = channels[sound_channel_tape];
    const bool tape_silent = tape.filled == 0 && tape.output_level == sound_centre;
    for (switched_channel &c : channels) {
        if (c.output_level == sound_centre) {
            // At the centre the fade has nothing to do: the rest of the block
            // is the centre, and the fade's accumulator moves on as it would
            // sample by sample (it stays below the threshold, which is larger
            // than one sample's increment).
            const int rest = sound_frame_samples - c.filled;
            if (rest <= 0) continue;
            std::memset(c.buffer + c.filled, sound_centre, static_cast<size_t>(rest));
            c.fade_accumulator = static_cast<int>(
                (int64_t{c.fade_accumulator} + int64_t{rest} * fade_increment) % c.fade_threshold);
            continue;
        }
        for (int i = c.filled; i < sound_frame_samples; ++i) {
            if (fade_tick(c)) {
                if (c.output_level > sound_centre) --c.output_level;
                if (c.output_level < sound_centre) ++c.output_level;
            }
            c.buffer[i] = static_cast<uint8_t>(c.output_level);
        }
    }
    // Adds the tape channel's deviation from the centre.
    if (!tape_silent) {
        for (int i = 0; i < sound_frame_samples; ++i) {
            sound_buffer[i] = static_cast<uint8_t>(sound_buffer[i] + tape_buffer[i] + sound_centre);
        }
    }
    ay_render_frame();
    for (switched_channel &c : channels) {
        c.filled = 0;
        c.last_position = -1;
    }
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
    ay.tone_accumulator = 0;
    ay.envelope_accumulator = 0;
}

namespace {

// The noise generator's shift, one step: the output flips when the two bits
// leaving the register differ, and bit 16 takes bit 0 xor bit 2. Both are
// linear over the bits (register and output together, 18 of them), so any
// number of steps is a product of powers of two of the step, each kept as
// three tables by byte of the state.
uint32_t noise_step(uint32_t state) {
    const uint32_t r = state & 0x1FFFF;
    const uint32_t flip = (r ^ (r >> 1)) & 1;
    return (r >> 1) | (((r ^ (r >> 2)) & 1) << 16) | ((state & 0x20000) ^ (flip << 17));
}

constexpr int noise_powers = 12;  // steps up to 4095 at once
uint32_t noise_jump[noise_powers][3][256];

uint32_t noise_apply(int power, uint32_t state) {
    return noise_jump[power][0][state & 0xFF] ^ noise_jump[power][1][(state >> 8) & 0xFF] ^
           noise_jump[power][2][(state >> 16) & 0x03];
}

void noise_tables_init() {
    uint32_t basis[18];
    for (int bit = 0; bit < 18; ++bit) basis[bit] = noise_step(1u << bit);
    for (int power = 0; power < noise_powers; ++power) {
        for (int part = 0; part < 3; ++part) {
            for (int value = 0; value < 256; ++value) {
                uint32_t image = 0;
                for (int bit = 0; bit < 8 && part * 8 + bit < 18; ++bit) {
                    if (value & (1 << bit)) image ^= basis[part * 8 + bit];
                }
                noise_jump[power][part][value] = image;
            }
        }
        // The next power is this one twice over.
        for (uint32_t &image : basis) image = noise_apply(power, image);
    }
}

// `steps` shifts of the noise generator at once.
void noise_shift_by(uint64_t steps) {
    uint32_t state = ay.noise_shift | static_cast<uint32_t>(ay.noise_output) << 17;
    constexpr uint64_t largest = uint64_t{1} << (noise_powers - 1);
    for (; steps >= 2 * largest; steps -= 2 * largest)
        state = noise_apply(noise_powers - 1, noise_apply(noise_powers - 1, state));
    for (int power = 0; power < noise_powers; ++power) {
        if (steps & (uint64_t{1} << power)) state = noise_apply(power, state);
    }
    ay.noise_shift = state & 0x1FFFF;
    ay.noise_output = static_cast<int>(state >> 17);
}

void ay_init() {
    for (int v = 0; v < 16; ++v) {
        ay.amplitude[v] = static_cast<uint8_t>((ay_levels[v] * 24 + 32768) / 65535);
    }
    ay.envelope_period = 0;
    ay.noise_period = 0;
    ay.noise_counter = 0;
    ay.envelope_counter = 0;
    ay.envelope_step = 0;
    ay.envelope_accumulator = 0;
    for (int ch = 0; ch < 3; ++ch) {
        ay.tone_period[ch] = 1;
        ay.tone_counter[ch] = 0;
        ay.tone_output[ch] = 0;
    }
    ay.tick_increment = static_cast<uint32_t>((uint64_t{65536} * ay_clock) / sound_rate);
    ay_log_count = 0;
    noise_tables_init();
}

// Whether the chip adds nothing to this frame: no register changes, and
// every channel at a fixed volume too low to give a level (the state after
// a reset, and whenever a program leaves the chip quiet).
bool ay_frame_silent() {
    if (ay_log_count != 0) return false;
    for (int ch = 0; ch < 3; ++ch) {
        uint8_t volume = ay.registers[ay_volume_a + ch];
        if ((volume & volume_uses_envelope) || ay.amplitude[volume & 0x0F] != 0) return false;
    }
    return true;
}

// A silent frame's work without drawing it: the tone, noise and envelope
// generators move on exactly as the sample loop below would move them (the
// counts per sample add up to the frame's total, so each generator's steps
// are counted at once), and the samples stay as they are.
void ay_advance_silent_frame() {
    const uint32_t samples = sound_frame_samples;
    const uint64_t tone_total =
        uint64_t{ay.tone_accumulator} + uint64_t{samples} * ay.tick_increment;
    const uint32_t ticks = static_cast<uint32_t>(tone_total >> 19);
    ay.tone_accumulator = static_cast<uint32_t>(tone_total & 0x7FFFF);
    const uint64_t unit_total =
        uint64_t{ay.envelope_accumulator} + uint64_t{samples} * ay.tick_increment;
    const uint32_t units = static_cast<uint32_t>(unit_total >> 20);
    ay.envelope_accumulator = static_cast<uint32_t>(unit_total & 0xFFFFF);

    const uint8_t mixer = ay.registers[ay_mixer];
    for (int ch = 0; ch < 3; ++ch) {
        if (mixer & (1 << ch)) continue;  // tone off: its counter stands still
        const uint64_t counter = uint64_t{ay.tone_counter[ch]} + ticks;
        const uint64_t inversions = counter / ay.tone_period[ch];
        ay.tone_counter[ch] = static_cast<uint32_t>(counter % ay.tone_period[ch]);
        ay.tone_output[ch] ^= static_cast<int>(inversions & 1);
    }

    uint64_t envelope_steps = 0;
    if (units != 0 && ay.envelope_period == 0) {
        envelope_steps = units;
        ay.envelope_counter = 0;
    } else if (units != 0) {
        const uint64_t counter = uint64_t{ay.envelope_counter} + units;
        envelope_steps = counter / ay.envelope_period;
        ay.envelope_counter = static_cast<uint32_t>(counter % ay.envelope_period);
    }
    // Once its first cycle is over the envelope repeats every 32 steps (16
    // for the shapes that do not alternate, a fixed volume for those that
    // hold), so only the steps past whole repeats need taking.
    while (ay.first_cycle && envelope_steps > 0) {
        envelope_step();
        --envelope_steps;
    }
    for (uint64_t i = 0; i < envelope_steps % 32; ++i) envelope_step();

    // With a period of 0 the register shifts once a sample.
    uint64_t shifts;
    if (ay.noise_period == 0) {
        shifts = samples;
        ay.noise_counter += units;
    } else {
        const uint64_t counter = uint64_t{ay.noise_counter} + units;
        shifts = counter / ay.noise_period;
        ay.noise_counter = static_cast<uint32_t>(counter % ay.noise_period);
    }
    noise_shift_by(shifts);
}

void ay_render_frame() {
    if (!sound_machine.ay_present) return;
    if (ay_frame_silent()) {
        ay_advance_silent_frame();
        return;
    }
    for (int i = 0; i < ay_log_count; ++i) {
        ay_log[i].position =
            static_cast<uint16_t>((ay_log[i].tstates * uint32_t{sound_rate}) / sound_machine.clock);
    }
    ay_order_log();

    int next = 0;
    for (int s = 0; s < sound_frame_samples; ++s) {
        while (next < ay_log_count && ay_log[next].position <= s) ay_apply(ay_log[next++]);

        int level[3];
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t volume = ay.registers[ay_volume_a + ch];
            level[ch] = (volume & volume_uses_envelope) ? ay.amplitude[ay.envelope_volume]
                                                        : ay.amplitude[volume & 0x0F];
        }

        // Envelope and noise run on groups of 16 clock ticks.
        ay.envelope_accumulator += ay.tick_increment;
        uint32_t units = ay.envelope_accumulator >> 20;
        ay.envelope_accumulator &= 0xFFFFF;
        for (uint32_t u = 0; u < units; ++u) {
            ++ay.envelope_counter;
            if (ay.envelope_period == 0) {
                ay.envelope_counter = 0;
                envelope_step();
                continue;
            }
            while (ay.envelope_counter >= ay.envelope_period) {
                ay.envelope_counter -= ay.envelope_period;
                envelope_step();
            }
        }

        // Tones run on groups of 8 clock ticks.
        ay.tone_accumulator += ay.tick_increment;
        uint32_t ticks = ay.tone_accumulator >> 19;
        ay.tone_accumulator &= 0x7FFFF;
        uint8_t mixer = ay.registers[ay_mixer];
        int out[3];
        for (int ch = 0; ch < 3; ++ch) {
            int lv = level[ch];
            if (mixer & (1 << ch)) {
                out[ch] = lv;  // tone off: the channel holds its level
            } else {
                int was_high = ay.tone_output[ch];
                out[ch] = was_high ? lv : -lv;
                ay.tone_counter[ch] += ticks;
                int inversions = 0;
                while (ay.tone_counter[ch] >= ay.tone_period[ch]) {
                    ay.tone_output[ch] ^= 1;
                    ay.tone_counter[ch] -= ay.tone_period[ch];
                    if (++inversions == 1 && lv != 0 && ay.tone_counter[ch] < ticks) {
                        // The edge fell inside this sample: blend by the part
                        // of the sample after it.
                        uint32_t part = (2u * lv * ay.tone_counter[ch]) / ticks;
                        out[ch] = was_high ? out[ch] - static_cast<int>(part)
                                           : out[ch] + static_cast<int>(part);
                    }
                }
                if (inversions > 1) out[ch] = -lv;
            }
            if (!(mixer & (0x08 << ch)) && ay.noise_output) out[ch] = 0;
        }
        sound_buffer[s] = static_cast<uint8_t>(sound_buffer[s] + out[0] + out[1] + out[2]);

        ay.noise_counter += units;
        if (ay.noise_counter >= ay.noise_period) {
            do {
                ay.noise_counter -= ay.noise_period;
                uint32_t r = ay.noise_shift;
                if ((r & 1) != ((r >> 1) & 1)) ay.noise_output ^= 1;
                ay.noise_shift = (r >> 1) | (((r ^ (r >> 2)) & 1) << 16);
            } while (ay.noise_period != 0 && ay.noise_counter >= ay.noise_period);
        }
    }
}

}  // namespace
