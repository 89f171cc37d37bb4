// The rewind ring.
//
// How the states are made and packed, and why. Keeping a state once a
// second may cost at most 3 % of a busy machine's time: busy BASIC runs an
// emulated second in 2.5-3 ms headless, so a state must take under 80 us.
// A compressed .szx file (zlib over 128K of RAM) takes 0.8-1.7 ms to write
// (bench_rewind), twenty times that. So a state is the .szx without its
// RAM pages, written by the library (a few kilobytes), with the pages
// copied after it as they are (snapshot_encode_state): about 7 us for the
// 128K's 139K. It is packed against the state before it: the ring holds
// the newest state whole and, for each older one, the words in which it
// differs from the state after it (state_difference.h), one pass of
// compares that a second of BASIC or of a game leaves a few kilobytes
// from. A state kept costs 10-25 us in a busy BASIC run, 0.6-1.1 % of its
// time on the 48K and the 128K (bench_runner). Going back k states undoes
// k differences from the newest; nothing depends on the oldest state, so
// it can always be dropped first (the cap, the 61 states).
#include "shell/rewind.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "machine/machine.h"
#include "media/media.h"
#include "shell/state_difference.h"

namespace {

// An older state: how it differs from the state after it
// (state_difference.h).
struct packed_state {
    std::vector<uint8_t> difference;
    size_t held = 0;     // the memory it takes (its capacity)
    size_t size = 0;     // the older state's length
    uint64_t frame = 0;  // rewind_frame_count when it was kept
};

struct rewind_ring {
    bool enabled = false;
    size_t cap = rewind_default_cap;
    uint64_t frame = 0;
    int model = -1;                  // the model the states are of
    bool have_newest = false;        // newest holds a state
    std::vector<uint8_t> newest;     // the newest state, whole
    uint64_t newest_frame = 0;       //
    std::deque<packed_state> older;  // oldest first; back() is the one before newest
    size_t held = 0;                 // the memory of newest and of every difference
    std::vector<uint8_t> incoming;   // the state being kept
    std::vector<uint8_t> scratch;    // room for the difference being made
    // A few buffers of dropped states, kept for the next ones (fewer blocks
    // coming and going at the heap's top; see keep_heap_steady).
    std::vector<std::vector<uint8_t>> spare;
    size_t newest_held = 0;            // newest's capacity, as counted in held
    bool stepped = false;              // a step back restored step_frame
    uint64_t step_frame = 0;           //
    uint64_t run_origin = 0;           // the frame count before the run's first step
    bool capture_failed_said = false;  // the failure is said once
    uint64_t kept = 0;                 // states kept since keeping was turned on
    double keep_seconds = 0;           // the host time they took
};
rewind_ring ring;

constexpr size_t spare_limit = 4;

// Takes a state's difference out of the ring.
void drop(packed_state &packed) {
    ring.held -= packed.held;
    if (ring.spare.size() < spare_limit) ring.spare.push_back(std::move(packed.difference));
}

// The oldest states out until the ring is within its count and its cap.
void trim() {
    while (!ring.older.empty() &&
           (static_cast<int>(ring.older.size()) + 1 > rewind_state_limit || ring.held > ring.cap)) {
        drop(ring.older.front());
        ring.older.pop_front();
    }
    if (ring.held > ring.cap) rewind_clear();  // the newest alone is over it
}

// The library encodes a state into buffers of its own (64K growing to
// 256K, then one of the state's size) and frees them. With the C library's
// defaults those come from fresh mappings, or from the heap's top, which
// is given back to the system once they are freed, so every state took
// some hundred page faults: 180 us a state, where the work itself is 50.
// Blocks up to 1 MB come from the heap, and up to 4 MB of free heap top is
// kept, so the same memory serves state after state.
void keep_heap_steady() {
#ifdef __GLIBC__
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

void keep_state() {
    const auto start = std::chrono::steady_clock::now();
    struct timed {  // the time taken, however the keeping ends
        std::chrono::steady_clock::time_point start;
        ~timed() {
            ring.kept++;
            ring.keep_seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    } timing{start};
    std::vector<uint8_t> &state = ring.incoming;
    if (snapshot_encode_state(state) != 0) {
        if (!ring.capture_failed_said)
            std::fprintf(stderr, "%s: rewind: the machine's state could not be kept\n",
                         program_name);
        ring.capture_failed_said = true;
        return;
    }
    if (ring.have_newest) {
        const size_t length = pack_difference(ring.newest.data(), ring.newest.size(), state.data(),
                                              state.size(), ring.scratch);
        packed_state packed;
        if (!ring.spare.empty()) {
            packed.difference = std::move(ring.spare.back());
            ring.spare.pop_back();
        }
        packed.difference.assign(ring.scratch.data(), ring.scratch.data() + length);
        packed.held = packed.difference.capacity();
        packed.size = ring.newest.size();
        packed.frame = ring.newest_frame;
        ring.held += packed.held;
        ring.older.push_back(std::move(packed));
    }
    ring.newest.swap(state);  // the old newest's memory takes the next state
    ring.held = ring.held - ring.newest_held + ring.newest.capacity();
    ring.newest_held = ring.newest.capacity();
    ring.newest_frame = ring.frame;
    ring.have_newest = true;
    trim();
}

}  // namespace

void rewind_enable(bool on) {
    rewind_clear();
    ring.enabled = on;
    ring.kept = 0;
    ring.keep_seconds = 0;
    if (on) keep_heap_steady();
}

bool rewind_enabled() {
    return ring.enabled;
}

void rewind_clear() {
    ring.have_newest = false;
    ring.newest.clear();
    ring.older.clear();
    ring.spare.clear();
    ring.held = 0;
    ring.newest_held = 0;
    ring.frame = 0;
    ring.stepped = false;
    ring.model = machine_current ? machine_current->type : -1;
}

void rewind_set_cap(size_t bytes) {
    ring.cap = bytes;
}

void rewind_frame() {
    if (!ring.enabled || machine_current == nullptr) return;
    if (machine_current->type != ring.model) rewind_clear();
    ring.frame++;
    if (ring.frame % rewind_frames_per_state == 0) keep_state();
}

int rewind_step_back() {
    if (!ring.have_newest) return rewind_nothing_older;
    // In a run of steps (the last one less than two seconds ago) the state
    // before the one restored last; else the newest half a second old.
    const bool in_run = ring.stepped && ring.frame - ring.step_frame < 2 * rewind_frames_per_state;
    auto wanted = [&](uint64_t frame) {
        return in_run ? frame < ring.step_frame : frame + rewind_frames_per_state / 2 <= ring.frame;
    };
    // States newer than the one wanted: undone one by one from the newest.
    size_t undo = 0;
    if (!wanted(ring.newest_frame)) {
        undo = 1;
        while (undo <= ring.older.size() && !wanted(ring.older[ring.older.size() - undo].frame))
            undo++;
        if (undo > ring.older.size()) return rewind_nothing_older;
    }
    std::vector<uint8_t> state = ring.newest;
    for (size_t k = 1; k <= undo; k++) {
        const packed_state &packed = ring.older[ring.older.size() - k];
        const std::vector<uint8_t> &bytes = packed.difference;
        if (!unpack_difference(state, packed.size, bytes.data(), bytes.size()))
            return rewind_failed;
    }
    const uint64_t frame =
        undo == 0 ? ring.newest_frame : ring.older[ring.older.size() - undo].frame;
    if (snapshot_load_state(state.data(), state.size()) != 0) return rewind_failed;
    if (!in_run) ring.run_origin = ring.frame;
    // The state restored is the newest now; those after it are gone.
    for (size_t k = 0; k < undo; k++) {
        drop(ring.older.back());
        ring.older.pop_back();
    }
    ring.newest = std::move(state);
    ring.held = ring.held - ring.newest_held + ring.newest.capacity();
    ring.newest_held = ring.newest.capacity();
    ring.newest_frame = frame;
    ring.frame = frame;
    ring.stepped = true;
    ring.step_frame = frame;
    ring.model = machine_current->type;
    return rewind_done;
}

uint64_t rewind_frame_count() {
    return ring.frame;
}

uint64_t rewind_run_origin() {
    return ring.run_origin;
}

int rewind_state_count() {
    return (ring.have_newest ? 1 : 0) + static_cast<int>(ring.older.size());
}

size_t rewind_bytes_held() {
    return ring.held;
}

uint64_t rewind_states_kept() {
    return ring.kept;
}

double rewind_keep_seconds() {
    return ring.keep_seconds;
}
