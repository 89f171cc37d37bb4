// What one rewind state costs on the 128K (its eight RAM pages), in process,
// the mean of many, one line each:
//   rewind_szx_compressed  the machine written as an .szx file, its pages
//                          deflated by zlib, as a saved snapshot is
//   rewind_state_capture   the same .szx with its pages stored as they are
//   rewind_state_keep      a state kept by the ring: that capture, packed
//                          against the state before it (50 frames counted
//                          through rewind_frame, the 50th keeping it)
//   rewind_step_back       two states kept and a step back to the older
//   rewind_state_bytes     what an older state takes in the ring
// The changes between two states are made outside the timing. RAM is laid out as a loaded program
// leaves it: each page half filled with varied bytes, the rest zero. Between two states 4 KB change
// (the screen's first 1 KB and 3 KB at random places), about what a second of busy BASIC changes.
// The cost against the machine's own speed is runner_rewind_cost (bench_runner).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/summary_reporter.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "shell/rewind.h"

namespace {

uint32_t seed = 1;
uint8_t next_byte() {
    seed = seed * 1103515245 + 12345;
    return static_cast<uint8_t>(seed >> 16);
}

// A second's worth of changes.
void change_memory() {
    uint8_t *screen = ram_pages + 5 * ram_page_size;
    for (int i = 0; i < 1024; i++) screen[i] = next_byte();
    for (int i = 0; i < 3072; i++) {
        const int page = next_byte() & 7;
        const int at = (next_byte() << 6 | (next_byte() & 0x3F)) & (ram_page_size / 2 - 1);
        ram_pages[page * ram_page_size + at] = next_byte();
    }
}

void szx_compressed(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        change_memory();
        state.ResumeTiming();
        uint8_t *bytes = nullptr;
        size_t size = 0;
        if (snapshot_encode_as("bench.szx", &bytes, &size) != 0) state.SkipWithError("encode");
        std::free(bytes);
    }
}

void state_capture(benchmark::State &state) {
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        state.PauseTiming();
        change_memory();
        state.ResumeTiming();
        if (snapshot_encode_state(bytes) != 0) state.SkipWithError("encode");
        benchmark::DoNotOptimize(bytes.data());
    }
}

void state_keep(benchmark::State &state) {
    rewind_enable(true);
    for (auto _ : state) {
        state.PauseTiming();
        change_memory();
        state.ResumeTiming();
        for (int frame = 0; frame < rewind_frames_per_state; frame++) rewind_frame();
    }
    const int states = rewind_state_count();
    state.counters["bytes"] = states > 1 ? static_cast<double>(rewind_bytes_held()) / states : 0;
}

void step_back(benchmark::State &state) {
    rewind_enable(true);
    for (auto _ : state) {
        for (int kept = 0; kept < 2; kept++) {
            state.PauseTiming();
            change_memory();
            state.ResumeTiming();
            for (int frame = 0; frame < rewind_frames_per_state; frame++) rewind_frame();
        }
        if (rewind_step_back() != rewind_done) state.SkipWithError("step back");
    }
}

double run(const char *name, void (*f)(benchmark::State &)) {
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark(name, f)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%s: %.1f us\n", name, reporter.microseconds);
    std::fflush(stdout);
    return reporter.microseconds;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    platform_use_headless();
    // The ROM images are read from the working folder: the program's.
    const std::string self(argv[0]);
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos && chdir(self.substr(0, slash).c_str()) != 0) return 1;
    if (core_start(true) != 0 || core_reset(machine_type_128k) != 0) {
        std::fprintf(stderr, "bench_rewind: the 128K does not start (ROM images?)\n");
        return 1;
    }
    for (int page = 0; page < ram_page_count; page++)
        for (size_t i = 0; i < ram_page_size / 2; i++)
            ram_pages[page * ram_page_size + i] = next_byte();
    // Keeping on from the start: it sets the heap as the ring needs it
    // (keep_heap_steady), the same for every figure.
    rewind_enable(true);
    run("rewind_szx_compressed", szx_compressed);
    run("rewind_state_capture", state_capture);
    run("rewind_state_keep", state_keep);
    run("rewind_step_back", step_back);
    // The packed size of an older state, from a ring of 61 full states.
    rewind_enable(true);
    for (int kept = 0; kept < rewind_state_limit; kept++) {
        change_memory();
        for (int frame = 0; frame < rewind_frames_per_state; frame++) rewind_frame();
    }
    std::printf("rewind_state_bytes: %zu bytes an older state (%d states, %zu bytes in all)\n",
                (rewind_bytes_held() - 131072) / (rewind_state_count() - 1), rewind_state_count(),
                rewind_bytes_held());
    return 0;
}
