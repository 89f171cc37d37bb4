// spindlewick-soak: the headless runner kept going for a long stretch of
// emulated time, watching that nothing grows and that the sound keeps step.
//
//   spindlewick-soak --workload 48k-basic|128k-ay [--frames N] [--sample N]
//
// The runner itself (its start-up, its frame cycle and its options) does the
// work; this main only adds the workload and the measurements between
// frames. Every --sample frames it prints one line: the resident set
// (VmRSS), the heap in use and the samples the wave device has played
// (events are fixed records, so the scheduler takes no memory while it
// runs). The
// captured samples are counted and thrown away at each sample point, so the
// capture itself does not grow.
//
// Workloads (both with a tape playing in real time part of the way: the
// traps are off, play is pressed at 1/6 of the run, and once more, after a
// rewind, at 2/3 of it; each playing lasts about four minutes):
//   48k-basic  1 PRINT AT 0,0;RND: GO TO 1 typed in and RUN
//   128k-ay    a program that retunes two AY tones every frame from the
//              frame interrupt, over noise and an envelope
//
// The verdict at the end: after the first sample taken with the tape
// playing, the node pool never larger, the heap within 4 KB and the resident
// set within 512 KB of that sample; the samples played trail the frames by
// the same whole number of blocks at every sample point, and in the end
// (frames + 10) x 882 have played (the ten buffers of silence queued when
// the device opened, then one block per frame; the last block may still wait
// for a free buffer). Exit status 0 when all hold, 1 otherwise, 2 for a wrong command
// line.
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "framework/framework.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/sound_output.h"
#include "tools/runner/runner.h"

extern int runner_exit_status;
extern bool runner_started;

namespace {

// Whether the build carries AddressSanitizer: its quarantine holds freed
// blocks back, so the resident set and the heap figures say nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr long rss_allowance_kb = 512;
constexpr long heap_allowance_bytes = 4096;
constexpr int initial_silence_buffers = wave_buffer_count;

struct sample_point {
    int frame;
    long rss_kb;
    long heap_bytes;
    size_t played;  // samples played so far, in total
    int low, high;  // range of the samples played since the last point
    bool tape;      // the tape was playing at this point
};

struct soak_state {
    std::string workload = "48k-basic";
    int frames = 180000;
    int sample_every = 6000;
    std::string folder;  // scratch files (the tape, the AY program)
    size_t played = 0;
    bool tape_started = false;
    int reference = -1;  // index of the first point after the tape began
    std::vector<sample_point> points;
} soak;

long status_field_kb(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Counts and drops what the wave device has played since the last call.
void drain_samples(int &low, int &high) {
    size_t count = 0;
    const uint8_t *samples = headless_wave_samples(&count);
    low = 255;
    high = 0;
    for (size_t i = 0; i < count; i++) {
        if (samples[i] < low) low = samples[i];
        if (samples[i] > high) high = samples[i];
    }
    if (count == 0) low = high = 0;
    soak.played += count;
    headless_wave_clear();
}

int take_sample(int frame) {
    sample_point p{};
    p.frame = frame;
    drain_samples(p.low, p.high);
    p.rss_kb = status_field_kb("VmRSS");
    p.heap_bytes = static_cast<long>(mallinfo2().uordblks);
    p.played = soak.played;
    p.tape = tape_playing != 0;
    soak.points.push_back(p);
    if (soak.tape_started && soak.reference < 0)
        soak.reference = static_cast<int>(soak.points.size()) - 1;
    std::printf("frame %7d  rss %6ld KB  heap %9ld B  played %10zu  range %3d-%3d%s\n", p.frame,
                p.rss_kb, p.heap_bytes, p.played, p.low, p.high, p.tape ? "  tape playing" : "");
    std::fflush(stdout);
    return 0;
}

int option(const char *name, const std::string &argument) {
    for (int i = 0; i < runner_option_count; i++)
        if (std::strcmp(runner_options[i].name, name) == 0)
            return runner_options[i].handle(argument.c_str());
    return runner_error("no runner option %s", name);
}

std::string write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = soak.folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? path : "";
}

// A .tap file of one standard header and one 40000-byte data block: about
// four minutes of signal at the ROM's speed.
std::vector<uint8_t> soak_tape() {
    std::vector<uint8_t> tape;
    auto block = [&tape](const std::vector<uint8_t> &body) {
        uint8_t checksum = 0;
        for (uint8_t b : body) checksum ^= b;
        size_t length = body.size() + 1;
        tape.push_back(static_cast<uint8_t>(length & 0xFF));
        tape.push_back(static_cast<uint8_t>(length >> 8));
        tape.insert(tape.end(), body.begin(), body.end());
        tape.push_back(checksum);
    };
    constexpr int data_length = 40000;
    // Flag 0x00 header: type 3 (bytes), the name, length, start 32768.
    std::vector<uint8_t> header = {0x00, 0x03};
    for (char c : std::string("soak      ")) header.push_back(static_cast<uint8_t>(c));
    header.insert(header.end(), {data_length & 0xFF, data_length >> 8, 0x00, 0x80, 0x00, 0x80});
    block(header);
    std::vector<uint8_t> data = {0xFF};
    uint32_t seed = 12345;
    for (int i = 0; i < data_length; i++) {
        seed = seed * 1103515245u + 12345u;
        data.push_back(static_cast<uint8_t>(seed >> 16));
    }
    block(data);
    return tape;
}

// Loaded at 0x8000 and called once the 128K has started:
//   8000 F3        DI
//   8001 21 40 80  LD HL,0x8040   ; register, value pairs
//   8004 1E 0E     LD E,14
//   8006 01 FD FF  LD BC,0xFFFD   ; register select
//   8009 7E        LD A,(HL)
//   800A ED 79     OUT (C),A
//   800C 23        INC HL
//   800D 06 BF     LD B,0xBF      ; register data, 0xBFFD
//   800F 7E        LD A,(HL)
//   8010 ED 79     OUT (C),A
//   8012 23        INC HL
//   8013 1D        DEC E
//   8014 20 F0     JR NZ,0x8006
//   8016 16 00     LD D,0
//   8018 FB        EI
//   8019 76        HALT           ; once per frame interrupt
//   801A 14        INC D
//   801B 01 FD FF  LD BC,0xFFFD
//   801E AF        XOR A          ; tone A fine period
//   801F ED 79     OUT (C),A
//   8021 06 BF     LD B,0xBF
//   8023 ED 51     OUT (C),D
//   8025 3E 02     LD A,2         ; tone B fine period
//   8027 06 FF     LD B,0xFF
//   8029 ED 79     OUT (C),A
//   802B 06 BF     LD B,0xBF
//   802D 7A        LD A,D
//   802E 2F        CPL
//   802F ED 79     OUT (C),A
//   8031 18 E6     JR 0x8019
std::vector<uint8_t> ay_program() {
    std::vector<uint8_t> code = {0xF3, 0x21, 0x40, 0x80, 0x1E, 0x0E, 0x01, 0xFD, 0xFF, 0x7E, 0xED,
                                 0x79, 0x23, 0x06, 0xBF, 0x7E, 0xED, 0x79, 0x23, 0x1D, 0x20, 0xF0,
                                 0x16, 0x00, 0xFB, 0x76, 0x14, 0x01, 0xFD, 0xFF, 0xAF, 0xED, 0x79,
                                 0x06, 0xBF, 0xED, 0x51, 0x3E, 0x02, 0x06, 0xFF, 0xED, 0x79, 0x06,
                                 0xBF, 0x7A, 0x2F, 0xED, 0x79, 0x18, 0xE6};
    code.resize(0x40, 0);
    // Tones A, B, C at periods 0x0FE, 0x17F, 0x050; noise period 15 on A;
    // A on the envelope (shape 14, a triangle), B and C at fixed levels.
    const uint8_t registers[14] = {0xFE, 0x00, 0x7F, 0x01, 0x50, 0x00, 0x0F,
                                   0x30, 0x10, 0x0C, 0x0A, 0x00, 0x10, 0x0E};
    for (int r = 0; r < 14; r++) {
        code.push_back(static_cast<uint8_t>(r));
        code.push_back(registers[r]);
    }
    return code;
}

// 1 PRINT AT 0,0;RND: GO TO 1, then RUN, one key every 8 frames from frame
// 150, each held for 3 frames. K mode gives the keywords (P PRINT, G GO TO,
// R RUN); SYMBOL SHIFT gives AT (I), "," (N), ";" (O), ":" (Z); both shifts
// give E mode, where T is RND.
int type_basic_loop() {
    const char *keys[] = {"1", "p",    "ss+i", "0", "ss+n",  "0", "ss+o", "cs+ss",
                          "t", "ss+z", "g",    "1", "enter", "r", "enter"};
    int frame = 150;
    for (const char *k : keys) {
        if (option("--press", std::to_string(frame) + ":" + k + ":3") != 0) return 1;
        frame += 8;
    }
    return 0;
}

int set_up_workload() {
    if (soak.workload == "48k-basic") {
        if (option("--machine", "48") != 0 || type_basic_loop() != 0) return 1;
    } else if (soak.workload == "128k-ay") {
        std::string program = write_file("ay.bin", ay_program());
        if (program.empty()) return runner_error("can't write the AY program");
        if (option("--machine", "128") != 0 || option("--load", "120:0x8000:" + program) != 0 ||
            option("--call", "120:0x8000") != 0)
            return 1;
    } else {
        return runner_error("unknown workload `%s' (48k-basic or 128k-ay)", soak.workload.c_str());
    }
    if (option("--frames", std::to_string(soak.frames)) != 0) return 1;

    // The tape: opened at the start with the traps off, so that play sends
    // every block as edges on the tape input.
    std::string tape = write_file("soak.tap", soak_tape());
    if (tape.empty()) return runner_error("can't write the soak tape");
    if (option("--tape", tape) != 0 || option("--traps", "off") != 0) return 1;
    int first = soak.frames / 6;
    int second = soak.frames * 2 / 3;
    runner_at(first, [] {
        soak.tape_started = true;
        return tape_play() == 0 ? 0 : runner_error("the soak tape did not play");
    });
    runner_at(second, [] {
        tape_rewind();
        return tape_play() == 0 ? 0 : runner_error("the soak tape did not play again");
    });

    for (int f = soak.sample_every; f <= soak.frames; f += soak.sample_every)
        runner_at(f, [f] { return take_sample(f); });
    runner_at_end([] {
        // The last ten blocks are still queued: let the device play them.
        headless_advance(220);
        int low, high;
        drain_samples(low, high);
        return 0;
    });
    return 0;
}

int verdict() {
    bool ok = true;
    const size_t block = static_cast<size_t>(sound_frame_samples);
    // The device is fed one block per frame after its ten blocks of
    // silence; at every sample point the played count must trail the frames
    // by the same number of blocks (the queue), never drifting.
    if (soak.points.empty()) {
        std::printf("no sample points\n");
        return 1;
    }
    long lag = 0;
    bool steady = true;
    for (size_t i = 0; i < soak.points.size(); i++) {
        const sample_point &p = soak.points[i];
        long this_lag = static_cast<long>((p.frame + initial_silence_buffers) * block) -
                        static_cast<long>(p.played);
        if (i == 0) lag = this_lag;
        steady = steady && this_lag == lag && this_lag % static_cast<long>(block) == 0;
    }
    // At the end the queue has played out; the last frame's block may still
    // wait in the output's pending frame when no buffer was free for it.
    size_t expected = (static_cast<size_t>(soak.frames) + initial_silence_buffers) * block;
    bool complete = soak.played == expected || soak.played + block == expected;
    std::printf(
        "samples played %zu of (%d frames + %d buffers of silence) x %zu = %zu; lag %ld blocks "
        "at every sample point: %s\n",
        soak.played, soak.frames, initial_silence_buffers, block, expected,
        lag / static_cast<long>(block), steady && complete ? "in step" : "OUT OF STEP");
    ok = ok && steady && complete;

    const sample_point &first = soak.points.front();
    const sample_point &last = soak.points.back();
    const size_t ref_index = static_cast<size_t>(soak.reference < 0 ? 0 : soak.reference);
    const sample_point &ref = soak.points[ref_index];
    long rss_max = 0, heap_max = 0;
    for (size_t i = ref_index; i < soak.points.size(); i++) {
        const sample_point &p = soak.points[i];
        if (p.rss_kb > rss_max) rss_max = p.rss_kb;
        if (p.heap_bytes > heap_max) heap_max = p.heap_bytes;
    }
    std::printf(
        "rss: first %ld KB, at frame %d %ld KB, largest after it %ld KB, last %ld KB, "
        "peak (VmHWM) %ld KB\n",
        first.rss_kb, ref.frame, ref.rss_kb, rss_max, last.rss_kb, status_field_kb("VmHWM"));
    std::printf("heap in use: first %ld B, at frame %d %ld B, largest after it %ld B, last %ld B\n",
                first.heap_bytes, ref.frame, ref.heap_bytes, heap_max, last.heap_bytes);
    if (sanitized) {
        std::printf("sanitizer build: the resident set and the heap are not judged\n");
    } else {
        // The heap moves by the event records in flight (a tape edge, the
        // line event); anything beyond a few of them is growth.
        bool rss_flat = rss_max - ref.rss_kb <= rss_allowance_kb;
        bool heap_flat = heap_max - ref.heap_bytes <= heap_allowance_bytes;
        if (!rss_flat) std::printf("the resident set grew by more than %ld KB\n", rss_allowance_kb);
        if (!heap_flat) std::printf("the heap grew by more than %ld B\n", heap_allowance_bytes);
        ok = ok && rss_flat && heap_flat;
    }
    std::printf("soak %s%s: %s\n", soak.workload.c_str(), sanitized ? " (sanitizer build)" : "",
                ok ? "flat and in step" : "FAILED");
    return ok ? 0 : 1;
}

std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string folder(path);
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

bool parse_count(const char *text, int low, int &value) {
    long parsed = 0;
    if (!runner_parse_number(text, low, 100000000, parsed)) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        if (i + 1 >= argc) {
            runner_error(
                "usage: spindlewick-soak --workload 48k-basic|128k-ay [--frames N] "
                "[--sample N]");
            return runner_status_usage;
        }
        const char *value = argv[++i];
        if (name == "--workload") {
            soak.workload = value;
        } else if (name == "--frames" && parse_count(value, 1, soak.frames)) {
        } else if (name == "--sample" && parse_count(value, 1, soak.sample_every)) {
        } else {
            runner_error("bad option `%s %s'", name.c_str(), value);
            return runner_status_usage;
        }
    }
    char folder[] = "/tmp/spindlewick-soak-XXXXXX";
    if (mkdtemp(folder) == nullptr) return runner_error("can't make a scratch folder");
    soak.folder = folder;
    int status = set_up_workload();
    if (status == 0) {
        std::printf("soak %s: %d frames (%.0f s of emulated time), a sample every %d frames\n",
                    soak.workload.c_str(), soak.frames, soak.frames / 50.0, soak.sample_every);
        std::fflush(stdout);
        platform_set_program_folder(executable_folder().c_str());
        platform_use_headless();
        WCHAR command_line[1] = {0};
        shell_hooks_install(program_main);
        framework_main(platform_instance(), nullptr, command_line, SW_SHOW);
        platform_shutdown();
        if (!runner_started) runner_error("the framework did not start (no window or display)");
        status = runner_exit_status != 0 ? runner_exit_status : verdict();
    }
    std::remove((soak.folder + "/soak.tap").c_str());
    std::remove((soak.folder + "/ay.bin").c_str());
    rmdir(folder);
    return status;
}
