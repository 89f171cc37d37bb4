// Idle passes counted instead of run: every run here is made twice from the
// same start, once running every instruction and once with idle passes
// counted, and the two must end in the same machine: every register (R
// included), the T-state, the frame count and all of RAM. The programs are
// the real ROMs waiting at their prompts (with keys pressed in between) and
// small loops of our own in contended memory, where a pass's length depends
// on where in the ULA's line it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "z80/z80.h"

namespace {

struct key_event {
    uint32_t frame;  // frames after the start
    int key;
    bool down;
};

struct idle_case {
    const char *name;
    int model;
    uint32_t frames;
    std::vector<uint8_t> code;  // empty: the ROM from reset
    uint16_t at = 0x6000;       // where the code goes (and runs from)
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> data = {};
    std::vector<key_event> keys = {};
    bool counted = true;  // whether any pass may be counted
    // An event of the test's own that stores a byte in the middle of a
    // frame, as a device or a debugger might: {frame, T-state, address,
    // value}; frame 0 means none.
    struct {
        uint32_t frame, tstates;
        uint16_t address;
        uint8_t value;
    } poke = {};
};

struct machine_end {
    z80_register_file regs;
    uint32_t tstates;
    uint32_t frames;
    std::vector<uint8_t> ram;
    uint64_t counted;
};

// The page that bank 1 (0x4000-0x7FFF) and bank 2 (0x8000-0xBFFF) hold on
// every model at reset.
uint8_t *address_in_ram(uint16_t address) {
    const int page = address < 0x8000 ? 5 : 2;
    return ram_pages + page * ram_page_size + (address & 0x3FFF);
}

const idle_case *poking = nullptr;
void poke_now() {
    *address_in_ram(poking->poke.address) = poking->poke.value;
}
core_event poke_event = {"poke", poke_now, 0, nullptr, false};

machine_end run(const idle_case &c, bool skip) {
    std::memset(ram_pages, 0, sizeof ram_pages);
    keyboard_init();
    machine_idle_forget();
    machine_idle_skip = skip;
    machine_idle_passes = 0;
    EXPECT_EQ(machine_select_type(c.model), 0);
    if (!c.code.empty()) {
        std::copy(c.code.begin(), c.code.end(), address_in_ram(c.at));
        for (const auto &[address, bytes] : c.data)
            std::copy(bytes.begin(), bytes.end(), address_in_ram(address));
        z80_registers.pc = c.at;
    }
    const uint32_t start = frame_count;
    for (uint32_t frame = 0; frame < c.frames; frame++) {
        for (const key_event &k : c.keys) {
            if (k.frame != frame) continue;
            if (k.down)
                key_press(k.key);
            else
                key_release(k.key);
        }
        if (c.poke.frame != 0 && c.poke.frame == frame) {
            poking = &c;
            event_schedule(poke_event, c.poke.tstates);
        }
        machine_run_frame();
    }
    machine_idle_skip = true;
    return {z80_registers, cpu_tstates, frame_count - start,
            std::vector<uint8_t>(ram_pages, ram_pages + sizeof ram_pages), machine_idle_passes};
}

void expect_same_registers(const z80_register_file &a, const z80_register_file &b) {
    EXPECT_EQ(a.af.w, b.af.w);
    EXPECT_EQ(a.bc.w, b.bc.w);
    EXPECT_EQ(a.de.w, b.de.w);
    EXPECT_EQ(a.hl.w, b.hl.w);
    EXPECT_EQ(a.af_alt.w, b.af_alt.w);
    EXPECT_EQ(a.bc_alt.w, b.bc_alt.w);
    EXPECT_EQ(a.de_alt.w, b.de_alt.w);
    EXPECT_EQ(a.hl_alt.w, b.hl_alt.w);
    EXPECT_EQ(a.ix.w, b.ix.w);
    EXPECT_EQ(a.iy.w, b.iy.w);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.r_top_bit, b.r_top_bit);
    EXPECT_EQ(a.sp, b.sp);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.iff1, b.iff1);
    EXPECT_EQ(a.iff2, b.iff2);
    EXPECT_EQ(a.im, b.im);
    EXPECT_EQ(a.halted, b.halted);
    EXPECT_EQ(a.memptr, b.memptr);
    EXPECT_EQ(a.q_pc, b.q_pc);
    EXPECT_EQ(a.after, b.after);
    EXPECT_EQ(a.after_at, b.after_at);
}

// 0x6000 (contended on every model): IM 2 through a vector at 0x80FF to an
// interrupt routine that counts frames at 0x7100; the main loop waits for
// the count to move, keeps it in B, and goes on with `then`, which jumps back
// to the loop (0x600D) itself.
std::vector<uint8_t> frame_wait_then(std::initializer_list<uint8_t> then) {
    std::vector<uint8_t> code = {
        0xF3,              // DI
        0x31, 0x00, 0x70,  // LD SP,7000h
        0x3E, 0x80,        // LD A,80h
        0xED, 0x47,        // LD I,A
        0xED, 0x5E,        // IM 2
        0x06, 0x00,        // LD B,0
        0xFB,              // EI
        0x3A, 0x00, 0x71,  // loop: LD A,(7100h)
        0xB8,              // CP B
        0x28, 0xFA,        // JR Z,loop
        0x47,              // LD B,A
    };
    code.insert(code.end(), then);
    return code;
}
// The count shown in the border.
const std::vector<uint8_t> frame_wait = frame_wait_then({
    0xE6, 0x07,  // AND 7
    0xD3, 0xFE,  // OUT (FEh),A
    0x18, 0xF3,  // JR loop
});
const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> frame_wait_routine = {
    {0x80FF, {0x00, 0x62}},
    {0x6200,
     {
         0xF5,              // PUSH AF
         0x3A, 0x00, 0x71,  // LD A,(7100h)
         0x3C,              // INC A
         0x32, 0x00, 0x71,  // LD (7100h),A
         0xF1,              // POP AF
         0xFB,              // EI
         0xED, 0x4D,        // RETI
     }},
};

// The same routine keeping R at each interrupt in 0x7180 on (a byte per
// frame, wrapping at 0x71FF): RAM tells R after the counted passes, and
// after the HALT that the main loop below adds.
const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> r_keeping_routine = {
    {0x80FF, {0x00, 0x62}},
    {0x6200,
     {
         0xF5,              // PUSH AF
         0xE5,              // PUSH HL
         0x2A, 0x00, 0x72,  // LD HL,(7200h)
         0xED, 0x5F,        // LD A,R
         0x77,              // LD (HL),A
         0x2C,              // INC L
         0xCB, 0xFD,        // SET 7,L
         0x22, 0x00, 0x72,  // LD (7200h),HL
         0x3A, 0x00, 0x71,  // LD A,(7100h)
         0x3C,              // INC A
         0x32, 0x00, 0x71,  // LD (7100h),A
         0xE1,              // POP HL
         0xF1,              // POP AF
         0xFB,              // EI
         0xED, 0x4D,        // RETI
     }},
    {0x7200, {0x80, 0x71}},
};

// frame_wait with a HALT every fourth frame: R through halted stretches of
// any length, in contended memory.
const std::vector<uint8_t> frame_wait_halting = frame_wait_then({
    0xE6, 0x03,  // AND 3
    0x20, 0xF5,  // JR NZ,loop
    0x76,        // HALT
    0x18, 0xF2,  // JR loop
});

// frame_wait with I at 0x61, in contended memory: on the 48K and 128K each
// refresh cycle may show in the picture (snow), so no pass is counted; the
// +3's gate array shows none, and counts them.
std::vector<uint8_t> frame_wait_ir_contended() {
    std::vector<uint8_t> code = frame_wait;
    code[5] = 0x61;  // LD A,61h
    return code;
}
const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> ir_contended_routine = {
    {0x61FF, {0x00, 0x62}}, frame_wait_routine[1]};

// A pass that reads R: R moves on by 4 a pass, so bit 2 of what LD A,R
// reads alternates and the loop leaves every second pass.
const std::vector<uint8_t> reads_r = {
    0xF3,        // DI
    0xED, 0x5F,  // loop: LD A,R
    0xE6, 0x04,  // AND 4
    0x28, 0xFA,  // JR Z,loop
    0x0C,        // INC C
    0x18, 0xF7,  // JR loop
};

// Interrupts off, a loop at 0x8000 that waits for 0x7100 to turn nonzero,
// then counts in C; the test's own event stores the byte in mid-frame.
const std::vector<uint8_t> byte_wait = {
    0xF3,              // DI
    0x3A, 0x00, 0x71,  // loop: LD A,(7100h)
    0xA7,              // AND A
    0x28, 0xFA,        // JR Z,loop
    0x0C,              // INC C
    0x18, 0xFE,        // JR $
};

idle_case poked(uint32_t tstates) {
    idle_case c = {"a byte the pass reads stored mid-frame", machine_type_48k, 4, byte_wait,
                   0x8000};
    c.poke = {2, tstates, 0x7100, 1};
    return c;
}

const std::vector<idle_case> cases = {
    // Stored at each T-state of a pass (LD A,(nn) 13, AND A 4, JR Z 12): a
    // pass that the store lands in after its read comes back to the same
    // registers, and only the byte it read tells that it has changed.
    poked(60000),
    poked(60003),
    poked(60006),
    poked(60009),
    poked(60012),
    poked(60015),
    poked(60018),
    poked(60021),
    poked(60024),
    poked(60027),
    poked(60030),
    {"48K ROM at its prompt", machine_type_48k, 150, {}},
    {"48K ROM, a key typed and one held",
     machine_type_48k,
     260,
     {},
     0,
     {},
     {{120, 'j', true}, {124, 'j', false}, {160, 'p', true}, {230, 'p', false}}},
    {"128K ROM at its menu", machine_type_128k, 150, {}},
    {"128K ROM, 128 BASIC picked and a key typed",
     machine_type_128k,
     240,
     {},
     0,
     {},
     {{100, key_caps_shift, true},
      {100, '6', true},
      {104, '6', false},
      {104, key_caps_shift, false},
      {120, key_enter, true},
      {124, key_enter, false},
      {180, 'p', true},
      {184, 'p', false}}},
    // +3DOS spins its drive up and recalibrates at start-up: the menu comes
    // after 2.7 seconds.
    {"+3 ROM at its menu", machine_type_plus3, 250, {}},
    {"+2A ROM at its menu", machine_type_plus2a, 150, {}},
    {"frame wait in contended memory", machine_type_48k, 12, frame_wait, 0x6000,
     frame_wait_routine},
    {"frame wait on the 128K", machine_type_128k, 12, frame_wait, 0x6000, frame_wait_routine},
    {"frame wait on the +3", machine_type_plus3, 12, frame_wait, 0x6000, frame_wait_routine},
    {"frame wait, IR contended",
     machine_type_48k,
     12,
     frame_wait_ir_contended(),
     0x6000,
     ir_contended_routine,
     {},
     false},
    {"frame wait, IR contended, 128K",
     machine_type_128k,
     12,
     frame_wait_ir_contended(),
     0x6000,
     ir_contended_routine,
     {},
     false},
    {"frame wait, IR contended, +3", machine_type_plus3, 12, frame_wait_ir_contended(), 0x6000,
     ir_contended_routine},
    {"frame wait, R kept by the routine", machine_type_48k, 12, frame_wait, 0x6000,
     r_keeping_routine},
    {"frame wait with HALTs, R kept", machine_type_48k, 12, frame_wait_halting, 0x6000,
     r_keeping_routine},
    {"frame wait with HALTs on the 128K", machine_type_128k, 12, frame_wait_halting, 0x8000,
     r_keeping_routine},
    {"JR $ with interrupts off, contended", machine_type_48k, 6, {0xF3, 0x18, 0xFE}},
    {"JR $ with interrupts off, uncontended", machine_type_128k, 6, {0xF3, 0x18, 0xFE}, 0x8000},
    {"a pass that reads R", machine_type_48k, 4, reads_r, 0x6000, {}, {}, false},
    {"a pass that reads a port",
     machine_type_48k,
     4,
     {0xF3, 0xDB, 0xFE, 0x18, 0xFC},  // DI; loop: IN A,(FEh); JR loop
     0x6000,
     {},
     {},
     false},
    {"a pass that changes memory",
     machine_type_48k,
     4,
     {0xF3, 0x21, 0x00, 0x70, 0x34, 0x18, 0xFD},  // DI; LD HL,7000h; loop: INC (HL); JR loop
     0x6000,
     {},
     {},
     false},
};

// The real ROMs on the real processor, video and sound (machine_fixture.h).
class IdleLoop : public machine_test {};

TEST_F(IdleLoop, CountedPassesLeaveTheMachineAsRunningThemWould) {
    for (const idle_case &c : cases) {
        SCOPED_TRACE(c.name);
        const machine_end ran = run(c, false);
        const machine_end counted = run(c, true);
        EXPECT_EQ(ran.counted, 0u);
        expect_same_registers(counted.regs, ran.regs);
        EXPECT_EQ(counted.tstates, ran.tstates);
        EXPECT_EQ(counted.frames, ran.frames);
        EXPECT_TRUE(counted.ram == ran.ram);
        if (c.counted)
            EXPECT_GT(counted.counted, 0u);
        else
            EXPECT_EQ(counted.counted, 0u);
    }
}

}  // namespace
