// A machine table built from the real ROM images in the program folder (the
// working directory of every test), on the real processor, video and sound
// with recorders in the core's upward hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "tests/machine/test_bus.h"
#include "z80/z80.h"

class machine_test : public ::testing::Test {
   protected:
    void SetUp() override {
        test_bus_reset();
        machine_options_init();
        screen_tables_init();
        event_init();
        keyboard_init();
        cpu_init();
        cpu_tstates = 0;
        ASSERT_EQ(machine_table_init(), 0);
        ASSERT_EQ(machine_select_first(), 0);
        std::memset(ram_pages, 0, sizeof ram_pages);
        test_bus_reset();
    }
    void TearDown() override {
        machine_table_end();
        event_end();
        core_hooks_reset();
    }
    // Selects a model and forgets what selecting it recorded.
    void select(int type) {
        ASSERT_EQ(machine_select_type(type), 0);
        test_bus_reset();
    }
};
