// The cost of one frame's dirty-line redraw on a busy frame: every byte of
// the screen changed, so all 6144 bytes are drawn into the turned, scaled
// frame. Prints "dirty_redraw: N us".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/summary_reporter.h"
#include "machine/machine.h"
#include "video/video.h"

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

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("dirty_redraw", dirty_redraw)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5);
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("dirty_redraw: %.1f us\n", reporter.microseconds);
    return 0;
}
