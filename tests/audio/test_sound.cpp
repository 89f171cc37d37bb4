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

int amplitude_of(int volume) {
    static const int table[16] = {0, 0, 0, 1, 1, 2, 2, 3, 5, 6, 8, 11, 14, 17, 20, 24};
    return table[volume];
}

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

TEST_F(SoundTest, SpeakerSwitchedOffFadesToTheCentre) {
    // Off at the very end of a frame; the next frame has no change.
    cpu_tstates = spectrum48.frame - 1;
    sound_set_level(sound_channel_speaker, 1);
    end_frame();
    frames(2);
    cpu_tstates = spectrum48.frame - 1;
    sound_set_level(sound_channel_speaker, 0);
    end_frame();
    std::vector<uint8_t> s = end_frame();
    EXPECT_GE(s[0], 177);
    // One level per step, a step every 2236 / 380 (about 5.9) samples: 50
    // steps take about 295 samples.
    size_t reached = std::find(s.begin(), s.end(), 128) - s.begin();
    EXPECT_GE(reached, 288u);
    EXPECT_LE(reached, 300u);
    for (size_t i = 1; i < s.size(); ++i) {
        ASSERT_TRUE(s[i - 1] - s[i] == 0 || s[i - 1] - s[i] == 1) << i;
    }
    EXPECT_TRUE(std::all_of(s.begin() + reached, s.end(), [](uint8_t v) { return v == 128; }));
}

TEST_F(SoundTest, RepeatedLevelDoesNothing) {
    cpu_tstates = 0;
    sound_set_level(sound_channel_speaker, 0);
    cpu_tstates = 100;  // in sample 1
    sound_set_level(sound_channel_speaker, 1);
    // A second "on" half-way: if it acted it would hold 78 up to sample 441.
    cpu_tstates = spectrum48.frame / 2;
    sound_set_level(sound_channel_speaker, 1);
    std::vector<uint8_t> s = end_frame();
    EXPECT_EQ(s[0], 128);  // a change at 0 writes only its blended sample 0
    EXPECT_LE(s[2], 79);
    EXPECT_EQ(s[400], 128);  // faded back long before
    EXPECT_EQ(s[441], 128);
}

TEST_F(SoundTest, ChangeSamplesAreBlendedByTheirPlaceInTheSample) {
    // From the centre (held level 128) switching on: the blended sample lies
    // between 78 and 128 by how far into the sample the change falls.
    const double samples_per_tstate = 882.0 / spectrum48.frame;
    for (uint32_t t : {0u, 20u, 40u, 60u, 7900u, 7930u, 69800u}) {
        SCOPED_TRACE(t);
        settle();
        cpu_tstates = t;
        sound_set_level(sound_channel_speaker, 0);  // requested off first
        end_frame();
        settle();
        cpu_tstates = t;
        sound_set_level(sound_channel_speaker, 1);
        std::vector<uint8_t> s = end_frame();
        double place = t * samples_per_tstate;
        size_t pos = static_cast<size_t>(place);
        double into = place - static_cast<double>(pos);
        EXPECT_NEAR(s[pos], std::min(128.0, 78.0 + 100.0 * into), 1.01);
        if (pos > 0) {
            EXPECT_EQ(s[pos - 1], 128);
        }
        if (pos + 1 < s.size()) {
            EXPECT_LE(s[pos + 1], 79);
        }
    }
}

TEST_F(SoundTest, TwoChangesInOneSampleBlendBoth) {
    // Speaker off and held at 178; an on pulse over about half of sample 100.
    cpu_tstates = 0;
    sound_set_level(sound_channel_speaker, 1);
    cpu_tstates = 500;
    sound_set_level(sound_channel_speaker, 0);
    const uint32_t start = 100 * spectrum48.frame / 882 + 10;
    cpu_tstates = start;
    sound_set_level(sound_channel_speaker, 1);
    cpu_tstates = start + 40;
    sound_set_level(sound_channel_speaker, 0);
    std::vector<uint8_t> s = end_frame();
    EXPECT_EQ(s[99], 178);
    EXPECT_NEAR(s[100], 128, 3);
    EXPECT_GE(s[101], 177);
}

TEST_F(SoundTest, TwoChangesInOneSampleStayWithinTheLevelHeldBefore) {
    // The speaker has faded to the centre; a short on pulse must not push
    // the sample above the level held before it.
    cpu_tstates = 0;
    sound_set_level(sound_channel_speaker, 1);
    sound_set_level(sound_channel_speaker, 0);
    end_frame();
    end_frame();
    const uint32_t start = 100 * spectrum48.frame / 882 + 10;
    cpu_tstates = start;
    sound_set_level(sound_channel_speaker, 1);
    cpu_tstates = start + 20;
    sound_set_level(sound_channel_speaker, 0);
    std::vector<uint8_t> s = end_frame();
    EXPECT_EQ(s[99], 128);
    EXPECT_LE(s[100], 128);
    EXPECT_GT(s[100], 78);
    EXPECT_GE(s[101], 177);
}

TEST_F(SoundTest, ChangesPastTheFrameEndOnlyFillTheBlock) {
    cpu_tstates = 0;
    sound_set_level(sound_channel_speaker, 0);
    end_frame();
    settle();
    cpu_tstates = spectrum48.frame + 200;  // an instruction that overran the frame
    sound_set_level(sound_channel_speaker, 1);
    std::vector<uint8_t> s = end_frame();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t v) { return v == 128; }));
    s = end_frame();  // the new level carries into the next frame
    EXPECT_LT(s[0], 80);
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
    EXPECT_NEAR(frequency(all), 261.63, 261.63 * 0.002);
    auto [low, high] = std::minmax_element(all.begin(), all.end());
    EXPECT_EQ(*low, 78);
    EXPECT_EQ(*high, 178);
}

TEST_F(SoundTest, TapeChannelIsMixedQuietly) {
    cpu_tstates = 0;
    sound_set_level(sound_channel_tape, 1);
    std::vector<uint8_t> s = end_frame();
    EXPECT_NEAR(s[1], 126, 1);  // tape on: 2 below the centre
    cpu_tstates = 0;
    sound_set_level(sound_channel_tape, 0);
    sound_set_level(sound_channel_speaker, 0);
    sound_set_level(sound_channel_speaker, 1);
    s = end_frame();
    EXPECT_NEAR(s[1], 78 + 2, 1);  // speaker on, tape off: 78 + (130 - 128)
    settle();
    sound_set_level(sound_channel_tape, 0);
    frames(2);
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
        EXPECT_NEAR(frequency(s), expected, expected * 0.005);
        auto [low, high] = std::minmax_element(s.begin(), s.end());
        EXPECT_EQ(*low, 128 - 24);
        EXPECT_EQ(*high, 128 + 24);
    }
}

TEST_F(AyTest, ThreeChannelsAddUp) {
    ay_write(7, 0x38);  // all three tones, no noise
    for (int ch = 0; ch < 3; ++ch) {
        ay_write(8 + ch, 15);
        ay_write(2 * ch, 200 + 50 * ch);
    }
    std::vector<uint8_t> s = frames(4);
    auto [low, high] = std::minmax_element(s.begin(), s.end());
    EXPECT_EQ(*low, 128 - 72);
    EXPECT_EQ(*high, 128 + 72);
}

TEST_F(AyTest, PeriodZeroSoundsLikePeriodOne) {
    // Both invert several times within each sample: a constant -level.
    for (int period : {0, 1}) {
        SCOPED_TRACE(period);
        settle();
        ay_write(7, 0x3E);
        ay_write(8, 15);
        ay_write(0, period);
        ay_write(1, 0);
        std::vector<uint8_t> s = frames(2);
        EXPECT_TRUE(std::all_of(s.begin() + 2, s.end(), [](uint8_t v) { return v == 104; }));
    }
}

TEST_F(AyTest, WritesApplyAtTheirTimeInTheFrame) {
    // Tone off (channel holds +level); the volume goes up half-way.
    ay_write(7, 0x3F);
    ay_write(8, 0);
    ay_write(8, 15, spectrum128.frame / 2);
    std::vector<uint8_t> s = end_frame();
    const size_t half = static_cast<size_t>(spectrum128.frame / 2) * 44100 / spectrum128.clock;
    EXPECT_EQ(s[half - 1], 128);
    EXPECT_EQ(s[half], 152);
    EXPECT_EQ(s[881], 152);
}

TEST_F(AyTest, EarlierWritesLoggedLaterApplyAtTheirOwnTime) {
    // A snapshot load mid-frame logs its registers at time 0 after writes
    // of later times: each entry still applies at its own sample.
    ay_write(7, 0x3F);
    ay_write(8, 15, spectrum128.frame / 2);
    ay_write(8, 0, 0);
    std::vector<uint8_t> s = end_frame();
    const size_t half = static_cast<size_t>(spectrum128.frame / 2) * 44100 / spectrum128.clock;
    EXPECT_EQ(s[0], 128);
    EXPECT_EQ(s[half - 1], 128);
    EXPECT_EQ(s[half], 152);
    EXPECT_EQ(s[881], 152);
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

TEST_F(AyTest, EnvelopeShapesFollowTheirCycles) {
    const int period = 100;  // one step per 1600 clock ticks
    const double samples_per_step = 1600.0 * 44100 / 1773400;
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        settle();
        ay_write(7, 0x3F);  // tones and noise off: the channel holds +level
        ay_write(8, 0x10);  // volume from the envelope
        ay_write(11, period);
        ay_write(12, 0);
        ay_write(13, shape);
        std::vector<uint8_t> s = frames(5);  // about 110 steps
        for (int n = 0; n < 100; ++n) {
            size_t mid = static_cast<size_t>((n + 0.5) * samples_per_step);
            ASSERT_EQ(s[mid] - 128, amplitude_of(expected_envelope(shape, n))) << "step " << n;
        }
    }
}

TEST_F(AyTest, EnvelopeRestartsOnEveryShapeWrite) {
    ay_write(7, 0x3F);
    ay_write(8, 0x10);
    ay_write(11, 100);
    ay_write(13, 0x00);  // fall once and stay at 0
    frames(2);
    std::vector<uint8_t> s = end_frame();
    EXPECT_EQ(s[0], 128);
    ay_write(13, 0x00);  // the same value again: back to 15
    s = end_frame();
    EXPECT_EQ(s[5], 128 + 24);
}

TEST_F(AyTest, NoiseGatesTheChannel) {
    // Tone off, noise on: the channel is +level while the noise output is 0
    // and 0 while it is 1.
    ay_write(7, 0x37);
    ay_write(8, 15);
    for (int period : {0, 5, 31}) {
        SCOPED_TRACE(period);
        ay_write(6, period);
        std::vector<uint8_t> s = frames(25);
        int high = 0;
        std::vector<size_t> runs;
        size_t start = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(s[i] == 128 || s[i] == 152) << i;
            if (s[i] == 152) ++high;
            if (i > 0 && s[i] != s[i - 1]) {
                runs.push_back(i - start);
                start = i;
            }
        }
        ASSERT_GT(runs.size(), 10u);
        size_t shortest = *std::min_element(runs.begin() + 1, runs.end());
        EXPECT_NEAR(static_cast<double>(high) / s.size(), 0.5, 0.05);
        // The register moves once per noise period of 16 clock ticks (about
        // 2.5 of them per sample); with period 0 once per sample.
        size_t fastest = period == 0 ? 1 : static_cast<size_t>(period * 16 * 44100 / 1773400);
        EXPECT_GE(shortest, fastest);
        if (period <= 5) {
            EXPECT_EQ(shortest, 1u);
        }
    }
}

TEST_F(AyTest, NoisePeriodZeroStepsTheShiftRegisterOncePerSample) {
    ay_write(7, 0x37);
    ay_write(8, 15);
    ay_write(6, 0);
    std::vector<uint8_t> s = frames(4);
    // The output flips after sample k when bits 0 and 1 of the register
    // differ before its k-th step. The first 16 flips give the register's 17
    // bits up to complement (which behaves the same), and then every later
    // flip must follow from one step of the 17-bit register per sample,
    // bit 16 fed with bit 0 XOR bit 2.
    std::vector<int> flips;
    for (size_t i = 0; i + 1 < s.size(); ++i) flips.push_back(s[i + 1] != s[i]);
    // Bits 0-16 follow from the first 16 flips once bit 0 is chosen; one of
    // the two choices must then account for every later flip.
    int matched = -1;
    for (uint32_t bit0 = 0; bit0 < 2; ++bit0) {
        uint32_t reg = bit0;
        for (int k = 0; k < 16; ++k) {
            uint32_t bit = ((reg >> k) & 1) ^ static_cast<uint32_t>(flips[k]);
            reg |= bit << (k + 1);
        }
        size_t k = 0;
        for (; k < flips.size(); ++k) {
            int flip = (reg & 1) != ((reg >> 1) & 1);
            if (flip != flips[k]) break;
            reg = (reg >> 1) | (((reg ^ (reg >> 2)) & 1) << 16);
        }
        if (k == flips.size()) matched = static_cast<int>(bit0);
    }
    EXPECT_GE(matched, 0);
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
            return frames(3);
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
        EXPECT_EQ(quiet, drawn);
        EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](uint8_t v) { return v != 128; }),
                  1000);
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
