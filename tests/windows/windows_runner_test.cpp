// The Windows runner (build-windows/spindlewick-run.exe) under Wine against
// the Linux runner: the same options must give the same screenshots, WAV
// files, snapshots, messages and exit statuses, byte for byte. Skipped with
// a message when Wine or the Windows build is missing (make windows builds
// it; the setup installs Wine and the cross compiler).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/runner/ay_program.h"
#include "tests/runner/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string linux_runner = SPINDLEWICK_LINUX_RUNNER;
const std::string windows_runner_exe = SPINDLEWICK_WINDOWS_DIR "/spindlewick-run.exe";

std::string wine() {
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(dir) + "/wine";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::vector<uint8_t> read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::string without_cr(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    return out;
}

// A tape block: length, flag, data, and the XOR of flag and data.
void tape_block(std::vector<uint8_t> &tape, uint8_t flag, const std::vector<uint8_t> &data) {
    size_t length = data.size() + 2;
    tape.push_back(uint8_t(length));
    tape.push_back(uint8_t(length >> 8));
    uint8_t check = flag;
    tape.push_back(flag);
    for (uint8_t b : data) {
        tape.push_back(b);
        check ^= b;
    }
    tape.push_back(check);
}

// A BASIC number in a program line: its digits, then 0x0E and the small
// integer form (0, sign, low, high, 0).
void number(std::vector<uint8_t> &line, int n) {
    for (char c : std::to_string(n)) line.push_back(uint8_t(c));
    for (uint8_t b : {0x0E, 0x00, 0x00, int(n & 0xFF), int(n >> 8), 0x00}) line.push_back(b);
}

// 10 BORDER 2: BEEP 1,12: PAUSE 0, saved to start at line 10: red border,
// a second of beeper tone, then it waits.
std::vector<uint8_t> beep_tape() {
    std::vector<uint8_t> body = {0xE7};  // BORDER
    number(body, 2);
    body.push_back(':');
    body.push_back(0xD7);  // BEEP
    number(body, 1);
    body.push_back(',');
    number(body, 12);
    body.push_back(':');
    body.push_back(0xF2);  // PAUSE
    number(body, 0);
    body.push_back(0x0D);
    std::vector<uint8_t> program = {0x00, 0x0A, uint8_t(body.size()), uint8_t(body.size() >> 8)};
    program.insert(program.end(), body.begin(), body.end());

    std::vector<uint8_t> header = {0x00};  // a program
    for (char c : std::string("spinwin   ")) header.push_back(uint8_t(c));
    uint16_t length = uint16_t(program.size());
    for (uint16_t word : {length, uint16_t(10), length}) {  // length, autostart, program part
        header.push_back(uint8_t(word));
        header.push_back(uint8_t(word >> 8));
    }
    std::vector<uint8_t> tape;
    tape_block(tape, 0x00, header);
    tape_block(tape, 0xFF, program);
    return tape;
}

bool has_sound(const std::vector<uint8_t> &wav) {
    for (size_t i = 44; i + 1 < wav.size(); i++)
        if (wav[i] != wav[44]) return true;
    return false;
}

class windows_runner : public ::testing::Test {
   protected:
    void SetUp() override {
        wine_path = wine();
        if (wine_path.empty())
            GTEST_SKIP() << "Wine is not installed: the Windows runner is not tried";
        if (access(windows_runner_exe.c_str(), R_OK) != 0)
            GTEST_SKIP() << windows_runner_exe << " is missing (make windows builds it)";
        setenv("WINEPREFIX", SPINDLEWICK_WINE_PREFIX, 1);
        // The runner opens no window: Wine needs no display.
        unsetenv("DISPLAY");
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winealsa.drv,winepulse.drv=d", 1);
        folder = fs::temp_directory_path() /
                 ("sw_windows_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Both runners with the same options in the same folder; outputs named
    // with "@" get "linux" and "windows" in its place.
    void run_both(const std::vector<std::string> &options) {
        for (int windows = 0; windows < 2; windows++) {
            std::vector<std::string> argv;
            if (windows) {
                argv = windows_command();
            } else {
                argv = {linux_runner};
            }
            for (std::string o : options) {
                size_t at = o.find('@');
                if (at != std::string::npos) o.replace(at, 1, windows ? "windows" : "linux");
                argv.push_back(o);
            }
            (windows ? win : lin) = run_program(argv, folder.string());
        }
        ASSERT_EQ(lin.status, 0) << lin.err;
        ASSERT_EQ(win.status, 0) << win.err;
    }

    // The two files of an "@" name, which must exist and be equal.
    std::vector<uint8_t> same_file(const std::string &name) {
        std::string l = name, w = name;
        l.replace(l.find('@'), 1, "linux");
        w.replace(w.find('@'), 1, "windows");
        std::vector<uint8_t> a = read_file(folder / l), b = read_file(folder / w);
        EXPECT_FALSE(a.empty()) << l;
        EXPECT_TRUE(a == b) << l << " and " << w << " differ (" << a.size() << " and " << b.size()
                            << " bytes)";
        return a;
    }

    // The Windows runner under Wine, ended (status 124) should it hang, so
    // that no Wine process outlives the test.
    std::vector<std::string> windows_command() const {
        return {"/usr/bin/timeout", "-k", "10", "120", wine_path, windows_runner_exe};
    }

    std::string wine_path;
    fs::path folder;
    program_result lin, win;
};

TEST_F(windows_runner, boots_every_model_to_the_same_picture_and_sound) {
    struct model {
        const char *name;
        const char *shows;
    };
    const model models[] = {{"48", "Sinclair Research"},
                            {"128", "Tape Loader"},
                            {"plus2", "Tape Loader"},
                            {"plus3", "Loader"}};
    for (const model &m : models) {
        SCOPED_TRACE(m.name);
        run_both({"--machine", m.name, "--frames", "250", "--screenshot", "@.png", "--screen-png",
                  "@-screen.png", "--wav", "@.wav", "--screen-text"});
        EXPECT_NE(without_cr(win.out).find(m.shows), std::string::npos) << win.out;
        same_file("@.png");
        same_file("@-screen.png");
        same_file("@.wav");
    }
}

TEST_F(windows_runner, loads_a_tape_through_the_traps_and_saves_and_loads_a_snapshot) {
    write_file(folder / "beep.tap", beep_tape());
    // LOAD "" on the 48K: J, SYMBOL SHIFT + P twice, ENTER.
    run_both({"--machine", "48",         "--frames", "400",         "--tape",
              "beep.tap",  "--press",    "150:j:3",  "--press",     "158:ss+p:3",
              "--press",   "166:ss+p:3", "--press",  "174:enter:3", "--screenshot",
              "@.png",     "--wav",      "@.wav",    "--save",      "@.z80"});
    same_file("@.png");
    EXPECT_TRUE(has_sound(same_file("@.wav"))) << "the loaded program's BEEP is not heard";
    std::vector<uint8_t> snapshot = same_file("@.z80");

    // The 128K's Tape Loader, chosen from its menu.
    run_both({"--machine", "128", "--frames", "500", "--tape", "beep.tap", "--press", "250:enter:3",
              "--screenshot", "@-128.png", "--wav", "@-128.wav"});
    same_file("@-128.png");
    EXPECT_TRUE(has_sound(same_file("@-128.wav")));

    write_file(folder / "s\u00e4ved.z80", snapshot);
    run_both({"--frames", "100", "--snapshot", "s\u00e4ved.z80", "--screenshot", "@-snap.png",
              "--wav", "@-snap.wav"});
    same_file("@-snap.png");
    same_file("@-snap.wav");
}

TEST_F(windows_runner, plays_the_ay_chip_to_the_same_samples) {
    write_file(folder / "ay.bin", ay_program());
    run_both({"--machine", "128", "--frames", "300", "--load", "120:0x8000:ay.bin", "--call",
              "120:0x8000", "--wav", "@.wav"});
    EXPECT_TRUE(has_sound(same_file("@.wav")));
}

TEST_F(windows_runner, a_bad_file_gives_the_same_message_and_status) {
    std::vector<uint8_t> noise(100);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = uint8_t(i * 37 + 11);
    write_file(folder / "bad.z80", noise);
    write_file(folder / "bad.tap", {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'p', 'e'});
    write_file(folder / "bad.sna", {1, 2, 3});
    // A name beyond ASCII, in the message as given.
    write_file(folder / "b\u00e4d.tap", {1, 2, 3});
    const std::vector<std::vector<std::string>> cases = {
        {"--snapshot", "bad.z80"},  {"--snapshot", "bad.sna"},          {"--tape", "bad.tap"},
        {"--tape", "missing.tap"},  {"--load", "1:0x8000:missing.bin"}, {"--machine", "16"},
        {"--tape", "b\u00e4d.tap"},
    };
    for (const std::vector<std::string> &c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        std::vector<std::string> args = {"--frames", "5"};
        args.insert(args.end(), c.begin(), c.end());
        std::vector<std::string> linux_argv = {linux_runner}, windows_argv = windows_command();
        linux_argv.insert(linux_argv.end(), args.begin(), args.end());
        windows_argv.insert(windows_argv.end(), args.begin(), args.end());
        program_result l = run_program(linux_argv, folder.string());
        program_result w = run_program(windows_argv, folder.string());
        EXPECT_NE(l.status, 0);
        EXPECT_FALSE(l.err.empty());
        EXPECT_EQ(w.status, l.status);
        EXPECT_EQ(without_cr(w.err), l.err);
    }
}

}  // namespace
