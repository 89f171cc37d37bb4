// The cost of one frame's sound: the speaker toggled about every 200
// T-states (a busy beeper engine), the AY playing three tones with noise and
// the envelope and taking 48 register writes, then the end of the frame with
// its fade, mix, AY render, and the queuing on the wave output (presenting
// and pacing are the frame sequence's, not the sound's).
// Prints "sound_frame: N us".
#include <benchmark/benchmark.h>

#include <cstdio>

#include "audio/audio.h"
#include "bench/summary_reporter.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/sound_output.h"
#include "z80/z80.h"

namespace {

// The 128K's timing, AY present.
constexpr sound_machine_record spectrum128 = {70908, 3546900, 1};

void sound_frame(benchmark::State &state) {
    platform_use_headless();
    sound_machine = spectrum128;
    sound_init();
    audio_start();
    // Tone A, B, C with noise on A and B; A and C follow the envelope
    // (shape 14, a triangle), B at a fixed volume.
    const int setup[][2] = {{0, 0x50},  {1, 0},     {2, 0xA0}, {3, 0},    {4, 0xF0},
                            {5, 1},     {6, 7},     {7, 0x24}, {8, 0x10}, {9, 12},
                            {10, 0x10}, {11, 0x40}, {12, 0},   {13, 14}};
    for (const auto &w : setup) ay_change_log_add(w[0], w[1], 0);
    int level = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < spectrum128.frame; t += 200) {
            cpu_tstates = t;
            sound_set_level(0, level);
            level ^= 1;
        }
        for (int k = 0; k < 48; ++k) {
            // A tune's per-frame writes: the three tone periods and volumes.
            ay_change_log_add(k % 6, 0x40 + k, static_cast<uint32_t>(k) * 1400);
        }
        sound_end_frame();
        audio_output_frame(sound_buffer, sound_frame_samples);
    }
    benchmark::DoNotOptimize(sound_buffer[0]);
    audio_stop();
    sound_end();
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("sound_frame", sound_frame)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("sound_frame: %.1f us\n", reporter.microseconds);
    return 0;
}
