// A machine table built from the real ROM images in the program folder (the
// working directory of every test), on the real processor, video and sound:
// the core's bring-up in one place for every test of the board.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "tests/machine/test_bus.h"
#include "video/video.h"
#include "z80/z80.h"

// The floors under the machine in their start-up order, then the table and
// its first model.
inline void machine_bring_up() {
    machine_options_init();
    screen_tables_init();
    event_init();
    keyboard_init();
    cpu_init();
    cpu_tstates = 0;
    ASSERT_EQ(machine_table_init(), 0);
    ASSERT_EQ(machine_select_first(), 0);
}

inline void machine_take_down() {
    machine_table_end();
    event_end();
    core_hooks_reset();
}

// The table once for the whole suite, for tests that select their model.
class machine_suite : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { machine_bring_up(); }
    static void TearDownTestSuite() { machine_take_down(); }
};

// The table afresh for every test, RAM cleared, with recorders in the
// core's upward hooks (test_bus.h).
class machine_test : public ::testing::Test {
   protected:
    void SetUp() override {
        test_bus_reset();
        machine_bring_up();
        std::memset(ram_pages, 0, sizeof ram_pages);
        test_bus_reset();
    }
    void TearDown() override { machine_take_down(); }
    // Selects a model and forgets what selecting it recorded.
    void select(int type) {
        ASSERT_EQ(machine_select_type(type), 0);
        test_bus_reset();
    }
};
