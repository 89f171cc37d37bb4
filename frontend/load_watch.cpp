// LOAD waiting on an empty deck: the ROM's LD-BYTES sits in its edge loop
// for ever when no tape is open, and on the machine the user would see the
// cassette is not playing. Here the window says so, once per wait.
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "z80/z80.h"

namespace {

// LD-BYTES in the 48K ROM (and the 48 BASIC ROM of the later models), from
// the trap's RET NZ to the end of its edge loop.
constexpr uint16_t ld_bytes_first = 0x056B;
constexpr uint16_t ld_bytes_last = 0x0605;
// Frames in the loop before the wait counts: a loader passing through on
// its way to a tape opened meanwhile says nothing.
constexpr int waiting_frames = 25;

struct load_watch_state {
    int frames_waiting = 0;
    bool said = false;
};
load_watch_state watch;

}  // namespace

void load_watch_frame() {
    const uint16_t pc = z80_registers.pc;
    const bool waiting =
        tape_image() == nullptr && trap_rom_paged() && pc >= ld_bytes_first && pc <= ld_bytes_last;
    if (!waiting) {
        watch = {};
        return;
    }
    if (watch.said || ++watch.frames_waiting < waiting_frames) return;
    watch.said = true;
    status_show("NO TAPE IN THE DECK: OPEN ONE WITH TAPE");
}
