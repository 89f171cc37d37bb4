// --rewind, --rewind-check and --rewind-fault: the window's rewind in the
// runner. The check keeps states as the window does, and at the run's end
// steps back three seconds, runs the same frames again and compares the
// machine with the one the first run ended with: the TV picture, every
// register, the T-state, all of RAM, the paging and border, and the last
// frame's sound.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/rewind.h"
#include "shell/shell.h"
#include "tools/runner/runner.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// Counts calls of rewind_step_back, so it is seconds only while one step goes back one second. The
// advice on the least number of frames is worked out from it too.
constexpr int check_seconds = 3;

// -1 means no fault was asked for. An accepted argument is at least 0x4000, so the two can't be
// confused.
long fault_address = -1;  // --rewind-fault: a byte changed in the restored machine

// What the comparison looks at.
struct machine_picture {
    // These are copies, not pointers, because the second run writes over the same globals the
    // first picture was taken from.
    std::vector<uint8_t> tv;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> sound;
    z80_register_file registers;
    uint32_t tstates;
    machine_state_record paging;
    uint8_t border;
};

machine_picture take_picture() {
    machine_picture p;
    // sizeof gives bytes while the pointer moves by pixels, so the end is right only while a pixel
    // takes one byte.
    p.tv.assign(&tv_picture[0][0], &tv_picture[0][0] + sizeof tv_picture);
    p.ram.assign(ram_pages, ram_pages + ram_page_count * ram_page_size);
    p.sound.assign(sound_buffer, sound_buffer + sound_frame_samples * sound_channels);
    p.registers = z80_registers;
    p.tstates = cpu_tstates;
    p.paging = machine_state;
    p.border = border_colour;
    return p;
}

// Getters widen pairs, single bytes and flags alike to unsigned, so one loop can compare and print
// them all.
struct named_register {
    const char *name;
    unsigned (*get)(const z80_register_file &r);
};
const named_register registers[] = {
    {"AF", [](const z80_register_file &r) -> unsigned { return r.af.w; }},
    {"BC", [](const z80_register_file &r) -> unsigned { return r.bc.w; }},
    {"DE", [](const z80_register_file &r) -> unsigned { return r.de.w; }},
    {"HL", [](const z80_register_file &r) -> unsigned { return r.hl.w; }},
    {"AF'", [](const z80_register_file &r) -> unsigned { return r.af_alt.w; }},
    {"BC'", [](const z80_register_file &r) -> unsigned { return r.bc_alt.w; }},
    {"DE'", [](const z80_register_file &r) -> unsigned { return r.de_alt.w; }},
    {"HL'", [](const z80_register_file &r) -> unsigned { return r.hl_alt.w; }},
    {"IX", [](const z80_register_file &r) -> unsigned { return r.ix.w; }},
    {"IY", [](const z80_register_file &r) -> unsigned { return r.iy.w; }},
    {"SP", [](const z80_register_file &r) -> unsigned { return r.sp; }},
    {"PC", [](const z80_register_file &r) -> unsigned { return r.pc; }},
    {"I", [](const z80_register_file &r) -> unsigned { return r.i; }},
    {"R", [](const z80_register_file &r) -> unsigned { return r.r; }},
    {"R7", [](const z80_register_file &r) -> unsigned { return r.r_top_bit; }},
    {"IFF1", [](const z80_register_file &r) -> unsigned { return r.iff1; }},
    {"IFF2", [](const z80_register_file &r) -> unsigned { return r.iff2; }},
    {"IM", [](const z80_register_file &r) -> unsigned { return r.im; }},
    {"MEMPTR", [](const z80_register_file &r) -> unsigned { return r.memptr; }},
    {"HALTED", [](const z80_register_file &r) -> unsigned { return r.halted ? 1 : 0; }},
};

// The bytes that differ: how many, and where the first is.
struct byte_difference {
    size_t count = 0;
    // Means something only when count is above 0; with no difference it stays 0, which is also a
    // valid index.
    size_t first = 0;
};
// Bytes past the end of the shorter vector are not counted. Both sides come from take_picture,
// which gives each field the same length every time.
byte_difference compare_bytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    byte_difference d;
    // The count goes up only on a mismatch, and its old value decides whether to note the index.
    // For 1,2,3 against 1,9,8, index 1 takes the count from 0 to 1 and sets first to 1; index 2
    // makes the count 2 and leaves first alone.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i] && d.count++ == 0) d.first = i;
    return d;
}

// Each difference as a line on stdout; the number of them.
int report_differences(const machine_picture &first, const machine_picture &again) {
    int differences = 0;
    // Gathers all registers and the T-state into one line, which counts as one difference however
    // many of them changed. The result is therefore at most 5.
    std::string text;
    for (const named_register &reg : registers) {
        const unsigned was = reg.get(first.registers), now = reg.get(again.registers);
        if (was == now) continue;
        char part[48];
        std::snprintf(part, sizeof part, " %s=%X (first run %X)", reg.name, now, was);
        text.append(part);
    }
    if (first.tstates != again.tstates) {
        char part[64];
        std::snprintf(part, sizeof part, " T-state %u (first run %u)", again.tstates,
                      first.tstates);
        text.append(part);
    }
    if (!text.empty()) {
        std::printf("  registers differ:%s\n", text.c_str());
        differences++;
    }
    // The index runs through all pages in a row, so the address printed is an offset in the page,
    // not where the CPU sees it. With pages of 0x4000 bytes, index 0x14005 is page 5 at 0005.
    if (const byte_difference d = compare_bytes(first.ram, again.ram); d.count > 0) {
        std::printf(
            "  RAM differs in %zu bytes, the first in page %zu at %04zX: %02X (first run "
            "%02X)\n",
            d.count, d.first / ram_page_size, d.first % ram_page_size, again.ram[d.first],
            first.ram[d.first]);
        differences++;
    }
    // The picture is stored row by row, so the remainder by tv_width is x and the quotient is y.
    if (const byte_difference d = compare_bytes(first.tv, again.tv); d.count > 0) {
        std::printf("  the TV picture differs in %zu pixels, the first at (%zu, %zu)\n", d.count,
                    d.first % tv_width, d.first / tv_width);
        differences++;
    }
    // Compares the whole record at once, so the message can't tell which part of it changed.
    if (std::memcmp(&first.paging, &again.paging, sizeof first.paging) != 0 ||
        first.border != again.border) {
        std::printf("  the paging, the AY registers or the border differ\n");
        differences++;
    }
    if (const byte_difference d = compare_bytes(first.sound, again.sound); d.count > 0) {
        std::printf("  the last frame's sound differs in %zu samples\n", d.count);
        differences++;
    }
    return differences;
}

int rewind_check() {
    if (rzx_mode != rzx_off)
        return runner_error("--rewind-check: not with an input recording playing or recording");
    if (typing_busy())
        return runner_error("--rewind-check: the typing (--type) is still going on at the end");
    const int end_frame = runner_frames_run;
    // The ring counts from the start, or from a change of model.
    const uint64_t ring_end = rewind_frame_count();
    // Must come before the first step back, which replaces the state the first run ended with.
    const machine_picture first = take_picture();
    for (int step = 0; step < check_seconds; step++) {
        const int result = rewind_step_back();
        if (result == rewind_failed) return runner_error("--rewind-check: a state did not load");
        // Here step equals the number of steps that worked. Failing at step 2 reports 2 seconds,
        // and asks for (3 + 1) times the frames per state.
        if (result == rewind_nothing_older)
            return runner_error(
                "--rewind-check: by frame %d there %s only %d second%s to step back; run at "
                "least %d frames",
                end_frame, step == 1 ? "was" : "were", step, step == 1 ? "" : "s",
                (check_seconds + 1) * rewind_frames_per_state);
    }
    // Only the difference of the ring's counts is used, since they may start later than the
    // runner's. If the ring goes from 300 back to 150 and the run ended at frame 400, 150 frames
    // run again from frame 250.
    const int again = static_cast<int>(ring_end - rewind_frame_count());
    const int restored_frame = end_frame - again;
    // The loop below calls only frame_run, so command line actions would not be repeated and the
    // runs would differ for that reason alone. Input at restored_frame itself passes, as does -1
    // for none.
    if (runner_last_input_frame > restored_frame)
        return runner_error(
            "--rewind-check: the frames run again (%d to %d) must have no keys, typing or other "
            "actions of the command line in them; the last is at frame %d",
            restored_frame + 1, end_frame, runner_last_input_frame);
    // Done after the restore and before the frames run again, so the fault can spread as they run.
    // XOR with 0xFF changes the byte whatever it holds: 3C becomes C3.
    if (fault_address >= 0) {
        const uint16_t address = static_cast<uint16_t>(fault_address);
        machine_write_byte(address, static_cast<uint8_t>(machine_read_byte(address) ^ 0xFF));
    }
    display_redraw();  // as the window shows the restored moment
    for (int frame = 0; frame < again; frame++) frame_run();
    const machine_picture second = take_picture();
    std::printf(
        "rewind check: stepped back %d times, from frame %d to frame %d, and ran %d frames "
        "again (%d states kept, %zu bytes)\n",
        check_seconds, end_frame, restored_frame, again, rewind_state_count(), rewind_bytes_held());
    if (report_differences(first, second) > 0) {
        std::printf("rewind check: FAILED: the machine differs from the first run\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf(
        "rewind check: the TV picture, the registers, RAM, the paging and the last "
        "frame's sound match the first run\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int option_rewind(const char *) {
    // Both --rewind and --rewind-check come through here; without this flag, giving both would
    // print the cost line twice.
    static bool given = false;
    if (given) return 0;
    given = true;
    runner_at_start([] {
        rewind_enable(true);
        return 0;
    });
    // What keeping the states cost, before the closing line.
    runner_at_end([] {
        // May be 0, hence the guard on the division below. 10 states in 0.0005 seconds print as
        // 50.0 us each, 0.5 ms in all.
        const uint64_t kept = rewind_states_kept();
        std::printf("rewind: %" PRIu64
                    " state%s kept, %.1f us each, %.1f ms in all; %d held in "
                    "%zu bytes\n",
                    kept, kept == 1 ? "" : "s",
                    kept > 0 ? 1e6 * rewind_keep_seconds() / static_cast<double>(kept) : 0.0,
                    1e3 * rewind_keep_seconds(), rewind_state_count(), rewind_bytes_held());
        return 0;
    });
    return 0;
}

int option_rewind_check(const char *) {
    // Turns on the keeping of states as well, so --rewind need not be given with it.
    runner_at_end(rewind_check);  // before the cost's line, which counts the check's states too
    return option_rewind("");
}

int option_rewind_fault(const char *argument) {
    // The upper limit lets rewind_check narrow the address to 16 bits without loss. This only
    // stores it; without --rewind-check nothing reads it.
    if (!runner_parse_number(argument, 0x4000, 0xFFFF, fault_address))
        return runner_error("--rewind-fault wants an address in RAM (0x4000-0xFFFF), not `%s'",
                            argument);
    return 0;
}
