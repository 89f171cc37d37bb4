// Tapes loading into the running 48K through the ROM: typed LOAD, VERIFY and
// SAVE commands, the traps, a custom loader reading a turbo block, and the
// ROM's own loader reading a whole program in real time, its stripes in the
// TV picture's border.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {
// BASIC tokens and keys.
constexpr uint8_t token_load = 0xEF;
constexpr uint8_t token_code = 0xAF;
constexpr uint8_t token_randomize = 0xF9;
constexpr uint8_t token_usr = 0xC0;
constexpr uint8_t token_poke = 0xF4;
constexpr uint16_t no_autostart = 0x8000;
constexpr uint16_t prog_sysvar = 0x5C53;  // PROG: where the BASIC program starts

uint8_t peek(uint16_t address) {
    return machine_read_byte(address);
}

// J in K mode is LOAD; SYMBOL SHIFT + P is the quote.
void type_load_quotes() {
    press({'j'});
    press({key_symbol_shift, 'p'});
    press({key_symbol_shift, 'p'});
}
// CAPS + SYMBOL SHIFT enter E mode; I there is CODE, SYMBOL SHIFT + R VERIFY.
void type_extended(std::initializer_list<int> keys) {
    press({key_caps_shift, key_symbol_shift});
    press(keys);
}
void type_enter() {
    press({key_enter});
}

// 10 LOAD "" CODE : RANDOMIZE USR 32768
bytes loader_program() {
    bytes tokens{token_load, '"', '"', token_code, ':', token_randomize, token_usr};
    const bytes number = basic_number(32768);
    tokens.insert(tokens.end(), number.begin(), number.end());
    return basic_line(10, tokens);
}

std::vector<tape_block> basic_and_code_tape(const bytes &code) {
    const bytes program = loader_program();
    const auto length = static_cast<uint16_t>(program.size());
    return {
        {tape_block::rom, rom_block(0x00, header_payload(0, "loader", length, 10, length))},
        {tape_block::rom, rom_block(0xFF, program)},
        {tape_block::rom,
         rom_block(0x00,
                   header_payload(3, "code", static_cast<uint16_t>(code.size()), 32768, 32768))},
        {tape_block::rom, rom_block(0xFF, code)},
    };
}

class TapeLoading : public testing::Test {
   protected:
    void SetUp() override { boot_to_basic(machine_type_48k); }
};

TEST_F(TapeLoading, LoadQuotesLoadsBasicAndCodeThroughTheTrapAndRuns) {
    const std::string path = write_tape(
        "game.tap", basic_and_code_tape(assembled("code_block.bin")), LIBSPECTRUM_ID_TAPE_TAP);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    ASSERT_NE(report_text().find("1982 Sinclair Research Ltd"), std::string::npos) << report_text();
    const long changes = tape_level_changes;
    type_load_quotes();
    type_enter();
    run_frames(50);
    EXPECT_EQ(peek(40000), 0x5A) << "the CODE block ran";
    EXPECT_EQ(border_colour, 2);
    EXPECT_NE(report_text().find("0 OK, 10:2"), std::string::npos) << report_text();
    EXPECT_EQ(tape_level_changes, changes) << "nothing played in real time";
    EXPECT_EQ(tape_playing, 0);
    const uint16_t prog = peek(prog_sysvar) | peek(prog_sysvar + 1) << 8;
    const bytes program = loader_program();
    for (size_t i = 0; i < program.size(); ++i) ASSERT_EQ(peek(prog + i), program[i]) << i;
}

// The 128K's menu loads through the 48K BASIC ROM's LD-BYTES, paged in as
// ROM 1 while it runs.
TEST(TapeLoading128, TapeLoaderOfTheMenuLoadsThroughTheTrap) {
    boot_to_basic(machine_type_128k);
    ASSERT_NE(screen_text().find("Tape Loader"), std::string::npos) << screen_text();
    const std::string path = write_tape(
        "game128.tap", basic_and_code_tape(assembled("code_block.bin")), LIBSPECTRUM_ID_TAPE_TAP);
    ASSERT_EQ(tape_open(path.c_str()), 0);
    machine_write_byte(40000, 0);
    const long changes = tape_level_changes;
    type_enter();
    run_frames(50);
    EXPECT_EQ(peek(40000), 0x5A) << "the CODE block ran";
    EXPECT_NE(report_text().find("0 OK, 10:2"), std::string::npos) << report_text();
    EXPECT_EQ(tape_level_changes, changes) << "nothing played in real time";
}

// The tape of one program: header, then the data block given.
std::string program_tape(const std::string &name, const std::vector<bytes> &data_blocks) {
    std::vector<tape_block> blocks;
    for (const bytes &data : data_blocks) {
        const bytes program =
            basic_line(10, {token_poke, '1', 0x0E, 0, 0, 1, 0, 0, ',', '1', 0x0E, 0, 0, 1, 0, 0});
        blocks.push_back(
            {tape_block::rom,
             rom_block(0x00, header_payload(0, "prog", static_cast<uint16_t>(program.size()),
                                            no_autostart, static_cast<uint16_t>(program.size())))});
        blocks.push_back({tape_block::rom, data});
    }
    return write_tape(name, blocks, LIBSPECTRUM_ID_TAPE_TAP);
}

bytes good_program_block() {
    return rom_block(0xFF, basic_line(10, {token_poke, '1', 0x0E, 0, 0, 1, 0, 0, ',', '1', 0x0E, 0,
                                           0, 1, 0, 0}));
}

TEST_F(TapeLoading, VerifyReportsOkForTheSameTapeAndAnErrorForAChangedOne) {
    const std::string path = program_tape("same.tap", {good_program_block()});
    ASSERT_EQ(tape_open(path.c_str()), 0);
    type_load_quotes();
    type_enter();
    run_frames(20);
    ASSERT_NE(report_text().find("0 OK"), std::string::npos) << report_text();

    // VERIFY "" against the same tape, from its start again.
    ASSERT_EQ(tape_rewind(), 0);
    type_extended({key_symbol_shift, 'r'});
    press({key_symbol_shift, 'p'});
    press({key_symbol_shift, 'p'});
    type_enter();
    run_frames(20);
    EXPECT_NE(report_text().find("0 OK"), std::string::npos) << report_text();

    // The same program with one byte changed (and a good checksum).
    bytes changed = good_program_block();
    changed[6] = '2';
    changed.back() ^= '1' ^ '2';
    ASSERT_EQ(tape_open(program_tape("changed.tap", {changed}).c_str()), 0);
    type_extended({key_symbol_shift, 'r'});
    press({key_symbol_shift, 'p'});
    press({key_symbol_shift, 'p'});
    type_enter();
    run_frames(20);
    EXPECT_NE(report_text().find("R Tape loading error"), std::string::npos) << report_text();
}

struct bad_block_case {
    const char *what;
    bytes block;
};

class BadBlock : public TapeLoading, public testing::WithParamInterface<bad_block_case> {};

// After the loading error the tape stands at the next program, which the
// next LOAD "" loads.
TEST_P(BadBlock, GivesTheLoadingErrorAndMovesOn) {
    const std::string path = program_tape("bad.tap", {GetParam().block, good_program_block()});
    ASSERT_EQ(tape_open(path.c_str()), 0);
    type_load_quotes();
    type_enter();
    run_frames(20);
    EXPECT_NE(report_text().find("R Tape loading error"), std::string::npos) << report_text();
    type_load_quotes();
    type_enter();
    run_frames(20);
    EXPECT_NE(report_text().find("0 OK"), std::string::npos) << report_text();
}

bytes short_block() {
    const bytes b = good_program_block();
    return bytes(b.begin(), b.end() - 3);
}
bytes wrong_flag() {
    bytes b = good_program_block();
    b[0] = 0x80;
    return b;
}
bytes bad_checksum() {
    bytes b = good_program_block();
    b.back() ^= 0xFF;
    return b;
}

INSTANTIATE_TEST_SUITE_P(TapeBlocks, BadBlock,
                         testing::Values(bad_block_case{"short", short_block()},
                                         bad_block_case{"wrong_flag", wrong_flag()},
                                         bad_block_case{"bad_checksum", bad_checksum()}),
                         [](const testing::TestParamInfo<bad_block_case> &info) {
                             return std::string(info.param.what);
                         });

TEST_F(TapeLoading, SaveCodeWithoutTapeMakesATapeThatLoadsBack) {
    for (int i = 0; i < 100; ++i) machine_write_byte(32768 + i, static_cast<uint8_t>(3 * i + 5));
    // S in K mode is SAVE; SYMBOL SHIFT + N the comma.
    press({'s'});
    press({key_symbol_shift, 'p'});
    press({'x'});
    press({key_symbol_shift, 'p'});
    type_extended({'i'});
    type_text("32768");
    press({key_symbol_shift, 'n'});
    type_text("100");
    type_enter();
    run_frames(10);
    EXPECT_NE(report_text().find("Start tape, then press any key"), std::string::npos)
        << report_text();
    press({'a'});
    run_frames(100);  // the header, a second's pause, the data
    EXPECT_NE(report_text().find("0 OK"), std::string::npos) << report_text();

    for (int i = 0; i < 100; ++i) machine_write_byte(32768 + i, 0);
    type_load_quotes();
    type_extended({'i'});
    type_enter();
    run_frames(20);
    EXPECT_NE(report_text().find("0 OK"), std::string::npos) << report_text();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(peek(32768 + i), (3 * i + 5) & 0xFF) << i;
}

// A game's loader: BASIC and the loader code through the trap, the loader's
// own turbo block in real time, then a standard block through the trap again.
TEST_F(TapeLoading, TurboBlockReadByACustomLoaderBetweenTrapLoads) {
    const bytes turbo_data = rom_block(0xFF, {0xDE, 0xAD, 0xBE, 0xEF});
    std::vector<tape_block> blocks = basic_and_code_tape(assembled("turbo_loader.bin"));
    blocks.back().pause_ms = 100;
    tape_block turbo{tape_block::turbo, turbo_data};
    turbo.pilot = 1000;
    turbo.sync1 = turbo.sync2 = 300;
    turbo.bit0 = 500;
    turbo.bit1 = 1000;
    turbo.pilot_pulses = 1500;
    turbo.pause_ms = 10;
    blocks.push_back(turbo);
    blocks.push_back({tape_block::rom, rom_block(0xFF, {0x12, 0x34, 0x56})});
    const std::string path = write_tape("turbo.tzx", blocks, LIBSPECTRUM_ID_TAPE_TZX);
    ASSERT_EQ(tape_open(path.c_str()), 0);

    const long changes = tape_level_changes;
    type_load_quotes();
    type_enter();
    const long start = frames_run;
    bool played = false;
    for (int f = 0; f < 200 && peek(60001) != 1; ++f) {
        run_frames(1);
        played |= tape_playing != 0;
    }
    EXPECT_TRUE(played);
    EXPECT_EQ(peek(60000), 1) << "the custom loader saw the whole turbo block";
    for (size_t i = 0; i < turbo_data.size(); ++i) EXPECT_EQ(peek(40000 + i), turbo_data[i]) << i;
    EXPECT_EQ(peek(60001), 1) << "LD-BYTES loaded the last block";
    EXPECT_EQ(peek(50000), 0x12);
    EXPECT_EQ(peek(50002), 0x56);
    EXPECT_EQ(tape_playing, 0);
    // The pause after the CODE block, the turbo block and its pause are about
    // 0.7 s; the last block read by the ROM in real time would need 2 s more.
    EXPECT_LT(frames_run - start, 60);
    // The edge events: pilot, sync, six bytes and the end of the pause that
    // reaches the last block. (The edge at the start of the CODE block's
    // pause is made by play itself, as the trap starts the tape.)
    EXPECT_EQ(tape_level_changes - changes, 1500 + 2 + 6 * 16 + 1);
}

// 10 POKE 40000,90, saved as a program called name that starts itself at
// line 10: its header (a half-second pause after it) and its data block, both
// of the kind given.
std::vector<tape_block> poke_program_tape(const std::string &name, tape_block::kind_t kind) {
    bytes tokens{token_poke};
    const bytes address = basic_number(40000), value = basic_number(90);
    tokens.insert(tokens.end(), address.begin(), address.end());
    tokens.push_back(',');
    tokens.insert(tokens.end(), value.begin(), value.end());
    const bytes program = basic_line(10, tokens);
    const auto length = static_cast<uint16_t>(program.size());
    tape_block header{kind, rom_block(0x00, header_payload(0, name, length, 10, length))};
    header.pause_ms = 500;
    return {header, {kind, rom_block(0xFF, program)}};
}

// With the traps off, LOAD "" waits for the user to press play; the ROM's
// loader then reads every edge of the tape opened from path itself.
void start_real_time_load(const std::string &path) {
    ASSERT_EQ(tape_open(path.c_str()), 0) << path;
    machine_options.tape_traps = 0;
    machine_write_byte(40000, 0);
    type_load_quotes();
    type_enter();
    run_frames(5);
    EXPECT_EQ(tape_playing, 0) << "without the traps the user presses play";
    ASSERT_EQ(tape_play(), 0);
}

// Runs the tape to its end: the program of poke_program_tape(name) loaded,
// reported and run.
void expect_real_time_load_finished(const std::string &name) {
    for (int f = 0; f < 900 && tape_playing; ++f) run_frames(1);
    run_frames(20);
    EXPECT_EQ(peek(40000), 90) << report_text();
    EXPECT_NE(report_text().find("0 OK, 10:1"), std::string::npos) << report_text();
    EXPECT_NE(screen_text().find("Program: " + name), std::string::npos) << screen_text();
}

// The traps are off and the program is stored in turbo blocks with the ROM's
// own timings: the ROM loader reads every edge itself.
TEST_F(TapeLoading, RomLoaderReadsAWholeProgramInRealTime) {
    const std::string path = write_tape(
        "realtime.tzx", poke_program_tape("realtime", tape_block::turbo), LIBSPECTRUM_ID_TAPE_TZX);
    start_real_time_load(path);
    expect_real_time_load_finished("realtime");
}

// The colours of the TV picture's border lines that are one colour all
// along (beside the paper, its left part): the loader's stripes are each
// several lines tall, a line the colour changed in counts for neither.
std::set<int> plain_border_line_colours() {
    std::set<int> colours;
    for (int y = 0; y < tv_height; ++y) {
        const bool beside_paper = y >= tv_paper_top && y < tv_paper_top + 192;
        const int width = beside_paper ? tv_paper_left : tv_width;
        bool plain = true;
        for (int x = 1; x < width && plain; ++x) plain = tv_picture[y][x] == tv_picture[y][0];
        if (plain) colours.insert(tv_picture[y][0]);
    }
    return colours;
}

// LD-EDGE turns the border over (colour xor 7) at every edge it finds: red
// and cyan in the pilot tone, blue and yellow from the sync pulses on.
TEST_F(TapeLoading, ARealTimeLoadDrawsTheLoadingStripesInTheBorder) {
    const std::set<int> white{7}, pilot{2, 5}, data{1, 6};
    const std::string path = write_tape(
        "stripes.tap", poke_program_tape("stripes", tape_block::rom), LIBSPECTRUM_ID_TAPE_TAP);
    start_real_time_load(path);
    EXPECT_EQ(plain_border_line_colours(), white) << "before the first edges";
    // The header's pilot tone is 8063 edges of 2168 T-states, five seconds.
    // LD-START turns the border over at the first edge, then waits a second
    // (LD-WAIT) before it reads the leader edge by edge.
    run_frames(100);
    EXPECT_EQ(plain_border_line_colours(), pilot);
    // Then the sync pulses and the header's 19 bytes, about six frames.
    bool data_seen = false;
    for (int f = 0; f < 300 && !data_seen; ++f) {
        run_frames(1);
        data_seen = plain_border_line_colours() == data;
    }
    EXPECT_TRUE(data_seen) << "no frame of the header's bytes in blue and yellow";
    expect_real_time_load_finished("stripes");
    EXPECT_EQ(plain_border_line_colours(), white) << "the loader puts the border back";
}

// A PZX file (libspectrum 1.5 reads it but does not write it) of standard
// ROM blocks, each a PULS block with the pilot and the two sync pulses, a
// DATA block of two 855 T-state pulses for a 0 bit and two of 1710 for a 1,
// and a PAUS block; the level each block starts at follows from the pulses
// before it (low at the start).
bytes pzx_tape(const std::vector<tape_block> &blocks) {
    bytes out;
    auto put16 = [](bytes &b, uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [](bytes &b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto chunk = [&](const char *tag, const bytes &body) {
        out.insert(out.end(), tag, tag + 4);
        put32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    };
    chunk("PZXT", {1, 0});
    bool high = false;
    for (const tape_block &b : blocks) {
        const bool is_header = b.data[0] < 0x80;
        const uint16_t pilot_pulses = is_header ? 8063 : 3223;
        bytes puls;
        put16(puls, 0x8000 | pilot_pulses);
        put16(puls, 2168);
        put16(puls, 667);
        put16(puls, 735);
        chunk("PULS", puls);
        if ((pilot_pulses + 2) % 2) high = !high;
        bytes data;
        put32(data, static_cast<uint32_t>(b.data.size() * 8) | (high ? 0x80000000u : 0));
        put16(data, 945);  // the tail pulse
        data.push_back(2);
        data.push_back(2);
        put16(data, 855);
        put16(data, 855);
        put16(data, 1710);
        put16(data, 1710);
        data.insert(data.end(), b.data.begin(), b.data.end());
        chunk("DATA", data);
        high = !high;  // an even number of pulses per bit, then the tail
        bytes pause;
        put32(pause, (b.pause_ms * 3500) | (high ? 0x80000000u : 0));
        chunk("PAUS", pause);
    }
    return out;
}

// The same program as a .tap, a .tzx, a .pzx and a .csw (a sampled signal,
// 44100 samples a second), each written by libspectrum and named by its
// kind, and the .tap gzip-compressed: the ROM's loader reads each in real
// time to the same end.
struct tape_format_case {
    const char *name;
    libspectrum_id_t format;
    bool gzipped;
};
class TapeFormats : public testing::TestWithParam<tape_format_case> {};

TEST_P(TapeFormats, EachLoadsTheSameProgram) {
    boot_to_basic(machine_type_48k);
    const tape_format_case c = GetParam();
    const std::vector<tape_block> blocks = poke_program_tape("formats", tape_block::rom);
    std::string path = c.format == LIBSPECTRUM_ID_TAPE_PZX
                           ? write_file(c.name, pzx_tape(blocks))
                           : write_tape(c.gzipped ? "plain" : c.name, blocks, c.format);
    if (c.gzipped) path = write_file(c.name, gzip(read_file(path)));
    if (std::string(c.name) == "extended.csw") {
        // libspectrum writes version 2 with its data compressed; with a
        // header extension too it would read the data past the file's end.
        bytes b = read_file(path);
        EXPECT_EQ(b[23], 2);
        EXPECT_EQ(b[23 + 10], 2) << "compressed";
        b[23 + 12] = 10;
        b.insert(b.begin() + 23 + 29, 10, 0x55);
        path = write_file(c.name, b);
    }
    start_real_time_load(path);
    expect_real_time_load_finished("formats");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TapeFormats,
    testing::Values(tape_format_case{"formats.tap", LIBSPECTRUM_ID_TAPE_TAP, false},
                    tape_format_case{"formats.tzx", LIBSPECTRUM_ID_TAPE_TZX, false},
                    tape_format_case{"formats.pzx", LIBSPECTRUM_ID_TAPE_PZX, false},
                    tape_format_case{"formats.csw", LIBSPECTRUM_ID_TAPE_CSW, false},
                    tape_format_case{"extended.csw", LIBSPECTRUM_ID_TAPE_CSW, false},
                    tape_format_case{"formats.tap.gz", LIBSPECTRUM_ID_TAPE_TAP, true}),
    [](const testing::TestParamInfo<tape_format_case> &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// Edge lengths are stated for 3.5 MHz; the 128K's clock is 3.5469 MHz. A
// pilot tone counted over 250 frames has the same frequency on both, to well
// under the 1.3 % the two clocks differ by.
TEST(TapeSpeed, ThePilotToneHasOneFrequencyOnEveryClock) {
    constexpr uint32_t pilot = 2168;
    const double nominal = 3500000.0 / (2 * pilot);  // 807.2 Hz
    double frequency[2] = {};
    const int models[2] = {machine_type_48k, machine_type_128k};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(models[m]);
        core_start(models[m]);
        tape_block tone{tape_block::turbo, rom_block(0xFF, {0x00})};
        tone.pilot = pilot;
        tone.pilot_pulses = 20000;  // about 12 seconds: it outlasts the count
        const std::string path = write_tape("tone.tzx", {tone}, LIBSPECTRUM_ID_TAPE_TZX);
        ASSERT_EQ(tape_open(path.c_str()), 0);
        machine_options.tape_traps = 0;
        ASSERT_EQ(tape_play(), 0);
        const long changes_before = tape_level_changes;
        constexpr int frames = 250;
        run_frames(frames);
        EXPECT_EQ(tape_playing, 1);
        const double seconds = double(frames) * machine_current->frame / machine_current->clock;
        frequency[m] = double(tape_level_changes - changes_before) / 2 / seconds;
        EXPECT_NEAR(frequency[m], nominal, nominal * 0.001);
        tape_stop();
    }
    EXPECT_NEAR(frequency[1], frequency[0], frequency[0] * 0.001);
}

}  // namespace
