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

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();
constexpr int rate = 44100;
constexpr size_t frame_samples = 882;

std::string temp_path(const std::string &name) {
    return (fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

// The samples of an 8-bit mono 44100 Hz PCM WAV file; empty when the file
// is not one.
std::vector<uint8_t> read_wav(const std::string &path) {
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
            format_ok =
                u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == rate && u16(at + 22) == 8;
        } else if (id == "data" && at + 8 + size <= file.size()) {
            samples.assign(file.begin() + at + 8, file.begin() + at + 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    return format_ok ? samples : std::vector<uint8_t>{};
}

// Runs the runner with the arguments and --wav; returns the samples played.
std::vector<uint8_t> run_and_capture(std::vector<std::string> args) {
    std::string wav = temp_path("sound.wav");
    args.insert(args.begin(), runner);
    args.push_back("--wav");
    args.push_back(wav);
    program_result result = run_program(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<uint8_t> samples = read_wav(wav);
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

TEST(SoundWav, Beep48KPlaysMiddleCForOneSecond) {
    // BEEP 1,0 typed as a user would: extended mode, BEEP on Z, the
    // arguments, ENTER.
    std::vector<uint8_t> s = run_and_capture({"--frames", "330", "--press", "100:cs+ss", "--press",
                                              "110:ss+z", "--press", "120:1", "--press", "130:ss+n",
                                              "--press", "140:0", "--press", "150:enter"});
    tone t = measure_tone(s);
    EXPECT_NEAR(t.frequency, 261.63, 261.63 * 0.01);
    EXPECT_NEAR(t.seconds, 1.0, 0.02);
    auto [low, high] = std::minmax_element(s.begin(), s.end());
    EXPECT_EQ(*low, 78);  // the speaker's "on" level
    EXPECT_EQ(*high, 178);
}

TEST(SoundWav, AyToneFollowsItsPeriod) {
    for (int period : {100, 1000, 3000}) {
        SCOPED_TRACE(period);
        std::vector<uint8_t> s =
            play_ay({{7, 0x3E}, {8, 15}, {0, period & 0xFF}, {1, period >> 8}}, 150);
        tone t = measure_tone(s);
        double expected = 1773400.0 / (16.0 * period);
        EXPECT_NEAR(t.frequency, expected, expected * 0.005);
        EXPECT_GT(t.seconds, 2.9);
        auto [low, high] = std::minmax_element(s.begin(), s.end());
        EXPECT_EQ(*low, 128 - 24);
        EXPECT_EQ(*high, 128 + 24);
    }
}

TEST(SoundWav, AyEnvelopeShapes) {
    // Tone and noise off, so channel A holds the envelope's level; period 100
    // is 1600 clock ticks a step, 16 steps a cycle.
    const double cycle_hz = 1773400.0 / (16.0 * 16 * 100);
    struct shape_case {
        int shape;
        double frequency;  // of the repeating shapes, 0 for those that settle
        int settles_at;    // the level they settle at
    };
    const shape_case cases[] = {
        {8, cycle_hz, 0},       // falling sawtooth
        {12, cycle_hz, 0},      // rising sawtooth
        {10, cycle_hz / 2, 0},  // triangle
        {14, cycle_hz / 2, 0},  // triangle
        {9, 0, 128},            // falls and stays at 0
        {11, 0, 152},           // falls, then holds 15
        {13, 0, 152},           // rises and holds 15
        {15, 0, 128},           // rises, then holds 0
        {4, 0, 128},            // rises once, then 0
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.shape);
        std::vector<uint8_t> s =
            play_ay({{7, 0x3F}, {8, 0x10}, {11, 100}, {12, 0}, {13, c.shape}}, 60);
        ASSERT_GT(s.size(), 50 * frame_samples);
        auto [low, high] = std::minmax_element(s.begin(), s.end());
        if (c.frequency > 0) {
            EXPECT_EQ(*low, 128);
            EXPECT_EQ(*high, 152);
            EXPECT_NEAR(measure_tone(s, 140).frequency, c.frequency, c.frequency * 0.01);
        } else {
            // One cycle (about 14 ms) after the write the level holds.
            EXPECT_TRUE(
                all_equal(s, 2 * frame_samples, s.size(), static_cast<uint8_t>(c.settles_at)));
        }
    }
}

TEST(SoundWav, AyNoiseGatesTheChannel) {
    // Tone off and noise on channel A at period 31: the channel switches
    // between +level and 0, holding each for at least one noise period.
    std::vector<uint8_t> s = play_ay({{7, 0x37}, {8, 15}, {6, 31}}, 100);
    ASSERT_FALSE(s.empty());
    size_t high = 0, shortest = s.size(), start = 0, runs = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_TRUE(s[i] == 128 || s[i] == 152) << i;
        if (s[i] == 152) ++high;
        if (i > 0 && s[i] != s[i - 1]) {
            if (start > 0) shortest = std::min(shortest, i - start);
            start = i;
            ++runs;
        }
    }
    EXPECT_GT(runs, 1000u);
    EXPECT_GE(shortest, 12u);  // 31 x 16 clock ticks is 12.3 samples
    EXPECT_NEAR(static_cast<double>(high) / s.size(), 0.5, 0.05);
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
