// Snapshots: .sna and .z80 files of the 48K and the 128K built byte by byte
// here, loaded and run; the running machine saved and loaded back; names,
// refusals and damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "machine/machine.h"
#include "media/media.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {
constexpr size_t page_size = 0x4000;

// The machine a fixture describes.
struct snapshot_state {
    bool is_128k;
    // Each register has a value of its own, so two fields exchanged by a builder or a reader show
    // up as a mismatch.
    uint8_t a = 0x12, f = 0x93, a_ = 0x34, f_ = 0x45;
    uint16_t bc = 0x1111, de = 0x2222, hl = 0x3333, bc_ = 0x4444, de_ = 0x5555, hl_ = 0x6666;
    uint16_t ix = 0x7777, iy = 0x5C3A, sp = 0xFF00, pc = 0x8000;
    uint8_t i = 0x3F, r = 0x25, iff = 0, im = 1, border = 5;
    uint8_t port_7ffd = 0x23;  // RAM page 3 at 0xC000, ROM 0, screen 5, locked
    uint8_t ay_selected = 0x0E;
    uint8_t ay[16] = {1, 2, 3, 4, 5, 6, 7, 0x38, 9, 10, 11, 12, 13, 14, 15, 16};
    bytes pages[8];
};

// 0x8000: LD (0x9000),A / LD A,I / LD (0x9001),A / JR $
const bytes test_program = {0x32, 0x00, 0x90, 0xED, 0x57, 0x32, 0x01, 0x90, 0x18, 0xFE};

// The page number enters the fill, so pages loaded into the wrong place differ. Bit 0x400 of the
// offset alternates 1024 varied bytes with 1024 equal ones; page 1's equal bytes are 0x13, in runs
// longer than the 255 that one compressed group can hold.
snapshot_state make_state(bool is_128k) {
    snapshot_state s;
    s.is_128k = is_128k;
    for (int p = 0; p < 8; ++p) {
        s.pages[p].resize(page_size);
        for (size_t i = 0; i < page_size; ++i) {
            // Runs of equal bytes as well as varied ones, and ED bytes, so
            // that compression has something to do.
            s.pages[p][i] = (i & 0x400)     ? static_cast<uint8_t>(p * 16 + 3)
                            : (i % 97 == 0) ? 0xED
                                            : static_cast<uint8_t>(i * 7 + p * 31 + (i >> 9));
        }
    }
    // The program at 0x8000 (page 2) and the return address the 48K .sna
    // keeps on the stack, below SP, in page 0.
    std::copy(test_program.begin(), test_program.end(), s.pages[2].begin());
    // On the 48K page 0 sits at 0xC000 and SP is 0xFF00, so the word below SP is at offsets 0x3EFE
    // and 0x3EFF: 0x00 and 0x80 for PC 0x8000, low byte at the lower address as a Z80 push leaves
    // it.
    s.pages[0][0x3F00 - 2] = s.pc & 0xFF;
    s.pages[0][0x3F00 - 1] = s.pc >> 8;
    return s;
}

void put16(bytes &b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

// The .z80 run-length form: ED ED count byte for five or more equal bytes
// and for any run of EDs; the byte after a single ED is never part of a run.
bytes z80_compress(const bytes &data) {
    // Worked through: ED followed by six zeros gives ED 00 ED ED 05 00. The lone ED is copied with
    // the zero after it, and the five zeros left make a group. Packing all six would put ED ED ED
    // 06 00 in the output, and a reader would take the first two bytes as the marker.
    bytes out;
    for (size_t i = 0; i < data.size();) {
        const uint8_t b = data[i];
        // The count has to fit one byte, hence 255. A run of 1024 equal bytes becomes four groups
        // of 255 and four plain bytes, since what is left is shorter than five.
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < 255) ++run;
        // A group takes four bytes, so runs of four or fewer gain nothing. Two EDs are the
        // exception: left plain they would read as the marker.
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(run), b});
            i += run;
        } else {
            out.push_back(b);
            ++i;
            if (b == 0xED && i < data.size()) out.push_back(data[i++]);
        }
    }
    return out;
}

bytes ram_48k(const snapshot_state &s) {
    bytes ram;
    for (int p : {5, 2, 0}) ram.insert(ram.end(), s.pages[p].begin(), s.pages[p].end());
    return ram;
}

// The header is 27 bytes. sp is a parameter because the 48K form stores it two lower than the
// machine's own value. AF goes low byte first like the other pairs, so F is pushed before A.
bytes sna_header(const snapshot_state &s, uint16_t sp) {
    bytes h{s.i};
    put16(h, s.hl_);
    put16(h, s.de_);
    put16(h, s.bc_);
    h.push_back(s.f_);
    h.push_back(s.a_);
    put16(h, s.hl);
    put16(h, s.de);
    put16(h, s.bc);
    put16(h, s.iy);
    put16(h, s.ix);
    h.push_back(s.iff ? 0x04 : 0x00);
    h.push_back(s.r);
    h.push_back(s.f);
    h.push_back(s.a);
    put16(h, sp);
    h.push_back(s.im);
    h.push_back(s.border);
    return h;
}

bytes make_sna(const snapshot_state &s) {
    if (!s.is_128k) {
        // The 48K form keeps PC on the stack.
        bytes b = sna_header(s, static_cast<uint16_t>(s.sp - 2));
        const bytes ram = ram_48k(s);
        b.insert(b.end(), ram.begin(), ram.end());
        return b;
    }
    // Bits 0-2 of the port: 0x23 gives page 3. That page is written third, after 5 and 2, and the
    // loop below adds the five not yet written, 0, 1, 4, 6 and 7, making 27 + 4 + 131072 = 131103
    // bytes.
    const int current = s.port_7ffd & 7;
    bytes b = sna_header(s, s.sp);
    for (int p : {5, 2, current}) b.insert(b.end(), s.pages[p].begin(), s.pages[p].end());
    put16(b, s.pc);
    b.push_back(s.port_7ffd);
    b.push_back(0);  // TR-DOS not paged
    for (int p = 0; p < 8; ++p) {
        if (p != 5 && p != 2 && p != current)
            b.insert(b.end(), s.pages[p].begin(), s.pages[p].end());
    }
    return b;
}

// The header is 30 bytes, with A before F, the reverse of the .sna order. pc is a parameter
// because a zero there tells the reader that a longer header follows; version 1 must therefore
// pass a real, non-zero address.
bytes z80_main_header(const snapshot_state &s, uint16_t pc, bool compressed) {
    bytes h{s.a, s.f};
    put16(h, s.bc);
    put16(h, s.hl);
    put16(h, pc);
    put16(h, s.sp);
    h.push_back(s.i);
    h.push_back(s.r & 0x7F);
    // R is split: its low seven bits are the byte before, its top bit is bit 0 here. Border 5 with
    // compression gives 0x0A | 0x20 = 0x2A while R is below 0x80.
    h.push_back(static_cast<uint8_t>((s.r >> 7) | (s.border << 1) | (compressed ? 0x20 : 0)));
    put16(h, s.de);
    put16(h, s.bc_);
    put16(h, s.de_);
    put16(h, s.hl_);
    h.push_back(s.a_);
    h.push_back(s.f_);
    put16(h, s.iy);
    put16(h, s.ix);
    h.push_back(s.iff);
    h.push_back(s.iff);
    h.push_back(s.im);
    return h;
}

bytes make_z80_v1(const snapshot_state &s, bool compressed) {
    bytes b = z80_main_header(s, s.pc, compressed);
    const bytes ram = ram_48k(s);
    if (!compressed) {
        b.insert(b.end(), ram.begin(), ram.end());
    } else {
        const bytes packed = z80_compress(ram);
        b.insert(b.end(), packed.begin(), packed.end());
        b.insert(b.end(), {0x00, 0xED, 0xED, 0x00});
    }
    return b;
}

// Version 2 (23 more header bytes) or 3 (54); version 3 may store pages
// uncompressed. hardware: the mode byte, or -1 for the usual one.
bytes make_z80_v23(const snapshot_state &s, int version, bool compressed, int hardware = -1) {
    // PC 0 announces the longer header, and the real PC follows the length word. Compression is
    // told page by page in page_block, not by this flag.
    bytes b = z80_main_header(s, 0, true);
    // The length excludes itself. PC takes 2 bytes, the mode, port, Interface 1, flags and AY
    // selector 1 each, and the AY registers 16, which makes 23; the 31 bytes added for version 3
    // make 54.
    put16(b, version == 2 ? 23 : 54);
    put16(b, s.pc);
    // Mode numbers depend on the version: the 128K is 3 in version 2 and 4 in version 3, while the
    // 48K is 0 in both.
    if (hardware < 0) hardware = s.is_128k ? (version == 2 ? 3 : 4) : 0;
    b.push_back(static_cast<uint8_t>(hardware));
    b.push_back(s.is_128k ? s.port_7ffd : 0);
    b.push_back(0);                  // Interface 1 not paged
    b.push_back(s.is_128k ? 4 : 0);  // AY in use
    b.push_back(s.ay_selected);
    b.insert(b.end(), s.ay, s.ay + 16);
    if (version == 3) b.resize(b.size() + 31, 0);  // T-state counters and the rest
    // A block is a length word, a page number and the data; the length counts the data alone.
    // 0xFFFF stands for a raw page and cannot be a packed length, because z80_compress at most
    // doubles its input, to 0x8000 bytes for a page.
    auto page_block = [&](int number, const bytes &page) {
        if (compressed) {
            const bytes packed = z80_compress(page);
            put16(b, static_cast<uint16_t>(packed.size()));
            b.push_back(static_cast<uint8_t>(number));
            b.insert(b.end(), packed.begin(), packed.end());
        } else {
            put16(b, 0xFFFF);
            b.push_back(static_cast<uint8_t>(number));
            b.insert(b.end(), page.begin(), page.end());
        }
    };
    if (s.is_128k) {
        for (int p = 0; p < 8; ++p) page_block(p + 3, s.pages[p]);
    } else {
        // The 48K numbers do not follow page + 3: page 2 goes as 4 and page 0 as 5, and 5 would
        // mean page 2 in a 128K file.
        page_block(8, s.pages[5]);  // 0x4000
        page_block(4, s.pages[2]);  // 0x8000
        page_block(5, s.pages[0]);  // 0xC000
    }
    return b;
}

struct fixture_case {
    const char *name;  // also the file name, which picks the decoder
    bool is_128k;
    std::function<bytes(const snapshot_state &)> build;
};

class SnapshotLoad : public testing::TestWithParam<fixture_case> {};

// Builds a file from a state, loads it over a different machine, compares the result with the
// state and then lets the machine run. The RAM comparison has to come before run_frames, because
// the program writes into page 2.
TEST_P(SnapshotLoad, RestoresTheMachineAndRuns) {
    const fixture_case &c = GetParam();
    // Start from the other kind of machine: the load must switch.
    start_machine(c.is_128k ? machine_type_plus3 : machine_type_128k);
    // A marker for the pages a 48K file does not carry: they must still hold 0x77 after the load.
    for (size_t i = 0; i < sizeof ram_pages; ++i) ram_pages[i] = 0x77;
    const snapshot_state s = make_state(c.is_128k);
    const std::string path = write_file(c.name, c.build(s));

    ASSERT_EQ(snapshot_load(path.c_str()), 0);
    EXPECT_EQ(machine_current->type, c.is_128k ? machine_type_128k : machine_type_48k);
    const z80_register_file &r = z80_registers;
    EXPECT_EQ(r.af.h, s.a);
    EXPECT_EQ(r.af.l, s.f);
    EXPECT_EQ(r.af_alt.h, s.a_);
    EXPECT_EQ(r.af_alt.l, s.f_);
    EXPECT_EQ(r.bc.w, s.bc);
    EXPECT_EQ(r.de.w, s.de);
    EXPECT_EQ(r.hl.w, s.hl);
    EXPECT_EQ(r.bc_alt.w, s.bc_);
    EXPECT_EQ(r.de_alt.w, s.de_);
    EXPECT_EQ(r.hl_alt.w, s.hl_);
    EXPECT_EQ(r.ix.w, s.ix);
    EXPECT_EQ(r.iy.w, s.iy);
    EXPECT_EQ(r.i, s.i);
    EXPECT_EQ(r.r, s.r);
    EXPECT_EQ(r.sp, s.sp);
    EXPECT_EQ(r.pc, s.pc);
    EXPECT_EQ(r.iff1, s.iff);
    EXPECT_EQ(r.iff2, s.iff);
    EXPECT_EQ(r.im, s.im);
    EXPECT_EQ(r.halted, 0);
    EXPECT_EQ(border_colour, s.border);

    const bool sna = std::string(c.name).ends_with(".sna");
    for (int p = 0; p < 8; ++p) {
        const bool carried = c.is_128k || p == 0 || p == 2 || p == 5;
        bytes expected = carried ? s.pages[p] : bytes(page_size, 0x77);
        // The 48K .sna's reader takes PC off the stack and leaves zeros.
        if (sna && !c.is_128k && p == 0) expected[0x3F00 - 2] = expected[0x3F00 - 1] = 0;
        EXPECT_EQ(0, std::memcmp(ram_pages + p * page_size, expected.data(), page_size))
            << "page " << p;
    }
    if (c.is_128k) {
        EXPECT_EQ(machine_state.last_7ffd, s.port_7ffd);
        EXPECT_EQ(machine_state.ram_page, 3);
        EXPECT_EQ(machine_state.rom_page, 0);
        EXPECT_EQ(machine_state.screen_page, 5);
        EXPECT_NE(machine_state.paging_locked, 0);
        // 0x07 would bring in page 7. Page 3 staying shows that the lock is obeyed, not just that
        // its flag was restored.
        spec128_write_7ffd(0x7FFD, 0x07);
        EXPECT_EQ(machine_state.ram_page, 3) << "the lock bit holds";
        if (!sna) {
            EXPECT_EQ(machine_state.ay_selected, s.ay_selected);
            EXPECT_EQ(0, std::memcmp(machine_state.ay_registers, s.ay, 16));
        }
    }
    EXPECT_LT(cpu_tstates, machine_current->frame + 100);

    // Two frames are ample for the three instructions before the loop. Page 2 holds 0x46 and 0x4D
    // at these addresses as built, so finding 0x12 and 0x3F means the program stored A and then I,
    // which it fetched with LD A,I.
    run_frames(2);
    EXPECT_EQ(machine_read_byte(0x9000), s.a) << "the program ran from PC";
    EXPECT_EQ(machine_read_byte(0x9001), s.i);
}

INSTANTIATE_TEST_SUITE_P(
    SnapshotFormats, SnapshotLoad,
    testing::Values(fixture_case{"GAME.SNA", false, make_sna},
                    fixture_case{"game128.sna", true, make_sna},
                    fixture_case{"v1.z80", false,
                                 [](const snapshot_state &s) { return make_z80_v1(s, false); }},
                    fixture_case{"v1packed.Z80", false,
                                 [](const snapshot_state &s) { return make_z80_v1(s, true); }},
                    fixture_case{"v2.z80", false,
                                 [](const snapshot_state &s) { return make_z80_v23(s, 2, true); }},
                    fixture_case{"v2_128.z80", true,
                                 [](const snapshot_state &s) { return make_z80_v23(s, 2, true); }},
                    fixture_case{"v3.z80", false,
                                 [](const snapshot_state &s) { return make_z80_v23(s, 3, false); }},
                    fixture_case{"v3_128.z80", true,
                                 [](const snapshot_state &s) { return make_z80_v23(s, 3, true); }},
                    // gzip-compressed, as libspectrum also reads it.
                    fixture_case{
                        "v3gz.z80", false,
                        [](const snapshot_state &s) { return gzip(make_z80_v23(s, 3, true)); }},
                    // Any name that does not end in ".sna" is read as .z80.
                    fixture_case{"zz", false,
                                 [](const snapshot_state &s) { return make_z80_v23(s, 3, true); }}),
    [](const testing::TestParamInfo<fixture_case> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(SnapshotName, OnlyDotSnaInAnyCaseIsSna) {
    const struct {
        const char *name;
        // 0 is .sna; 1 is .z80, which also takes names with neither ending. The short names
        // matter: ab, sna and the empty string have fewer characters than the suffix, while .sna
        // alone is just long enough.
        int type;
    } cases[] = {{"GAME.SNA", 0}, {"game.sna", 0}, {"Roms/x.SnA", 0},  {".sna", 0},
                 {"game.z80", 1}, {"game.Z80", 1}, {"game.tap", 1},    {"ab", 1},
                 {"sna", 1},      {"", 1},         {"game.sna.z80", 1}};
    for (const auto &c : cases) EXPECT_EQ(snapshot_type_from_name(c.name), c.type) << c.name;
}

// --- Saving -------------------------------------------------------------------

void set_running_state(const snapshot_state &s) {
    // Writes the registers and RAM straight into the globals, past the paging, so it works the
    // same whatever is mapped. Paging, border and AY are left for the caller to set.
    z80_register_file &r = z80_registers;
    r.af.h = s.a;
    r.af.l = s.f;
    r.af_alt.h = s.a_;
    r.af_alt.l = s.f_;
    r.bc.w = s.bc;
    r.de.w = s.de;
    r.hl.w = s.hl;
    r.bc_alt.w = s.bc_;
    r.de_alt.w = s.de_;
    r.hl_alt.w = s.hl_;
    r.ix.w = s.ix;
    r.iy.w = s.iy;
    r.i = s.i;
    r.r = s.r;
    r.sp = s.sp;
    r.pc = s.pc;
    r.iff1 = r.iff2 = 1;
    r.im = 2;
    for (int p = 0; p < 8; ++p)
        std::memcpy(ram_pages + p * page_size, s.pages[p].data(), page_size);
}

// The processor's hidden state as a file that keeps it can hold: the EI
// mark only while it stands at the current T-state, Q as "F was just set".
bytes comparable_registers(bool hidden_kept) {
    z80_register_file r = z80_registers;
    if (r.after_at != cpu_tstates) r.after = 0;
    r.after_at = 0;
    r.q_pc = r.q_pc == r.pc ? 1 : 0;
    if (!hidden_kept) {
        // .z80 and .sna keep neither MEMPTR, Q, the EI mark nor HALT.
        r.memptr = 0;
        r.q_pc = 0;
        r.after = 0;
        r.halted = 0;
        // R as LD A,R reads it; bit 7 of the count is seen nowhere.
        r.r = static_cast<uint8_t>((r.r & 0x7F) | (r.r_top_bit & 0x80));
    }
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return bytes(p, p + sizeof r);
}

struct round_trip_case {
    int model;
    const char *name;  // the file saved, its extension the format
};

class SnapshotSave : public testing::TestWithParam<round_trip_case> {};

// Each model through each format that holds it: saved, loaded into another
// model with other memory, and the machine is the one saved.
TEST_P(SnapshotSave, RoundTripRestoresTheMachine) {
    const round_trip_case c = GetParam();
    const bool is_128k = c.model != machine_type_48k;
    const std::string name = c.name;
    const bool szx = name.ends_with(".szx");
    const bool sna = name.ends_with(".sna") || name.ends_with(".SNA");
    start_machine(c.model);
    const snapshot_state s = make_state(is_128k);
    set_running_state(s);
    ula_write(0xFE, 0x10 | 6);  // border 6 with the speaker bit
    if (is_128k) {
        if (c.model == machine_type_plus3) plus3_write_1ffd(0x1FFD, 0x04);  // ROM 2 (bit 2 set)
        spec128_write_7ffd(0x7FFD, 0x1B);  // page 3, screen 7, ROM bit 4 set
        for (int reg = 0; reg < 16; ++reg) {
            ay_register_select(0xFFFD, static_cast<uint8_t>(reg));
            ay_register_write(0xFFFD, static_cast<uint8_t>(0xA0 + reg));
        }
        ay_register_select(0xFFFD, 0x0B);
    }
    cpu_tstates = 23456;
    z80_register_file &r = z80_registers;
    r.memptr = 0x1234;
    r.halted = 1;
    r.r = 0x25;                    // the count has run past bit 7 ...
    r.r_top_bit = 0x80;            // ... which LD R,A set: LD A,R reads 0xA5
    r.after = after_no_interrupt;  // EI just executed
    r.after_at = cpu_tstates;
    r.q_pc = r.pc;  // the last instruction set F
    key_press('q');
    const machine_capture before = capture_machine();
    const bytes registers = comparable_registers(szx);
    const std::string path = test_path("round" + std::to_string(c.model) + name);
    ASSERT_EQ(snapshot_save(path.c_str()), 0);
    EXPECT_EQ(capture_machine(), before) << "saving changed the machine";
    key_release('q');

    // Another machine with other memory, then the snapshot again.
    start_machine(is_128k ? machine_type_48k : machine_type_128k);
    for (size_t i = 0; i < sizeof ram_pages; ++i) ram_pages[i] = 0;
    ASSERT_EQ(snapshot_load(path.c_str()), 0);
    const machine_capture after = capture_machine();
    EXPECT_EQ(machine_current->type, c.model);
    if (sna && !is_128k) {
        // The 48K .sna keeps PC on the stack: SP and the two bytes below it
        // come back as the file's loader leaves them, the rest as saved.
        EXPECT_EQ(r.pc, s.pc);
        EXPECT_EQ(r.sp, s.sp);
    } else {
        const bytes got = comparable_registers(szx);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], registers[i]) << "byte " << i;
    }
    EXPECT_EQ(r.r & 0x7F, 0x25) << "R's count";
    EXPECT_EQ((r.r & 0x7F) | (r.r_top_bit & 0x80), 0xA5) << "R as LD A,R reads it";
    // The .sna format keeps neither the T-state nor the AY.
    if (!sna) {
        EXPECT_EQ(after.tstates, before.tstates);
    }
    EXPECT_EQ(after.border, 6);
    if (is_128k) {
        const size_t kept = sna ? 7 : after.paging.size();  // the paging fields, then the AY
        EXPECT_EQ(bytes(after.paging.begin(), after.paging.begin() + kept),
                  bytes(before.paging.begin(), before.paging.begin() + kept));
    }
    // The speaker level: the keyboard's bit 6 reads it back.
    if (szx) {
        EXPECT_EQ(ula_input_bits, 0xFF);
    }
    // The key held while saving, only where this program's .szx keeps it.
    EXPECT_EQ((key_matrix[2] & 0x01) == 0, szx) << "Q held";
    for (int p = 0; p < 8; ++p) {
        const bool saved = is_128k || p == 0 || p == 2 || p == 5;
        if (!saved) continue;
        bytes expected = s.pages[p];
        bytes got(ram_pages + p * page_size, ram_pages + (p + 1) * page_size);
        if (sna && !is_128k && p == 0) {
            // Below SP (0xFF00, page 0 at 0xC000): the PC the file pushed.
            got[0x3F00 - 2] = expected[0x3F00 - 2];
            got[0x3F00 - 1] = expected[0x3F00 - 1];
        }
        EXPECT_EQ(got, expected) << "page " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SnapshotModels, SnapshotSave,
    testing::Values(
        round_trip_case{machine_type_48k, ".z80"}, round_trip_case{machine_type_48k, ".szx"},
        round_trip_case{machine_type_48k, ".sna"}, round_trip_case{machine_type_128k, ".z80"},
        round_trip_case{machine_type_128k, ".szx"}, round_trip_case{machine_type_128k, ".SNA"},
        round_trip_case{machine_type_plus2, ".z80"}, round_trip_case{machine_type_plus2, ".szx"},
        round_trip_case{machine_type_plus3, ".z80"}, round_trip_case{machine_type_plus3, ".szx"},
        round_trip_case{machine_type_plus2a, ".z80"}, round_trip_case{machine_type_plus2a, ".szx"}),
    [](const testing::TestParamInfo<round_trip_case> &info) {
        std::string n = std::to_string(info.param.model) + "_" + (info.param.name + 1);
        return n;
    });

// A name says the format: one that cannot hold the model, or that is no
// format written here, is refused with a message and writes nothing.
TEST(SnapshotSaveRefusal, AFormatThatCannotHoldTheMachineIsRefused) {
    const struct {
        int model;
        const char *name;
        const char *message;
    } cases[] = {
        {machine_type_plus2, "plus2.sna",
         "a .sna file holds only the 48K and the 128K; save the +2"},
        {machine_type_plus3, "plus3.sna",
         "a .sna file holds only the 48K and the 128K; save the +3"},
        {machine_type_48k, "game.tap", "snapshots are saved as .z80, .szx or .sna files"},
        {machine_type_48k, "game.sp", "snapshots are saved as .z80, .szx or .sna files"},
        {machine_type_48k, "game", "snapshots are saved as .z80, .szx or .sna files"},
    };
    for (const auto &c : cases) {
        start_machine(c.model);
        const std::string path = test_path(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(snapshot_save(path.c_str()), 1) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("spindlewick: can't save `" + path + "': " + c.message),
                  std::string::npos)
            << err;
        EXPECT_FALSE(file_exists(path)) << c.name;
    }
    // A 48K .sna keeps PC in the two bytes below SP: none there in the ROM.
    start_machine(machine_type_48k);
    z80_registers.sp = 0x4001;
    const std::string path = test_path("low-stack.sna");
    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot_save(path.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("with SP 4001 they are not in RAM"),
              std::string::npos);
    EXPECT_FALSE(file_exists(path));
    z80_registers.sp = 0x0000;  // below 0x0002 it would wrap into the ROM's top
    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot_save(path.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("with SP 0000 they are not in RAM"),
              std::string::npos);
    z80_registers.sp = 0x4002;
    EXPECT_EQ(snapshot_save(path.c_str()), 0);
}

// The front end names files the handheld's way: backslashes, and the case
// of the name need not match the file already there.
TEST(SnapshotSaveOver, TakesTheHandheldFormOfThePath) {
    start_machine(machine_type_48k);
    const std::string existing = write_file("GAME.Z80", bytes{'o', 'l', 'd'});
    std::string handheld = test_path("game.z80");
    for (char &c : handheld)
        if (c == '/') c = '\\';
    ASSERT_EQ(snapshot_save(handheld.c_str()), 0);
    // The old content was three bytes, so more than 30, the size of the first .z80 header, means a
    // snapshot was written.
    EXPECT_GT(read_file(existing).size(), 30u) << "the existing GAME.Z80 was replaced";
    EXPECT_FALSE(file_exists(test_path("game.z80")));
}

TEST(SnapshotSaveOver, ReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
    start_machine(machine_type_48k);
    const std::string path = write_file("old.z80", bytes{'o', 'l', 'd'});
    ASSERT_EQ(snapshot_save(path.c_str()), 0);
    const bytes saved = read_file(path);
    ASSERT_GT(saved.size(), 30u);
    EXPECT_EQ(0, snapshot_load(path.c_str()));

    // A disk that fills up during the write (here a file size limit): the
    // save fails and says so, and the snapshot saved before stays whole.
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 1000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    set_running_state(make_state(false));  // something else to save
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    const int result = snapshot_save(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(err.rfind("spindlewick: error writing to `" + path + "': File too large", 0) == 0)
        << err;
    EXPECT_EQ(read_file(path), saved);
    // Nothing left beside it: the temporary went with the failure.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".spindlewick-"), std::string::npos)
            << entry.path();

    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot_save("/nonexistent/folder/x.z80"), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "spindlewick: error opening `/nonexistent/folder/x.z80': No such file or directory\n");
}

// --- Damaged files --------------------------------------------------------------

// A version 3 48K file whose first page block (page 8, at 0x4000) holds the
// given compressed bytes.
bytes with_first_page_block(const bytes &block) {
    const bytes whole = make_z80_v23(make_state(false), 3, true);
    const size_t first = 30 + 2 + 54;
    const size_t old_length = whole[first] | whole[first + 1] << 8;
    bytes b(whole.begin(), whole.begin() + first);
    put16(b, static_cast<uint16_t>(block.size()));
    b.push_back(8);
    b.insert(b.end(), block.begin(), block.end());
    b.insert(b.end(), whole.begin() + static_cast<long>(first + 3 + old_length), whole.end());
    return b;
}

struct bad_snapshot_case {
    const char *name;
    std::function<bytes()> content;
    const char *message;
};

class BadSnapshot : public testing::TestWithParam<bad_snapshot_case> {};

// Puts the machine in a state unlike a reset one, then requires a failed load to leave registers,
// RAM, T-states, paging and border untouched. The capture is taken after the file is written and
// right before the load.
TEST_P(BadSnapshot, SaysWhyAndLeavesTheMachineAsItWas) {
    const bad_snapshot_case &c = GetParam();
    start_machine(machine_type_128k);
    set_running_state(make_state(true));
    // 0x04 leaves the lock bit clear, so a refused file that still changed the paging would be
    // noticed.
    spec128_write_7ffd(0x7FFD, 0x04);
    ula_write(0xFE, 3);
    cpu_tstates = 777;
    const std::string path = write_file(c.name, c.content());
    const machine_capture before = capture_machine();
    testing::internal::CaptureStderr();
    EXPECT_NE(snapshot_load(path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(capture_machine() == before);
}

// A linear congruential generator with a fixed seed, so each run sees the same bytes; unsigned
// overflow wraps by definition. Bits 16-23 are used because the lowest bits of such a generator
// repeat after short cycles.
bytes noise(size_t size) {
    bytes b(size);
    uint32_t x = 99;
    for (uint8_t &v : b) {
        x = x * 1103515245 + 12345;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    SnapshotFiles, BadSnapshot,
    testing::Values(
        bad_snapshot_case{"empty.sna", [] { return bytes{}; },
                          "spindlewick: Error from libspectrum_sna_read: "},
        bad_snapshot_case{"empty.z80", [] { return bytes{}; },
                          "spindlewick: Error from libspectrum_z80_read: "},
        bad_snapshot_case{"cut.sna",
                          [] {
                              bytes b = make_sna(make_state(false));
                              b.resize(b.size() - 100);
                              return b;
                          },
                          "spindlewick: Error from libspectrum_sna_read: "},
        bad_snapshot_case{"cut.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(true), 3, true);
                              b.resize(b.size() / 2);
                              return b;
                          },
                          "spindlewick: Error from libspectrum_z80_read: "},
        bad_snapshot_case{"noise.sna", [] { return noise(5000); },
                          "spindlewick: Error from libspectrum_sna_read: "},
        bad_snapshot_case{"noise.z80", [] { return noise(5000); },
                          "spindlewick: Error from libspectrum_z80_read: "},
        // A compressed page that unpacks to a quarter of a page: the
        // library would hand it back short.
        bad_snapshot_case{"short-page.z80",
                          [] {
                              snapshot_state s = make_state(false);
                              s.pages[5] = bytes(0x1000, 0x42);
                              return make_z80_v23(s, 3, true);
                          },
                          "a memory page is incomplete"},
        // A version 1 stream that ends after a few bytes.
        bad_snapshot_case{"short-v1.z80",
                          [] {
                              bytes b = make_z80_v1(make_state(false), true);
                              b.resize(40);
                              b.insert(b.end(), {0x00, 0xED, 0xED, 0x00});
                              return b;
                          },
                          "a memory page is incomplete"},
        // A damaged bzip2 stream (which hung libspectrum's own decoder).
        bad_snapshot_case{
            "packed.z80",
            [] { return bytes{'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y', 0, 0, 0}; },
            "the bzip2 data is damaged"},
        // Hardware mode 9 of version 3 is the Pentagon, not one of ours.
        bad_snapshot_case{"pentagon.z80", [] { return make_z80_v23(make_state(true), 3, true, 9); },
                          "spindlewick: this is a snapshot of the Pentagon 128K, "
                          "which is not supported"},
        // Cut one and two bytes inside the version 3 extended
        // header (30 bytes, 2 of length, 54 of header).
        bad_snapshot_case{"header-85.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              b.resize(30 + 2 + 54 - 1);
                              return b;
                          },
                          "the header is incomplete"},
        bad_snapshot_case{"header-84.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              b.resize(30 + 2 + 54 - 2);
                              return b;
                          },
                          "the header is incomplete"},
        // Pages one byte short: 64 runs of 255 and one of 63, and
        // the same ending in a single byte after a run.
        bad_snapshot_case{"page-16383-runs.z80",
                          [] {
                              snapshot_state s = make_state(false);
                              s.pages[5] = bytes(0x3FFF, 0x42);
                              return make_z80_v23(s, 3, true);
                          },
                          "a memory page is incomplete"},
        bad_snapshot_case{"page-16383-byte.z80",
                          [] {
                              snapshot_state s = make_state(false);
                              s.pages[2] = bytes(0x3FFE, 0x42);
                              s.pages[2].push_back(0x01);
                              return make_z80_v23(s, 3, true);
                          },
                          "a memory page is incomplete"},
        // A page whose block ends inside a run's four bytes: the
        // last three are bytes of their own, one short of a page.
        bad_snapshot_case{"page-cut-run.z80",
                          [] {
                              bytes block;
                              for (int i = 0; i < 64; i++)
                                  block.insert(block.end(), {0xED, 0xED, 0xFF, 0x42});
                              block.insert(block.end(), {0xED, 0xED, 0x40});
                              return with_first_page_block(block);
                          },
                          "a memory page is incomplete"},
        // Found by fuzzing: two stray bytes after the last page,
        // which libspectrum reads as a block header past the end.
        bad_snapshot_case{"stray-bytes.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              b.insert(b.end(), {0x10, 0x00});
                              return b;
                          },
                          "a memory page is incomplete"},
        // Found by fuzzing: a version 1 file whose byte 12 is 255
        // (compressed, as libspectrum reads it) and whose stream
        // ends at once; the library leaked its work buffer.
        bad_snapshot_case{"v1-flags-255.z80",
                          [] {
                              bytes b = make_z80_v1(make_state(false), true);
                              b.resize(30);
                              b[12] = 0xFF;
                              b.insert(b.end(), {0xED, 0xED, 0xFF, 0x00, 0x00, 0xED, 0xED, 0x00});
                              return b;
                          },
                          "a memory page is incomplete"},
        // Found by fuzzing the library with the address checks: a last page
        // block ending in ED ED, which libspectrum takes for a run and reads
        // its count and byte past the file (the check counted the two bytes
        // as the page's last).
        bad_snapshot_case{"cut-run-at-end.z80",
                          [] {
                              bytes block;
                              for (int i = 0; i < 64; i++)
                                  block.insert(block.end(), {0xED, 0xED, 0xFF, 0x42});
                              block.insert(block.end(), 62, 0x42);
                              block.insert(block.end(), {0xED, 0xED});
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              put16(b, static_cast<uint16_t>(block.size()));
                              b.push_back(8);
                              b.insert(b.end(), block.begin(), block.end());
                              return b;
                          },
                          "a memory page is incomplete"},
        // The same past a whole page: the check reads every block to its end.
        bad_snapshot_case{"cut-run-past-page.z80",
                          [] {
                              bytes block;
                              for (int i = 0; i < 65; i++)
                                  block.insert(block.end(), {0xED, 0xED, 0xFF, 0x42});
                              block.insert(block.end(), {0xED, 0xED, 0x00});
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              put16(b, static_cast<uint16_t>(block.size()));
                              b.push_back(8);
                              b.insert(b.end(), block.begin(), block.end());
                              return b;
                          },
                          "a memory page is incomplete"},
        // Two blocks of one page. Found by fuzzing: with page 1 (the Interface
        // 1 ROM, when the header says one is attached) libspectrum kept the
        // second block and lost the first.
        bad_snapshot_case{"page-twice.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(false), 3, true);
                              b.insert(b.end(), {0xFF, 0xFF, 5});
                              b.insert(b.end(), 0x4000, 0x00);
                              return b;
                          },
                          "a memory page appears twice"},
        // Found by fuzzing: a version 2 header (23 bytes) in a file that ends
        // with it; libspectrum reads its bytes up to 51 whatever the version.
        bad_snapshot_case{"v2-header-only.z80",
                          [] {
                              bytes b = make_z80_v23(make_state(false), 2, true);
                              b.resize(30 + 2 + 23);
                              return b;
                          },
                          "the header is incomplete"},
        // In gzip form the checks still see the snapshot itself.
        bad_snapshot_case{"gzip-short-page.z80",
                          [] {
                              snapshot_state s = make_state(false);
                              s.pages[5] = bytes(0x1000, 0x42);
                              return gzip(make_z80_v23(s, 3, true));
                          },
                          "a memory page is incomplete"},
        bad_snapshot_case{"gzip-cut.z80",
                          [] {
                              bytes b = gzip(make_z80_v23(make_state(false), 3, true));
                              b.resize(b.size() / 2);
                              return b;
                          },
                          "the gzip data is damaged"},
        bad_snapshot_case{"archive.z80",
                          [] {
                              bytes b = {'P', 'K', 3, 4};
                              b.resize(200);
                              return b;
                          },
                          "the zip archive is damaged (its directory is missing)"}),
    [](const testing::TestParamInfo<bad_snapshot_case> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(BadSnapshotPath, MissingFileIsReported) {
    start_machine(machine_type_48k);
    const machine_capture before = capture_machine();
    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot_load("/nonexistent/game.z80"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't open `/nonexistent/game.z80'\n");
    EXPECT_TRUE(capture_machine() == before);
}

// The version 3 builder above writes zeros for the T-state counters, so a file from the library's
// own writer is needed to check a real count.
TEST(SnapshotTstates, LibraryWrittenVersion3KeepsTheTstates) {
    start_machine(machine_type_48k);
    libspectrum_snap *snap = libspectrum_snap_alloc();
    libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_48);
    static uint8_t pages[8][page_size];
    for (int p = 0; p < 8; ++p) libspectrum_snap_set_pages(snap, p, pages[p]);
    libspectrum_snap_set_pc(snap, 0x8000);
    libspectrum_snap_set_tstates(snap, 12345);
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    int flags = 0;
    ASSERT_EQ(libspectrum_snap_write(&buffer, &length, &flags, snap, LIBSPECTRUM_ID_SNAPSHOT_Z80,
                                     nullptr, 0),
              LIBSPECTRUM_ERROR_NONE);
    // libspectrum_snap_free also frees the pages it finds in the snap. These are static arrays, so
    // they are taken out first; without this loop it would free memory that never came from the
    // allocator.
    for (int p = 0; p < 8; ++p) libspectrum_snap_set_pages(snap, p, nullptr);
    libspectrum_snap_free(snap);
    const std::string path = write_file("tstates.z80", bytes(buffer, buffer + length));
    libspectrum_free(buffer);
    ASSERT_EQ(snapshot_load(path.c_str()), 0);
    EXPECT_EQ(cpu_tstates, 12345u);
}

}  // namespace
