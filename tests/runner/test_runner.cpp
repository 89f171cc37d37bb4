// The runner end to end: boots of every model from the real ROMs, typing,
// paging through a small program, bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string runner = fs::absolute("spindlewick-run").string();

struct screen_run {
    program_result result;
    std::vector<std::string> screen;  // 24 lines
    std::string summary;              // the closing line
};

screen_run run_with_screen(std::vector<std::string> args) {
    args.insert(args.begin(), runner);
    args.push_back("--screen-text");
    screen_run run;
    run.result = run_program(args);
    std::vector<std::string> lines = text_lines(run.result.out);
    if (lines.size() >= 25) {
        run.screen.assign(lines.end() - 25, lines.end() - 1);
        run.summary = lines.back();
    }
    return run;
}

std::string whole_screen(const screen_run &run) {
    std::string text;
    for (const std::string &line : run.screen) text += line + "\n";
    return text;
}

std::string write_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    fs::path path = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace

TEST(runner_boot, the_48k_shows_its_copyright_line) {
    screen_run run = run_with_screen({"--machine", "48", "--frames", "150"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.screen.size(), 24u) << run.result.out;
    EXPECT_EQ(run.screen[23], "\u00a9 1982 Sinclair Research Ltd    ") << whole_screen(run);
    EXPECT_EQ(run.summary.rfind("frames 150, emulated 2.995 s, wall ", 0), 0u) << run.summary;
    EXPECT_NE(run.summary.find("x real time"), std::string::npos);
}

TEST(runner_boot, the_128k_models_show_their_menus) {
    struct model {
        const char *name;
        std::vector<std::string> texts;
    };
    const model models[] = {
        {"128", {"128", "Tape Loader", "128 BASIC", "Calculator", "48 BASIC"}},
        {"plus2", {"Tape Loader", "128 BASIC", "Calculator", "48 BASIC"}},
        // +3DOS finds the disk controller on the +3 and none on the +2A.
        {"plus3",
         {"128 +3", "Loader", "+3 BASIC", "Calculator", "48 BASIC", "Drives A: and M: available."}},
        {"plus2a",
         {"128 +2A", "Loader", "+3 BASIC", "Calculator", "48 BASIC", "Drive M: available."}},
    };
    for (const model &m : models) {
        SCOPED_TRACE(m.name);
        screen_run run = run_with_screen({"--machine", m.name, "--frames", "200"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        std::string screen = whole_screen(run);
        for (const std::string &text : m.texts)
            EXPECT_NE(screen.find(text), std::string::npos) << text << " in\n" << screen;
    }
}

TEST(runner_boot, typing_print_2_plus_2_on_the_48k) {
    // K mode: P gives PRINT; then 2, SYMBOL SHIFT + K for "+", 2, ENTER.
    screen_run run =
        run_with_screen({"--frames", "200", "--press", "100:p:3", "--press", "110:2:3", "--press",
                         "120:ss+k:3", "--press", "130:2:3", "--press", "140:enter:3"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.screen.size(), 24u);
    EXPECT_EQ(run.screen[0], "4                               ") << whole_screen(run);
    EXPECT_EQ(run.screen[23].rfind("0 OK, 0:1", 0), 0u) << whole_screen(run);
}

// A program for the 128K at 0x8000 (bank 2, page 2 on every map):
//   8000 F3        DI
//   8001 01 FD 7F  LD BC,0x7FFD
//   8004 3E 17     LD A,0x17      ; ROM 1 (with the character set), RAM 7 at 0xC000
//   8006 ED 79     OUT (C),A
//   8008 21 08 3E  LD HL,0x3E08   ; the glyph of "A"
//   800B 11 00 C0  LD DE,0xC000   ; first cell of the screen in page 7
//   800E 06 20     LD B,32        ; 32 cells
//   8010 C5        PUSH BC
//   8011 D5        PUSH DE
//   8012 06 08     LD B,8         ; 8 pixel lines, 256 bytes apart
//   8014 7E        LD A,(HL)
//   8015 12        LD (DE),A
//   8016 23        INC HL
//   8017 14        INC D
//   8018 10 FA     DJNZ 0x8014
//   801A D1        POP DE
//   801B 13        INC DE
//   801C C1        POP BC
//   801D 10 F1     DJNZ 0x8010
//   801F 01 FD 7F  LD BC,0x7FFD
//   8022 3E xx     LD A,first      ; 0x1F: show page 7 (0x3F: and lock)
//   8024 ED 79     OUT (C),A
//   8026 3E yy     LD A,second     ; a further paging write
//   8028 ED 79     OUT (C),A
//   802A 18 FE     JR $
std::vector<uint8_t> shadow_screen_program(uint8_t first, uint8_t second) {
    return {0xF3, 0x01, 0xFD,  0x7F, 0x3E, 0x17, 0xED,   0x79, 0x21, 0x08, 0x3E,
            0x11, 0x00, 0xC0,  0x06, 0x20, 0xC5, 0xD5,   0x06, 0x08, 0x7E, 0x12,
            0x23, 0x14, 0x10,  0xFA, 0xD1, 0x13, 0xC1,   0x10, 0xF1, 0x01, 0xFD,
            0x7F, 0x3E, first, 0xED, 0x79, 0x3E, second, 0xED, 0x79, 0x18, 0xFE};
}

TEST(runner_paging, the_128k_shows_the_shadow_screen_and_the_lock_holds) {
    struct paging_case {
        uint8_t first, second;
        bool shadow_shown;
    };
    // 0x1F then 0x1F: page 7 shown. 0x1F then 0x17: back to page 5 (the
    // menu). 0x3F (locked) then 0x17: the lock keeps page 7.
    const paging_case cases[] = {{0x1F, 0x1F, true}, {0x1F, 0x17, false}, {0x3F, 0x17, true}};
    for (const paging_case &c : cases) {
        SCOPED_TRACE(c.second);
        std::string program = write_bytes("sw_shadow", shadow_screen_program(c.first, c.second));
        std::string scr = program + ".scr";
        screen_run run =
            run_with_screen({"--machine", "128", "--frames", "130", "--load",
                             "120:0x8000:" + program, "--call", "120:0x8000", "--scr", scr});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.screen.size(), 24u);
        if (c.shadow_shown) {
            EXPECT_EQ(run.screen[0], "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\u00a3") << whole_screen(run);
        } else {
            EXPECT_NE(whole_screen(run).find("128 BASIC"), std::string::npos) << whole_screen(run);
        }
        // The screen memory file is the displayed page's 6912 bytes.
        std::ifstream in(scr, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 6912u);
        if (c.shadow_shown) {
            EXPECT_EQ(static_cast<uint8_t>(bytes[0x100]), 0x3C);  // "A", pixel line 1
        }
        fs::remove(program);
        fs::remove(scr);
    }
}

TEST(runner_errors, bad_arguments_and_files_stop_with_a_message) {
    struct bad_case {
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const bad_case cases[] = {
        {{"--machine", "16"}, 2, "unknown machine `16'"},
        {{"--frames", "many"}, 2, "bad frame count `many'"},
        {{"--frames"}, 2, "--frames needs an argument"},
        {{"--press", "10:shift"}, 2, "bad key list `shift'"},
        {{"--press", "x:a"}, 2, "bad frame in `x:a'"},
        {{"--poke", "1:0x10000:1"}, 2, "bad address"},
        {{"--poke", "1:0x4000:256"}, 2, "bad byte"},
        {{"--load", "1:0x8000:/nonexistent/file.bin"}, 2, "can't read `/nonexistent/file.bin'"},
        {{"--bogus"}, 2, "unknown option `--bogus'"},
        {{"--trace-ports", "100"}, 2, "--trace-ports wants FRAME:COUNT, not `100'"},
        {{"--trace-ports", "100:0"}, 2, "bad access count in `100:0'"},
        {{"--trace-ports", "x:5"}, 2, "bad frame in `x:5'"},
        {{"--frames", "1", "--scr", "/nonexistent/dir/out.scr"},
         1,
         "can't write `/nonexistent/dir/out.scr'"},
    };
    for (const bad_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), runner);
        SCOPED_TRACE(c.message);
        program_result result = run_program(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("spindlewick-run: ", 0) == 0 ||
                      result.err.find("\nspindlewick-run: ") != std::string::npos,
                  true)
            << result.err;
    }
}

// One line of --trace-ports: "frame F tstate T read|write 0xPORT 0xVALUE".
struct port_trace_line {
    long frame = -1;
    unsigned tstate = 0, port = 0, value = 0;
    std::string kind;
};
bool parse_port_trace(const std::string &line, port_trace_line &t) {
    char kind[8] = {};
    if (std::sscanf(line.c_str(), "frame %ld tstate %u %7s 0x%x 0x%x", &t.frame, &t.tstate, kind,
                    &t.port, &t.value) != 5)
        return false;
    t.kind = kind;
    return true;
}

// The 48K ROM's keyboard scan, in the frame interrupt: IN A,(C) on the eight
// half-rows from 0xFEFE to 0x7FFE, one every 59 T-states (IN 12, CPL 4, AND
// 7, JR Z 12, DEC L 4, RLC B 8, JR C 12) while no key is down.
TEST(runner_trace, the_48k_key_scan_reads_the_half_rows_in_order) {
    program_result result = run_program({runner, "--frames", "102", "--trace-ports", "100:9"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = text_lines(result.out);
    ASSERT_GE(lines.size(), 10u) << result.out;
    const unsigned ports[8] = {0xFEFE, 0xFDFE, 0xFBFE, 0xF7FE, 0xEFFE, 0xDFFE, 0xBFFE, 0x7FFE};
    unsigned last = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(lines[i]);
        port_trace_line t;
        ASSERT_TRUE(parse_port_trace(lines[i], t));
        EXPECT_EQ(t.frame, 100);
        EXPECT_EQ(t.kind, "read");
        EXPECT_EQ(t.port, ports[i]);
        EXPECT_EQ(t.value & 0x1F, 0x1Fu);  // no key down
        if (i == 0) {
            EXPECT_LT(t.tstate, 1000u);  // early in the interrupt routine
        } else {
            EXPECT_EQ(t.tstate - last, 59u);
        }
        last = t.tstate;
    }
    // The ninth access is the next frame's first key-scan read.
    EXPECT_EQ(lines[8].rfind("frame 101 tstate ", 0), 0u) << lines[8];
    EXPECT_NE(lines[8].find(" read 0xFEFE "), std::string::npos) << lines[8];
    EXPECT_EQ(lines[9].rfind("frames 102, ", 0), 0u) << lines[9];
}

// One port access a frame, at the same T-state in each: every line still
// names the frame it happened in. An IM 2 handler of its own (EI, RET) keeps
// the ROM's key scan away:
//   8000 F3 3E 81 ED 47   DI; LD A,0x81; LD I,A
//   8005 ED 5E 3E 05      IM 2; LD A,5
//   8009 FB 76            EI; HALT
//   800B D3 FE 18 FA      OUT (0xFE),A; JR 0x8009
//   8100-8200 0x83        the vector table; the handler at 0x8383
TEST(runner_trace, each_line_names_its_frame) {
    std::vector<uint8_t> code = {0xF3, 0x3E, 0x81, 0xED, 0x47, 0xED, 0x5E, 0x3E,
                                 0x05, 0xFB, 0x76, 0xD3, 0xFE, 0x18, 0xFA};
    code.resize(0x100, 0);
    code.resize(0x201, 0x83);
    code.resize(0x383, 0);
    code.push_back(0xFB);
    code.push_back(0xC9);
    std::string file = write_bytes("sw_trace_halt", code);
    program_result result = run_program({runner, "--frames", "104", "--load", "50:0x8000:" + file,
                                         "--call", "50:0x8000", "--trace-ports", "100:3"});
    fs::remove(file);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = text_lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    unsigned first = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        port_trace_line t;
        ASSERT_TRUE(parse_port_trace(lines[i], t));
        EXPECT_EQ(t.frame, 100 + i);
        EXPECT_EQ(t.kind, "write");
        EXPECT_EQ(t.port, 0x05FEu);  // A in the high byte of the address
        EXPECT_EQ(t.value, 0x05u);
        if (i == 0) first = t.tstate;
        EXPECT_EQ(t.tstate, first);
        EXPECT_LT(t.tstate, 100u);  // just after the interrupt
    }
}

// A screen built up line by line as BASIC types it, and the same screen
// drawn whole after the snapshot of it is loaded, give the same display: two
// typed lines of a program, saved, loaded and shown again. The flash phase
// (the cursor) is no part of a snapshot: both runs end early in a phase with
// flashing cells shown plain (6 frames into it, and 1).
TEST(runner_snapshot, the_display_after_a_save_and_load_is_the_display_before) {
    std::vector<std::string> args = {runner, "--frames", "390"};
    int frame = 100;
    for (const char *key : {"1", "0",     "p",    "ss+p",  "1", "space", "2",     "space",
                            "3", "space", "4",    "space", "5", "ss+p",  "enter", "2",
                            "0", "p",     "ss+p", "a",     "b", "c",     "ss+p",  "enter"}) {
        args.push_back("--press");
        args.push_back(std::to_string(frame) + ":" + key + ":3");
        frame += 8;
    }
    const fs::path folder = fs::temp_directory_path();
    const std::string tag = std::to_string(getpid());
    const std::string before = (folder / ("sw_before_" + tag + ".png")).string();
    const std::string after = (folder / ("sw_after_" + tag + ".png")).string();
    const std::string snapshot = (folder / ("sw_typed_" + tag + ".z80")).string();
    for (const std::string &a : {std::string("--screenshot"), before, std::string("--save"),
                                 snapshot, std::string("--screen-text")})
        args.push_back(a);
    program_result typed = run_program(args);
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_NE(typed.out.find("10 PRINT \"1 2 3 4 5\""), std::string::npos) << typed.out;
    EXPECT_NE(typed.out.find("20>PRINT \"abc\""), std::string::npos) << typed.out;
    program_result loaded =
        run_program({runner, "--snapshot", snapshot, "--frames", "1", "--screenshot", after});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    auto bytes = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string shown_before = bytes(before), shown_after = bytes(after);
    EXPECT_GT(shown_before.size(), 100u);
    EXPECT_TRUE(shown_before == shown_after) << "the two screenshots differ";
    for (const std::string &path : {before, after, snapshot}) fs::remove(path);
}

TEST(runner_errors, a_missing_rom_stops_the_start_up) {
    // A program folder of its own with every ROM but one.
    fs::path folder = fs::temp_directory_path() / ("sw_missing_rom_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(runner, folder / "spindlewick-run");
    for (const char *name : {"48.rom", "128-0.rom", "128-1.rom", "plus2-0.rom", "plus2-1.rom",
                             "plus3-0.rom", "plus3-1.rom", "plus3-3.rom"})
        fs::copy_file(name, folder / name);
    program_result result =
        run_program({(folder / "spindlewick-run").string(), "--frames", "10"}, folder.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("spindlewick: couldn't find ROM `plus3-2.rom'"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("frames "), std::string::npos);  // nothing ran
    fs::remove_all(folder);
}

namespace {
std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// A run saved with --save-at in mid-frame and resumed from that file ends
// in the same machine, byte for byte in the .szx saved at the end, as the
// run straight through: the rest of the saved frame counts as the resumed
// run's first.
TEST(runner_snapshot, save_at_mid_frame_resumes_as_the_run_straight_through) {
    const std::string folder =
        (fs::temp_directory_path() / ("save-at-" + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    for (const char *model : {"48", "128", "plus3"}) {
        SCOPED_TRACE(model);
        const std::string mid = folder + "/mid.szx", straight = folder + "/straight.szx",
                          resumed = folder + "/resumed.szx";
        // Typing at the prompt (48K) or moving in the menu (128K, +3): the
        // keyboard, the cursor's flash and the ROM's sound all in play.
        // P held across the save (pressed after 92 frames for 6): in the
        // resumed run it comes from the file. Both stop before its release.
        program_result a =
            run_program({runner, "--machine", model, "--frames", "97", "--press", "92:p:6",
                         "--save-at", "95:33333:" + mid, "--save", straight});
        ASSERT_EQ(a.status, 0) << a.err;
        // The rest of frame 95 (the 96th), then frame 96.
        program_result b =
            run_program({runner, "--snapshot", mid, "--frames", "2", "--save", resumed});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_TRUE(read_bytes(straight) == read_bytes(resumed)) << "the machines differ";
        EXPECT_GT(read_bytes(straight).size(), 1000u);
    }
    fs::remove_all(folder);
}

TEST(runner_errors, save_at_outside_the_run_or_the_frame_is_refused) {
    const std::string file =
        (fs::temp_directory_path() / ("never-" + std::to_string(getpid()) + ".szx")).string();
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char *message;
    } cases[] = {
        {{"--frames", "10", "--save-at", "20:0:" + file}, 1, "frame 20 is past the run's end"},
        {{"--frames", "10", "--save-at", "5:69888:" + file},
         1,
         "T-state 69888 is past the end of the frame (69888 T-states)"},
        {{"--frames", "10", "--save-at", "5:100"}, 2, "--save-at wants FRAME:TSTATE:FILE"},
        {{"--frames", "10", "--save-at", "5:100:" + file + ".tap"},
         1,
         "snapshots are saved as .z80, .szx or .sna files"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.arguments;
        args.insert(args.begin(), runner);
        program_result r = run_program(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST(runner_type, a_listing_with_spelled_keywords_lists_as_written_on_each_editor) {
    // The same listing, typed as a person writes it: the 48K's editor gets
    // each keyword from its key (the spaces round it are its own), the 128's
    // reads the letters. REM keeps its text; TOTAL is a name, not TO.
    const std::string listing =
        "10 print \"HI\"\\n20 GOTO 10\\n30 FOR i=1 TO 9 STEP 2: NEXT i\\n"
        "40 IF INKEY$<>\"\" THEN PRINT AT 1,2;CHR$ 65\\n50 LET total=1: REM a total\\n";
    struct editor {
        const char *label;
        std::vector<std::string> keys;  // what brings the editor up
        std::vector<std::string> listed;
    };
    // Lines as listed, without the spaces that end them.
    const std::vector<std::string> listed_48 = {"  10 PRINT \"HI\"",
                                                "  20 GO TO 10",
                                                "  30 FOR i=1 TO 9 STEP 2: NEXT i",
                                                "  40 IF INKEY$<>\"\" THEN PRINT AT",
                                                " 1,2;CHR$ 65",
                                                "  50>LET total=1: REM a total"};
    const editor editors[] = {
        {"48K", {"--machine", "48"}, listed_48},
        {"128 BASIC",
         {"--machine", "128", "--press", "120:cs+6", "--press", "140:enter"},
         {"  10 PRINT \"HI\"", "  20 GO TO 10", "  30 FOR i=1 TO 9 STEP 2: NEXT i",
          "  40 IF INKEY$ <> \"\" THEN PRINT", "     AT 1,2; CHR$ 65",
          "  50 LET total=1: REM a total"}},
        // 48 BASIC, the menu's fourth line, which locks the paging.
        {"the 128's 48 BASIC",
         {"--machine", "128", "--press", "110:cs+6", "--press", "125:cs+6", "--press", "140:cs+6",
          "--press", "155:enter"},
         listed_48},
    };
    for (const editor &e : editors) {
        SCOPED_TRACE(e.label);
        std::vector<std::string> args = e.keys;
        for (const char *a : {"--frames", "3000"}) args.push_back(a);
        args.push_back("--type");
        args.push_back("300:" + listing);
        screen_run run = run_with_screen(args);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.screen.size(), 24u);
        for (size_t i = 0; i < e.listed.size(); i++) {
            std::string line = run.screen[i];
            line.erase(line.find_last_not_of(' ') + 1);
            EXPECT_EQ(line, e.listed[i]) << whole_screen(run);
        }
    }
}
