// The event list and the frame cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "tests/machine/test_bus.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// Three events of the test's own; each handler appends its letter to ran.
std::string ran;
core_event event_a = {"a", [] { ran += 'a'; }, 0, nullptr, false};
core_event event_b = {"b", [] { ran += 'b'; }, 0, nullptr, false};

// An edge-like event that schedules itself again edge_length T-states after
// cpu_tstates while edges_to_schedule is above 0.
int edges_to_schedule = 0;
uint32_t edge_length = 0;
void edge_due();
core_event edge = {"edge", edge_due, 0, nullptr, false};
void edge_due() {
    ran += 'e';
    if (edges_to_schedule > 0) {
        edges_to_schedule--;
        event_schedule(edge, cpu_tstates + edge_length);
    }
}

std::string pending_names() {
    std::string names;
    for (core_event *e = event_list; e != nullptr; e = e->next) names += e->name[0];
    return names;
}

std::vector<uint32_t> pending_times() {
    std::vector<uint32_t> times;
    for (core_event *e = event_list; e != nullptr; e = e->next) times.push_back(e->tstates);
    return times;
}

class event_test : public ::testing::Test {
   protected:
    void SetUp() override {
        event_init();
        cpu_tstates = 0;
        ran.clear();
        edges_to_schedule = 0;
        edge_length = 0;
    }
    void TearDown() override { event_end(); }
};

}  // namespace

TEST_F(event_test, next_event_follows_the_earliest_event) {
    EXPECT_EQ(next_event_tstates, 0xFFFFFFFFu);
    event_schedule(event_a, 500);
    EXPECT_EQ(next_event_tstates, 500u);
    event_schedule(event_b, 800);
    EXPECT_EQ(next_event_tstates, 500u);
    event_schedule(edge, 200);  // a tape starting between frames
    EXPECT_EQ(next_event_tstates, 200u);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{200, 500, 800}));
    EXPECT_TRUE(event_pending(edge));
    event_reset();
    EXPECT_EQ(event_list, nullptr);
    EXPECT_FALSE(event_pending(edge));
    EXPECT_EQ(next_event_tstates, 0xFFFFFFFFu);
}

TEST_F(event_test, scheduling_a_pending_event_moves_it_and_descheduling_takes_it_off) {
    event_schedule(event_a, 100);
    event_schedule(event_b, 300);
    event_schedule(event_a, 400);  // moved, not doubled
    EXPECT_EQ(pending_names(), "ba");
    EXPECT_EQ(next_event_tstates, 300u);
    event_deschedule(event_b);
    EXPECT_EQ(pending_names(), "a");
    EXPECT_EQ(next_event_tstates, 400u);
    event_deschedule(event_b);  // not pending: nothing changes
    EXPECT_EQ(pending_names(), "a");
    event_deschedule(event_a);
    EXPECT_EQ(next_event_tstates, 0xFFFFFFFFu);
}

TEST_F(event_test, equal_times_run_newest_first) {
    event_schedule(event_a, 100);
    event_schedule(event_b, 100);
    EXPECT_EQ(pending_names(), "ba");
    cpu_tstates = 100;
    event_dispatch();
    EXPECT_EQ(ran, "ba");
    EXPECT_EQ(event_list, nullptr);
}

TEST_F(event_test, dispatch_runs_only_what_is_due) {
    event_schedule(event_a, 100);
    event_schedule(event_b, 101);
    cpu_tstates = 99;
    event_dispatch();
    EXPECT_EQ(ran, "");
    cpu_tstates = 100;
    event_dispatch();
    EXPECT_EQ(ran, "a");
    EXPECT_EQ(next_event_tstates, 101u);
    EXPECT_FALSE(event_run_next());
}

TEST_F(event_test, an_edge_of_length_zero_runs_in_the_same_dispatch) {
    edges_to_schedule = 3;
    edge_length = 0;
    event_schedule(edge, 50);
    event_schedule(event_a, 60);
    cpu_tstates = 55;
    event_dispatch();
    // The first edge and the three it chained at T-state 55; the event at 60
    // is not due.
    EXPECT_EQ(ran, "eeee");
    EXPECT_EQ(pending_names(), "a");
    EXPECT_EQ(next_event_tstates, 60u);
}

TEST_F(event_test, reduce_moves_every_event_but_not_next_event) {
    event_schedule(event_a, 1000);
    event_schedule(edge, 3000);
    event_reduce_tstates(900);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{100, 2100}));
    EXPECT_EQ(next_event_tstates, 1000u);
}

using frame_cycle = machine_test;

TEST_F(frame_cycle, selection_schedules_the_frame_event_only) {
    EXPECT_EQ(next_event_tstates, 69888u);
    EXPECT_EQ(pending_names(), "f");
    select(machine_type_128k);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{70908}));
    EXPECT_EQ(sound_machine.frame, 70908u);
    EXPECT_EQ(sound_machine.clock, 3546900u);
    EXPECT_EQ(sound_machine.ay_present, 1);
}

TEST_F(frame_cycle, frame_event_moves_the_time_base_in_order) {
    event_schedule(edge, 70000);
    z80_registers.iff1 = 1;
    z80_registers.im = 1;
    const uint32_t frames = frame_count;
    flash_frames = 0;
    cpu_tstates = 69890;
    ASSERT_TRUE(event_run_next());  // the frame event alone
    // The overshoot counts towards the new frame; INT is raised at its very
    // start for the 48K ULA's 32 T-states, for the processor to take at its
    // next instruction boundary.
    EXPECT_EQ(cpu_tstates, 2u);
    EXPECT_EQ(cpu_interrupt_until, 32u);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{112, 69888}));
    EXPECT_EQ(ran, "");  // 112 is later than the new time
    EXPECT_EQ(next_event_tstates, 112u);
    EXPECT_EQ(frame_count, frames + 1);
    EXPECT_EQ(flash_frames, 1);
    EXPECT_EQ(test_bus.frames_done, 1);

    cpu_tstates = 69888;
    event_dispatch();  // the edge at 112 and the frame at 69888
    EXPECT_EQ(ran, "e");
    EXPECT_EQ(frame_count, frames + 2);
    EXPECT_EQ(next_event_tstates, 69888u);
}

TEST_F(frame_cycle, many_frames_keep_exactly_one_frame_event) {
    const uint32_t frames = frame_count;
    for (int frame = 0; frame < 300; frame++) {
        cpu_tstates = next_event_tstates;
        event_dispatch();
    }
    EXPECT_EQ(pending_names(), "f");
    EXPECT_EQ(frame_count, frames + 300);
    EXPECT_EQ(test_bus.frames_done, 300);
}

TEST_F(frame_cycle, run_frame_runs_the_processor_to_the_frame_event) {
    // The 48K ROM from reset: one frame of instructions, then the frame
    // event once.
    const uint32_t frames = frame_count;
    machine_run_frame();
    EXPECT_EQ(frame_count, frames + 1);
    EXPECT_LT(cpu_tstates, 100u);  // the new frame has just begun
    EXPECT_NE(z80_registers.pc, 0);
}
