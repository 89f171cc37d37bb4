// The snapshot kinds .sp, .snp and .zxs and the tape kinds .spc, .sta, .ltp
// and .wav, opened by the runner as its --open opens any file: each
// snapshot, built here from its format's layout, starts the same machine
// (registers and memory); each tape loads to the screen the same program's
// .tap loads to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/media/harness.h"
#include "tests/runner/run_program.h"

namespace {

const std::string runner = std::filesystem::absolute("spindlewick-run").string();

// --- Snapshots -----------------------------------------------------------------

// The machine every snapshot holds: a 48K stopped in DI, IM 1 at a JR $ in
// RAM at 0x8000, each register a value of its own, and a pattern in memory
// from 0x4000 to 0xFFFF (the screen, the program and the top page).
struct machine_state {
    uint16_t af = 0x12D7, bc = 0x5678, de = 0x9ABC, hl = 0xDEF0;
    uint16_t af_ = 0x1122, bc_ = 0x3344, de_ = 0x5566, hl_ = 0x7788;
    uint16_t ix = 0x1357, iy = 0x2468, sp = 0xFF00, pc = 0x8000;
    uint8_t i = 0x3F, r = 0x21, border = 2;
};
const machine_state state;
// Of the three, only the .zxs keeps the T-state within the frame.
constexpr uint32_t zxs_tstate = 4660;

bytes ram_48k() {
    bytes ram(0xC000);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    ram[0x8000 - 0x4000] = 0x18;  // JR $
    ram[0x8001 - 0x4000] = 0xFE;
    return ram;
}

void put16(bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(bytes &b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}
void append(bytes &b, const bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
}

// .sp: "SP", the dump's length and start, the registers (F before A), two
// unused bytes, the border, one unused byte, a flags word (bit 0 IFF1, bit 2
// IFF2, bit 1 IM 2, bit 3 IM 0; none: IM 1), then the memory from its start.
bytes sp_file() {
    bytes b{'S', 'P'};
    put16(b, 0xC000);
    put16(b, 0x4000);
    for (uint16_t v : {state.bc, state.de, state.hl, state.af, state.ix, state.iy, state.bc_,
                       state.de_, state.hl_, state.af_})
        put16(b, v);
    b.push_back(state.r);
    b.push_back(state.i);
    put16(b, state.sp);
    put16(b, state.pc);
    put16(b, 0);
    b.push_back(state.border);
    b.push_back(0);
    put16(b, 0x0000);  // DI, IM 1
    append(b, ram_48k());
    return b;
}

// .snp: the 48K of RAM, then F, A, the border, an unused byte, BC, DE, HL,
// PC, SP, IX, IY, IFF1, IFF2, IM, R, I, F', A', BC', DE', HL'.
bytes snp_file() {
    bytes b = ram_48k();
    b.push_back(state.af & 0xFF);
    b.push_back(state.af >> 8);
    b.push_back(state.border);
    b.push_back(0);
    for (uint16_t v : {state.bc, state.de, state.hl, state.pc, state.sp, state.ix, state.iy})
        put16(b, v);
    for (uint8_t v : {uint8_t{0}, uint8_t{0}, uint8_t{1}, state.r, state.i}) b.push_back(v);
    b.push_back(state.af_ & 0xFF);
    b.push_back(state.af_ >> 8);
    for (uint16_t v : {state.bc_, state.de_, state.hl_}) put16(b, v);
    return b;
}

// .zxs: a RIFF form "SNAP" of chunks (an id, a 32-bit length, the data and a
// pad byte after odd lengths): "fmtz" (version, model 0x0010 the 48K,
// hardware flags, 0xFFFF for pages stored plain), "rZ80" (A before F, the
// alternates, IX, IY, PC, SP, I, R, IFF1, IFF2, IM, the T-state), "r048"
// (the border, eight key rows) and the 48K's pages 5, 2 and 0.
bytes zxs_file() {
    auto chunk = [](bytes &into, const char *id, const bytes &data) {
        into.insert(into.end(), id, id + 4);
        put32(into, static_cast<uint32_t>(data.size()));
        append(into, data);
        if (data.size() % 2) into.push_back(0);
    };
    bytes form{'S', 'N', 'A', 'P'};
    bytes fmtz;
    for (uint16_t v : {uint16_t{0x0101}, uint16_t{0x0010}, uint16_t{0}, uint16_t{0xFFFF}})
        put16(fmtz, v);
    chunk(form, "fmtz", fmtz);
    bytes z80{static_cast<uint8_t>(state.af >> 8), static_cast<uint8_t>(state.af & 0xFF)};
    for (uint16_t v : {state.bc, state.de, state.hl}) put16(z80, v);
    z80.push_back(state.af_ >> 8);
    z80.push_back(state.af_ & 0xFF);
    for (uint16_t v : {state.bc_, state.de_, state.hl_, state.ix, state.iy, state.pc, state.sp})
        put16(z80, v);
    for (uint8_t v : {state.i, state.r, uint8_t{0}, uint8_t{0}, uint8_t{1}}) z80.push_back(v);
    put32(z80, zxs_tstate);
    chunk(form, "rZ80", z80);
    bytes ula(9, 0xFF);
    ula[0] = state.border;
    chunk(form, "r048", ula);
    const bytes ram = ram_48k();
    for (const auto &[id, address] :
         {std::pair{"ram5", 0x4000}, {"ram2", 0x8000}, {"ram0", 0xC000}})
        chunk(form, id,
              bytes(ram.begin() + (address - 0x4000), ram.begin() + (address - 0x4000) + 0x4000));
    bytes file;
    chunk(file, "RIFF", form);
    return file;
}

// The same machine as libspectrum writes it to a .z80: what the others are
// held against.
bytes z80_file() {
    libspectrum_snap *snap = libspectrum_snap_alloc();
    libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_48);
    libspectrum_snap_set_a(snap, state.af >> 8);
    libspectrum_snap_set_f(snap, state.af & 0xFF);
    libspectrum_snap_set_bc(snap, state.bc);
    libspectrum_snap_set_de(snap, state.de);
    libspectrum_snap_set_hl(snap, state.hl);
    libspectrum_snap_set_a_(snap, state.af_ >> 8);
    libspectrum_snap_set_f_(snap, state.af_ & 0xFF);
    libspectrum_snap_set_bc_(snap, state.bc_);
    libspectrum_snap_set_de_(snap, state.de_);
    libspectrum_snap_set_hl_(snap, state.hl_);
    libspectrum_snap_set_ix(snap, state.ix);
    libspectrum_snap_set_iy(snap, state.iy);
    libspectrum_snap_set_sp(snap, state.sp);
    libspectrum_snap_set_pc(snap, state.pc);
    libspectrum_snap_set_i(snap, state.i);
    libspectrum_snap_set_r(snap, state.r);
    libspectrum_snap_set_im(snap, 1);
    libspectrum_snap_set_out_ula(snap, state.border);
    const bytes ram = ram_48k();
    for (const auto &[page, address] : {std::pair{5, 0x4000}, {2, 0x8000}, {0, 0xC000}}) {
        auto *memory = libspectrum_new(libspectrum_byte, 0x4000);
        std::copy_n(ram.begin() + (address - 0x4000), 0x4000, memory);
        libspectrum_snap_set_pages(snap, page, memory);
    }
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    int flags = 0;
    libspectrum_snap_write(&buffer, &length, &flags, snap, LIBSPECTRUM_ID_SNAPSHOT_Z80, nullptr, 0);
    bytes file(buffer, buffer + length);
    libspectrum_free(buffer);
    libspectrum_snap_free(snap);
    return file;
}

// The first line of the runner's trace (PC, the instruction, the registers)
// and the memory from 0x4000, as the runner sees them after opening a file.
struct opened {
    program_result run;
    std::string first_step;  // from PC on
    std::string tstate;      // the T-state within the frame it ran at
    bytes ram;
};
opened open_in_runner(const std::string &file) {
    const std::string trace = test_path("trace.txt"), dump = test_path("ram.bin");
    opened o;
    o.run = run_program({runner, "--open", file, "--frames", "1", "--trace", trace, "--trace-count",
                         "1", "--dump", "16384:49152:" + dump});
    const std::vector<std::string> lines = text_lines(std::string(
        reinterpret_cast<const char *>(read_file(trace).data()), read_file(trace).size()));
    // "FRAME TSTATE PC  INSTRUCTION  REGISTERS"
    if (!lines.empty()) {
        std::istringstream line(lines[0]);
        std::string frame;
        line >> frame >> o.tstate >> std::ws;
        std::getline(line, o.first_step);
    }
    o.ram = read_file(dump);
    return o;
}

TEST(FileKinds, EachSnapshotKindStartsTheMachineItHolds) {
    const opened reference = open_in_runner(write_file("state.z80", z80_file()));
    ASSERT_EQ(reference.run.status, 0) << reference.run.err;
    ASSERT_EQ(reference.first_step.rfind("8000  JR ", 0), 0u) << reference.first_step;
    ASSERT_NE(reference.first_step.find("AF=12D7 BC=5678 DE=9ABC HL=DEF0 IX=1357 IY=2468 SP=FF00"),
              std::string::npos)
        << reference.first_step;
    ASSERT_TRUE(reference.ram == ram_48k());
    const struct {
        const char *name;
        bytes (*build)();
    } cases[] = {{"state.sp", sp_file}, {"state.snp", snp_file}, {"state.zxs", zxs_file}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const opened o = open_in_runner(write_file(c.name, c.build()));
        ASSERT_EQ(o.run.status, 0) << o.run.err;
        EXPECT_EQ(o.first_step, reference.first_step);
        if (std::string(c.name) == "state.zxs") {
            EXPECT_EQ(o.tstate, std::to_string(zxs_tstate));
        }
        EXPECT_TRUE(o.ram == reference.ram) << "the memory from 0x4000";
    }
}

// What libspectrum 1.5 would read past its buffers or lose (a whole .sp
// dump written 16K beyond its end, a dump longer than the file, a .zxs page
// read before its format chunk or twice, a compressed one of no 16K) is
// refused with the reason, and the run stops.
TEST(FileKinds, ASnapshotTheLibraryWouldMisreadIsRefusedWithTheReason) {
    bytes cut_sp = sp_file();
    cut_sp.pop_back();
    bytes rom_sp = sp_file();
    rom_sp[4] = 0x00;  // the dump from 0x3F00
    rom_sp[5] = 0x3F;
    rom_sp[2] = 0x00;  // 0xC000 long: up to 0xFEFF
    // The format chunk (8 + 8 bytes after "RIFF", its length and "SNAP")
    // moved behind the pages.
    bytes late_format = zxs_file();
    const bytes fmtz(late_format.begin() + 12, late_format.begin() + 28);
    late_format.erase(late_format.begin() + 12, late_format.begin() + 28);
    late_format.insert(late_format.end(), fmtz.begin(), fmtz.end());
    // Page 0 given twice: the library would keep the second, leaking the
    // first.
    bytes twice = zxs_file();
    const size_t page_chunk = 8 + 0x4000;
    twice.insert(twice.end(), twice.end() - page_chunk, twice.end());
    // Pages said to be deflated, whose first is not: the library would
    // take its first bytes for the length to unpack to.
    bytes not_packed = zxs_file();
    not_packed[26] = 0x08;  // the format chunk's compression word
    not_packed[27] = 0x00;
    const struct {
        const char *name;
        bytes file;
        const char *reason;
    } cases[] = {
        {"cut.sp", cut_sp, "the file ends inside its memory"},
        {"twice.zxs", twice, "a memory page appears twice"},
        {"unpacked.zxs", not_packed, "does not say it unpacks to 16K"},
        {"rom.sp", rom_sp, "its memory starts in the ROM"},
        {"late.zxs", late_format, "a memory page comes before the format chunk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const program_result run =
            run_program({runner, "--open", write_file(c.name, c.file), "--frames", "1"});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.name), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

// --- Tapes ---------------------------------------------------------------------

// 10 PRINT "KINDS": a program header (autostart line 10) and its data.
std::vector<tape_block> program_blocks() {
    constexpr uint8_t token_print = 0xF5;
    const bytes program = basic_line(10, {token_print, '"', 'K', 'I', 'N', 'D', 'S', '"'});
    const auto length = static_cast<uint16_t>(program.size());
    tape_block header{tape_block::rom,
                      rom_block(0x00, header_payload(0, "kinds", length, 10, length))};
    header.pause_ms = 500;
    return {header, {tape_block::rom, rom_block(0xFF, program)}};
}

// The blocks as the ROM's saving routine sends them, sampled at 44,100 Hz
// into an 8-bit mono .wav: each block's pilot (8063 pulses before a header,
// 3223 before data) of 2168 T-states, the sync pulses of 667 and 735, two
// pulses of 855 for a 0 bit and of 1710 for a 1, then the pause at the level
// the last pulse left, the level turning over at each pulse's end (T-states
// of the 3.5 MHz clock).
bytes wav_file(const std::vector<tape_block> &blocks) {
    constexpr uint32_t rate = 44100, clock = 3500000;
    bytes samples;
    uint64_t tstates = 0;  // where the signal is
    bool high = false;
    auto pulse = [&](uint32_t length) {
        tstates += length;
        const uint64_t until = tstates * rate / clock;
        while (samples.size() < until) samples.push_back(high ? 0xC0 : 0x40);
        high = !high;
    };
    for (const tape_block &b : blocks) {
        for (int i = b.data[0] < 0x80 ? 8063 : 3223; i > 0; --i) pulse(2168);
        pulse(667);
        pulse(735);
        for (uint8_t byte : b.data)
            for (int bit = 7; bit >= 0; --bit)
                for (int twice = 0; twice < 2; ++twice) pulse(byte >> bit & 1 ? 1710 : 855);
        pulse(b.pause_ms * (clock / 1000));  // the last pulse's end is an edge too
    }
    bytes file{'R', 'I', 'F', 'F'};
    put32(file, static_cast<uint32_t>(36 + samples.size()));
    append(file, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(file, 16);
    put16(file, 1);  // PCM
    put16(file, 1);  // mono
    put32(file, rate);
    put32(file, rate);  // bytes a second
    put16(file, 1);     // bytes a sample
    put16(file, 8);     // bits a sample
    append(file, {'d', 'a', 't', 'a'});
    put32(file, static_cast<uint32_t>(samples.size()));
    append(file, samples);
    return file;
}

// The screen after LOAD "" of a tape opened as the runner's --open opens it
// (a .tap and its kin through the ROM traps, a .wav played in real time):
// its 24 rows, or what the runner said when it failed.
std::string load_in_runner(const std::string &tape, bool real_time) {
    std::vector<std::string> args = {runner,
                                     "--open",
                                     tape,
                                     "--type",
                                     "100:LOAD \"\"\n",
                                     "--frames",
                                     real_time ? "1100" : "250",
                                     "--screen-text"};
    if (real_time) {
        args.push_back("--play");
        args.push_back("130");
    }
    const program_result run = run_program(args);
    if (run.status != 0) return "failed: " + run.err;
    std::vector<std::string> rows = text_lines(run.out);
    rows.resize(24);
    std::string screen;
    for (const std::string &row : rows) screen.append(row).append("\n");
    return screen;
}

TEST(FileKinds, EachTapeKindLoadsToTheScreenItsTapLoadsTo) {
    const std::vector<tape_block> blocks = program_blocks();
    const std::string reference =
        load_in_runner(write_tape("kinds.tap", blocks, LIBSPECTRUM_ID_TAPE_TAP), false);
    ASSERT_NE(reference.find("KINDS"), std::string::npos) << reference;
    ASSERT_NE(reference.find("0 OK, 10:1"), std::string::npos) << reference;
    const struct {
        const char *name;
        libspectrum_id_t format;  // written by libspectrum; unknown: the .wav, by hand
    } cases[] = {
        {"kinds.spc", LIBSPECTRUM_ID_TAPE_SPC},
        {"kinds.sta", LIBSPECTRUM_ID_TAPE_STA},
        {"kinds.ltp", LIBSPECTRUM_ID_TAPE_LTP},
        {"kinds.wav", LIBSPECTRUM_ID_UNKNOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool wav = c.format == LIBSPECTRUM_ID_UNKNOWN;
        const std::string tape =
            wav ? write_file(c.name, wav_file(blocks)) : write_tape(c.name, blocks, c.format);
        EXPECT_EQ(load_in_runner(tape, wav), reference);
    }
}

}  // namespace
