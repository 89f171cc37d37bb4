// The event scheduler: everything that must happen at a given T-state of the
// frame (the frame end, the next tape edge) is a named event record kept by
// the part that owns it. Scheduling links that record into one time-ordered
// list; nothing is allocated. cpu_run compares cpu_tstates with
// next_event_tstates before every instruction; event_dispatch then runs
// whatever has fallen due.
#include "machine/machine.h"
#include "z80/z80.h"

core_event *event_list = nullptr;

namespace {

void update_next_event() {
    next_event_tstates = event_list == nullptr ? no_event : event_list->tstates;
}

// Unlinks a pending event; next_event_tstates is left to the caller.
void unlink(core_event &event) {
    for (core_event **link = &event_list; *link != nullptr; link = &(*link)->next) {
        if (*link == &event) {
            *link = event.next;
            break;
        }
    }
    event.next = nullptr;
    event.pending = false;
}

}  // namespace

int event_init() {
    return event_reset();
}

void event_schedule(core_event &event, uint32_t tstates) {
    if (event.pending) {
        unlink(event);
        update_next_event();
    }
    event.tstates = tstates;
    // Before the first event that is not earlier: among equal times the one
    // scheduled last runs first.
    core_event **link = &event_list;
    while (*link != nullptr && (*link)->tstates < tstates) link = &(*link)->next;
    event.next = *link;
    *link = &event;
    event.pending = true;
    if (tstates < next_event_tstates) next_event_tstates = tstates;
}

void event_deschedule(core_event &event) {
    if (!event.pending) return;
    unlink(event);
    update_next_event();
}

bool event_run_next() {
    core_event *event = event_list;
    if (event == nullptr || event->tstates > cpu_tstates) return false;
    // Off the list before the handler runs, so that it can schedule its own
    // event again.
    event_list = event->next;
    event->next = nullptr;
    event->pending = false;
    update_next_event();
    event->handler();
    // The handler may have moved every pending event (the frame event moves
    // them into the new frame's time base).
    update_next_event();
    return true;
}

int event_dispatch() {
    // A handler may schedule an event at or before cpu_tstates (a tape edge
    // of length 0): it runs in this same call, after those already due.
    while (next_event_tstates <= cpu_tstates && event_run_next()) {
    }
    return 0;
}

int event_reduce_tstates(uint32_t amount) {
    for (core_event *event = event_list; event != nullptr; event = event->next)
        event->tstates -= amount;
    return 0;
}

int event_reset() {
    while (event_list != nullptr) {
        core_event *event = event_list;
        event_list = event->next;
        event->next = nullptr;
        event->pending = false;
    }
    next_event_tstates = no_event;
    return 0;
}

int event_end() {
    return event_reset();
}
