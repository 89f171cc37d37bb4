// The rewind ring in process, on a program that keeps every part of the
// machine busy (tests/media/busy_machine.asm: the screen as the beam
// passes, the border, the speaker, R, MEMPTR, Q, and on the 128K the paging
// and the AY). Each state restored is, byte for byte, the machine's state
// as it was kept, and the machine goes on from it as it went the first
// time; which state a step lands on; the 61 states and the cap, the oldest
// going first; a change of model, a reset and a tape inserted.
#include "shell/rewind.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "tests/media/busy_machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {
using bytes = std::vector<uint8_t>;

// The machine's whole state as the ring keeps it.
bytes state_now() {
    bytes state;
    if (snapshot_encode_state(state) != 0) return {};
    return state;
}

class rewind_ring : public testing::Test {
   protected:
    void start(int model) {
        busy_machine_run_on(model);
        rewind_enable(true);
        kept.clear();
    }
    void TearDown() override {
        rewind_set_cap(rewind_default_cap);
        rewind_enable(false);
    }

    // Frames as the frame sequence runs them, the state recorded at each
    // one the ring keeps.
    void run(int frames) {
        for (int f = 0; f < frames; f++) {
            machine_run_frame();
            rewind_frame();
            if (rewind_frame_count() % rewind_frames_per_state == 0)
                kept[rewind_frame_count()] = state_now();
        }
    }

    std::map<uint64_t, bytes> kept;
};

}  // namespace

TEST_F(rewind_ring, each_step_lands_on_a_state_kept_and_the_machine_goes_on_as_before) {
    for (int model : {machine_type_48k, machine_type_128k}) {
        start(model);
        run(400);
        const std::map<uint64_t, bytes> first_run = kept;
        for (uint64_t frame : {350, 300, 250}) {
            ASSERT_EQ(rewind_step_back(), rewind_done) << model;
            ASSERT_EQ(rewind_frame_count(), frame) << model;
            EXPECT_TRUE(state_now() == first_run.at(frame)) << model << " at " << frame;
        }
        // The newer states are gone; the machine runs on from 250 as it ran
        // the first time, and the ring keeps its states again.
        EXPECT_EQ(rewind_state_count(), 5);
        run(100);
        EXPECT_EQ(rewind_state_count(), 7);
        EXPECT_TRUE(state_now() == first_run.at(350)) << model;
        EXPECT_EQ(rewind_run_origin(), 400u) << "three steps back from frame 400";
    }
}

TEST_F(rewind_ring, a_step_goes_half_a_second_back_or_on_from_the_last_step) {
    // Frames run, then a step; -1 for nothing older to go to.
    struct sequence {
        std::vector<std::pair<int, int>> steps;  // frames run, the frame the step lands on
    };
    const std::vector<sequence> cases = {
        {{{40, -1}}},
        {{{60, -1}}},
        {{{75, 50}}},
        {{{400, 350}}},
        {{{424, 350}}},
        {{{425, 400}}},
        {{{449, 400}}},
        {{{400, 350}, {30, 300}}},   // in a run of steps: the one before
        {{{400, 350}, {99, 300}}},   //
        {{{400, 350}, {100, 400}}},  // two seconds on: from now again
        {{{100, 50}, {10, -1}}},
    };
    for (const sequence &c : cases) {
        start(machine_type_48k);
        std::string trail;
        for (const auto &[frames, lands] : c.steps) {
            run(frames);
            trail += " run " + std::to_string(frames);
            const uint64_t before = rewind_frame_count();
            const int result = rewind_step_back();
            if (lands < 0) {
                EXPECT_EQ(result, rewind_nothing_older) << trail;
                EXPECT_EQ(rewind_frame_count(), before) << trail;
            } else {
                EXPECT_EQ(result, rewind_done) << trail;
                EXPECT_EQ(rewind_frame_count(), static_cast<uint64_t>(lands)) << trail;
            }
        }
    }
}

TEST_F(rewind_ring, the_ring_keeps_61_states_within_its_cap_dropping_the_oldest) {
    start(machine_type_128k);
    run(65 * rewind_frames_per_state);
    EXPECT_EQ(rewind_state_count(), rewind_state_limit);
    EXPECT_LE(rewind_bytes_held(), rewind_default_cap);

    // A cap that holds about four states: the newest ones stay.
    start(machine_type_128k);
    run(4 * rewind_frames_per_state);
    const size_t cap = rewind_bytes_held() + 64;
    start(machine_type_128k);
    rewind_set_cap(cap);
    run(20 * rewind_frames_per_state);
    const int count = rewind_state_count();
    EXPECT_GE(count, 2);
    EXPECT_LT(count, 20);
    EXPECT_LE(rewind_bytes_held(), cap);
    int steps = 0;
    while (rewind_step_back() == rewind_done) steps++;
    EXPECT_EQ(steps, count - 1);
    EXPECT_EQ(rewind_frame_count(),
              static_cast<uint64_t>((20 - count + 1) * rewind_frames_per_state));
    EXPECT_TRUE(state_now() == kept.at(rewind_frame_count()));

    // A cap below one state keeps none.
    start(machine_type_48k);
    rewind_set_cap(1000);
    run(2 * rewind_frames_per_state);
    EXPECT_EQ(rewind_state_count(), 0);
    EXPECT_EQ(rewind_step_back(), rewind_nothing_older);
}

TEST_F(rewind_ring, a_model_change_clears_it_a_reset_and_a_tape_are_stepped_back_over) {
    start(machine_type_48k);
    run(200);
    // The state's RAM and registers (its tape position is the tape's now).
    const bytes ram(ram_pages, ram_pages + sizeof ram_pages);
    const z80_register_file registers = z80_registers;
    const uint32_t tstates = cpu_tstates;
    core_reset(machine_type_48k);
    // A header block: "rewind" as code, 2 bytes at 0x8000.
    bytes tap = {0x13, 0x00, 0x00, 0x03, 'r',  'e',  'w',  'i',  'n',  'd',
                 ' ',  ' ',  ' ',  ' ',  0x02, 0x00, 0x00, 0x80, 0x00, 0x80};
    uint8_t check = 0;
    for (size_t i = 2; i < tap.size(); i++) check ^= tap[i];
    tap.push_back(check);
    ASSERT_EQ(tape_open_bytes(tap.data(), tap.size(), "rewind.tap"), 0);
    run(30);
    ASSERT_EQ(rewind_step_back(), rewind_done);
    EXPECT_EQ(rewind_frame_count(), 200u);
    EXPECT_TRUE(bytes(ram_pages, ram_pages + sizeof ram_pages) == ram);
    EXPECT_EQ(z80_registers.pc, registers.pc);
    EXPECT_EQ(z80_registers.sp, registers.sp);
    EXPECT_EQ(z80_registers.af.w, registers.af.w);
    EXPECT_EQ(z80_registers.r, registers.r);
    EXPECT_EQ(cpu_tstates, tstates);
    int current = 0, count = 0;
    EXPECT_EQ(tape_position(&current, &count), 0) << "the tape stays in the deck";
    EXPECT_EQ(count, 1);

    // The 48K's states go with the model; the 128K keeps its own.
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    run(100);
    EXPECT_EQ(rewind_state_count(), 2);
    ASSERT_EQ(rewind_step_back(), rewind_done);
    EXPECT_EQ(rewind_frame_count(), 50u);
    EXPECT_EQ(machine_current->type, machine_type_128k);
    EXPECT_EQ(rewind_step_back(), rewind_nothing_older);
}
