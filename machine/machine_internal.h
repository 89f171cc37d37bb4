// Shared between the machine's own source files; not part of its interface.
#pragma once

#include "machine/machine.h"

// Makes sure the node pool holds at least one node, so that the next
// insertion cannot fail. False when the system has no memory left.
bool node_pool_reserve();

// Where event_add takes its records from: event_record_from_system (new),
// or a stand-in that tests use to play an exhausted system.
scheduled_event *event_record_from_system();
extern scheduled_event *(*event_record_allocate)();

// The "%s: out of memory at %s:%d\n" report of the machine table.
int machine_out_of_memory(int line);
