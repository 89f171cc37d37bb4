// Input recordings: a run recorded here and played back here ends in the
// same machine state; playback that leaves the recording says where.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/disk.h"
#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// The machine as a program can tell it: every register (with MEMPTR, the
// flip-flops and the HALT state), the T-state, the interrupt line, memory,
// paging and the AY.
struct machine_state_view {
    std::vector<uint16_t> registers;
    bytes ram;
    bytes paging;
    int type;
};

machine_state_view state_now() {
    const z80_register_file &r = z80_registers;
    machine_state_view s;
    s.registers = {r.af.w, r.bc.w, r.de.w, r.hl.w, r.af_alt.w, r.bc_alt.w, r.de_alt.w, r.hl_alt.w,
                   r.ix.w, r.iy.w, r.i,
                   // R as the program reads it: the count's bits 0-6 and bit
                   // 7 as LD R,A left it. The counter's own eighth bit, which
                   // nothing reads, is not in a snapshot a recording embeds.
                   static_cast<uint16_t>(r.r & 0x7F), r.r_top_bit, r.sp, r.pc, r.iff1, r.iff2, r.im,
                   static_cast<uint16_t>(r.halted), r.memptr, static_cast<uint16_t>(cpu_tstates),
                   static_cast<uint16_t>(cpu_tstates >> 16),
                   static_cast<uint16_t>(cpu_interrupt_until)};
    s.ram.assign(ram_pages, ram_pages + sizeof ram_pages);
    s.paging = {static_cast<uint8_t>(machine_state.paging_locked),
                static_cast<uint8_t>(machine_state.ram_page),
                static_cast<uint8_t>(machine_state.rom_page),
                static_cast<uint8_t>(machine_state.screen_page)};
    // The 48K has no paging port and no AY: what those fields hold there is
    // left from another model.
    if (machine_current->type != machine_type_48k) {
        s.paging.push_back(machine_state.last_7ffd);
        s.paging.push_back(machine_state.last_1ffd);
        s.paging.push_back(static_cast<uint8_t>(machine_state.special_paging));
        s.paging.push_back(static_cast<uint8_t>(machine_state.special_config));
        s.paging.push_back(static_cast<uint8_t>(machine_state.ay_selected));
        s.paging.insert(s.paging.end(), machine_state.ay_registers,
                        machine_state.ay_registers + 16);
    }
    s.type = machine_current->type;
    s.paging.push_back(static_cast<uint8_t>(border_colour));
    return s;
}

int run_one_frame() {
    return media_run_frame();
}

// Keys pressed for a few frames and let go, through the frame step that
// records.
void press_recorded(std::initializer_list<int> keys) {
    for (int key : keys) key_press(key);
    for (int i = 0; i < 4; i++) run_one_frame();
    for (int key : keys) key_release(key);
    for (int i = 0; i < 4; i++) run_one_frame();
}

bytes encode_recording() {
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    const char *refusal = nullptr;
    EXPECT_EQ(rzx_record_encode(&buffer, &length, &refusal), 0) << (refusal ? refusal : "");
    bytes file(buffer, buffer + length);
    libspectrum_free(buffer);
    rzx_record_stop();
    return file;
}

// Plays the started recording to its end; the frames it took.
int play_on() {
    int frames = 0;
    while (rzx_mode == rzx_playing && frames < 100000) {
        const int result = run_one_frame();
        frames++;
        EXPECT_NE(result, rzx_frame_desync) << rzx_progress.desync;
    }
    return frames;
}

}  // namespace

// Recorded from the middle of a run (BASIC typing a program, a keyboard scan
// reading the ports every frame, the interrupts in mid-flight), played on a
// machine left elsewhere: the end states match in every bit.
TEST(rzx_round_trip, playback_ends_in_the_recorded_state_on_every_model) {
    for (int type : {machine_type_48k, machine_type_128k, machine_type_plus2, machine_type_plus3}) {
        SCOPED_TRACE(type);
        boot_to_basic(type);
        if (type != machine_type_48k) {
            press({key_enter});  // the menu's first line
            run_frames(50);
        }
        run_frames(7);  // the recording starts at no particular place
        const machine_state_view at_start = state_now();
        const char *refusal = nullptr;
        ASSERT_EQ(rzx_record_start(&refusal), 0) << refusal;
        EXPECT_EQ(machine_options.tape_traps, 0);  // the ROM reads any tape itself
        // 10 PRINT 7, RUN (on the 128K, typed out in full).
        if (type == machine_type_48k) {
            for (int key : std::vector<int>{'1', '0', 'p', '7', key_enter, 'r', key_enter})
                press_recorded({key});
        } else {
            for (int key : std::vector<int>{'1', '0', 'p', 'r', 'i', 'n', 't', ' ', '7', key_enter,
                                            'r', 'u', 'n', key_enter})
                press_recorded({key});
        }
        for (int i = 0; i < 30; i++) run_one_frame();
        const size_t frames = rzx_progress.frame;
        const machine_state_view recorded = state_now();
        const bytes file = encode_recording();
        EXPECT_EQ(machine_options.tape_traps, 1);  // as it was

        // Elsewhere: another model, other memory.
        start_machine(type == machine_type_48k ? machine_type_128k : machine_type_48k);
        run_frames(20);
        // The snapshot puts the machine where the recording started.
        const char *why = nullptr;
        ASSERT_EQ(rzx_play_start(file.data(), file.size(), &why), 0) << why;
        EXPECT_EQ(state_now().registers, at_start.registers);
        EXPECT_TRUE(state_now().ram == at_start.ram);
        EXPECT_EQ(play_on(), static_cast<int>(frames));
        const machine_state_view played = state_now();
        EXPECT_EQ(played.type, recorded.type);
        EXPECT_EQ(played.registers, recorded.registers);
        EXPECT_TRUE(played.paging == recorded.paging);
        EXPECT_TRUE(played.ram == recorded.ram) << "memory differs";
        EXPECT_EQ(rzx_mode, rzx_off);
    }
}

// A reset in the middle of a recording: the recording goes on from a
// snapshot of the reset machine, and plays back through it to the same end.
// A reset in the middle of playback stops it.
TEST(rzx_round_trip, a_reset_while_recording_is_kept_and_one_while_playing_stops_it) {
    boot_to_basic(machine_type_48k);
    const char *refusal = nullptr;
    ASSERT_EQ(rzx_record_start(&refusal), 0) << refusal;
    press_recorded({'p'});
    machine_select_type(machine_type_128k);  // a model change resets too
    for (int i = 0; i < 120; i++) run_one_frame();
    press_recorded({key_enter});
    for (int i = 0; i < 10; i++) run_one_frame();
    const size_t frames = rzx_progress.frame;
    const machine_state_view recorded = state_now();
    const bytes file = encode_recording();

    start_machine(machine_type_48k);
    ASSERT_EQ(rzx_play_start(file.data(), file.size(), &refusal), 0) << refusal;
    EXPECT_EQ(play_on(), static_cast<int>(frames));
    const machine_state_view played = state_now();
    EXPECT_EQ(played.type, machine_type_128k);
    EXPECT_EQ(played.registers, recorded.registers);
    EXPECT_TRUE(played.ram == recorded.ram) << "memory differs";

    ASSERT_EQ(rzx_play_start(file.data(), file.size(), &refusal), 0) << refusal;
    run_one_frame();
    machine_select_type(machine_type_48k);
    run_one_frame();
    EXPECT_EQ(rzx_mode, rzx_off);
    EXPECT_EQ(machine_options.tape_traps, 1);
}

namespace {

// A recording built with the library: the running machine's snapshot and
// frames of the given fetch counts and reads.
struct frame_spec {
    size_t fetches;
    bytes reads;
};
bytes handmade_recording(const std::vector<frame_spec> &frames) {
    libspectrum_rzx *rzx = libspectrum_rzx_alloc();
    libspectrum_snap *snap = libspectrum_snap_alloc();
    snapshot_fill(snap);
    for (int page = 0; page < ram_page_count; page++) {
        libspectrum_byte *copy = libspectrum_new(libspectrum_byte, ram_page_size);
        std::memcpy(copy, ram_pages + page * ram_page_size, ram_page_size);
        libspectrum_snap_set_pages(snap, page, copy);
    }
    libspectrum_rzx_add_snap(rzx, snap, 0);
    libspectrum_rzx_start_input(rzx, cpu_tstates);
    for (const frame_spec &f : frames) {
        bytes reads = f.reads;
        libspectrum_rzx_store_frame(rzx, f.fetches, reads.size(), reads.data());
    }
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    libspectrum_rzx_write(&buffer, &length, rzx, LIBSPECTRUM_ID_SNAPSHOT_SZX, nullptr, 1, nullptr);
    libspectrum_rzx_free(rzx);
    bytes file(buffer, buffer + length);
    libspectrum_free(buffer);
    return file;
}

}  // namespace

// The BASIC prompt scans the keyboard (eight reads) at every interrupt.
TEST(rzx_desync, a_frame_whose_reads_run_out_or_are_left_over_is_named) {
    struct desync_case {
        const char *name;
        std::vector<frame_spec> frames;
        const char *says;
    };
    const bytes no_keys(8, 0xFF);
    const desync_case cases[] = {
        // Frame 2 runs a whole frame of fetches, with its interrupt's scan,
        // but holds no reads.
        {"reads run out",
         {{5000, no_keys}, {5000, {}}},
         "at frame 2 of 2: the program read the "
         "ports more often"},
        // Frame 1 holds reads, but ends after ten fetches of the idle loop.
        {"reads left over",
         {{10, no_keys}},
         "at frame 1 of 1: the program read the ports less "
         "often"},
    };
    for (const desync_case &c : cases) {
        SCOPED_TRACE(c.name);
        boot_to_basic(machine_type_48k);
        const bytes file = handmade_recording(c.frames);
        const char *refusal = nullptr;
        ASSERT_EQ(rzx_play_start(file.data(), file.size(), &refusal), 0) << refusal;
        int result = rzx_frame_played;
        for (size_t i = 0; i < c.frames.size() && result == rzx_frame_played; i++)
            result = run_one_frame();
        EXPECT_EQ(result, rzx_frame_desync);
        EXPECT_NE(std::strstr(rzx_progress.desync, c.says), nullptr) << rzx_progress.desync;
        EXPECT_EQ(rzx_mode, rzx_off);
        EXPECT_EQ(machine_options.tape_traps, 1);  // given back
        run_frames(2);                             // the machine runs on by itself
    }
}

// Files that must not reach the library as they are, and files that are no
// recording: refused with a reason, the machine untouched.
TEST(rzx_refusal, damaged_or_foreign_files_leave_the_machine_alone) {
    boot_to_basic(machine_type_48k);
    const bytes good = handmade_recording({{100, {}}});
    auto with = [&](size_t at, std::initializer_list<uint8_t> patch) {
        bytes b = good;
        size_t i = at;
        for (uint8_t v : patch) b[i++] = v;
        return b;
    };
    // The first block after the 10-byte header: the snapshot (the library
    // writes no creator block without a creator).
    ASSERT_EQ(good[10], 0x30);
    struct refusal_case {
        const char *name;
        bytes file;
        const char *says;
    };
    const refusal_case cases[] = {
        {"not an rzx", bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, "no RZX signature"},
        {"snapshot block shorter than its header", with(11, {9, 0, 0, 0}), "cut short"},
        {"block past the end", with(11, {0xFF, 0xFF, 0, 0}), "cut short"},
        {"snapshot in another file", with(15, {0x01}), "another file"},
        {"an input block without frames", handmade_recording({}), "cut short"},
        // Read by the library, these would lose memory or unpack unsafely.
        {"frames short of their block",
         {'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0, 0x80, 22, 0, 0, 0, 0,
          0,   0,   0,   0,   0, 0,  0, 0, 0, 0, 0,    0,  0, 0, 0, 0},
         "do not fill it"},
        {"an .szx chunk past the snapshot's end",
         {'R', 'Z', 'X', '!', 0,   13,  0,   0,   0,   0,    0x30, 33, 0,   0,   0,
          0,   0,   0,   0,   's', 'z', 'x', 0,   16,  0,    0,    0,  'Z', 'X', 'S',
          'T', 1,   4,   1,   0,   'C', 'R', 'T', 'R', 0xFF, 0xFF, 0,  0},
         "cut short"},
        {"an .szx snapshot with a ROM of its own",
         {'R', 'Z', 'X', '!', 0,   13,  0,   0,   0,  0,    0x30, 33, 0,   0,   0,
          0,   0,   0,   0,   's', 'z', 'x', 0,   16, 0,    0,    0,  'Z', 'X', 'S',
          'T', 1,   4,   1,   0,   'R', 'O', 'M', 0,  0xFF, 0xFF, 0,  0},
         "does not emulate"},
        {"a snapshot of another kind",
         {'R', 'Z', 'X', '!', 0,   13,  0, 0, 0, 0, 0x30, 20, 0, 0, 0,
          0,   0,   0,   0,   's', 'p', 0, 0, 3, 0, 0,    0,  1, 2, 3},
         "other than .sna, .z80 or .szx"},
        {"a snapshot that is gzip data",
         {'R', 'Z', 'X', '!', 0,   13,  0,   0, 0, 0, 0x30, 20, 0,    0,    0,
          0,   0,   0,   0,   'z', '8', '0', 0, 3, 0, 0,    0,  0x1F, 0x8B, 0x08},
         "compressed data"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        const machine_capture before = capture_machine();
        const char *refusal = nullptr;
        EXPECT_NE(rzx_play_start(c.file.data(), c.file.size(), &refusal), 0);
        ASSERT_NE(refusal, nullptr);
        EXPECT_NE(std::strstr(refusal, c.says), nullptr) << refusal;
        EXPECT_TRUE(capture_machine() == before);
        EXPECT_EQ(rzx_mode, rzx_off);
    }
}

// A +3 recorded with a disk in its drive while +3 BASIC reads the disk
// (CAT): the recording's snapshot carries the disk and the controller, so
// playback on a machine whose drive is empty ends with the same disk and
// the controller in the same state (its clock too), not only the same
// memory and registers.
TEST(rzx_round_trip, a_plus3_with_a_disk_plays_back_with_the_disk_and_its_controller) {
    boot_to_basic(machine_type_plus3);
    press({key_caps_shift, '6'});  // the menu's +3 BASIC
    press({key_enter});
    run_frames(50);
    disk_insert(0, dsk_blank_plus3(), false);
    const char *refusal = nullptr;
    ASSERT_EQ(rzx_record_start(&refusal), 0) << refusal;
    for (int key : std::vector<int>{'c', 'a', 't', key_enter}) press_recorded({key});
    for (int i = 0; i < 300; i++) run_one_frame();
    const machine_state_view recorded = state_now();
    const bytes controller = fdc_state_save();
    const bytes disk = dsk_write(disk_system.drives[0].image);
    const bytes file = encode_recording();
    EXPECT_NE(screen_text().find("K free"), std::string::npos) << screen_text();

    start_machine(machine_type_48k);
    disk_eject(0);
    run_frames(5);
    ASSERT_EQ(rzx_play_start(file.data(), file.size(), &refusal), 0) << refusal;
    EXPECT_TRUE(disk_system.drives[0].inserted) << "the recording's disk";
    play_on();
    EXPECT_EQ(state_now().registers, recorded.registers);
    EXPECT_TRUE(state_now().ram == recorded.ram);
    EXPECT_TRUE(fdc_state_save() == controller) << "the controller differs";
    ASSERT_TRUE(disk_system.drives[0].inserted);
    EXPECT_TRUE(dsk_write(disk_system.drives[0].image) == disk);
    disk_eject(0);
}
