// The +3's disk drive end to end, on the real ROM's disk routines: a disk
// the emulator makes, formats, saves to and catalogues, read again in a new
// run; disks made outside it with Debian's libdsk and cpmtools (the +3's
// format is the PCW's 180K one, cpmtools' "pcw"), read by LOAD and booted by
// the Loader; files it saves read back by cpmtools; and disks it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/media.h"
#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

const std::string runner = fs::absolute("spindlewick-run").string();

bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// A folder of its own for each test.
class disk_run : public ::testing::Test {
   protected:
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("spindlewick_disk_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string path(const char *name) const { return (folder / name).string(); }

    // A tool of Debian's (in /usr/bin), in the test's folder; true when it
    // exited 0.
    bool tool(std::vector<std::string> argv) {
        argv[0] = "/usr/bin/" + argv[0];
        program_result r = run_program(argv, folder.string());
        EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
        return r.status == 0;
    }

    // The runner on the +3; the screen as 24 lines of text at the end.
    struct result {
        program_result run;
        std::string screen;
    };
    result run(std::vector<std::string> args) {
        args.insert(args.begin(), {runner, "--machine", "plus3"});
        args.push_back("--screen-text");
        result r;
        r.run = run_program(args, folder.string());
        std::vector<std::string> lines = text_lines(r.run.out);
        for (size_t i = lines.size() >= 25 ? lines.size() - 25 : 0; i + 1 < lines.size(); i++)
            r.screen += lines[i] + "\n";
        return r;
    }
};

// --press arguments that type `text` from frame `start`, a key every 7
// frames (a repeated key waits longer: the ROM takes a key again only after
// it has been up a while). "\n" is ENTER, "\v" the cursor down key.
void type(std::vector<std::string> &args, int start, const std::string &text) {
    int frame = start;
    std::string last;
    for (char ch : text) {
        std::string key;
        switch (ch) {
            case '\n': key = "enter"; break;
            case '\v': key = "cs+6"; break;
            case ' ': key = "space"; break;
            case '"': key = "ss+p"; break;
            case ':': key = "ss+z"; break;
            case ',': key = "ss+n"; break;
            default: key = std::string(1, ch); break;
        }
        if (key == last) frame += 10;
        args.insert(args.end(), {"--press", std::to_string(frame) + ":" + key + ":3"});
        frame += 7;
        last = key;
    }
}

// From the +3's menu (up at frame 140) into +3 BASIC, typing a command at
// each of the frames given.
std::vector<std::string> basic(int frames, std::vector<std::pair<int, std::string>> commands) {
    std::vector<std::string> args = {"--frames", std::to_string(frames)};
    type(args, 150, "\v\n");
    for (const auto &[frame, text] : commands) type(args, frame, text);
    return args;
}

// A file as +3DOS keeps it: a 128-byte header ("PLUS3DOS", 0x1A, issue 1,
// version 0, the file's length with the header, the BASIC header: type,
// length, two parameters; a checksum of the 127 bytes before it), then the
// bytes.
bytes plus3dos_file(uint8_t type, const bytes &data, uint16_t param1, uint16_t param2) {
    bytes file(128 + data.size(), 0);
    const char signature[] = "PLUS3DOS\x1A\x01\x00";
    std::copy(signature, signature + 11, file.begin());
    const uint32_t length = 128 + static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; i++) file[11 + i] = static_cast<uint8_t>(length >> (8 * i));
    file[15] = type;
    const uint16_t words[3] = {static_cast<uint16_t>(data.size()), param1, param2};
    for (int i = 0; i < 3; i++) {
        file[16 + 2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        file[17 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    }
    uint8_t sum = 0;
    for (int i = 0; i < 127; i++) sum = static_cast<uint8_t>(sum + file[i]);
    file[127] = sum;
    std::copy(data.begin(), data.end(), file.begin() + 128);
    return file;
}

bytes pattern(size_t size) {
    bytes data(size);
    uint32_t x = 12345;
    for (uint8_t &b : data) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

TEST_F(disk_run, a_new_disk_formatted_saved_to_and_catalogued_loads_in_the_next_run) {
    ASSERT_FALSE(fs::exists(folder / "new.dsk"));
    std::vector<std::string> args = basic(3400, {{250, "format \"a:\"\n"},
                                                 {1400, "\n"},
                                                 {1500, "10 print \"hello from disk\"\n"},
                                                 {1900, "save \"hello\"\n"},
                                                 {2400, "\n"},
                                                 {2500, "cat\n"}});
    // FORMAT asks before it formats a disk that is formatted already.
    args.insert(args.end(), {"--press", "700:y:3", "--disk", "new.dsk", "--save-disk"});
    result made = run(args);
    ASSERT_EQ(made.run.status, 0) << made.run.err;
    EXPECT_NE(made.run.err.find("new.dsk made as an empty 180K +3 disk"), std::string::npos);
    EXPECT_NE(made.screen.find("HELLO   .      1K"), std::string::npos) << made.screen;
    EXPECT_NE(made.screen.find("172K free"), std::string::npos) << made.screen;

    const bytes saved = read_file(folder / "new.dsk");
    // Read back with the drive's own timing: seeks, the disk's turning and
    // the byte rate as the ROM meets them on the machine.
    args = basic(1200, {{300, "load \"hello\"\n"}, {600, "\n"}, {700, "run\n"}});
    args.insert(args.end(), {"--disk", "new.dsk", "--fast-disk", "off"});
    result loaded = run(args);
    ASSERT_EQ(loaded.run.status, 0) << loaded.run.err;
    EXPECT_EQ(loaded.screen.rfind("hello from disk", 0), 0u) << loaded.screen;
    EXPECT_EQ(read_file(folder / "new.dsk"), saved) << "a disk only read is not rewritten";
}

TEST_F(disk_run, a_disk_made_by_libdsk_and_cpmtools_loads_boots_and_takes_a_save) {
    const bytes code = pattern(1000);
    write_file(folder / "code.bin", plus3dos_file(3, code, 0x8000, 0x8000));
    // 10 PRINT "BOOTED", which the Loader runs from the file "DISK".
    const bytes program = {0x00, 0x0A, 0x0A, 0x00, 0xF5, '"', 'B',
                           'O',  'O',  'T',  'E',  'D',  '"', 0x0D};
    write_file(folder / "disk.bas", plus3dos_file(0, program, 10, program.size()));
    ASSERT_TRUE(tool({"dskform", "-format", "pcw180", "tools.dsk"}));
    ASSERT_TRUE(tool({"cpmcp", "-f", "pcw", "tools.dsk", "code.bin", "0:data"}));
    ASSERT_TRUE(tool({"cpmcp", "-f", "pcw", "tools.dsk", "disk.bas", "0:disk"}));

    // The Loader at the +3's menu (ENTER on its first line).
    result booted = run({"--frames", "600", "--press", "150:enter:3", "--disk", "tools.dsk"});
    ASSERT_EQ(booted.run.status, 0) << booted.run.err;
    EXPECT_EQ(booted.screen.rfind("BOOTED", 0), 0u) << booted.screen;

    // LOAD ... CODE, byte for byte; then SAVE ... CODE of the same bytes
    // back to the disk, for cpmtools.
    std::vector<std::string> args = basic(
        1100,
        {{300, "load \"data\" code\n"}, {550, "\n"}, {600, "save \"out\" code 32768,1000\n"}});
    args.insert(args.end(), {"--disk", "tools.dsk", "--save-disk", "--dump", "32768:1000:got.bin"});
    result loaded = run(args);
    ASSERT_EQ(loaded.run.status, 0) << loaded.run.err;
    EXPECT_EQ(read_file(folder / "got.bin"), code);

    program_result listed =
        run_program({"/usr/bin/cpmls", "-f", "pcw", "tools.dsk"}, folder.string());
    EXPECT_NE(listed.out.find("out"), std::string::npos) << listed.out << listed.err;
    ASSERT_TRUE(tool({"cpmcp", "-f", "pcw", "tools.dsk", "0:out", "out.bin"}));
    const bytes out = read_file(folder / "out.bin");
    // CP/M keeps files in 128-byte records; the +3DOS header has the length.
    ASSERT_GE(out.size(), 128u + code.size());
    EXPECT_EQ(bytes(out.begin(), out.begin() + 128 + code.size()),
              plus3dos_file(3, code, 0x8000, 0x8000));
}

TEST_F(disk_run, the_loader_runs_a_boot_sector) {
    ASSERT_TRUE(tool({"dskform", "-format", "pcw180", "boot.dsk"}));
    const bytes image = read_file(folder / "boot.dsk");
    disk_image disk;
    std::string error;
    ASSERT_EQ(dsk_parse(image.data(), image.size(), disk, error), 0) << error;
    // The boot sector is loaded at 0xFE00 (pages 4, 7, 6, 3) and entered at
    // 0xFE10 when its bytes add up to 3:
    //   FE10 F3        DI
    //   FE11 3E 5A     LD A,0x5A
    //   FE13 32 80 FF  LD (0xFF80),A
    //   FE16 18 FE     JR $
    std::vector<uint8_t> &boot = disk.tracks[0].sectors[0].data;
    const uint8_t code[] = {0xF3, 0x3E, 0x5A, 0x32, 0x80, 0xFF, 0x18, 0xFE};
    std::copy(code, code + sizeof code, boot.begin() + 0x10);
    boot[0x1FF] = 0;
    uint8_t sum = 0;
    for (uint8_t b : boot) sum = static_cast<uint8_t>(sum + b);
    boot[0x1FF] = static_cast<uint8_t>(3 - sum);
    write_file(folder / "boot.dsk", dsk_write(disk));

    result booted = run({"--frames", "400", "--press", "150:enter:3", "--disk", "boot.dsk",
                         "--dump", "65408:1:ran.bin"});
    ASSERT_EQ(booted.run.status, 0) << booted.run.err;
    EXPECT_EQ(read_file(folder / "ran.bin"), bytes{0x5A});
}

TEST_F(disk_run, writes_are_kept_only_with_save_disk) {
    const bytes blank = dsk_write(dsk_blank_plus3());
    write_file(folder / "kept.dsk", blank);
    std::vector<std::string> args = basic(900, {{300, "save \"x\"\n"}});
    args.insert(args.end(), {"--disk", "kept.dsk"});
    result r = run(args);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.run.err.find("the disk in A: (kept.dsk) was written to and is not saved"),
              std::string::npos)
        << r.run.err;
    EXPECT_EQ(read_file(folder / "kept.dsk"), blank);
}

TEST_F(disk_run, a_read_only_file_is_a_write_protected_disk) {
    const bytes blank = dsk_write(dsk_blank_plus3());
    write_file(folder / "locked.dsk", blank);
    fs::permissions(folder / "locked.dsk", fs::perms::owner_read | fs::perms::group_read);
    std::vector<std::string> args = basic(900, {{300, "save \"x\"\n"}});
    args.insert(args.end(), {"--disk", "locked.dsk", "--save-disk"});
    result r = run(args);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.screen.find("Disk is write protected"), std::string::npos) << r.screen;
    EXPECT_EQ(read_file(folder / "locked.dsk"), blank);
}

TEST_F(disk_run, unusable_disks_end_with_a_message_and_leave_their_files) {
    bytes damaged = dsk_write(dsk_blank_plus3());
    damaged.resize(damaged.size() / 2);
    write_file(folder / "damaged.dsk", damaged);
    { std::ofstream huge(folder / "huge.dsk", std::ios::binary); }
    fs::resize_file(folder / "huge.dsk", 1ull << 30);  // 1 GB, sparse
    fs::create_directories(folder / "folder.dsk");
    struct unusable {
        std::vector<std::string> args;
        const char *message;
    };
    const unusable cases[] = {
        {{"--disk", "damaged.dsk"},
         "damaged.dsk is a damaged disk image (the image is cut short in track 19 of 40)"},
        {{"--disk", "huge.dsk"}, "`huge.dsk' is too large"},
        {{"--disk-b", "folder.dsk"}, "`folder.dsk' is a folder"},
        {{"--machine", "48", "--disk", "damaged.dsk"}, "only the +3 has a disk drive"},
        {{"--fast-disk", "maybe"}, "--fast-disk wants on or off"},
    };
    for (const unusable &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--frames", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        result r = run(args);
        EXPECT_NE(r.run.status, 0);
        EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    }
    EXPECT_EQ(read_file(folder / "damaged.dsk"), damaged);
    EXPECT_EQ(fs::file_size(folder / "huge.dsk"), 1ull << 30);
    EXPECT_TRUE(fs::is_directory(folder / "folder.dsk"));
}

}  // namespace

namespace {

// The runner's .szx at the end of a run, to compare two runs whole: the
// registers, memory, the controller's state and the disk.
bytes end_state(const fs::path &file) {
    bytes b = read_file(file);
    EXPECT_FALSE(b.empty()) << file;
    return b;
}

}  // namespace

// Saved in the middle of a LOAD from disk (the drive's own timing, a sector
// half read) and loaded into a new run: the snapshot names the disk, and
// the run goes on to the same end as the one that did not stop. With the
// disk's file gone the snapshot loads with the drive empty, saying so.
TEST_F(disk_run, a_snapshot_taken_in_the_middle_of_a_disk_load_goes_on_from_there) {
    std::vector<std::string> make =
        basic(2600, {{250, "format \"a:\"\n"}, {1400, "\n"}, {1500, "save \"s\" code 0,6912\n"}});
    make.insert(make.end(), {"--press", "700:y:3", "--disk", "new.dsk", "--save-disk"});
    ASSERT_EQ(run(make).run.status, 0);

    const std::vector<std::pair<int, std::string>> load = {{250, "load \"s\" code 16384\n"}};
    std::vector<std::string> straight = basic(800, load);
    straight.insert(straight.end(),
                    {"--disk", "new.dsk", "--fast-disk", "off", "--save", "straight.szx"});
    ASSERT_EQ(run(straight).run.status, 0);
    std::vector<std::string> stopped = basic(601, load);
    stopped.insert(stopped.end(),
                   {"--disk", "new.dsk", "--fast-disk", "off", "--save-at", "600:30000:mid.szx"});
    ASSERT_EQ(run(stopped).run.status, 0);

    result resumed = run({"--snapshot", "mid.szx", "--frames", "200", "--fast-disk", "off",
                          "--save", "resumed.szx"});
    ASSERT_EQ(resumed.run.status, 0) << resumed.run.err;
    EXPECT_TRUE(end_state(folder / "resumed.szx") == end_state(folder / "straight.szx"));
    EXPECT_EQ(resumed.screen.find("Error"), std::string::npos) << resumed.screen;

    fs::rename(folder / "new.dsk", folder / "away.dsk");
    result missing = run({"--snapshot", "mid.szx", "--frames", "5"});
    EXPECT_EQ(missing.run.status, 0) << missing.run.err;
    EXPECT_NE(missing.run.err.find("`new.dsk' could not be read; drive A: is left empty"),
              std::string::npos)
        << missing.run.err;
}
