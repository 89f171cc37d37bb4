// The event scheduler: one time-ordered list of everything that must happen
// at a given T-state of the frame (the frame end, the first display line, the
// next tape edge). cpu_run compares cpu_tstates with next_event_tstates before
// every instruction; event_dispatch then runs whatever has fallen due.
#include <cstdio>
#include <new>

#include "machine/machine.h"
#include "machine/machine_internal.h"
#include "media/media.h"
#include "shell/shell.h"
#include "z80/z80.h"

list_node *event_list = nullptr;
uint32_t next_event_tstates = no_event;
int frame_clock_lost = 0;

namespace {

// One record kept aside for the frame event. Without a pending frame event
// the machine would run on with no interrupts, no sound and no pacing, so
// when the system cannot supply a record for the frame, this one is used.
// At most one frame event is ever pending.
scheduled_event frame_event_reserve;
bool frame_event_reserve_in_use = false;

void event_free(scheduled_event *event) {
    if (event == &frame_event_reserve)
        frame_event_reserve_in_use = false;
    else
        delete event;
}

// Earlier first; among equal times the one added last goes first.
int event_compare(const void *new_element, const void *existing) {
    uint32_t a = static_cast<const scheduled_event *>(new_element)->tstates;
    uint32_t b = static_cast<const scheduled_event *>(existing)->tstates;
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

void event_shift(void *data, void *user) {
    static_cast<scheduled_event *>(data)->tstates -= *static_cast<const uint32_t *>(user);
}

void event_free_visit(void *data, void *) {
    event_free(static_cast<scheduled_event *>(data));
}

void update_next_event() {
    next_event_tstates = event_list == nullptr
                             ? no_event
                             : static_cast<scheduled_event *>(event_list->data)->tstates;
}

}  // namespace

scheduled_event *event_record_from_system() {
    return new (std::nothrow) scheduled_event;
}
scheduled_event *(*event_record_allocate)() = event_record_from_system;

int event_init() {
    event_list = nullptr;
    next_event_tstates = no_event;
    return 0;
}

int event_add(uint32_t tstates, int32_t type) {
    if (!node_pool_reserve()) return 1;
    scheduled_event *event = event_record_allocate();
    if (event == nullptr) {
        if (type != event_frame || frame_event_reserve_in_use) return 1;
        event = &frame_event_reserve;
        frame_event_reserve_in_use = true;
    }
    event->tstates = tstates;
    event->type = type;
    event_list = node_list_insert_ordered(event_list, event, event_compare);
    if (tstates < next_event_tstates) next_event_tstates = tstates;
    return 0;
}

int event_dispatch() {
    while (event_list != nullptr && next_event_tstates <= cpu_tstates) {
        scheduled_event *event = static_cast<scheduled_event *>(event_list->data);
        event_list = node_list_remove(event_list, event);
        // The handlers never look at their own record, so it is released
        // before they run; the frame event can then reuse the reserve record.
        int32_t type = event->type;
        event_free(event);
        switch (type) {
            case event_frame:
                machine_frame();
                frame_done_hook();
                break;
            case event_line: break;
            case event_tape_edge: tape_next_edge(); break;
            default:
                std::fprintf(stderr, "%s: unknown event type %d\n", program_name,
                             static_cast<int>(type));
                break;
        }
        update_next_event();
    }
    return 0;
}

int event_reduce_tstates(uint32_t amount) {
    node_list_for_each(event_list, event_shift, &amount);
    return 0;
}

int event_reset() {
    node_list_for_each(event_list, event_free_visit, nullptr);
    node_list_release(event_list);
    event_list = nullptr;
    next_event_tstates = no_event;
    return 0;
}

int event_end() {
    return event_reset();
}
