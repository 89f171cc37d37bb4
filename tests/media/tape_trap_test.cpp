// The ROM traps and the tape controls, called directly with the registers as
// the ROM's LD-BYTES and SA-BYTES hold them at the trap addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "z80/z80.h"

namespace {
constexpr uint16_t load_trap_pc = 0x056C;  // just past RET NZ at 0x056B
constexpr uint16_t save_trap_pc = 0x04D1;  // just past EX AF,AF' at 0x04D0
constexpr uint16_t ld_bytes_return = 0x05E2;
constexpr uint16_t sa_bytes_return = 0x053E;
constexpr uint16_t marker_address = 0x9000;

// The registers LD-BYTES holds after its EX AF,AF': A' the flag, carry of F'
// set for LOAD.
void set_load_registers(uint16_t count, uint16_t address, uint8_t flag, bool load) {
    z80_registers.pc = load_trap_pc;
    z80_registers.de.w = count;
    z80_registers.ix.w = address;
    z80_registers.af_alt.h = flag;
    z80_registers.af_alt.l = load ? flag_c : 0;
}

bool carry() {
    return z80_registers.af.l & flag_c;
}

uint8_t peek(uint16_t address) {
    return machine_read_byte(address);
}

// The register file apart from what LD-BYTES changes on its way out (AF, B,
// DE, HL, IX and PC); C and AF' hold signal levels in the ROM, which the
// trap does not make, so they keep their values too.
bytes registers_ld_bytes_keeps() {
    z80_register_file copy = z80_registers;
    copy.af.w = copy.de.w = copy.hl.w = copy.ix.w = copy.pc = 0;
    copy.bc.h = 0;
    const auto *p = reinterpret_cast<const uint8_t *>(&copy);
    return bytes(p, p + sizeof copy);
}

int pending_edge_events() {
    int count = 0;
    for (core_event *event = event_list; event; event = event->next)
        count += event == &tape_edge_event;
    return count;
}

// Presses play (unless something else has started the tape) and plays until
// the tape stops; the number of level changes. Play starts from level 0 and
// makes the first edge itself, before any edge event.
long play_to_stop(bool press_play = true, int max_frames = 3000) {
    if (press_play) {
        EXPECT_EQ(tape_play(), 0);
    }
    long changes = tape_ear_level;
    const long before = tape_level_changes;
    for (int f = 0; f < max_frames && tape_playing; ++f) run_frames(1);
    return changes + tape_level_changes - before;
}

class TapeTrap : public testing::Test {
   protected:
    void SetUp() override {
        start_machine(machine_type_48k);
        z80_registers.iff1 = z80_registers.iff2 = 0;
    }
};

// A tape of the block under test followed by a one-byte marker block, whose
// arrival at the marker address shows that the current block moved on.
void open_with_marker(const bytes &block) {
    if (block.empty()) {
        // libspectrum's writer cannot write an empty block, so this .tap is
        // written by hand: a block of length 0, then the marker block.
        const std::string path = write_file("empty_block.tap", {0, 0, 3, 0, 0xFF, 0xA5, 0x5A});
        ASSERT_EQ(tape_open(path.c_str()), 0);
        return;
    }
    const std::string path = write_tape(
        "trap.tap", {{tape_block::rom, block}, {tape_block::rom, rom_block(0xFF, {0xA5})}},
        LIBSPECTRUM_ID_TAPE_TAP);
    ASSERT_EQ(tape_open(path.c_str()), 0);
}

void expect_block_advanced() {
    set_load_registers(1, marker_address, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(peek(marker_address), 0xA5) << "the next trap did not take the following block";
}

struct transfer_case {
    const char *what;
    bytes block;
    uint16_t count;
    uint8_t expected_flag;
    bool load;
    bool carry_after;
    bytes memory_after;  // at 0x8000 (prefilled with 0xEE)
    // Where LD-BYTES stops: IX on the next byte it would have taken, DE the
    // bytes still wanted.
    uint16_t ix_after;
    uint16_t de_after;
};

class BlockTransfer : public TapeTrap, public testing::WithParamInterface<transfer_case> {};

TEST_P(BlockTransfer, SetsCarryMovesBytesAndAdvances) {
    const transfer_case &c = GetParam();
    open_with_marker(c.block);
    for (int i = 0; i < 8; ++i) machine_write_byte(0x8000 + i, 0xEE);
    if (!c.load) {  // VERIFY compares with what is in memory: 1, 2, 3
        for (int i = 0; i < 3; ++i) machine_write_byte(0x8000 + i, i + 1);
    }
    machine_write_byte(marker_address, 0);
    set_load_registers(c.count, 0x8000, c.expected_flag, c.load);
    z80_registers.af.l = c.carry_after ? 0 : flag_c;  // the opposite of what must come out
    z80_registers.af.h = 0x42;
    const bytes before = registers_ld_bytes_keeps();

    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(z80_registers.pc, ld_bytes_return);
    EXPECT_EQ(carry(), c.carry_after);
    EXPECT_EQ(z80_registers.ix.w, c.ix_after);
    EXPECT_EQ(z80_registers.de.w, c.de_after);
    EXPECT_EQ(registers_ld_bytes_keeps(), before);
    for (size_t i = 0; i < c.memory_after.size(); ++i) {
        EXPECT_EQ(peek(0x8000 + i), c.memory_after[i]) << "byte " << i;
    }
    expect_block_advanced();
}

const bytes untouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

INSTANTIATE_TEST_SUITE_P(
    TrapCases, BlockTransfer,
    testing::Values(
        transfer_case{
            "load", rom_block(0xFF, {1, 2, 3}), 3, 0xFF, true, true, {1, 2, 3, 0xEE}, 0x8003, 0},
        transfer_case{"fewer bytes than the block",
                      rom_block(0xFF, {1, 2, 3}),
                      2,
                      0xFF,
                      true,
                      false,
                      {1, 2, 0xEE},
                      0x8002,
                      0},
        transfer_case{"bad checksum",
                      rom_block(0xFF, {1, 2, 3}, false),
                      3,
                      0xFF,
                      true,
                      false,
                      {1, 2, 3, 0xEE},
                      0x8003,
                      0},
        transfer_case{"wrong flag", rom_block(0xFF, {1, 2, 3}), 3, 0x00, true, false, untouched,
                      0x8000, 3},
        transfer_case{"block shorter than DE", rom_block(0xFF, {1, 2, 3}), 9, 0xFF, true, false,
                      untouched, 0x8000, 9},
        // Five bytes hold the flag and four more: DE 4 leaves no checksum,
        // DE 5 not even the last data byte.
        transfer_case{"length DE + 1", rom_block(0xFF, {1, 2, 3}), 4, 0xFF, true, false, untouched,
                      0x8000, 4},
        transfer_case{"length DE", rom_block(0xFF, {1, 2, 3}), 5, 0xFF, true, false, untouched,
                      0x8000, 5},
        // With DE 0 LD-BYTES reads one byte, takes it for the checksum and
        // does not compare the flag: only a first byte of 0 loads.
        transfer_case{"DE 0, first byte 0", bytes{0x00, 0x55}, 0, 0xFF, true, true, untouched,
                      0x8000, 0},
        transfer_case{"DE 0, first byte the flag", bytes{0xFF, 0xFF}, 0, 0xFF, true, false,
                      untouched, 0x8000, 0},
        transfer_case{"empty block", bytes{}, 0, 0xFF, true, false, untouched, 0x8000, 0},
        transfer_case{
            "verify", rom_block(0xFF, {1, 2, 3}), 3, 0xFF, false, true, {1, 2, 3, 0xEE}, 0x8003, 0},
        transfer_case{"verify mismatch",
                      rom_block(0xFF, {1, 9, 3}),
                      3,
                      0xFF,
                      false,
                      false,
                      {1, 2, 3, 0xEE},
                      0x8001,
                      2}),
    [](const testing::TestParamInfo<transfer_case> &info) {
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(TapeTrap, LoadWrapsAtTheTopOfMemory) {
    open_with_marker(rom_block(0xFF, {0x11, 0x22, 0x33}));
    set_load_registers(3, 0xFFFF, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_TRUE(carry());
    EXPECT_EQ(peek(0xFFFF), 0x11);
    EXPECT_EQ(peek(0x0000), 0xF3) << "bytes 2 and 3 go to the ROM, which keeps its own";
}

TEST_F(TapeTrap, DoesNothingWhenOffPlayingOrWithoutTape) {
    set_load_registers(1, 0x8000, 0xFF, true);
    EXPECT_NE(tape_load_trap(), 0) << "no tape";
    open_with_marker(rom_block(0xFF, {7}));
    machine_options.tape_traps = 0;
    set_load_registers(1, 0x8000, 0xFF, true);
    EXPECT_NE(tape_load_trap(), 0);
    EXPECT_NE(tape_save_trap(), 0);
    EXPECT_EQ(z80_registers.pc, load_trap_pc);
    machine_options.tape_traps = 1;
    tape_playing = 1;
    EXPECT_NE(tape_load_trap(), 0);
    tape_playing = 0;
}

struct paging_case {
    int type;
    int rom_page;
    int special_paging;
    bool paged;
};

class TrapRomPaged : public testing::TestWithParam<paging_case> {};

TEST_P(TrapRomPaged, OnlyWithTheTapeRoutinesInBankZero) {
    const paging_case &c = GetParam();
    start_machine(c.type);
    machine_state.rom_page = c.rom_page;
    machine_state.special_paging = c.special_paging;
    EXPECT_EQ(trap_rom_paged() != 0, c.paged);
    if (!c.paged) {
        open_with_marker(rom_block(0xFF, {7}));
        ram_pages[2 * 0x4000 + 0x1000] = 0;  // 0x9000 is in page 2 on every model
        set_load_registers(1, marker_address, 0xFF, true);
        EXPECT_NE(tape_load_trap(), 0);
        EXPECT_EQ(ram_pages[2 * 0x4000 + 0x1000], 0);
        z80_registers.pc = save_trap_pc;
        EXPECT_NE(tape_save_trap(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TrapModels, TrapRomPaged,
                         testing::Values(paging_case{machine_type_48k, 0, 0, true},
                                         paging_case{machine_type_128k, 0, 0, false},
                                         paging_case{machine_type_128k, 1, 0, true},
                                         paging_case{machine_type_plus2, 0, 0, false},
                                         paging_case{machine_type_plus2, 1, 0, true},
                                         paging_case{machine_type_plus3, 1, 0, false},
                                         paging_case{machine_type_plus3, 3, 0, true},
                                         paging_case{machine_type_plus3, 3, 1, false}));

TEST_F(TapeTrap, SaveWithoutTapeMakesOneBlockThatLoadsBack) {
    tape_clear();
    for (int i = 0; i < 100; ++i) machine_write_byte(0x8000 + i, static_cast<uint8_t>(i * 7 + 1));
    z80_registers.pc = save_trap_pc;
    z80_registers.af.h = 0xFF;
    z80_registers.ix.w = 0x8000;
    z80_registers.de.w = 100;
    ASSERT_EQ(tape_save_trap(), 0);
    EXPECT_EQ(z80_registers.pc, sa_bytes_return);

    // Loaded back twice: a one-block tape wraps round to the same block.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) machine_write_byte(0xA000 + i, 0);
        set_load_registers(100, 0xA000, 0xFF, true);
        ASSERT_EQ(tape_load_trap(), 0);
        EXPECT_TRUE(carry());
        for (int i = 0; i < 100; ++i) ASSERT_EQ(peek(0xA000 + i), (i * 7 + 1) & 0xFF) << i;
    }
}

// A saved block is followed by a second of silence (3,500,000 T-states), as
// the ROM's SAVE leaves between a header and its data: two saved blocks
// played back in real time end that long after their two signals.
TEST_F(TapeTrap, ASavedBlockEndsInAPauseOfOneSecond) {
    tape_clear();
    machine_write_byte(0x8000, 0x5A);
    for (int block = 0; block < 2; block++) {
        z80_registers.pc = save_trap_pc;
        z80_registers.af.h = 0xFF;
        z80_registers.ix.w = 0x8000;
        z80_registers.de.w = 1;
        ASSERT_EQ(tape_save_trap(), 0);
    }
    machine_options.tape_traps = 0;
    // Flag 0xFF: 3223 pilot pulses of 2168, the two sync pulses, three bytes
    // (flag, data, checksum) of two pulses a bit. The tape stops as the
    // second block's own pause begins.
    long bits_tstates = 0;
    for (uint8_t byte : {uint8_t{0xFF}, uint8_t{0x5A}, uint8_t{0xFF ^ 0x5A}})
        for (int bit = 7; bit >= 0; bit--) bits_tstates += (byte >> bit & 1) ? 2 * 1710 : 2 * 855;
    const long signal = 3223L * 2168 + 667 + 735 + bits_tstates;
    const long expected = 2 * signal + 3500000;
    const long frame = static_cast<long>(machine_current->frame);
    ASSERT_EQ(tape_play(), 0);
    long frames = 0;
    while (tape_playing && frames < 500) {
        run_frames(1);
        frames++;
    }
    EXPECT_EQ(tape_playing, 0);
    EXPECT_GE(frames * frame, expected);
    EXPECT_LT((frames - 2) * frame, expected);
}

TEST_F(TapeTrap, SaveAppendsAfterTheLastBlockAndKeepsTheCurrentOne) {
    open_with_marker(rom_block(0xFF, {1}));
    machine_write_byte(0x8000, 0x5A);
    z80_registers.pc = save_trap_pc;
    z80_registers.af.h = 0xFF;
    z80_registers.ix.w = 0x8000;
    z80_registers.de.w = 1;
    ASSERT_EQ(tape_save_trap(), 0);
    const uint8_t expected[] = {1, 0xA5, 0x5A};
    for (uint8_t value : expected) {
        set_load_registers(1, 0xB000, 0xFF, true);
        ASSERT_EQ(tape_load_trap(), 0);
        EXPECT_TRUE(carry());
        EXPECT_EQ(peek(0xB000), value);
    }
}

TEST_F(TapeTrap, PlayDoesNothingOnATrapLoadableBlock) {
    open_with_marker(rom_block(0xFF, {1}));
    EXPECT_EQ(tape_play(), 0);
    EXPECT_EQ(tape_playing, 0);
    EXPECT_EQ(pending_edge_events(), 0);
    tape_clear();
    EXPECT_EQ(tape_play(), 1) << "no tape";
    EXPECT_EQ(tape_rewind(), 1) << "no tape";
}

TEST_F(TapeTrap, EndOfTapeStopsAfterOneMoreInversion) {
    machine_options.tape_traps = 0;
    const std::string path = write_tape("end.tap", {{tape_block::rom, rom_block(0xFF, {1, 2, 3})}},
                                        LIBSPECTRUM_ID_TAPE_TAP);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    ASSERT_EQ(tape_play(), 0);
    EXPECT_EQ(tape_playing, 1);
    EXPECT_EQ(pending_edge_events(), 1);
    // 3223 pilot pulses, two sync pulses, 16 edges for each of the 5 bytes,
    // the end of the closing pause, which is the end of the tape as well.
    EXPECT_EQ(play_to_stop(false), 3223 + 2 + 16 * 5 + 1);
    EXPECT_EQ(tape_playing, 0);
    EXPECT_EQ(pending_edge_events(), 0);
}

// A damaged tape (found by fuzzing: a group, a text, a tone of zero-length
// pulses, then stray bytes) for which libspectrum gives steps of no length
// without end. Playback
// must stop with a message rather than hold the emulation at one instant.
TEST_F(TapeTrap, EndlessStepsOfNoLengthStopThePlayback) {
    machine_options.tape_traps = 0;
    const bytes damaged = {0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14, 0x21,
                           0x04, 0x67, 0x61, 0x6D, 0x65, 0x22, 0x30, 0x05, 0x68, 0x65, 0x6C,
                           0x6C, 0x6F, 0x12, 0x00, 0x00, 0x00, 0x00, 0x10, 0xE8, 0x03, 0x13,
                           0x00, 0x00, 0x03, 0x73, 0x65, 0x65, 0x64, 0x20, 0x20, 0x20, 0x20,
                           0x20, 0x20, 0x20, 0x00, 0x00, 0x80, 0x00, 0x80, 0x34};
    const std::string path = write_file("zero.tzx", damaged);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(tape_play(), 0);
    run_frames(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tape_playing, 0);
    EXPECT_NE(err.find("spindlewick: the tape gives no signal where it should"), std::string::npos)
        << err;
}

// Tapes whose jumps loop without a signal: each step is of no length, and
// many end a block, so nothing but a count across blocks notices. Played
// with the traps off, playback must stop with a message (and time move on)
// rather than hold the scheduler at one instant.
TEST_F(TapeTrap, JumpsThatLoopWithoutSignalStopThePlayback) {
    const bytes signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    const bytes jump_here = {0x23, 0x00, 0x00};  // jump by 0 blocks: onto itself
    const struct {
        const char *name;
        bytes blocks;
    } cases[] = {
        {"jump onto itself", jump_here},
        // A text block, then a jump back to it.
        {"text and jump back", {0x30, 0x01, 'x', 0x23, 0xFF, 0xFF}},
        // A tone of one 2168 T-state pulse, then a jump onto itself.
        {"tone then jump", {0x12, 0x78, 0x08, 0x01, 0x00, 0x23, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core_start(machine_type_48k);
        machine_options.tape_traps = 0;
        bytes tape = signature;
        tape.insert(tape.end(), c.blocks.begin(), c.blocks.end());
        const std::string path = write_file("loop.tzx", tape);
        ASSERT_EQ(tape_open(path.c_str()), 0);
        testing::internal::CaptureStderr();
        const long frames_before = frames_run;
        tape_play();
        run_frames(3);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frames_run, frames_before + 3) << "emulated time moves on";
        EXPECT_EQ(tape_playing, 0);
        EXPECT_EQ(pending_edge_events(), 0);
        EXPECT_NE(err.find("spindlewick: the tape gives no signal where it should"),
                  std::string::npos)
            << err;
    }
}

// A generalised data block (TZX 0x19): no pilot, eight one-bit symbols of
// two pulses each (855 or 1710 T-states), the data 0xA5. It plays as its 16
// pulses; libspectrum reads a byte past the data as it takes the last bit,
// which the tape gives it (found by fuzzing the library).
TEST_F(TapeTrap, AGeneralisedDataBlockPlaysItsSymbols) {
    machine_options.tape_traps = 0;
    bytes tape = {'Z',  'X',  'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x19, 25, 0, 0, 0,
                  0xE8, 0x03, 0,   0,   0,   0,   0,   0,    8, 0,  0,    0,  2, 2};
    tape.insert(tape.end(), {0, 0x57, 0x03, 0x57, 0x03, 0, 0xAE, 0x06, 0xAE, 0x06, 0xA5});
    const std::string path = write_file("generalised.tzx", tape);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    EXPECT_GE(play_to_stop(), 16);
    EXPECT_EQ(tape_playing, 0);
}

TEST_F(TapeTrap, StopBlockStopsOnlyThe48K) {
    const std::vector<tape_block> blocks = {{tape_block::rom, rom_block(0xFF, {1})},
                                            {tape_block::stop48, {}},
                                            {tape_block::rom, rom_block(0xFF, {2})}};
    const std::string path = write_tape("stop.tzx", blocks, LIBSPECTRUM_ID_TAPE_TZX);
    const int one_block = 3223 + 2 + 16 * 3 + 1;
    for (int type : {machine_type_48k, machine_type_128k}) {
        start_machine(type);
        machine_options.tape_traps = 0;
        ASSERT_EQ(tape_open(path.c_str()), 0);
        const long changes = play_to_stop();
        if (type == machine_type_48k) {
            EXPECT_EQ(changes, one_block) << "48K stops at the stop block";
            EXPECT_EQ(play_to_stop(), one_block) << "play goes on with the last block";
        } else {
            EXPECT_EQ(changes, 2 * one_block) << "the 128K plays on to the end";
        }
    }
}

TEST_F(TapeTrap, StopAndPlayKeepOneEdgeChain) {
    machine_options.tape_traps = 0;
    open_with_marker(rom_block(0xFF, {1}));
    ASSERT_EQ(tape_play(), 0);
    tape_stop();
    ASSERT_EQ(tape_play(), 0);
    EXPECT_EQ(tape_playing, 1);
    EXPECT_EQ(pending_edge_events(), 1);
    tape_stop();
}

TEST_F(TapeTrap, RewindMakesTheFirstBlockCurrent) {
    open_with_marker(rom_block(0xFF, {0x3C}));
    set_load_registers(1, 0xB000, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(tape_rewind(), 0);
    set_load_registers(1, 0xB001, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(peek(0xB001), 0x3C);
}

TEST_F(TapeTrap, TurboBlockPlaysBetweenTrapLoads) {
    tape_block turbo{tape_block::turbo, rom_block(0xFF, {9, 9, 9, 9})};
    turbo.pilot_pulses = 500;
    turbo.pause_ms = 10;
    const std::string path = write_tape("mixed.tzx",
                                        {{tape_block::rom, rom_block(0x00, {1, 2})},
                                         turbo,
                                         {tape_block::rom, rom_block(0xFF, {0x77})}},
                                        LIBSPECTRUM_ID_TAPE_TZX);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    set_load_registers(2, 0xB000, 0x00, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_TRUE(carry());
    EXPECT_EQ(tape_playing, 1) << "the header's pause and the turbo block play in real time";
    set_load_registers(1, 0xB010, 0xFF, true);
    EXPECT_NE(tape_load_trap(), 0) << "no trap while the tape plays";
    // The header's closing pause, then the turbo block: 500 + 2 + 4 * 16... edges.
    EXPECT_EQ(play_to_stop(false), 1 + 500 + 2 + 6 * 16 + 1);
    EXPECT_EQ(tape_playing, 0) << "stopped at the next ROM block";
    set_load_registers(1, 0xB010, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(peek(0xB010), 0x77);
}

TEST_F(TapeTrap, NonRomBlockStartsPlaybackAndLetsTheRomRun) {
    tape_block turbo{tape_block::turbo, rom_block(0xFF, {1})};
    const std::string path = write_tape("turbo.tzx", {turbo}, LIBSPECTRUM_ID_TAPE_TZX);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    set_load_registers(1, 0xB000, 0xFF, true);
    EXPECT_NE(tape_load_trap(), 0);
    EXPECT_EQ(tape_playing, 1);
    EXPECT_EQ(z80_registers.pc, load_trap_pc);
    tape_stop();
}

// --- Opening tapes ------------------------------------------------------------

struct bad_tape_case {
    const char *name;
    bytes content;
    const char *message;
};

class BadTape : public TapeTrap, public testing::WithParamInterface<bad_tape_case> {};

TEST_P(BadTape, KeepsTheTapeInUseAndSaysWhy) {
    open_with_marker(rom_block(0xFF, {0x66}));
    const bad_tape_case &c = GetParam();
    const std::string path = write_file(c.name, c.content);
    const machine_capture before = capture_machine();
    testing::internal::CaptureStderr();
    EXPECT_NE(tape_open(path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(capture_machine() == before);
    EXPECT_NE(err.find(std::string("spindlewick: ") + c.message + " `" + path + "'"),
              std::string::npos)
        << err;
    set_load_registers(1, 0xB000, 0xFF, true);
    ASSERT_EQ(tape_load_trap(), 0);
    EXPECT_EQ(peek(0xB000), 0x66);
}

bytes truncated_tzx() {
    const std::string path = write_tape(
        "whole.tzx", {{tape_block::rom, rom_block(0xFF, bytes(40, 1))}}, LIBSPECTRUM_ID_TAPE_TZX);
    bytes b = read_file(path);
    b.erase(b.end() - std::min<std::ptrdiff_t>(10, static_cast<std::ptrdiff_t>(b.size())), b.end());
    return b;
}

bytes random_bytes() {
    bytes b(300);
    uint32_t x = 12345;
    for (uint8_t &v : b) {
        x = x * 1103515245 + 12345;
        v = static_cast<uint8_t>(x >> 16);
    }
    b[0] = 0xFF;  // a first block length beyond the file
    b[1] = 0x7F;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    TapeFiles, BadTape,
    testing::Values(bad_tape_case{"empty.tap", {}, "error reading"},
                    bad_tape_case{"cut.tzx", truncated_tzx(), "error reading"},
                    bad_tape_case{"cut.tap", {5, 0, 0xFF, 1}, "error reading"},
                    bad_tape_case{"noise.tap", random_bytes(), "error reading"},
                    // A damaged bzip2 stream would hang the decoder.
                    bad_tape_case{"packed.tzx",
                                  {'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y', 0, 0, 0, 0},
                                  "error reading"}));

TEST_F(TapeTrap, MissingFileIsReported) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(tape_open("/nonexistent/folder/game.tap"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't open `/nonexistent/folder/game.tap'\n");
}

// A ROM the table gives no entry points has no traps: its ROM blocks play in
// real time even with the traps on, instead of waiting for a trap that never
// comes.
TEST_F(TapeTrap, WithoutTheRomsEntryPointsRomBlocksPlay) {
    machine_options.tape_traps = 1;
    open_with_marker(rom_block(0xFF, {1}));
    ASSERT_EQ(tape_play(), 0);
    EXPECT_EQ(tape_playing, 0) << "the trap's to take";
    const rom_entry_points *own = machine_current->tape_routines;
    machine_current->tape_routines = &rom_no_entry_points;
    ASSERT_EQ(tape_play(), 0);
    EXPECT_EQ(tape_playing, 1);
    tape_stop();
    machine_current->tape_routines = own;
}

TEST_F(TapeTrap, OpeningStopsPlayback) {
    machine_options.tape_traps = 0;
    open_with_marker(rom_block(0xFF, {1}));
    ASSERT_EQ(tape_play(), 0);
    open_with_marker(rom_block(0xFF, {2}));
    EXPECT_EQ(tape_playing, 0);
}

}  // namespace
