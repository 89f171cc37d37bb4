// The sound as the device plays it, through the runner's WAV output: the
// 48K's BEEP through the ROM, the 128K's AY programmed through its ports by a
// small machine-code program, and steady silence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/spectrum.h"
#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();
constexpr int rate = 44100;
constexpr size_t frame_samples = 882;

std::string temp_path(const std::string &name) {
    return (fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

// The samples of an 8-bit 44100 Hz PCM WAV file with `channels` channels
// (interleaved); empty when the file is not one.
std::vector<uint8_t> read_wav(const std::string &path, int channels = 1) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return file[at] | file[at + 1] << 8; };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
    if (file.size() < 44 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        return {};
    }
    std::vector<uint8_t> samples;
    bool format_ok = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        std::string id(file.begin() + at, file.begin() + at + 4);
        size_t size = u32(at + 4);
        if (id == "fmt ") {
            format_ok = u16(at + 8) == 1 && u16(at + 10) == channels && u32(at + 12) == rate &&
                        u16(at + 22) == 8 && u16(at + 20) == channels;
        } else if (id == "data" && at + 8 + size <= file.size()) {
            samples.assign(file.begin() + at + 8, file.begin() + at + 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    return format_ok ? samples : std::vector<uint8_t>{};
}

// Runs the runner with the arguments and --wav; returns the samples played.
std::vector<uint8_t> run_and_capture(std::vector<std::string> args, int channels = 1) {
    std::string wav = temp_path("sound.wav");
    args.insert(args.begin(), runner);
    args.push_back("--wav");
    args.push_back(wav);
    program_result result = run_program(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<uint8_t> samples = read_wav(wav, channels);
    fs::remove(wav);
    EXPECT_FALSE(samples.empty());
    return samples;
}

// The longest run of evenly spaced rising crossings of `level`: its
// frequency and how long it lasts.
struct tone {
    double frequency = 0;
    double seconds = 0;
};

tone measure_tone(const std::vector<uint8_t> &s, double level = 127.5) {
    std::vector<double> crossings;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < level && s[i] >= level) {
            crossings.push_back(static_cast<double>(i - 1) +
                                (level - s[i - 1]) / (s[i] - s[i - 1]));
        }
    }
    if (crossings.size() < 3) return {};
    std::vector<double> gaps;
    for (size_t k = 1; k < crossings.size(); ++k) gaps.push_back(crossings[k] - crossings[k - 1]);
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    double typical = sorted[sorted.size() / 2];
    size_t best_first = 0, best_last = 0, first = 0;
    for (size_t k = 1; k <= gaps.size(); ++k) {
        if (k == gaps.size() || std::abs(gaps[k] - typical) > 0.25 * typical) {
            if (k - first > best_last - best_first) {
                best_first = first;
                best_last = k;
            }
            first = k + 1;
        }
    }
    double span = crossings[best_last] - crossings[best_first];
    if (span <= 0) return {};
    return {static_cast<double>(best_last - best_first) * rate / span, span / rate};
}

// Machine code for the 128K: each register write is
//   LD BC,0xFFFD; LD A,reg; OUT (C),A; LD B,0xBF; LD A,value; OUT (C),A
// and the program ends in JR $ (interrupts stay on, so the ROM's frame
// interrupt goes on running).
std::string ay_program(const std::vector<std::pair<int, int>> &writes) {
    std::vector<uint8_t> code;
    for (auto [reg, value] : writes) {
        const uint8_t write[] = {0x01, 0xFD, 0xFF, 0x3E, static_cast<uint8_t>(reg),   0xED,
                                 0x79, 0x06, 0xBF, 0x3E, static_cast<uint8_t>(value), 0xED,
                                 0x79};
        code.insert(code.end(), std::begin(write), std::end(write));
    }
    code.push_back(0x18);  // JR $
    code.push_back(0xFE);
    std::string path = temp_path("ay.bin");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(code.data()),
              static_cast<std::streamsize>(code.size()));
    return path;
}

// Runs an AY program from frame 100 (the 128K is in its menu by then) for
// `frames` more frames; returns the samples from frame 102 on.
std::vector<uint8_t> play_ay(const std::vector<std::pair<int, int>> &writes, int frames) {
    std::string program = ay_program(writes);
    std::vector<uint8_t> s =
        run_and_capture({"--machine", "128", "--frames", std::to_string(100 + frames), "--load",
                         "100:32768:" + program, "--call", "100:32768"});
    fs::remove(program);
    // The device plays 10 frames of opening silence first.
    size_t from = (10 + 102) * frame_samples;
    if (s.size() <= from) return {};
    return std::vector<uint8_t>(s.begin() + static_cast<long>(from), s.end());
}

bool all_equal(const std::vector<uint8_t> &s, size_t from, size_t to, uint8_t value) {
    return std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to),
                       [&](uint8_t v) { return v == value; });
}

// Peak to peak over samples [from, to).
int swing(const std::vector<uint8_t> &s, size_t from, size_t to) {
    auto [low, high] =
        std::minmax_element(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
    return *high - *low;
}

TEST(SoundWav, Beep48KPlaysMiddleCForOneSecond) {
    // BEEP 1,0 typed as a user would: extended mode, BEEP on Z, the
    // arguments, ENTER.
    std::vector<uint8_t> s = run_and_capture({"--frames", "330", "--press", "100:cs+ss", "--press",
                                              "110:ss+z", "--press", "120:1", "--press", "130:ss+n",
                                              "--press", "140:0", "--press", "150:enter"});
    tone t = measure_tone(s, 128);
    EXPECT_NEAR(t.frequency, 261.63, 261.63 * 0.01);
    EXPECT_NEAR(t.seconds, 1.0, 0.02);
    // Steps of 100 between the speaker's levels, ringing a little, sagging
    // through the coupling capacitor, in the middle of the tone.
    const size_t from = (10 + 170) * frame_samples, to = (10 + 190) * frame_samples;
    EXPECT_GE(swing(s, from, to), 100);
    EXPECT_LE(swing(s, from, to), 135);
}

// A 10 kHz square wave on the speaker: DI and a loop of 350 T-states that
// flips bit 4 of port 0xFE, run on the +3 (whose ports and this memory
// never wait, so every half period is exactly 175 T-states: 10,134 Hz at
// its clock). No harmonic of it folds back stronger than 50 dB below the
// tone.
TEST(SoundWav, ATenKilohertzBeepFoldsNoHarmonicsBack) {
    const uint8_t loop[] = {
        0xF3,        // DI
        0x3E, 0x00,  // LD A,0
        0xD3, 0xFE,  // loop: OUT (FEh),A     11
        0xEE, 0x10,  // XOR 10h               7
        0x06, 0x0B,  // LD B,11               7
        0x10, 0xFE,  // DJNZ $                10 x 13 + 8
        0x18, 0xF6,  // JR loop               12
    };
    std::string program = temp_path("beep.bin");
    {
        std::ofstream out(program, std::ios::binary);
        out.write(reinterpret_cast<const char *>(loop), sizeof loop);
    }
    std::vector<uint8_t> s = run_and_capture({"--machine", "plus3", "--frames", "160", "--load",
                                              "100:32768:" + program, "--call", "100:32768"});
    fs::remove(program);
    const size_t from = (10 + 110) * frame_samples;
    ASSERT_GT(s.size(), from + 8192);
    const std::vector<double> magnitude = sound_test::spectrum(s, from);
    size_t peak = 1;
    for (size_t k = 1; k < magnitude.size(); ++k)
        if (magnitude[k] > magnitude[peak]) peak = k;
    EXPECT_NEAR(static_cast<double>(peak) * rate / 8192, 3546900.0 / 350, 6);
    EXPECT_LE(sound_test::strongest_alias_db(magnitude), -50);
}

TEST(SoundWav, AyToneFollowsItsPeriod) {
    for (int period : {100, 1000, 3000}) {
        SCOPED_TRACE(period);
        std::vector<uint8_t> s =
            play_ay({{7, 0x3E}, {8, 15}, {0, period & 0xFF}, {1, period >> 8}}, 150);
        tone t = measure_tone(s, 128);
        double expected = 1773400.0 / (16.0 * period);
        EXPECT_NEAR(t.frequency, expected, expected * 0.005);
        EXPECT_GT(t.seconds, 2.9);
        // A square between 0 and the full level of 24, through the coupling
        // capacitor's first-order high-pass of about 16 Hz.
        const double passed = expected / std::hypot(expected, 16.0);
        EXPECT_NEAR(sound_test::tone_amplitude(s, expected, 0, 44100), 2 / M_PI * 24 * passed, 0.3);
    }
}

// The envelope on an 11 kHz tone (period 10) of channel A; envelope period
// 100 is 1600 clock ticks a step, 16 steps a cycle. The tone's amplitude,
// block by block of 20 samples: the repeating shapes repeat it every cycle
// (the triangles every two) and differ half a repeat later; the others hold
// it at 0 or full once their cycle is over.
TEST(SoundWav, AyEnvelopeShapes) {
    const double tone_hz = 1773400.0 / (16.0 * 10);
    const double cycle = 16 * 1600.0 * rate / 1773400;  // samples
    struct shape_case {
        int shape;
        int repeat;      // cycles a repeat takes, 0 for the shapes that hold
        bool held_full;  // where they hold
    };
    const shape_case cases[] = {
        {8, 1, false}, {12, 1, false}, {10, 2, false}, {14, 2, false}, {9, 0, false},
        {11, 0, true}, {13, 0, true},  {15, 0, false}, {4, 0, false},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.shape);
        std::vector<uint8_t> s =
            play_ay({{7, 0x3E}, {0, 10}, {8, 0x10}, {11, 100}, {12, 0}, {13, c.shape}}, 60);
        ASSERT_GT(s.size(), 50 * frame_samples);
        auto amplitude = [&](double at) {
            const size_t from = static_cast<size_t>(at);
            return sound_test::tone_amplitude(s, tone_hz, from, from + 20);
        };
        if (c.repeat > 0) {
            const double repeat = c.repeat * cycle;
            double same = 0, half = 0;
            int blocks = 0;
            for (double at = 2 * frame_samples; at + 1.5 * repeat + 20 < s.size(); at += 20) {
                same += std::abs(amplitude(at) - amplitude(at + repeat));
                half += std::abs(amplitude(at) - amplitude(at + repeat / 2));
                ++blocks;
            }
            ASSERT_GT(blocks, 500);
            EXPECT_LT(same / blocks, 0.6);
            EXPECT_GT(half / blocks, 3);
        } else {
            for (double at = 2 * frame_samples; at + 20 < s.size(); at += 200)
                ASSERT_NEAR(amplitude(at), c.held_full ? 2 / M_PI * 24 : 0, 0.6) << at;
        }
    }
}

// Tone off and noise on channel A at period 31: the channel switches
// between its level and 0 at the shifts of the register, 31 x 16 clock
// ticks (12.3 samples) apart at the least, about half the time at each.
TEST(SoundWav, AyNoiseGatesTheChannel) {
    std::vector<uint8_t> s = play_ay({{7, 0x37}, {8, 15}, {6, 31}}, 100);
    ASSERT_FALSE(s.empty());
    size_t edges = 0, closest = s.size(), last = 0;
    for (size_t i = 4; i < s.size(); ++i) {
        if (std::abs(s[i] - s[i - 4]) < 16 || i - last < 6) continue;
        if (last > 0) closest = std::min(closest, i - last);
        last = i;
        ++edges;
    }
    // About 1.8 thousand changes a second, over 1.96 seconds.
    EXPECT_GT(edges, 2500u);
    EXPECT_LT(edges, 4500u);
    EXPECT_GE(closest, 11u);
    EXPECT_GE(swing(s, 0, s.size()), 24);
}

// With --ay-stereo the WAV is in stereo: channel A on the left alone in
// ABC; B in the middle, on both sides, half as loud.
TEST(SoundWav, StereoWritesBothSides) {
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        std::string program =
            ay_program({{7, 0x3F & ~(1 << channel)}, {8 + channel, 15}, {2 * channel, 110}});
        std::vector<uint8_t> s =
            run_and_capture({"--machine", "128", "--ay-stereo", "abc", "--frames", "160", "--load",
                             "100:32768:" + program, "--call", "100:32768"},
                            2);
        fs::remove(program);
        ASSERT_GT(s.size(), 2 * 150 * frame_samples);
        const double tone_hz = 1773400.0 / (16.0 * 110), full = 2 / M_PI * 24;
        const size_t from = 120 * frame_samples, to = 150 * frame_samples;
        const double left = sound_test::tone_amplitude(s, tone_hz, from, to, 2, 0);
        const double right = sound_test::tone_amplitude(s, tone_hz, from, to, 2, 1);
        EXPECT_NEAR(left, channel == 0 ? full : full / 2, 0.5);
        EXPECT_NEAR(right, channel == 0 ? 0 : full / 2, 0.5);
    }
}

TEST(SoundWav, IdleMachinesAreSteadilySilent) {
    for (const char *machine : {"48", "128", "plus3"}) {
        SCOPED_TRACE(machine);
        std::vector<uint8_t> s = run_and_capture({"--machine", machine, "--frames", "250"});
        ASSERT_GE(s.size(), 250 * frame_samples);
        // The opening queue is the device's silence, 127; the machine's own
        // silence is 128 once the start-up clicks have faded.
        EXPECT_TRUE(all_equal(s, 0, 10 * frame_samples, 127));
        EXPECT_TRUE(all_equal(s, 80 * frame_samples, s.size(), 128));
    }
}

}  // namespace
