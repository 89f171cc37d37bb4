// Contention: while the ULA (the +3's gate array) fetches the screen during
// the 128 T-states of each drawn line's paper, it holds the processor's
// clock whenever the processor wants the memory it shares with it, so a
// cycle that would begin then starts late. The delay depends only on the
// T-state within the frame, so each model's delays are one table, built once
// at start-up; memory_map_refresh then tells the processor's bus which banks
// hold contended pages (z80/z80.h: cpu_memory.contended, cpu_contention).
#include <cstdio>
#include <new>

#include "machine/machine.h"
#include "machine/machine_internal.h"
#include "z80/z80.h"

// The ULA's delays by T-state within each group of 8 of a drawn line: it
// reads two bitmap and two attribute bytes in the first 6 and lets the
// processor go at the end of the group.
const uint8_t ula_contention_pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
// The +3's gate array runs the same fetches one T-state later and releases
// the processor one T-state into the next group.
const uint8_t gate_array_contention_pattern[8] = {1, 0, 7, 6, 5, 4, 3, 2};

// first:     the first T-state of the frame that is delayed (the first
//            paper line's first fetch), 14,335 on the 48K, 14,361 on the
//            128K models
// pages:     the contended RAM pages, one bit each (ROM never is)
// internal:  internal cycles with a contended address are delayed too
// io:        port cycles follow the ULA's I/O rule
const contention_model spec48_contention = {0x37FF, ula_contention_pattern, 0x20, 1, 1};
// The late 48K ULA: the same, one T-state later (machine/ula_timing.cpp).
const contention_model spec48_late_contention = {0x3800, ula_contention_pattern, 0x20, 1, 1};
const contention_model spec128_contention = {0x3819, ula_contention_pattern, 0xAA, 1, 1};
const contention_model plus3_contention = {0x3819, gate_array_contention_pattern, 0xF0, 0, 0};

namespace {

constexpr int drawn_lines = 192;
constexpr int paper_tstates = 128;

}  // namespace

int machine_set_contention(machine_info *record, const contention_model *model) {
    record->contention = model;
    delete[] record->contention_delays;
    record->contention_delays = new (std::nothrow) uint8_t[record->frame]();
    if (record->contention_delays == nullptr) return machine_out_of_memory("the contention table");
    for (int line = 0; line < drawn_lines; line++) {
        uint32_t start = model->first + static_cast<uint32_t>(line) * record->line;
        for (int t = 0; t < paper_tstates && start + t < record->frame; t++)
            record->contention_delays[start + t] = model->pattern[t & 7];
    }
    return 0;
}

int contention_refresh() {
    cpu_contention = cpu_contention_state{};
    for (bool &contended : cpu_memory.contended) contended = false;
    const machine_info *m = machine_current;
    if (m == nullptr || m->contention == nullptr || m->contention_delays == nullptr) return 1;
    for (int bank = 0; bank < 4; bank++) {
        int page = machine_bank_ram_page(bank);
        bool contended = page >= 0 && ((m->contention->pages >> page) & 1);
        cpu_memory.contended[bank] = contended;
        cpu_contention.internal[bank] = contended && m->contention->internal;
    }
    cpu_contention_ir_refresh();
    cpu_contention.io = m->contention->io;
    cpu_contention.delay = m->contention_delays;
    cpu_contention.length = m->frame;
    return 0;
}
