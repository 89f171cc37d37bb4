// Beeper, tape and AY synthesis, measured on the blocks each frame delivers.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/audio/sound_fixture.h"

using namespace sound_test;

namespace {

// The AY registers as the 128K's port 0xBFFD would log them.
void ay_write(int reg, int value, uint32_t tstates = 0) {
    ay_change_log_add(reg, value, tstates);
}

// The AY's level for a volume, in output samples: 3 dB a step below the
// full level of 24.
double ay_level(int volume) {
    return volume == 0 ? 0 : 24 * std::pow(2.0, (volume - 15) / 2.0);
}

// Where a step crosses half-way between `before` and `after`, in samples,
// interpolated; -1 when it does not.
double crossing(const std::vector<uint8_t> &s, double before, double after, size_t from = 0) {
    const double half = (before + after) / 2;
    for (size_t i = from + 1; i < s.size(); ++i) {
        const double a = s[i - 1] - half, b = s[i] - half;
        if ((a < 0) != (b < 0) && a != b) return static_cast<double>(i - 1) + a / (a - b);
    }
    return -1;
}

// Peak to peak over samples [from, to) of every `stride`-th byte from `first`.
int peak_to_peak(const std::vector<uint8_t> &s, size_t from, size_t to, size_t stride = 1,
                 size_t first = 0) {
    int low = 255, high = 0;
    for (size_t i = from; i < to; ++i) {
        low = std::min<int>(low, s[i * stride + first]);
        high = std::max<int>(high, s[i * stride + first]);
    }
    return high - low;
}

// The step's middle lands this many samples after the change (the kernel's
// half width).
constexpr double step_delay = 15;

class SoundTest : public ::testing::Test {
   protected:
    void SetUp() override {
        start_sound(spectrum48);
        settle();
    }
    void TearDown() override { sound_end(); }
};

TEST_F(SoundTest, SilentFramesStayAtTheCentre) {
    std::vector<uint8_t> s = frames(5);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
}

// A change of the speaker's level is a band-limited step placed at the
// change's own fraction of a sample: its half-way point lands step_delay
// samples after the change, to a tenth of a sample, wherever in a sample the
// change falls. Nothing moves before the step's start; after it the level
// settles back to the centre through the coupling capacitor.
TEST_F(SoundTest, AChangeIsABandLimitedStepAtItsOwnTime) {
    const double samples_per_tstate = 882.0 / spectrum48.frame;
    for (uint32_t t : {0u, 20u, 40u, 60u, 7900u, 7930u, 40001u}) {
        SCOPED_TRACE(t);
        settle();
        cpu_tstates = t;
        sound_set_level(sound_channel_speaker, 1);
        std::vector<uint8_t> s = frames(2);
        const double place = t * samples_per_tstate;
        EXPECT_NEAR(crossing(s, 128, 28), place + step_delay, 0.1);
        // The kernel's first tap is the change's own sample.
        for (size_t i = 0; i < static_cast<size_t>(place); ++i) ASSERT_EQ(s[i], 128) << i;
        // From off to on, 100 down; back towards the centre through a
        // high-pass of about 16 Hz.
        const size_t settled = static_cast<size_t>(place + step_delay) + 16;
        auto sagged = [](size_t after) {
            return 128 - 100 * std::exp(-2 * M_PI * 16 * static_cast<double>(after) / 44100.0);
        };
        EXPECT_NEAR(s[settled], sagged(16), 2);
        EXPECT_NEAR(s[settled + 441], sagged(16 + 441), 2);
    }
    settle();
    std::vector<uint8_t> s = frames(2);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
}

TEST_F(SoundTest, RepeatedLevelDoesNothing) {
    cpu_tstates = 100;
    sound_set_level(sound_channel_speaker, 1);
    const std::vector<uint8_t> once = frames(2);
    settle();
    cpu_tstates = 100;
    sound_set_level(sound_channel_speaker, 1);
    cpu_tstates = spectrum48.frame / 2;  // on again: nothing to change
    sound_set_level(sound_channel_speaker, 1);
    EXPECT_EQ(frames(2), once);
}

// A short pulse, shorter than a sample, is a narrow dip of the size its
// length gives, not a whole sample's level (nor nothing).
TEST_F(SoundTest, APulseShorterThanASampleKeepsItsArea) {
    const uint32_t start = 300 * spectrum48.frame / 882 + 10;
    for (uint32_t length : {20u, 40u, 79u}) {
        SCOPED_TRACE(length);
        cpu_tstates = start;
        sound_set_level(sound_channel_speaker, 1);
        cpu_tstates = start + length;
        sound_set_level(sound_channel_speaker, 0);
        std::vector<uint8_t> s = end_frame();
        // The area under the dip: 100 for each sample the pulse lasts.
        double area = 0;
        for (size_t i = 280; i < 360; ++i) area += 128 - s[i];
        EXPECT_NEAR(area, 100.0 * length * 882 / spectrum48.frame, 4);
        frames(2);
    }
}

TEST_F(SoundTest, ChangesPastTheFrameEndCarryIntoTheNext) {
    cpu_tstates = spectrum48.frame + 200;  // an instruction that overran the frame
    sound_set_level(sound_channel_speaker, 1);
    std::vector<uint8_t> s = end_frame();
    // The step is due 2.5 samples into the next frame, plus its delay: the
    // first frame's last samples may start to lean, its body stays still.
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 860, [](uint8_t v) { return v == 128; }));
    s = end_frame();
    EXPECT_NEAR(crossing(s, 128, 28), 200.0 * 882 / spectrum48.frame + step_delay, 0.1);
}

TEST_F(SoundTest, BeeperSquareWaveKeepsItsFrequency) {
    // BEEP 1,0: middle C, the speaker toggled every 3500000 / (2 x 261.63)
    // T-states, for 50 frames.
    const double half_period = 3500000.0 / (2 * 261.63);
    std::vector<uint8_t> all;
    double next = 0;
    int level = 1;
    for (int frame = 0; frame < 50; ++frame) {
        while (next < spectrum48.frame) {
            cpu_tstates = static_cast<uint32_t>(next);
            sound_set_level(sound_channel_speaker, level);
            level ^= 1;
            next += half_period;
        }
        next -= spectrum48.frame;
        std::vector<uint8_t> s = end_frame();
        all.insert(all.end(), s.begin(), s.end());
    }
    EXPECT_NEAR(frequency(all, 4410), 261.63, 261.63 * 0.002);
    // Each half period a step of 100 and its ring, with the capacitor's sag.
    EXPECT_GE(peak_to_peak(all, 10000, 20000), 100);
    EXPECT_LE(peak_to_peak(all, 10000, 20000), 135);
}

// A 10 kHz square wave on the speaker, edges exactly where the T-states put
// them: every harmonic above 22,050 Hz folded back stays 50 dB below the
// tone (a level held sample by sample leaves the third harmonic's fold at
// 14.1 kHz about 20 dB below it).
TEST_F(SoundTest, AHighToneFoldsNoHarmonicsBack) {
    for (double tone : {10000.0, 7000.0, 13500.0}) {
        SCOPED_TRACE(tone);
        const double half_period = spectrum48.frame * 50 / (2 * tone);
        std::vector<uint8_t> all;
        double next = 0;
        int level = 1;
        for (int frame = 0; frame < 12; ++frame) {
            while (next < spectrum48.frame) {
                cpu_tstates = static_cast<uint32_t>(std::lround(next));
                sound_set_level(sound_channel_speaker, level);
                level ^= 1;
                next += half_period;
            }
            next -= spectrum48.frame;
            std::vector<uint8_t> s = end_frame();
            all.insert(all.end(), s.begin(), s.end());
        }
        EXPECT_LE(strongest_alias_db(spectrum(all, 1000)), -50);
        sound_set_level(sound_channel_speaker, 0);
        settle();
    }
}

// The tape's steps are a twenty-fifth of the speaker's.
TEST_F(SoundTest, TapeChannelIsMixedQuietly) {
    cpu_tstates = 0;
    sound_set_level(sound_channel_tape, 1);
    std::vector<uint8_t> s = end_frame();
    // Tape on: 4 below the centre, sagging a little by sample 40.
    const double sag = std::exp(-2 * M_PI * 16 * (40 - step_delay) / 44100);
    EXPECT_NEAR(s[40], 128 - 4 * sag, 0.6);
    settle();
    cpu_tstates = 0;
    sound_set_level(sound_channel_speaker, 1);
    sound_set_level(sound_channel_tape, 1);
    s = end_frame();
    EXPECT_NEAR(s[40], 128 - 104 * sag, 1.5);  // and the speaker with it
}

TEST_F(SoundTest, AyIsSilentOnThe48K) {
    ay_write(7, 0x3E);
    ay_write(8, 15);
    ay_write(0, 100);
    std::vector<uint8_t> s = frames(3);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
}

TEST_F(SoundTest, StartingSoundTwiceEndsIt) {
    testing::internal::CaptureStderr();
    EXPECT_NE(sound_init(), 0);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "spindlewick: sound_init() called with sound_enabled set, can't happen!\n");
    EXPECT_FALSE(sound_enabled);
    EXPECT_EQ(sound_buffer, nullptr);
    sound_set_level(sound_channel_speaker, 1);  // ignored while sound is off
    sound_end_frame();
    ASSERT_EQ(sound_init(), 0);  // and it starts again
    EXPECT_EQ(end_frame().size(), 882u);
}

class AyTest : public ::testing::Test {
   protected:
    void SetUp() override {
        start_sound(spectrum128);
        settle();
    }
    void TearDown() override {
        settle();
        sound_end();
    }
};

TEST_F(AyTest, ToneFrequencyFollowsThePeriod) {
    for (int period : {28, 100, 253, 1000, 4095}) {
        SCOPED_TRACE(period);
        settle();
        ay_write(7, 0x3E);  // tone A only
        ay_write(8, 15);
        ay_write(0, period & 0xFF);
        ay_write(1, period >> 8);
        std::vector<uint8_t> s = frames(50);
        double expected = 1773400.0 / (16.0 * period);
        EXPECT_NEAR(frequency(s, 4410), expected, expected * 0.005);
    }
}

// The chip's 16 levels are 3 dB apart, the top one full: a steady tone of
// about 1 kHz at each volume, its fundamental against the level table (a
// square between 0 and L has a fundamental of 2 L / pi).
TEST_F(AyTest, VolumesAreTheChipsLogarithmicSteps) {
    ay_write(7, 0x3E);
    ay_write(0, 110);
    const double tone = 1773400.0 / (16 * 110);
    double heard[16];
    for (int volume = 0; volume < 16; ++volume) {
        ay_write(8, volume);
        frames(8);
        heard[volume] = tone_amplitude(frames(4), tone, 0, 4 * 882);
    }
    // The 8-bit samples carry the levels from volume 9 up to a few
    // hundredths of a sample step (below, a level is about a step or less
    // and rounds to one or none).
    EXPECT_LT(heard[0], 0.05);
    for (int volume = 9; volume < 16; ++volume) {
        SCOPED_TRACE(volume);
        EXPECT_NEAR(heard[volume], 2 / M_PI * ay_level(volume), 0.3);
    }
    for (int volume = 12; volume < 16; ++volume)
        EXPECT_NEAR(20 * std::log10(heard[volume] / heard[volume - 1]), 3.0, 0.6) << volume;
    for (int volume = 1; volume < 16; ++volume) EXPECT_GE(heard[volume], heard[volume - 1] - 0.05);
}

TEST_F(AyTest, PeriodZeroSoundsLikePeriodOne) {
    std::vector<uint8_t> heard[2];
    for (int period : {0, 1}) {
        settle();
        ay_write(7, 0x3E);
        ay_write(8, 15);
        ay_write(0, period);
        ay_write(1, 0);
        heard[period] = frames(2);
    }
    // 110 kHz is above what the output carries: a step of half the level
    // (the two start at different points of the tone's cycle).
    for (const std::vector<uint8_t> &s : heard) {
        double mean = 0;
        for (size_t i = 30; i < 40; ++i) mean += s[i] / 10.0;
        EXPECT_NEAR(mean, 128 + 12, 1.5);
        EXPECT_LE(peak_to_peak(s, 30, 882), 13);  // no tone, only the sag
    }
}

// A write applies at its own T-state: with the tone off the channel holds
// its volume, and the step to it is half-way into the frame (after the
// kernel's delay), whatever order the log has the writes in (a snapshot
// load mid-frame logs its registers at time 0 after writes of later times).
TEST_F(AyTest, WritesApplyAtTheirTimeInTheFrame) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        settle();
        ay_write(7, 0x3F);
        if (reversed) {
            ay_write(8, 15, spectrum128.frame / 2);
            ay_write(8, 0, 0);
        } else {
            ay_write(8, 0);
            ay_write(8, 15, spectrum128.frame / 2);
        }
        std::vector<uint8_t> s = end_frame();
        const double half = spectrum128.frame / 2 * 44100.0 / spectrum128.clock;
        // Applied at the next step of 8 clock ticks (a fifth of a sample).
        EXPECT_NEAR(crossing(s, 128, 152), half + step_delay + 0.1, 0.15);
    }
}

// The envelope volume during step interval n after an R13 write, from the
// chip's shape bits: continue, attack, alternate, hold.
int expected_envelope(int shape, int n) {
    bool cont = shape & 8;
    bool attack = shape & 4;
    bool alternate = shape & 2;
    bool hold = shape & 1;
    int cycle = n / 16;
    int p = n % 16;
    if (cycle == 0) return attack ? p : 15 - p;
    if (!cont) return 0;
    if (hold) return (attack != alternate) ? 15 : 0;
    bool up = alternate ? (attack != (cycle % 2 == 1)) : attack;
    return up ? p : 15 - p;
}

// Each of the 16 shapes over 100 steps, heard as an 11 kHz tone's
// amplitude in the middle of each step, against the level the shape gives
// that step (where it is loud enough to tell one level from the next).
TEST_F(AyTest, EnvelopeShapesFollowTheirCycles) {
    const int period = 100;  // one step per 1600 clock ticks
    const double samples_per_step = 1600.0 * 44100 / 1773400;
    const double tone = 1773400.0 / (16 * 10);
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        settle();
        ay_write(7, 0x3E);  // tone A
        ay_write(0, 10);
        ay_write(8, 0x10);  // volume from the envelope
        ay_write(11, period);
        ay_write(12, 0);
        ay_write(13, shape);
        std::vector<uint8_t> s = frames(5);  // about 110 steps
        for (int n = 0; n < 100; ++n) {
            // The step's middle, after the kernel's delay.
            const size_t from = static_cast<size_t>((n + 0.15) * samples_per_step + step_delay);
            const size_t to = static_cast<size_t>((n + 0.85) * samples_per_step + step_delay);
            const int level = expected_envelope(shape, n);
            ASSERT_NEAR(tone_amplitude(s, tone, from, to), 2 / M_PI * ay_level(level), 0.75)
                << "step " << n << ", level " << level;
        }
    }
}

TEST_F(AyTest, EnvelopeRestartsOnEveryShapeWrite) {
    const double tone = 1773400.0 / (16 * 10);
    ay_write(7, 0x3E);
    ay_write(0, 10);
    ay_write(8, 0x10);
    ay_write(11, 100);
    ay_write(13, 0x00);  // fall once and stay at 0
    frames(2);
    std::vector<uint8_t> s = end_frame();
    EXPECT_LT(tone_amplitude(s, tone, 0, 882), 0.1);
    ay_write(13, 0x00);  // the same value again: back to 15
    s = end_frame();
    EXPECT_NEAR(tone_amplitude(s, tone, 20, 40), 2 / M_PI * 24, 1.0);
}

// Tone off, noise on at its slowest (a shift every 31 x 16 clock ticks,
// about 12.3 samples): the channel is at its level while the register's bit
// 0 is 1, else 0, so the steps between the middles of the shifts give the
// bits the register puts out. They must be the 17-bit register's, bit 16
// fed with bit 0 xor bit 3: b(n + 17) = b(n) xor b(n + 3) throughout.
TEST_F(AyTest, NoiseIsTheSeventeenBitShiftRegister) {
    ay_write(7, 0x37);
    ay_write(8, 15);
    ay_write(6, 31);
    frames(1);
    std::vector<uint8_t> s = frames(6);
    const double samples_per_shift = 31 * 16 * 44100.0 / 1773400;
    // The middles of the shifts: find one edge, then step by the period.
    double edge = -1;
    for (size_t i = 1; i < s.size() && edge < 0; ++i)
        if (std::abs(s[i] - s[i - 1]) >= 8) edge = static_cast<double>(i);
    ASSERT_GE(edge, 0);
    std::vector<int> bits;
    int bit = -1;
    for (double at = edge + samples_per_shift / 2; at + samples_per_shift < s.size();
         at += samples_per_shift) {
        const int before = s[static_cast<size_t>(at)];
        const int after = s[static_cast<size_t>(at + samples_per_shift)];
        if (after - before >= 12) bit = 1;
        if (after - before <= -12) bit = 0;
        if (bit >= 0) bits.push_back(bit);
    }
    ASSERT_GT(bits.size(), 300u);
    int ones = 0;
    for (size_t n = 0; n + 17 < bits.size(); ++n) {
        ASSERT_EQ(bits[n + 17], bits[n] ^ bits[n + 3]) << "bit " << n;
        ones += bits[n];
    }
    EXPECT_NEAR(double(ones) / double(bits.size() - 17), 0.5, 0.1);
}

// ABC and ACB stereo: each channel where the interfaces wire it, a middle
// one half on each side; mono one output with all three.
TEST_F(AyTest, StereoPutsEachChannelWhereItsWiringDoes) {
    struct stereo_case {
        int mode;
        int left[3], right[3];  // each channel's share, in percent
    };
    const stereo_case cases[] = {
        {ay_stereo_abc, {100, 50, 0}, {0, 50, 100}},
        {ay_stereo_acb, {100, 0, 50}, {0, 100, 50}},
    };
    for (const stereo_case &c : cases) {
        ASSERT_EQ(sound_set_ay_stereo(c.mode), 0);
        ASSERT_EQ(sound_channels, 2);
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " channel " << ch);
            settle();
            ay_write(7, 0x3F & ~(1 << ch));
            ay_write(2 * ch, 110);
            ay_write(8 + ch, 15);
            frames(4);
            std::vector<uint8_t> s = end_frame();
            ASSERT_EQ(s.size(), 2u * 882);
            const double tone = 1773400.0 / (16 * 110), full = 2 / M_PI * 24;
            EXPECT_NEAR(tone_amplitude(s, tone, 0, 882, 2, 0), full * c.left[ch] / 100, 0.3);
            EXPECT_NEAR(tone_amplitude(s, tone, 0, 882, 2, 1), full * c.right[ch] / 100, 0.3);
            ay_write(8 + ch, 0);
        }
    }
    ASSERT_EQ(sound_set_ay_stereo(ay_stereo_mono), 0);
    EXPECT_EQ(sound_channels, 1);
    EXPECT_EQ(end_frame().size(), 882u);
}

// While every channel is too quiet to give a level the chip's frames are not
// drawn, but its tone, noise and envelope generators must move on exactly as
// in a drawn frame. Two copies of the process (fork) start from the same
// state and program the same generators, one quiet (volume 0) and one
// drawing every frame (the envelope bit set); once both turn the volume up,
// their samples must be the same.
TEST_F(AyTest, AQuietChipKeepsItsGeneratorsRunning) {
    struct quiet_case {
        int shape, envelope_period, noise_period;
    };
    const quiet_case cases[] = {{0x08, 3, 7}, {0x0A, 5, 0}, {0x0E, 100, 31},
                                {0x0D, 1, 1}, {0x00, 0, 0}, {0x0C, 40, 2}};
    for (const quiet_case &c : cases) {
        SCOPED_TRACE(c.shape);
        auto program = [&](int quiet_volume) {
            ay_write(7, 0x00);  // every tone and noise on
            const int periods[3] = {37, 301, 1000};
            for (int ch = 0; ch < 3; ++ch) {
                ay_write(2 * ch, periods[ch] & 0xFF);
                ay_write(2 * ch + 1, periods[ch] >> 8);
                ay_write(8 + ch, quiet_volume);
            }
            ay_write(6, c.noise_period);
            ay_write(11, c.envelope_period & 0xFF);
            ay_write(12, c.envelope_period >> 8);
            ay_write(13, c.shape);
            frames(12);
            ay_write(8, 0x10);  // A on the envelope, B and C loud
            ay_write(9, 15);
            ay_write(10, 12);
            // The coupling capacitor remembers the louder past of the
            // drawn copy for a while: the third frame is compared.
            frames(2);
            return end_frame();
        };
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            std::vector<uint8_t> quiet = program(0);
            const bool sent = write(pipe_ends[1], quiet.data(), quiet.size()) ==
                              static_cast<ssize_t>(quiet.size());
            _exit(sent ? 0 : 1);
        }
        close(pipe_ends[1]);
        std::vector<uint8_t> drawn = program(0x10);
        std::vector<uint8_t> quiet(drawn.size());
        size_t got = 0;
        while (got < quiet.size()) {
            const ssize_t n = read(pipe_ends[0], quiet.data() + got, quiet.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(pipe_ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(got, quiet.size());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The same generators give the same steps; what is left of the
        // capacitor's memory is below one sample step.
        int worst = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            worst = std::max(worst, std::abs(drawn[i] - quiet[i]));
        EXPECT_LE(worst, 1);
        EXPECT_GT(peak_to_peak(drawn, 0, drawn.size()), 20);
        settle();
    }
}

TEST_F(AyTest, ResetSilencesTheChip) {
    ay_write(7, 0x38);
    ay_write(8, 15);
    ay_write(9, 15);
    ay_write(0, 50);
    ay_write(2, 77);
    frames(2);
    ay_reset();
    frames(4);  // the capacitor lets go of the last levels
    std::vector<uint8_t> s = frames(2);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
}

TEST_F(AyTest, LogBeyondItsSizeIsDropped) {
    ay_write(7, 0x3F);
    for (int i = 0; i < ay_change_log_size; ++i) ay_write(8, 0);
    ay_write(8, 15);  // the 8001st write of the frame is not heard
    std::vector<uint8_t> s = end_frame();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
}

}  // namespace
