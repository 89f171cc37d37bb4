// The cost of one frame's dirty-line redraw on a busy frame: every byte of
// the screen changed, so all 6144 bytes are drawn into the turned, scaled
// frame. Prints "dirty_redraw: N us". And a frame in which the processor
// stores a new value into every one of the 6912 screen bytes, spread over
// the frame, each store bringing the picture up to the beam, with the
// frame's redraw: "screen_store_frame: N us".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/summary_reporter.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

void dirty_redraw(benchmark::State &state) {
    // A busy 48K screen: random bitmap and attributes (flash included).
    srand(1);
    for (int i = 0; i < screen_size; ++i) {
        ram_pages[5 * ram_page_size + i] = static_cast<uint8_t>(rand());
    }
    machine_read_screen_byte = spec48_read_screen_byte;
    screen_tables_init();
    int lines = 0;
    for (auto _ : state) {
        // Every byte was stored with a new value during the frame.
        for (uint32_t &word : dirty_lines) word = 0xFFFFFFFF;
        lines += redraw_dirty_lines();
    }
    benchmark::DoNotOptimize(lines);
}

void screen_store_frame(benchmark::State &state) {
    srand(2);
    uint8_t *screen = ram_pages + 5 * ram_page_size;
    for (int i = 0; i < screen_size; ++i) screen[i] = static_cast<uint8_t>(rand());
    // The 48K's beam: 224 T-states a line, the first paper fetch at 14336.
    beam_timing = {224, 14336};
    machine_read_screen_byte = spec48_read_screen_byte;
    screen_tables_init();
    redraw_dirty_lines();
    int lines = 0;
    for (auto _ : state) {
        // One store every 10 T-states from the frame's start: the stores
        // run with the beam, ahead of it and behind it.
        for (int i = 0; i < screen_size; ++i) {
            cpu_tstates = static_cast<uint32_t>(10 * i);
            uint8_t value = static_cast<uint8_t>(~screen[i]);
            screen_write_check(static_cast<uint16_t>(0x4000 + i), value);
            screen[i] = value;
        }
        lines += redraw_dirty_lines();
    }
    beam_timing = {};
    benchmark::DoNotOptimize(lines);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("dirty_redraw", dirty_redraw)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("dirty_redraw: %.1f us\n", reporter.microseconds);
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark("screen_store_frame", screen_store_frame)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
    summary_reporter store_reporter;
    benchmark::RunSpecifiedBenchmarks(&store_reporter);
    printf("screen_store_frame: %.1f us\n", store_reporter.microseconds);
    return 0;
}
