// The rewind ring.
//
// How the states are packed, and why: a compressed .szx file (zlib over
// 128K of RAM) costs about a millisecond to write, where keeping a state
// once a second may cost at most 3 % of a busy machine's time (busy BASIC
// runs an emulated second in 2.5-3 ms headless, so under 80 us a state).
// The .szx is therefore made with its pages stored as they are (about
// 10 us for 131K, mostly copying), and packed against the state before it:
// the ring holds the newest state whole and, for each older one, the bytes
// in which it differs from the state after it (the XOR of the two, its runs
// of zeros counted instead of stored). One pass of word compares over the
// state makes that, and a second of BASIC or of a game changes a few
// kilobytes of the 131K, so an older state takes a few kilobytes. Going
// back k states undoes k such differences from the newest; nothing depends
// on the oldest state, so it can always be dropped first (the cap, the 61
// states).
#include "shell/rewind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"

namespace {

// An older state: the bytes of (older XOR newer), the newer one taken as
// zeros past its end, for the older state's length; as pairs of counts (a
// run of zero bytes, then a run of stored ones, each count 7 bits a byte,
// low first) with the stored bytes after each pair, and the last run of
// zeros left out.
struct packed_state {
    std::vector<uint8_t> difference;
    size_t size = 0;     // the older state's length
    uint64_t frame = 0;  // rewind_frame_count when it was kept
};

struct rewind_ring {
    bool enabled = false;
    size_t cap = rewind_default_cap;
    uint64_t frame = 0;
    int model = -1;                    // the model the states are of
    bool have_newest = false;          // newest holds a state
    std::vector<uint8_t> newest;       // the newest state, whole
    uint64_t newest_frame = 0;         //
    std::deque<packed_state> older;    // oldest first; back() is the one before newest
    size_t held = 0;                   // newest.size() + every difference
    std::vector<uint8_t> scratch;      // the difference being made
    bool stepped = false;              // a step back restored step_frame
    uint64_t step_frame = 0;           //
    uint64_t run_origin = 0;           // the frame count before the run's first step
    bool capture_failed_said = false;  // the failure is said once
};
rewind_ring ring;

// A stored run stops at this many zero bytes in a row: a shorter gap costs
// less stored than a new pair of counts.
constexpr size_t zero_gap = 4;

void put_count(std::vector<uint8_t> &out, size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

bool get_count(const std::vector<uint8_t> &in, size_t &at, size_t &value) {
    value = 0;
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        const uint8_t byte = in[at++];
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// older XOR newer (newer read as zeros past its end), over older's length.
void pack_difference(const uint8_t *older, size_t older_size, const uint8_t *newer,
                     size_t newer_size, std::vector<uint8_t> &out) {
    out.clear();
    const size_t common = std::min(older_size, newer_size);
    auto byte_at = [&](size_t i) -> uint8_t {
        return static_cast<uint8_t>(older[i] ^ (i < newer_size ? newer[i] : 0));
    };
    size_t i = 0;
    while (i < older_size) {
        const size_t zeros_from = i;
        for (;;) {  // the run of zeros: 8 bytes at a time while they match
            if (i + 8 <= common) {
                uint64_t a, b;
                std::memcpy(&a, older + i, 8);
                std::memcpy(&b, newer + i, 8);
                if (a == b) {
                    i += 8;
                    continue;
                }
            }
            if (i < older_size && byte_at(i) == 0) {
                i++;
                continue;
            }
            break;
        }
        if (i >= older_size) break;  // the last run of zeros is left out
        const size_t stored_from = i;
        size_t stored_to = i, gap = 0;
        for (; i < older_size && gap < zero_gap; i++) {
            if (byte_at(i) != 0) {
                stored_to = i + 1;
                gap = 0;
            } else {
                gap++;
            }
        }
        put_count(out, stored_from - zeros_from);
        put_count(out, stored_to - stored_from);
        for (size_t k = stored_from; k < stored_to; k++) out.push_back(byte_at(k));
        i = stored_to;
    }
}

// Turns state (a newer state) into the older one packed against it. False
// for a difference that does not fit its length (never made here).
bool unpack_difference(std::vector<uint8_t> &state, const packed_state &packed) {
    state.resize(packed.size, 0);
    const std::vector<uint8_t> &in = packed.difference;
    size_t at = 0, position = 0;
    while (at < in.size()) {
        size_t zeros = 0, stored = 0;
        if (!get_count(in, at, zeros) || !get_count(in, at, stored)) return false;
        position += zeros;
        if (position > packed.size || stored > packed.size - position || stored > in.size() - at)
            return false;
        for (size_t k = 0; k < stored; k++) state[position + k] ^= in[at + k];
        position += stored;
        at += stored;
    }
    return true;
}

// The oldest states out until the ring is within its count and its cap.
void trim() {
    while (!ring.older.empty() &&
           (static_cast<int>(ring.older.size()) + 1 > rewind_state_limit || ring.held > ring.cap)) {
        ring.held -= ring.older.front().difference.size();
        ring.older.pop_front();
    }
    if (ring.held > ring.cap) rewind_clear();  // the newest alone is over it
}

void keep_state() {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (snapshot_encode_state(&bytes, &size) != 0) {
        if (!ring.capture_failed_said)
            std::fprintf(stderr, "%s: rewind: the machine's state could not be kept\n",
                         program_name);
        ring.capture_failed_said = true;
        return;
    }
    if (ring.have_newest) {
        pack_difference(ring.newest.data(), ring.newest.size(), bytes, size, ring.scratch);
        packed_state packed;
        packed.difference.assign(ring.scratch.begin(), ring.scratch.end());
        packed.size = ring.newest.size();
        packed.frame = ring.newest_frame;
        ring.held += packed.difference.size();
        ring.older.push_back(std::move(packed));
        ring.held -= ring.newest.size();
    }
    ring.newest.assign(bytes, bytes + size);
    std::free(bytes);
    ring.held += size;
    ring.newest_frame = ring.frame;
    ring.have_newest = true;
    trim();
}

}  // namespace

void rewind_enable(bool on) {
    rewind_clear();
    ring.enabled = on;
}

bool rewind_enabled() {
    return ring.enabled;
}

void rewind_clear() {
    ring.have_newest = false;
    ring.newest.clear();
    ring.older.clear();
    ring.held = 0;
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
    for (size_t k = 1; k <= undo; k++)
        if (!unpack_difference(state, ring.older[ring.older.size() - k])) return rewind_failed;
    if (!in_run) ring.run_origin = ring.frame;
    const uint64_t frame =
        undo == 0 ? ring.newest_frame : ring.older[ring.older.size() - undo].frame;
    if (snapshot_load_bytes(state.data(), state.size(), "rewind.szx") != 0) return rewind_failed;
    // The state restored is the newest now; those after it are gone.
    for (size_t k = 0; k < undo; k++) {
        ring.held -= ring.older.back().difference.size();
        ring.older.pop_back();
    }
    ring.held = ring.held - ring.newest.size() + state.size();
    ring.newest = std::move(state);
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
