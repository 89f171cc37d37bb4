// Rewind: the machine's whole state kept once a second of emulated time for
// the last minute, in memory, and stepped back to on request. The window
// keeps states all the time; the runner keeps them for --rewind and
// --rewind-check.
//
// A state is the machine as an .szx file holds it, this program's own
// chunk of hidden state included (snapshot_encode_state), restored as that
// file is loaded (snapshot_load_state), so a restored machine goes on bit
// for bit as it went the first time. rewind.cpp says how the states are
// made and packed.
//
// What the ring does across the machine's other events: a change of model
// clears it (the states of the old model are dropped, since the model
// chosen in the settings would no longer be the one running). A reset, a
// snapshot loaded over the same model or a tape inserted keep it: stepping
// back returns to the machine as it was before them; the tape in the deck
// stays the one inserted (its place is taken from the state only when the
// tape has that block).
#pragma once

#include <cstddef>
#include <cstdint>

// One state a second: 50 frames of emulated time.
constexpr int rewind_frames_per_state = 50;
// The state of now and one for each of the 60 seconds before it.
constexpr int rewind_state_limit = 61;
// What the states may hold in all. When a new state would take the ring
// past it, the oldest states go first.
constexpr size_t rewind_default_cap = 16u << 20;

// Keeping states on or off; either way the ring starts empty.
void rewind_enable(bool on);
bool rewind_enabled();
// Drops every state; the next is kept 50 frames from now.
void rewind_clear();
// The cap on the bytes held (rewind_default_cap at start); states beyond it
// go at the next state kept.
void rewind_set_cap(size_t bytes);

// Once per emulated frame, after its frame event: counts the frame, and at
// every 50th keeps the machine's state (nothing while keeping is off).
void rewind_frame();

// Steps back: restores the newest state kept at least half a second before
// now, or, within two seconds of the last step back, the state before the
// one that step restored; the states newer than the one restored are
// dropped, and keeping goes on from it.
constexpr int rewind_done = 0;
constexpr int rewind_nothing_older = 1;  // no state that old: nothing changes
constexpr int rewind_failed = 2;         // the state did not load (stderr says why); the
                                         // machine is as it was
int rewind_step_back();

// The emulated frames since keeping started (or the ring was cleared), as
// the machine's own history counts them: a step back sets it back to the
// frame of the state restored.
uint64_t rewind_frame_count();
// The frame count just before the first step of the last run of steps: how
// far back the machine now is from where it had got to is its distance to
// rewind_frame_count.
uint64_t rewind_run_origin();
// The states held, and the bytes they take (the newest state whole, the
// older ones packed).
int rewind_state_count();
size_t rewind_bytes_held();
// The states kept since keeping was turned on, and the host time that took
// in all (seconds): what rewind costs the machine's speed.
uint64_t rewind_states_kept();
double rewind_keep_seconds();

// The window's step back (Ctrl or Alt + Backspace, REWIND in the menu): the
// step, the picture of the restored moment drawn whole at once, the keys
// let go, and on the status line how far back the machine now is ("Rewound
// to 12 s ago") or why it did not move.
int rewind_window_step();
