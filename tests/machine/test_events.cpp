// The event list and the frame cycle.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "machine/machine_internal.h"
#include "tests/machine/machine_fixture.h"
#include "tests/machine/test_bus.h"
#include "z80/z80.h"

namespace {

std::vector<int32_t> pending_types() {
    std::vector<int32_t> types;
    for (list_node *n = event_list; n != nullptr; n = n->next)
        types.push_back(static_cast<scheduled_event *>(n->data)->type);
    return types;
}

std::vector<uint32_t> pending_times() {
    std::vector<uint32_t> times;
    for (list_node *n = event_list; n != nullptr; n = n->next)
        times.push_back(static_cast<scheduled_event *>(n->data)->tstates);
    return times;
}

class event_test : public ::testing::Test {
   protected:
    void SetUp() override {
        test_bus_reset();
        event_init();
        cpu_tstates = 0;
    }
    void TearDown() override { event_end(); }
};

int compare_ints(const void *a, const void *b) {
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

}  // namespace

TEST(node_list, ordered_insertion_append_and_removal) {
    int values[] = {5, 1, 3, 3};
    list_node *list = nullptr;
    for (int &v : values) list = node_list_insert_ordered(list, &v, compare_ints);
    // Ascending; of the two 3s the one inserted last comes first.
    std::vector<int *> order;
    for (list_node *n = list; n != nullptr; n = n->next)
        order.push_back(static_cast<int *>(n->data));
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &values[1]);
    EXPECT_EQ(order[1], &values[3]);
    EXPECT_EQ(order[2], &values[2]);
    EXPECT_EQ(order[3], &values[0]);

    int last = 0;
    list = node_list_append(list, &last);
    list_node *tail = list;
    while (tail->next != nullptr) tail = tail->next;
    EXPECT_EQ(tail->data, &last);

    // A null compare inserts nothing; removing an outsider changes nothing.
    int outsider = 9;
    EXPECT_EQ(node_list_insert_ordered(list, &outsider, nullptr), list);
    EXPECT_EQ(node_list_remove(list, &outsider), list);
    int count = 0;
    node_list_for_each(
        list, [](void *, void *user) { ++*static_cast<int *>(user); }, &count);
    EXPECT_EQ(count, 5);

    list = node_list_remove(list, &values[1]);
    EXPECT_EQ(list->data, &values[3]);
    node_list_release(list);
}

TEST(node_list, nodes_come_from_the_pool_in_blocks_of_128) {
    size_t before = node_pool_allocated();
    EXPECT_EQ(before % 128, 0u);
    // Inserting and removing many times over takes no new nodes.
    int value = 0;
    for (int i = 0; i < 1000; i++) {
        list_node *list = node_list_append(nullptr, &value);
        node_list_release(list);
    }
    EXPECT_LE(node_pool_allocated(), before + 128);
}

TEST_F(event_test, next_event_follows_the_earliest_event) {
    EXPECT_EQ(next_event_tstates, 0xFFFFFFFFu);
    ASSERT_EQ(event_add(500, event_line), 0);
    EXPECT_EQ(next_event_tstates, 500u);
    ASSERT_EQ(event_add(800, event_line), 0);
    EXPECT_EQ(next_event_tstates, 500u);
    ASSERT_EQ(event_add(200, event_tape_edge), 0);  // a tape starting between frames
    EXPECT_EQ(next_event_tstates, 200u);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{200, 500, 800}));
    event_reset();
    EXPECT_EQ(event_list, nullptr);
    EXPECT_EQ(next_event_tstates, 0xFFFFFFFFu);
}

TEST_F(event_test, equal_times_run_newest_first) {
    event_add(100, event_line);
    event_add(100, event_tape_edge);
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_tape_edge, event_line}));
    cpu_tstates = 100;
    event_dispatch();
    EXPECT_EQ(test_bus.tape_edges, 1);
    EXPECT_EQ(event_list, nullptr);
}

TEST_F(event_test, dispatch_runs_only_what_is_due) {
    event_add(100, event_tape_edge);
    event_add(101, event_tape_edge);
    cpu_tstates = 99;
    event_dispatch();
    EXPECT_EQ(test_bus.tape_edges, 0);
    cpu_tstates = 100;
    event_dispatch();
    EXPECT_EQ(test_bus.tape_edges, 1);
    EXPECT_EQ(next_event_tstates, 101u);
}

TEST_F(event_test, an_edge_of_length_zero_runs_in_the_same_dispatch) {
    test_bus.edges_to_schedule = 3;
    test_bus.edge_length = 0;
    event_add(50, event_tape_edge);
    event_add(60, event_line);
    cpu_tstates = 55;
    event_dispatch();
    // The first edge and the three it chained at T-state 55; the line event
    // at 60 is not due.
    EXPECT_EQ(test_bus.tape_edges, 4);
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_line}));
    EXPECT_EQ(next_event_tstates, 60u);
}

TEST_F(event_test, an_unknown_type_is_reported_and_discarded) {
    event_add(10, 7);
    event_add(20, event_line);
    cpu_tstates = 10;
    testing::internal::CaptureStderr();
    event_dispatch();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "spindlewick: unknown event type 7\n");
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_line}));
    EXPECT_EQ(next_event_tstates, 20u);
}

TEST_F(event_test, reduce_moves_every_event_but_not_next_event) {
    event_add(1000, event_line);
    event_add(3000, event_tape_edge);
    event_reduce_tstates(900);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{100, 2100}));
    EXPECT_EQ(next_event_tstates, 1000u);
}

using frame_cycle = machine_test;

TEST_F(frame_cycle, selection_schedules_line_then_frame) {
    EXPECT_EQ(next_event_tstates, 8936u);
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_line, event_frame}));
    cpu_tstates = 8936;
    event_dispatch();
    EXPECT_EQ(next_event_tstates, 69888u);
    EXPECT_EQ(test_bus.calls, "");  // the line event does nothing

    select(machine_type_128k);
    EXPECT_EQ(next_event_tstates, 8865u);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{8865, 70908}));
}

TEST_F(frame_cycle, frame_event_moves_the_time_base_in_order) {
    cpu_tstates = 8936;
    event_dispatch();  // the line event
    event_add(70000, event_tape_edge);
    cpu_tstates = 69890;
    event_dispatch();
    EXPECT_EQ(cpu_tstates, 2u);
    EXPECT_EQ(pending_times(), (std::vector<uint32_t>{112, 69888}));
    EXPECT_EQ(test_bus.tape_edges, 0);  // 112 is later than 2
    EXPECT_EQ(next_event_tstates, 112u);
    // Sound disabled: silent pacing, then flash, then the interrupt.
    EXPECT_EQ(test_bus.calls, "PFI");

    test_bus.calls.clear();
    sound_enabled = 1;
    cpu_tstates = 69888;
    event_dispatch();  // the edge at 112 and the frame at 69888
    EXPECT_EQ(test_bus.calls, "TSFI");
    EXPECT_EQ(cpu_tstates, 0u);
    EXPECT_EQ(next_event_tstates, 69888u);
}

TEST_F(frame_cycle, many_frames_keep_exactly_one_frame_event) {
    cpu_tstates = 8936;
    event_dispatch();  // the line event
    for (int frame = 0; frame < 300; frame++) {
        cpu_tstates = next_event_tstates;
        event_dispatch();
    }
    int frames = 0;
    for (int32_t type : pending_types()) frames += type == event_frame;
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(test_bus.interrupts, 300);
}

// The system running out of memory for event records.
namespace {
scheduled_event *no_memory() {
    return nullptr;
}
}  // namespace

TEST_F(frame_cycle, frames_go_on_when_no_event_record_can_be_allocated) {
    cpu_tstates = 8936;
    event_dispatch();  // the line event
    event_record_allocate = no_memory;
    // Other events cannot be added, and nothing changes...
    EXPECT_EQ(event_add(100000, event_tape_edge), 1);
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_frame}));
    EXPECT_EQ(next_event_tstates, 69888u);
    // ...but the frame event reschedules itself every frame.
    for (int frame = 0; frame < 3; frame++) {
        cpu_tstates = next_event_tstates;
        event_dispatch();
    }
    event_record_allocate = event_record_from_system;
    EXPECT_EQ(test_bus.interrupts, 3);
    EXPECT_EQ(frame_clock_lost, 0);
    EXPECT_EQ(pending_types(), (std::vector<int32_t>{event_frame}));
    EXPECT_EQ(next_event_tstates, 69888u);
    // Records come from the system again once it has memory.
    EXPECT_EQ(event_add(100, event_tape_edge), 0);
}
