// Any bytes as a snapshot (.z80 or .sna, chosen by the first byte): when it
// loads, the machine is saved as .z80 and that file loaded again, and the
// machine must then be as the first load left it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/fuzz/fuzz_core.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

// What a .z80 file holds of the machine.
struct snapshot_state {
    int type;
    uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc;
    uint8_t i, r, iff1, iff2, im;
    uint8_t border;
    uint8_t last_7ffd;
    // Filled in only when the type is machine_type_128k; on any other model this, last_7ffd and ay
    // stay zero in both copies and so compare equal.
    int ay_selected;
    uint8_t ay[16];
    uint32_t tstates;
    std::vector<uint8_t> ram;
};

// Copies the global machine state out by value, so the result survives the next snapshot_load,
// which overwrites those globals.
snapshot_state machine_now() {
    const z80_register_file &z = z80_registers;
    snapshot_state s{};
    s.type = machine_current->type;
    s.af = z.af.w, s.bc = z.bc.w, s.de = z.de.w, s.hl = z.hl.w;
    s.af_alt = z.af_alt.w, s.bc_alt = z.bc_alt.w, s.de_alt = z.de_alt.w, s.hl_alt = z.hl_alt.w;
    s.ix = z.ix.w, s.iy = z.iy.w, s.sp = z.sp, s.pc = z.pc;
    s.i = z.i, s.r = z.r, s.iff1 = z.iff1, s.iff2 = z.iff2, s.im = z.im;
    s.border = static_cast<uint8_t>(border_colour);
    s.tstates = cpu_tstates;
    if (s.type == machine_type_128k) {
        s.last_7ffd = machine_state.last_7ffd;
        s.ay_selected = machine_state.ay_selected;
        std::memcpy(s.ay, machine_state.ay_registers, sizeof s.ay);
    }
    // Takes every RAM page straight from the backing store, so pages not mapped in at the moment
    // are compared too.
    s.ram.assign(ram_pages, ram_pages + ram_page_count * ram_page_size);
    return s;
}

// Expects snapshot_states named a and b in scope. The cast lets one format serve every field
// width, and abort() makes the fuzzer record the input as a crash.
#define SAME(field)                                                                  \
    if (a.field != b.field) {                                                        \
        std::fprintf(stderr, "round trip: " #field " was 0x%llx, reloaded 0x%llx\n", \
                     static_cast<unsigned long long>(a.field),                       \
                     static_cast<unsigned long long>(b.field));                      \
        std::abort();                                                                \
    }

// Each SAME expands to a whole if statement, so it needs no semicolon and can be a loop's body. In
// the loops the message shows the text "ram[at]", not the index. Both ram vectors have the same
// fixed length, so a's size bounds both.
void expect_same(const snapshot_state &a, const snapshot_state &b) {
    SAME(type)
    SAME(af) SAME(bc) SAME(de) SAME(hl) SAME(af_alt) SAME(bc_alt) SAME(de_alt) SAME(hl_alt) SAME(ix)
        SAME(iy) SAME(sp) SAME(pc) SAME(i) SAME(r) SAME(iff1) SAME(iff2) SAME(im) SAME(border)
            SAME(last_7ffd) SAME(ay_selected) SAME(tstates) for (int reg = 0; reg < 16; reg++)
                SAME(ay[reg]) for (size_t at = 0; at < a.ram.size(); at++) SAME(ram[at])
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    if (size == 0) return 0;
    // Only bit 0 counts: 0x03 gives .sna, 0x02 gives .z80.
    const char *name = (data[0] & 1) ? "fuzz.sna" : "fuzz.z80";
    const std::string path = fuzz_write_file(name, data + 1, size - 1);
    // A refused input is a normal outcome, but once this load succeeds, a failed save or reload
    // aborts.
    if (snapshot_load(path.c_str()) != 0) return 0;
    const snapshot_state loaded = machine_now();
    const std::string saved = fuzz_scratch_folder() + "/round.z80";
    if (snapshot_save(saved.c_str()) != 0) {
        std::fprintf(stderr, "round trip: a loaded snapshot could not be saved\n");
        std::abort();
    }
    if (snapshot_load(saved.c_str()) != 0) {
        std::fprintf(stderr, "round trip: the saved snapshot does not load\n");
        std::abort();
    }
    // No instructions run between the two captures, so even the T-state count must match exactly.
    expect_same(loaded, machine_now());
    return 0;
}
