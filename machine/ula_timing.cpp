// The 48K's two ULA timings. The 48K was made with two versions of its ULA:
// on the earlier ("early") one the first contended T-state of the frame is
// 14,335, on the later ("late") one everything the ULA does is one T-state
// later relative to the interrupt: contention from 14,336, the paper's
// fetches and the bytes a port read finds on the floating bus (the bitmap
// of 0x4000 at a sample at 14,339). A program timed against the beam on one
// shows its picture or border effect one T-state off on the other, so both
// are offered; the early one is the default.
#include "machine/machine.h"
#include "z80/z80.h"

int spec48_set_ula_timing(machine_info *record) {
    const bool late = machine_options.ula_late != 0;
    if (machine_set_contention(record, late ? &spec48_late_contention : &spec48_contention) != 0)
        return 1;
    // One after the first contended T-state, as the early ULA.
    record->paper_fetch_start = record->contention->first + 1;
    return 0;
}

int machine_set_ula_late(int late) {
    machine_options.ula_late = late ? 1 : 0;
    int status = 0;
    for (int i = 0; i < machine_count; i++) {
        machine_info *record = machine_table[i];
        if (record->type != machine_type_48k) continue;
        if (spec48_set_ula_timing(record) != 0) status = 1;
        if (record != machine_current) continue;
        // The running 48K goes on at the new timing: the beam, the waits, and
        // the idle passes' lengths, learnt at the old one.
        beam_timing = {record->line, record->paper_fetch_start};
        memory_map_refresh();
        machine_idle_forget();
    }
    return status;
}
