// What goes wrong, and that nothing is lost when it does: missing and
// damaged ROMs, pictures, settings files, tapes and snapshots, saves that
// cannot be written and folders that are not there.
//
// Each case runs in a program folder of its own (a scratch folder holding
// copies of the ROMs and pictures the case wants) and drives the program as
// a user would:
//   - as a process: build/spindlewick in the headless backend, or the
//     runner, with the folder as SPINDLEWICK_HOME and working folder;
//   - in this process, where the case needs to look inside: framework_main
//     with the real program_main on the headless backend, a key press that
//     ends the splash, and timed actions that open screens, tap the lists,
//     save, and look at the machine.
// Every case checks the message on stderr, the exit status where the program
// stops (or that it runs on), and that the user's files and the running
// machine are as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing
constexpr DWORD splash_end = 100;
constexpr DWORD booted = 3000;  // the 48K ROM has cleared the screen and waits in BASIC

const char *const rom_names[] = {"48.rom",      "128-0.rom",   "128-1.rom",
                                 "plus2-0.rom", "plus2-1.rom", "plus3-0.rom",
                                 "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"};
const char *const picture_names[] = {"Images.tga.gz",   "SpindlewickLogo.tga.gz", "keyboard.tga.gz",
                                     "virt_joy.tga.gz", "configure.tga.gz",       "load.tga.gz",
                                     "tape.tga.gz"};

// The build folder: the tests' working folder when they start (cases move
// into their own folders and back), where the programs, the ROMs and the
// pictures are.
const fs::path build_folder_at_start = fs::current_path();
const fs::path &build_folder() {
    return build_folder_at_start;
}

bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const bytes &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
}

bytes text_bytes(const std::string &text) {
    return bytes(text.begin(), text.end());
}

bytes random_bytes(size_t count, uint32_t seed) {
    bytes out(count);
    for (uint8_t &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Every file below a folder with its content, to show that nothing changed.
std::vector<std::pair<std::string, bytes>> folder_contents(const fs::path &folder) {
    std::vector<std::pair<std::string, bytes>> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.emplace_back(fs::relative(entry.path(), folder).string(),
                               read_file(entry.path()));
        else if (entry.is_directory())
            files.emplace_back(fs::relative(entry.path(), folder).string() + "/", bytes());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A program folder of its own, with copies of the ROMs and pictures.
struct program_home {
    fs::path path;
    std::vector<fs::path> immutable;  // folders to let go of at the end

    explicit program_home(bool roms = true, bool pictures = true) {
        char name[] = "/tmp/spindlewick-failure-XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        path = name;
        if (roms)
            for (const char *rom : rom_names) copy(rom);
        if (pictures)
            for (const char *picture : picture_names) copy(picture);
    }
    ~program_home() {
        for (const fs::path &folder : immutable) set_immutable(folder, false);
        std::error_code ignored;
        for (const auto &entry : fs::recursive_directory_iterator(path, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    program_home(const program_home &) = delete;
    program_home &operator=(const program_home &) = delete;

    void copy(const char *name) const {
        fs::copy_file(build_folder() / name, path / name, fs::copy_options::overwrite_existing);
    }
    fs::path operator/(const std::string &relative) const { return path / relative; }

    static int set_immutable(const fs::path &folder, bool on) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return -1;
        int flags = 0;
        int result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
        if (result == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            result = ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
        return result;
    }

    // Makes a folder refuse new files: by its permissions, or, for a user
    // whom permissions do not stop (root), by the file system's immutable
    // flag. Returns how, or "" when neither works here.
    std::string make_unwritable(const fs::path &folder) {
        auto refuses = [&folder] {
            fs::path probe = folder / ".probe";
            int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) return true;
            close(fd);
            unlink(probe.c_str());
            return false;
        };
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        if (refuses()) return "permissions";
        fs::permissions(folder, fs::perms::owner_all);
        if (set_immutable(folder, true) == 0) {
            immutable.push_back(folder);
            if (refuses()) return "immutable flag";
        }
        return "";
    }
};

// --- Pictures and tapes built in the test ---------------------------------

bytes gzip_bytes(const bytes &content) {
    fs::path temporary = fs::temp_directory_path() / ("sw_gzip_" + std::to_string(getpid()));
    gzFile file = gzopen(temporary.c_str(), "wb");
    gzwrite(file, content.data(), static_cast<unsigned>(content.size()));
    gzclose(file);
    bytes out = read_file(temporary);
    fs::remove(temporary);
    return out;
}

// A 16-bit TGA whose every pixel is black, gzip-compressed: what a picture
// the loader cannot read should look like.
bytes black_picture(int width, int height) {
    bytes tga(18 + 2 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    tga[2] = 2;  // true colour
    tga[12] = static_cast<uint8_t>(width);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = 16;
    return gzip_bytes(tga);
}

// One .tap block: the length, the flag, the data and the checksum.
bytes tap_block(uint8_t flag, const bytes &data) {
    bytes block = {static_cast<uint8_t>((data.size() + 2) & 0xFF),
                   static_cast<uint8_t>((data.size() + 2) >> 8), flag};
    uint8_t checksum = flag;
    for (uint8_t b : data) {
        block.push_back(b);
        checksum ^= b;
    }
    block.push_back(checksum);
    return block;
}

// A header for a 16-byte code block at 32768, then the block.
bytes good_tap() {
    bytes header = {0x03, 'g', 'o', 'o', 'd',  ' ',  ' ', ' ', ' ',
                    ' ',  ' ', 16,  0,   0x00, 0x80, 0,   0};
    bytes tape = tap_block(0x00, header);
    bytes code = tap_block(0xFF, random_bytes(16, 7));
    tape.insert(tape.end(), code.begin(), code.end());
    return tape;
}

const bytes tzx_signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

// The same blocks as TZX standard-speed blocks (ID 0x10, pause, length).
bytes good_tzx() {
    bytes tape = tzx_signature;
    bytes tap = good_tap();
    size_t at = 0;
    while (at + 2 <= tap.size()) {
        size_t length = tap[at] | tap[at + 1] << 8;
        tape.insert(tape.end(), {0x10, 0xE8, 0x03});
        tape.insert(tape.end(), tap.begin() + static_cast<long>(at),
                    tap.begin() + static_cast<long>(at + 2 + length));
        at += 2 + length;
    }
    return tape;
}

bytes cut(const bytes &content, size_t length) {
    return bytes(content.begin(), content.begin() + static_cast<long>(length));
}

// --- Processes --------------------------------------------------------------

struct process_result {
    int status = -1;  // exit status; -1 when killed or not exited
    bool timed_out = false;
    long ms_after_signal = -1;   // from the signal sent to the end
    bool still_running = false;  // alive when watched, then ended by the test
    std::string out;
    std::string err;
};

struct process_options {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> environment;
    fs::path folder;
    int wait_ms = 20000;        // killed after this long
    bool expect_alive = false;  // watched for wait_ms, then ended
    int signal_number = 0;      // sent once signal_ms have passed
    int signal_ms = 0;
};

std::string slurp(const fs::path &path) {
    bytes content = read_file(path);
    return std::string(content.begin(), content.end());
}

process_result run_process(const process_options &options) {
    fs::path out_path = options.folder / ".stdout";
    fs::path err_path = options.folder / ".stderr";
    process_result result;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(options.folder.c_str()) != 0) _exit(126);
        unsetenv("SPINDLEWICK_REGISTRY");
        unsetenv("SPINDLEWICK_HOME");
        for (const auto &[name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &a : options.argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool ended = false;
    long signalled_at = -1;
    while (!ended) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        if (done == pid) {
            ended = true;
            if (signalled_at >= 0) result.ms_after_signal = elapsed - signalled_at;
            break;
        }
        if (options.signal_number != 0 && signalled_at < 0 && elapsed >= options.signal_ms) {
            kill(pid, options.signal_number);  // the child this test started
            signalled_at = elapsed;
        }
        if (elapsed >= options.wait_ms) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        // Only the child this test started, by its id.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.still_running = options.expect_alive;
        result.timed_out = !options.expect_alive;
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

// build/spindlewick in the headless backend, with `home` as its program
// folder and working folder and a settings file of its own.
process_options program_in(const program_home &home) {
    process_options o;
    o.argv = {(build_folder() / "spindlewick").string()};
    o.environment = {{"SPINDLEWICK_BACKEND", "headless"},
                     {"SPINDLEWICK_HOME", home.path.string()},
                     {"SPINDLEWICK_REGISTRY", (home / "registry").string()}};
    o.folder = home.path;
    return o;
}

process_options runner_in(const program_home &home, std::vector<std::string> arguments) {
    process_options o;
    o.argv = {(build_folder() / "spindlewick-run").string()};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.folder = home.path;
    return o;
}

// --- The program in this process -------------------------------------------

// stderr into a pipe while the program runs: a pipe, unlike a file, is not
// held back by a file-size limit that a case sets.
class stderr_capture {
   public:
    stderr_capture() {
        std::fflush(stderr);
        if (pipe(fds_) != 0) return;
        fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(2);
        dup2(fds_[1], 2);
    }
    std::string finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(fds_[1]);
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        close(fds_[0]);
        return text;
    }

   private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

struct run_result {
    int status;
    std::string err;
};

struct timed_action {
    DWORD time;
    std::unique_ptr<std::function<void()>> action;
};
std::vector<timed_action> pending_actions;

// Runs f from the message pump once the virtual clock reaches t, in the next
// run_program. In emulation mode every pump is inside the frame event; an
// action that loads or selects a machine runs while a panel is shown
// instead, as the browsers and the menu do.
void at(DWORD t, std::function<void()> f) {
    pending_actions.push_back({t, std::make_unique<std::function<void()>>(std::move(f))});
}

// The program's run with `home` as its folder (and working folder, where
// the ROMs are first looked for) and `registry` as its settings file. The
// splash ends at 100 ms; the program ends at `end`.
run_result run_program(const program_home &home, DWORD end, const fs::path &registry = {}) {
    platform_use_headless();
    platform_set_program_folder(home.path.c_str());
    platform_set_registry_file(registry.empty() ? (home / "registry").c_str() : registry.c_str());
    fs::path previous = fs::current_path();
    fs::current_path(home.path);
    ui_reset();
    shell_hooks_install(program_main);
    headless_key_press(splash_end, vk_splash_key, 40);
    at(end, [] { quit_requested = 1; });
    for (timed_action &a : pending_actions)
        headless_at(
            a.time, [](void *f) { (*static_cast<std::function<void()> *>(f))(); }, a.action.get());

    stderr_capture capture;
    framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
    platform_shutdown();
    run_result result{program_exit_status, capture.finish()};
    fs::current_path(previous);
    EXPECT_EQ(headless_pending(), 0u) << "the program ended before every action ran";
    pending_actions.clear();
    return result;
}

uint8_t spectrum_byte(uint16_t address) {
    return ram_pages[5 * ram_page_size + address - 0x4000];
}

// FRAMES, counted by the ROM at every frame interrupt: the machine runs.
unsigned frames_counter() {
    return spectrum_byte(0x5C78) | spectrum_byte(0x5C79) << 8 | spectrum_byte(0x5C7A) << 16;
}

// What a user's file choice must not change when the file is bad.
struct machine_capture {
    bytes ram;
    uint8_t registers[sizeof(z80_register_file)];
    uint32_t tstates;
    machine_info *machine;
    int32_t ram_page, rom_page, screen_page, paging_locked;
    uint8_t last_7ffd;
    uint8_t ay[16];
    uint8_t border;
    int playing;
    int traps;

    static machine_capture now() {
        machine_capture s;
        s.ram.assign(ram_pages, ram_pages + sizeof ram_pages);
        std::memcpy(s.registers, &z80_registers, sizeof s.registers);
        s.tstates = cpu_tstates;
        s.machine = machine_current;
        s.ram_page = machine_state.ram_page;
        s.rom_page = machine_state.rom_page;
        s.screen_page = machine_state.screen_page;
        s.paging_locked = machine_state.paging_locked;
        s.last_7ffd = machine_state.last_7ffd;
        std::memcpy(s.ay, machine_state.ay_registers, sizeof s.ay);
        s.border = border_colour;
        s.playing = tape_playing;
        s.traps = machine_options.tape_traps;
        return s;
    }
};

void expect_same_machine(const machine_capture &before, const machine_capture &after) {
    EXPECT_EQ(after.machine, before.machine) << "the model changed";
    EXPECT_TRUE(after.ram == before.ram) << "RAM changed";
    EXPECT_EQ(std::memcmp(after.registers, before.registers, sizeof before.registers), 0)
        << "the registers changed";
    EXPECT_EQ(after.tstates, before.tstates);
    EXPECT_EQ(after.ram_page, before.ram_page);
    EXPECT_EQ(after.rom_page, before.rom_page);
    EXPECT_EQ(after.screen_page, before.screen_page);
    EXPECT_EQ(after.paging_locked, before.paging_locked);
    EXPECT_EQ(after.last_7ffd, before.last_7ffd);
    EXPECT_EQ(std::memcmp(after.ay, before.ay, sizeof before.ay), 0) << "the AY changed";
    EXPECT_EQ(after.border, before.border);
    EXPECT_EQ(after.playing, before.playing);
    EXPECT_EQ(after.traps, before.traps) << "the tape traps option changed";
}

// The list row showing `name` in the open browser (relative to list_top).
int browser_row(const char *name) {
    for (int i = 0; file_entry *e = file_list_at(i); i++) {
        if (std::strcmp(e->name, name) == 0) return i - list_top;
        if (e->next == nullptr) break;
    }
    ADD_FAILURE() << name << " is not in the list";
    return 1000;
}

// ===========================================================================
// ROMs: the program stops before anything is shown, with status 1

struct rom_case {
    const char *name;
    size_t size;  // SIZE_MAX: the file is missing
    const char *message;
};
void PrintTo(const rom_case &c, std::ostream *out) {
    *out << c.name;
}

class RomFailure : public testing::TestWithParam<rom_case> {};

TEST_P(RomFailure, TheProgramStopsWithTheMessageAndTouchesNoFile) {
    const rom_case &c = GetParam();
    program_home home;
    fs::remove(home / c.name);
    if (c.size != SIZE_MAX) write_file(home / c.name, bytes(c.size, 0x11));
    // The user's settings from an earlier run stay as they are.
    write_file(home / "registry",
               text_bytes("[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n"
                          "\"Machine\"=dword:00000001\n"));
    auto before = folder_contents(home.path);

    process_result r = run_process(program_in(home));
    ASSERT_FALSE(r.timed_out) << "the program did not stop; stderr:\n" << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(contains(r.err, "spindlewick: start-up failed (machine table), stopping")) << r.err;
    EXPECT_EQ(folder_contents(home.path), before) << "a file in the program folder changed";
}

const rom_case rom_cases[] = {
    {"48.rom", SIZE_MAX, "spindlewick: couldn't find ROM `48.rom'"},
    {"128-0.rom", SIZE_MAX, "spindlewick: couldn't find ROM `128-0.rom'"},
    {"128-1.rom", SIZE_MAX, "spindlewick: couldn't find ROM `128-1.rom'"},
    {"plus2-0.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus2-0.rom'"},
    {"plus2-1.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus2-1.rom'"},
    {"plus3-0.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus3-0.rom'"},
    {"plus3-1.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus3-1.rom'"},
    {"plus3-2.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus3-2.rom'"},
    {"plus3-3.rom", SIZE_MAX, "spindlewick: couldn't find ROM `plus3-3.rom'"},
    {"48.rom", 0, "spindlewick: ROM `48.rom' is 0 bytes long"},
    {"128-1.rom", 1, "spindlewick: ROM `128-1.rom' is 1 bytes long"},
    {"plus2-0.rom", 16383, "spindlewick: ROM `plus2-0.rom' is 16383 bytes long"},
    {"plus3-3.rom", 1048576, "spindlewick: `plus3-3.rom' is too large (1048576 bytes"},
};

std::string rom_case_name(const testing::TestParamInfo<rom_case> &info) {
    std::string name;
    for (const char *c = info.param.name; *c != '.'; c++) name += *c == '-' ? '_' : *c;
    if (info.param.size == SIZE_MAX) return name + "_missing";
    return name + "_" + std::to_string(info.param.size) + "_bytes";
}

INSTANTIATE_TEST_SUITE_P(EachModel, RomFailure, testing::ValuesIn(rom_cases), rom_case_name);

// ===========================================================================
// Pictures: black where the file gives nothing, a message, and the program
// runs on.

enum class damage { missing, empty, not_gzip, truncated, bad_checksum, corrupt_stream, short_tga };

struct picture_case {
    const char *name;
    int width, height;
    damage how;
    const char *message;
};
void PrintTo(const picture_case &c, std::ostream *out) {
    *out << c.name;
}

// stderr of the last shown_picture run.
std::string last_err;

// What the screen showing a picture holds, taken right after the picture
// was loaded.
std::vector<uint16_t> shown_picture(const picture_case &c, const program_home &home) {
    std::vector<uint16_t> shown;
    auto rows = [&shown](int first, int count) {
        for (int y = first; y < first + count; y++)
            for (int x = 0; x < panel_width; x++) shown.push_back(back_buffer[y * 256 + x]);
    };
    std::string name = c.name;
    const DWORD end = booted + 600;
    if (name == "Images.tga.gz") {
        at(booted, [&] { shown.assign(icon_image, icon_image + sizeof icon_image / 2); });
    } else if (name == "SpindlewickLogo.tga.gz") {
        at(50, [&] {
            EXPECT_EQ(ui_mode, ui_mode_none) << "the splash is up";
            rows(40, 85);
        });
    } else if (name == "keyboard.tga.gz") {
        at(booted, [&] { rows(lower_panel_top, 128); });
    } else if (name == "virt_joy.tga.gz") {
        at(booted, [&] {
            toggle_overlay(0, 0, 0, 0);
            rows(lower_panel_top, 128);
        });
    } else if (name == "configure.tga.gz") {
        at(booted, [&] {
            toggle_menu(0, 0, 0, 0);
            rows(0, 192);
        });
    } else if (name == "load.tga.gz") {
        at(booted, [&] {
            toggle_snapshot_browser(0, 0, 0, 0);
            rows(0, 192);
        });
    } else if (name == "tape.tga.gz") {
        at(booted, [&] {
            toggle_tape_browser(0, 0, 0, 0);
            rows(0, 192);
        });
    }
    // The program runs on after the damaged picture.
    static unsigned frames_then;
    at(booted + 10, [] { frames_then = frames_counter(); });
    if (name == "configure.tga.gz" || name == "load.tga.gz" || name == "tape.tga.gz")
        at(booted + 50, [&] { toggle_menu(0, 0, 0, 0); });  // back to the emulation
    at(end - 10, [] { EXPECT_GT(frames_counter(), frames_then) << "the machine stopped"; });
    run_result r = run_program(home, end);
    EXPECT_EQ(r.status, 0) << r.err;
    last_err = r.err;
    return shown;
}

class PictureFailure : public testing::TestWithParam<picture_case> {};

TEST_P(PictureFailure, ShowsBlackWhereTheFileGivesNothingAndRunsOn) {
    const picture_case &c = GetParam();
    program_home home;
    bytes good = read_file(home / c.name);
    ASSERT_FALSE(good.empty());

    // What an all-black picture of the same size shows: the reference. The
    // screen's own drawing on top of it (menu lines, icons) is the same in
    // both runs.
    write_file(home / c.name, black_picture(c.width, c.height));
    std::vector<uint16_t> black = shown_picture(c, home);
    ASSERT_FALSE(black.empty());
    EXPECT_FALSE(contains(last_err, c.name)) << last_err;

    size_t lacking_rows = static_cast<size_t>(c.height);  // rows the file cannot give
    switch (c.how) {
        case damage::missing: fs::remove(home / c.name); break;
        case damage::empty: write_file(home / c.name, {}); break;
        case damage::not_gzip: {
            // Raw bytes, as long as the whole picture, not compressed.
            bytes raw = random_bytes(18 + 2 * size_t(c.width) * size_t(c.height) + 64, 99);
            raw[2] = 2;
            write_file(home / c.name, raw);
            break;
        }
        case damage::truncated: {
            bytes half = cut(good, good.size() / 2);
            write_file(home / c.name, half);
            // The picture's rows are stored bottom first: the top rows are
            // the ones a cut file lacks. How many bytes zlib still gives:
            gzFile f = gzopen((home / c.name).c_str(), "rb");
            bytes out(1 << 20);
            int got = gzread(f, out.data(), unsigned(out.size()));
            gzclose(f);
            ASSERT_GT(got, 786);
            size_t pixel_rows = (size_t(got) - 786 + size_t(c.width) - 1) / size_t(c.width);
            ASSERT_LT(pixel_rows, size_t(c.height));
            lacking_rows = size_t(c.height) - pixel_rows;
            break;
        }
        case damage::bad_checksum: {
            bytes damaged = good;
            damaged[damaged.size() - 6] ^= 0xFF;  // the CRC-32 of the trailer
            write_file(home / c.name, damaged);
            break;
        }
        case damage::corrupt_stream: {
            bytes damaged = good;
            for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 8; i++) damaged[i] ^= 0x5A;
            write_file(home / c.name, damaged);
            break;
        }
        case damage::short_tga: {
            // A colour-mapped header and a colour map whose first entry is
            // white, then the file ends: no pixel is given.
            bytes tga(18 + 3 * 40, 0);
            tga[1] = 1;
            tga[2] = 1;
            for (size_t i = 18; i < tga.size(); i++) tga[i] = 0xFF;
            write_file(home / c.name, gzip_bytes(tga));
            break;
        }
    }
    std::vector<uint16_t> shown = shown_picture(c, home);
    ASSERT_EQ(shown.size(), black.size());
    EXPECT_TRUE(contains(last_err, c.message)) << last_err;
    size_t row = size_t(c.width == panel_width ? panel_width : c.width);
    size_t compared = lacking_rows * row;
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + long(compared), black.begin()))
        << "what the file lacks is not black";
}

const picture_case picture_cases[] = {
    {"Images.tga.gz", 128, 128, damage::missing,
     "spindlewick: picture \"Images.tga.gz\" is missing"},
    {"SpindlewickLogo.tga.gz", 240, 85, damage::not_gzip,
     "spindlewick: picture \"SpindlewickLogo.tga.gz\" is damaged"},
    {"keyboard.tga.gz", 240, 128, damage::truncated,
     "spindlewick: picture \"keyboard.tga.gz\" is short"},
    {"virt_joy.tga.gz", 240, 128, damage::bad_checksum,
     "spindlewick: picture \"virt_joy.tga.gz\" is damaged"},
    {"configure.tga.gz", 240, 192, damage::corrupt_stream,
     "spindlewick: picture \"configure.tga.gz\" is damaged"},
    {"load.tga.gz", 240, 192, damage::short_tga, "spindlewick: picture \"load.tga.gz\" is short"},
    {"tape.tga.gz", 240, 192, damage::empty, "spindlewick: picture \"tape.tga.gz\" is damaged"},
};

// One case per picture: each damaged picture is reported once per process.
INSTANTIATE_TEST_SUITE_P(EachPicture, PictureFailure, testing::ValuesIn(picture_cases),
                         [](const testing::TestParamInfo<picture_case> &info) {
                             std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

TEST(PicturesMissing, TheProgramItselfRunsOnWithoutAnyPicture) {
    program_home home(true, false);
    process_options o = program_in(home);
    o.wait_ms = 1500;
    o.expect_alive = true;
    process_result r = run_process(o);
    EXPECT_TRUE(r.still_running) << "status " << r.status << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "spindlewick: picture \"Images.tga.gz\" is missing")) << r.err;
    EXPECT_TRUE(contains(r.err, "spindlewick: picture \"SpindlewickLogo.tga.gz\" is missing"))
        << r.err;
}

// ===========================================================================
// Settings: a damaged file gives the defaults and a message, is kept as it
// was, and the program runs; a file that cannot be written says so.

const std::string settings_key = "[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n";
const emulator_settings_record default_settings = {0, 1, 0, 0, 0, {113, 97, 111, 112, 32}, 1, 0, 0};

struct settings_case {
    const char *label;
    std::string content;
    std::vector<std::string> messages;
    emulator_settings_record expected;  // after loading
    bool damaged;                       // kept as "registry.bad" at the next save
};
void PrintTo(const settings_case &c, std::ostream *out) {
    *out << c.label;
}

void expect_settings(const emulator_settings_record &expected) {
    const emulator_settings_record &s = emulator_settings;
    EXPECT_EQ(s.machine, expected.machine);
    EXPECT_EQ(s.speed, expected.speed);
    EXPECT_EQ(s.screen, expected.screen);
    EXPECT_EQ(s.sound, expected.sound);
    EXPECT_EQ(s.joystick, expected.joystick);
    EXPECT_EQ(std::memcmp(s.joystick_keys, expected.joystick_keys, 5), 0);
    EXPECT_EQ(machine_current->type, expected.machine);
}

class SettingsFailure : public testing::TestWithParam<settings_case> {};

TEST_P(SettingsFailure, DefaultsAMessageAndTheFileKept) {
    const settings_case &c = GetParam();
    program_home home;
    fs::path registry = home / "registry";
    bytes original = text_bytes(c.content);
    write_file(registry, original);

    static unsigned frames_then;
    at(booted, [&] {
        expect_settings(c.expected);
        EXPECT_TRUE(read_file(registry) == original) << "the file changed before any save";
        frames_then = frames_counter();
    });
    // A menu change saves all ten values.
    at(booted + 200, [] { EXPECT_EQ(settings_save(), 0); });
    at(booted + 1000, [] { EXPECT_GT(frames_counter(), frames_then) << "the machine stopped"; });
    run_result r = run_program(home, booted + 1100);
    EXPECT_EQ(r.status, 0);
    for (const std::string &m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;

    std::string saved = slurp(registry);
    EXPECT_TRUE(contains(saved, "\"Machine\"=dword:0000000" + std::to_string(c.expected.machine)))
        << saved;
    EXPECT_TRUE(contains(saved, "\"Joystick_4\"=dword:00000020")) << saved;
    if (c.damaged) {
        EXPECT_TRUE(read_file(home / "registry.bad") == original)
            << "the damaged file is not kept as it was";
    } else {
        EXPECT_FALSE(fs::exists(home / "registry.bad"));
    }
}

emulator_settings_record with_screen(int screen) {
    emulator_settings_record s = default_settings;
    s.screen = screen;
    return s;
}

const std::string damaged_message = "is damaged";

const settings_case settings_cases[] = {
    {"BinaryGarbage",
     std::string("\x01\x02\x00\xff garbage\n", 14) + "\xfe\xfd",
     {"spindlewick: the registry file `", damaged_message},
     default_settings,
     true},
    {"MalformedValue",
     settings_key + "\"Machine\"=dword:0000zz01\n",
     {damaged_message + " (line 2)"},
     default_settings,
     true},
    {"ValueOutsideAnyKey",
     "\"Machine\"=dword:00000001\n" + settings_key,
     {damaged_message + " (line 1)"},
     default_settings,
     true},
    {"CutShort",
     settings_key + "\"Machine\"=dword:000",
     {damaged_message + " (line 2)"},
     default_settings,
     true},
    // Past the 64 KB a settings file may have: not read at all.
    {"Oversized",
     [] {
         std::string text = settings_key + "\"Machine\"=dword:00000001\n";
         text.resize(0x10001, ';');
         return text;
     }(),
     {"spindlewick: the registry file `", "' is too large (65537 bytes; at most 65536 are read)"},
     default_settings,
     true},
    {"ValuesOutOfRange",
     settings_key + "\"Machine\"=dword:00000007\n\"Speed\"=dword:00000000\n"
                    "\"Sound\"=dword:00000009\n\"Screen\"=dword:00000002\n",
     {"spindlewick: setting \"Machine\" has the value 7, outside 0 to 4; using 0",
      "spindlewick: setting \"Speed\" has the value 0, outside 1 to 4; using 1",
      "spindlewick: setting \"Sound\" has the value 9, outside 0 to 4; using 0"},
     with_screen(2),
     false},
};

INSTANTIATE_TEST_SUITE_P(Damaged, SettingsFailure, testing::ValuesIn(settings_cases),
                         [](const testing::TestParamInfo<settings_case> &info) {
                             return std::string(info.param.label);
                         });

// The running program keeps a choice it could not store.
void save_speed_two(int &result) {
    emulator_settings.speed = 2;
    result = settings_save();
}

TEST(SettingsUnwritable, AFolderPathThatIsAFileGivesTheDefaultsAndASaveSaysItFailed) {
    program_home home;
    write_file(home / "blocker", text_bytes("not a folder"));
    static int saved = 0;
    static unsigned frames_then;
    at(booted, [] { expect_settings(default_settings); });
    at(booted + 200, [] {
        save_speed_two(saved);
        frames_then = frames_counter();
    });
    at(booted + 1000, [] {
        EXPECT_GT(frames_counter(), frames_then) << "the machine stopped";
        EXPECT_EQ(emulator_settings.speed, 2);
    });
    run_result r = run_program(home, booted + 1100, home / "blocker" / "registry");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(saved, 0) << "a failed save reported success";
    EXPECT_TRUE(contains(r.err, "spindlewick: cannot write the registry file `")) << r.err;
    EXPECT_EQ(slurp(home / "blocker"), "not a folder");
}

TEST(SettingsUnwritable, AFolderThatRefusesFilesKeepsTheFileAsItWas) {
    program_home home;
    fs::create_directories(home / "config");
    fs::path registry = home / "config" / "registry";
    bytes original =
        text_bytes(settings_key + "\"Machine\"=dword:00000001\n\"Speed\"=dword:00000003\n");
    write_file(registry, original);
    std::string how = home.make_unwritable(home / "config");
    if (how.empty())
        GTEST_SKIP() << "neither permissions nor the immutable flag keep files out of a folder "
                        "here (running as root on a file system without that flag)";
    static int saved = 0;
    at(booted, [] {
        EXPECT_EQ(emulator_settings.machine, 1) << "the stored values are read";
        EXPECT_EQ(emulator_settings.speed, 3);
        EXPECT_EQ(machine_current->type, machine_type_128k);
    });
    at(booted + 200, [] { save_speed_two(saved); });
    at(booted + 400, [] { EXPECT_EQ(emulator_settings.speed, 2); });
    run_result r = run_program(home, booted + 500, registry);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(saved, 0) << "a failed save reported success (folder made unwritable by " << how
                        << ")";
    EXPECT_TRUE(contains(r.err, "spindlewick: cannot write the registry file `")) << r.err;
    EXPECT_TRUE(read_file(registry) == original) << "the settings file changed";
}

TEST(SettingsDamaged, TheProgramItselfRunsOnAndLeavesTheFile) {
    program_home home;
    bytes garbage = random_bytes(700, 5);
    write_file(home / "registry", garbage);
    process_options o = program_in(home);
    o.wait_ms = 1500;
    o.expect_alive = true;
    process_result r = run_process(o);
    EXPECT_TRUE(r.still_running) << "status " << r.status << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, damaged_message)) << r.err;
    EXPECT_TRUE(read_file(home / "registry") == garbage);
}

// A settings path that is no settings file (an endless device, a FIFO with
// no writer, a folder): the program says so at once, runs on with the
// defaults, and ends as promptly on Ctrl+C or SIGTERM as on its close
// button, leaving the path as it was.
TEST(SettingsNotAFile, TheProgramRunsOnWithDefaultsAndASignalEndsIt) {
    program_home home;
    ASSERT_EQ(mkfifo((home / "fifo").c_str(), 0600), 0);
    fs::create_directories(home / "folder");
    const struct {
        std::string registry;
        int signal_number;
        const char *message;
    } cases[] = {
        {"/dev/zero", SIGINT, "is a FIFO, device or socket, not a regular file"},
        {(home / "fifo").string(), SIGTERM, "is a FIFO, device or socket, not a regular file"},
        {(home / "folder").string(), SIGINT, "is a folder, not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.registry);
        process_options o = program_in(home);
        o.environment.back() = {"SPINDLEWICK_REGISTRY", c.registry};
        o.signal_number = c.signal_number;
        o.signal_ms = 1500;
        o.wait_ms = 5000;
        process_result r = run_process(o);
        ASSERT_FALSE(r.timed_out) << "still running after the signal\n" << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GE(r.ms_after_signal, 0) << "ended before the signal: " << r.err;
        EXPECT_LT(r.ms_after_signal, 1000);
        EXPECT_TRUE(
            contains(r.err, "spindlewick: the registry file `" + c.registry + "' " + c.message))
            << r.err;
    }
    EXPECT_TRUE(fs::is_fifo(home / "fifo"));
    EXPECT_TRUE(fs::is_empty(home / "folder"));
}

// The windowed program on a machine without a display: SDL would fall back
// to a window nobody can see, so it says why and stops.
TEST(NoDisplay, TheWindowedProgramSaysSoAndStops) {
    program_home home;
    process_options o;
    o.argv = {(build_folder() / "spindlewick").string()};
    o.environment = {{"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"SDL_VIDEODRIVER", ""},
                     {"XDG_RUNTIME_DIR", home.path.string()},
                     {"SPINDLEWICK_HOME", home.path.string()},
                     {"SPINDLEWICK_REGISTRY", (home / "registry").string()}};
    o.folder = home.path;
    o.wait_ms = 10000;
    process_result r = run_process(o);
    EXPECT_FALSE(r.timed_out) << "the program ran on without a display";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "spindlewick: no display to open the window on")) << r.err;
}

// ===========================================================================
// Tapes and snapshots chosen in the browsers: a message, and the running
// machine (and the tape already in it) as it was.

struct file_case {
    const char *file;  // as it sits in the folder
    std::function<bytes()> content;
    std::vector<std::string> messages;
};
void PrintTo(const file_case &c, std::ostream *out) {
    *out << c.file;
}

std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string case_name(const char *file) {
    std::string name;
    for (const char *c = file; *c; c++)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

class TapeFailure : public testing::TestWithParam<file_case> {};

TEST_P(TapeFailure, AMessageAndTheMachineAndItsTapeAsTheyWere) {
    const file_case &c = GetParam();
    program_home home;
    fs::create_directories(home / "Tapes");
    write_file(home / "Tapes" / "good.tap", good_tap());
    write_file(home / "Tapes" / c.file, c.content());
    auto files_before = folder_contents(home / "Tapes");

    static unsigned frames_then;
    at(booted, [] { toggle_tape_browser(0, 0, 0, 0); });
    at(booted + 100, [] { tape_list_tap(0, 0, 0, browser_row("GOOD.TAP")); });
    at(booted + 300, [] { toggle_tape_browser(0, 0, 0, 0); });
    at(booted + 400, [&] {
        ASSERT_EQ(ui_mode, ui_mode_tapes);
        machine_capture before = machine_capture::now();
        tape_list_tap(0, 0, 0, browser_row(upper(c.file).c_str()));
        expect_same_machine(before, machine_capture::now());
        EXPECT_EQ(ui_mode, ui_mode_emulation) << "the browser closes";
        frames_then = frames_counter();
    });
    at(booted + 1200, [] {
        EXPECT_GT(frames_counter(), frames_then) << "the machine stopped";
        EXPECT_EQ(tape_rewind(), 0) << "the tape in use is gone";
    });
    run_result r = run_program(home, booted + 1300);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, std::string("spindlewick: error reading `")) &&
                contains(r.err, std::string(c.file) + "': "))
        << r.err;
    for (const std::string &m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;
    EXPECT_EQ(folder_contents(home / "Tapes"), files_before) << "a tape file changed";
}

// A .csw header: version 1 (rate, compression) or 2 (rate, pulses,
// compression, flags, extension length, tool), then the extension and data.
bytes csw(int version, uint32_t rate, uint8_t compression, const bytes &extension,
          const bytes &data) {
    const std::string signature = "Compressed Square Wave\x1A";
    bytes b(signature.begin(), signature.end());
    b.push_back(static_cast<uint8_t>(version));
    b.push_back(0);
    if (version == 1) {
        b.insert(b.end(), {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), compression,
                           0, 0, 0, 0});
    } else {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(rate >> (8 * i)));
        b.insert(b.end(), {0, 0, 0, 0, compression, 0, static_cast<uint8_t>(extension.size())});
        b.insert(b.end(), 16, ' ');
        b.insert(b.end(), extension.begin(), extension.end());
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

const file_case tape_cases[] = {
    {"empty.tap", [] { return bytes(); }, {"empty.tap': no tape blocks"}},
    // .csw files libspectrum 1.5 would read past or leak on.
    {"version3.csw",
     [] { return csw(3, 44100, 1, {}, bytes(50, 10)); },
     {"a .csw file of a version this program does not know"}},
    {"rate.csw",
     [] { return csw(2, 3, 1, {}, bytes(50, 10)); },
     {"the .csw sample rate is not one a tape can have"}},
    {"rate1.csw",
     [] { return csw(1, 0, 1, {}, bytes(50, 10)); },
     {"the .csw sample rate is not one a tape can have"}},
    {"packed.csw",
     [] { return csw(2, 44100, 2, {}, bytes(50, 10)); },
     {"the .csw data is damaged"}},
    // .pzx blocks libspectrum 1.5 leaks on or reads past.
    {"pulses.pzx",
     [] { return bytes{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0, 'P', 'U', 'L', 'S', 0, 0, 0, 0}; },
     {"a pulse block holds no pulses"}},
    {"pause.pzx",
     [] {
         return bytes{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0, 'P', 'A', 'U', 'S', 2, 0, 0, 0, 1, 0};
     },
     {"a pause block is not 4 bytes long"}},
    {"data.pzx",
     [] {
         return bytes{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0, 'D', 'A', 'T', 'A',
                      9,   0,   0,   0,   8, 0, 0, 0, 0, 0, 0,   0,   0xAA};
     },
     {"a data block has bits but no pulses for them"}},
    {"escape.csw",
     [] {
         return csw(1, 44100, 1, {}, {10, 10, 0, 1, 2});
     },
     {"the .csw data is cut short inside a pulse"}},
    {"header.csw",
     [] { return cut(csw(2, 44100, 1, bytes(40, 1), {}), 23 + 29 + 20); },
     {"the .csw header is cut short"}},
    {"empty.tzx", [] { return bytes(); }, {"empty.tzx': no tape blocks"}},
    {"cut.tap", [] { return cut(good_tap(), good_tap().size() - 5); }, {}},
    {"cut.tzx", [] { return cut(good_tzx(), good_tzx().size() - 5); }, {}},
    {"signature.tzx", [] { return cut(tzx_signature, 8); }, {}},
    // A pulse sequence (block 0x13) of no pulses, then a tone: libspectrum
    // would read a pulse past the block's end when it plays.
    {"no_pulses.tzx",
     [] {
         bytes tape = tzx_signature;
         for (uint8_t b : {0x13, 0x00, 0x12, 0x78, 0x08, 0x64, 0x00}) tape.push_back(b);
         return tape;
     },
     {"no_pulses.tzx': a pulse sequence block without pulses"}},
    {"random.tap", [] { return random_bytes(3000, 11); }, {}},
    // Found by fuzzing: a gzip header whose file name runs to the end of
    // the data (libspectrum looked one byte past it for the name's end), and
    // gzip data that unpacks to nothing (the library then read a tape from
    // a null buffer).
    {"gzip-name.tap",
     [] { return bytes{0x1F, 0x8B, 0x08, 0x08, 0, 0, 0, 0, 0, 0x03, 'g', 'a', 'm', 'e'}; },
     {"gzip-name.tap': the gzip data is damaged"}},
    {"gzip-empty.tap", [] { return gzip_bytes({}); }, {"gzip-empty.tap': no tape blocks"}},
    {"gzip-twice.tzx",
     [] { return gzip_bytes(gzip_bytes(good_tzx())); },
     {"gzip-twice.tzx': it is compressed twice"}},
    // Generalised data blocks libspectrum would play past what it holds:
    // a data symbol table cut short (found by fuzzing: the library keeps the
    // block without its table, and playing it crashed the program), symbols
    // of no pulses, and data naming a fourth symbol of three.
    {"generalised-cut.tzx",
     [] {
         return bytes{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x7E, 0x17, 0x19,
                      0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8,
                      0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x02, 0xFF, 0x5A, 0x5A,
                      0x58, 0x54, 0x00, 0x00, 0x44, 0x00, 0x05, 0x00};
     },
     {"generalised-cut.tzx': a generalised data block is damaged"}},
    // Found by fuzzing: a data table of 256 symbols (an alphabet of 0) in a
    // block of 25 bytes, which the library read past the file.
    {"generalised-overrun.tzx",
     [] {
         return bytes{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x14,
                      0x19, 0x19, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x03, 0x00, 0x00,
                      0x00, 0x00, 0x06, 0x08, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00,
                      0x57, 0x03, 0x57, 0x03, 0x00, 0xAE, 0x06, 0xAE, 0x06, 0xA5};
     },
     {"generalised-overrun.tzx': a generalised data block is damaged"}},
    // Found by fuzzing: the same behind a stop-the-48K block whose length
    // field is not 0 (the library passes over it; the check must too).
    {"stop-generalised.tzx",
     [] {
         return bytes{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0xAC, 0x2A, 0x2A, 0x00, 0x00,
                      0x2A, 0x14, 0x19, 0x19, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x05, 0x00, 0x00, 0x00,
                      0x00, 0x06, 0x00, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0x5D, 0xD7, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x06, 0xAE, 0x06, 0xA5};
     },
     {"stop-generalised.tzx': a generalised data block is damaged"}},
    {"generalised-pulseless.tzx",
     [] {
         bytes tape = tzx_signature;
         tape.insert(tape.end(), {0x19, 0x11, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0,
                                  0,    0,    8, 0, 0, 0,    0,    2, 0, 0, 0xA5});
         return tape;
     },
     {"generalised-pulseless.tzx': a generalised data block has symbols of no pulses"}},
    {"generalised-symbol.tzx",
     [] {
         bytes tape = tzx_signature;
         tape.insert(tape.end(),
                     {0x19, 0x18, 0, 0, 0, 0xE8, 0x03, 0, 0,    0,    0, 0,    0,    4,   0,
                      0,    0,    1, 3, 0, 0x57, 0x03, 0, 0xAE, 0x06, 0, 0x57, 0x03, 0xFF});
         return tape;
     },
     {"generalised-symbol.tzx': a generalised data block's data names a symbol it does not "
      "have"}},
    {"bzip2.tap",
     [] {
         bytes b(100, 0x31);
         b[0] = 'B', b[1] = 'Z', b[2] = 'h', b[3] = '9';
         return b;
     },
     {"bzip2.tap': the bzip2 data is damaged"}},
    {"random.tzx",
     [] {
         bytes tape = tzx_signature;
         bytes noise = random_bytes(3000, 13);
         tape.insert(tape.end(), noise.begin(), noise.end());
         return tape;
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Damaged, TapeFailure, testing::ValuesIn(tape_cases),
                         [](const testing::TestParamInfo<file_case> &info) {
                             return case_name(info.param.file);
                         });

// Snapshots saved by the runner, for cutting and patching.
class Snapshots {
   public:
    static const bytes &of(const char *machine) {
        static std::map<std::string, bytes> made;
        auto found = made.find(machine);
        if (found != made.end()) return found->second;
        program_home home(false, false);
        process_result r = run_process(
            runner_in(home, {"--machine", machine, "--frames", "150", "--save", "snap.z80"}));
        EXPECT_EQ(r.status, 0) << r.err;
        return made[machine] = read_file(home / "snap.z80");
    }
};

bytes patched(bytes content, size_t at, uint8_t value) {
    if (content.size() > at) content[at] = value;
    return content;
}

class SnapshotFailure : public testing::TestWithParam<file_case> {};

TEST_P(SnapshotFailure, AMessageAndTheMachineAsItWas) {
    const file_case &c = GetParam();
    program_home home;
    fs::create_directories(home / "Roms");
    bytes content = c.content();
    write_file(home / "Roms" / c.file, content);
    auto files_before = folder_contents(home / "Roms");

    static unsigned frames_then;
    at(booted, [] { toggle_snapshot_browser(0, 0, 0, 0); });
    at(booted + 100, [&] {
        ASSERT_EQ(ui_mode, ui_mode_snapshots);
        machine_capture before = machine_capture::now();
        snapshot_list_tap(0, 0, 0, browser_row(upper(c.file).c_str()));
        expect_same_machine(before, machine_capture::now());
        EXPECT_EQ(ui_mode, ui_mode_emulation) << "the browser closes";
        frames_then = frames_counter();
    });
    at(booted + 900, [] { EXPECT_GT(frames_counter(), frames_then) << "the machine stopped"; });
    run_result r = run_program(home, booted + 1000);
    EXPECT_EQ(r.status, 0);
    for (const std::string &m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;
    EXPECT_EQ(folder_contents(home / "Roms"), files_before) << "a snapshot file changed";
}

const std::string z80_error = "spindlewick: Error from libspectrum_z80_read: ";
const std::string sna_error = "spindlewick: Error from libspectrum_sna_read: ";

const file_case snapshot_cases[] = {
    {"empty.z80", [] { return bytes(); }, {z80_error}},
    {"empty.sna", [] { return bytes(); }, {sna_error}},
    {"cut48.z80",
     [] {
         const bytes &good = Snapshots::of("48");
         return cut(good, good.size() / 2);
     },
     {z80_error}},
    {"cut128.z80",
     [] {
         const bytes &good = Snapshots::of("128");
         return cut(good, good.size() - 1);
     },
     {z80_error}},
    // Cut inside the extended header, and just before its end.
    {"header.z80", [] { return cut(Snapshots::of("48"), 40); }, {z80_error}},
    {"header86.z80", [] { return cut(Snapshots::of("48"), 86); }, {z80_error}},
    {"header31.z80", [] { return cut(Snapshots::of("128"), 31); }, {z80_error}},
    {"cut.sna", [] { return bytes(49178, 0); }, {sna_error}},
    {"random.z80", [] { return random_bytes(5000, 17); }, {z80_error}},
    {"random.sna", [] { return random_bytes(5000, 19); }, {sna_error}},
    // Byte 34 of a version 2 or 3 header names the hardware: 9 is the
    // Pentagon, 14 the TC2048.
    {"pentagon.z80",
     [] { return patched(Snapshots::of("128"), 34, 9); },
     {"spindlewick: this is a snapshot of the Pentagon 128K, which is not supported (48K, "
      "128K, +2 and +3 snapshots load)"}},
    {"tc2048.z80",
     [] { return patched(Snapshots::of("128"), 34, 14); },
     {"spindlewick: this is a snapshot of the Timex TC2048, which is not supported"}},
};

INSTANTIATE_TEST_SUITE_P(Damaged, SnapshotFailure, testing::ValuesIn(snapshot_cases),
                         [](const testing::TestParamInfo<file_case> &info) {
                             return case_name(info.param.file);
                         });

// ===========================================================================
// Saving a snapshot where it cannot be written: a message, a failure
// result, and the file of that name as it was.

enum class save_block { unwritable_folder, no_byte_fits, cut_midway, roms_is_a_file, no_roms };

struct save_case {
    const char *label;
    save_block how;
    std::vector<std::string> any_of;  // one of these messages
};
void PrintTo(const save_case &c, std::ostream *out) {
    *out << c.label;
}

class SaveFailure : public testing::TestWithParam<save_case> {};

// A file-size limit for the save alone: writes past it fail (EFBIG) rather
// than stopping the process, whoever runs the test.
struct size_limit {
    rlimit saved{};
    void (*saved_handler)(int) = nullptr;
    explicit size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        saved_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, saved_handler);
    }
};

TEST_P(SaveFailure, AMessageAndTheFileOfThatNameKept) {
    const save_case &c = GetParam();
    program_home home;
    fs::path roms = home / "Roms";
    bytes kept = text_bytes("the user's own snapshot, saved last week");
    std::string how = "(no restriction)";
    switch (c.how) {
        case save_block::unwritable_folder:
            fs::create_directories(roms);
            write_file(roms / "KEEP.z80", kept);
            how = home.make_unwritable(roms);
            if (how.empty())
                GTEST_SKIP() << "neither permissions nor the immutable flag keep files out of "
                                "a folder here; the size-limit cases stand in";
            break;
        case save_block::no_byte_fits:
        case save_block::cut_midway:
            fs::create_directories(roms);
            write_file(roms / "KEEP.z80", kept);
            break;
        case save_block::roms_is_a_file: write_file(roms, kept); break;
        case save_block::no_roms: break;
    }
    auto before = folder_contents(home.path);

    static int saved = 0;
    at(booted, [] { toggle_menu(0, 0, 0, 0); });
    at(booted + 100, [&] {
        // The naming dialog's SAVE with the name typed.
        std::snprintf(snapshot_name, sizeof snapshot_name, "KEEP");
        snapshot_name_length = 4;
        machine_capture state = machine_capture::now();
        if (c.how == save_block::no_byte_fits || c.how == save_block::cut_midway) {
            size_limit limit(c.how == save_block::no_byte_fits ? 0 : 512);
            saved = save_named_snapshot();
        } else {
            saved = save_named_snapshot();
        }
        expect_same_machine(state, machine_capture::now());
    });
    at(booted + 200, [] { toggle_menu(0, 0, 0, 0); });
    run_result r = run_program(home, booted + 400);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(saved, 0) << "the save reported success; " << how;
    bool said = false;
    for (const std::string &m : c.any_of) said = said || contains(r.err, m);
    EXPECT_TRUE(said && contains(r.err, "KEEP.z80'")) << r.err;
    EXPECT_EQ(folder_contents(home.path), before) << "a file changed or was left behind; " << how;
}

const save_case save_cases[] = {
    {"FolderRefusesNewFiles", save_block::unwritable_folder, {"spindlewick: error opening `"}},
    {"NoByteFits",
     save_block::no_byte_fits,
     {"spindlewick: error writing to `", "spindlewick: error closing `"}},
    {"CutMidway",
     save_block::cut_midway,
     {"spindlewick: error writing to `", "spindlewick: error closing `"}},
    {"RomsIsAFile", save_block::roms_is_a_file, {"spindlewick: error opening `"}},
    {"NoRomsFolder", save_block::no_roms, {"spindlewick: error opening `"}},
};

// A name longer than its folder takes is refused saying so (one just short
// of the limit saves: its temporary's name is short whatever the file's);
// a folder or a FIFO under the name is left as it is.
TEST(RunnerFailure, ASaveNameThatCannotBeAFileIsRefusedSayingWhy) {
    program_home home(false, false);
    fs::create_directories(home / "folder.z80");
    ASSERT_EQ(mkfifo((home / "fifo.z80").c_str(), 0600), 0);
    const std::string longest = std::string(251, 'n') + ".z80";
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {std::string(300, 'n') + ".z80", "': the name is too long for its folder"},
        {"folder.z80", "spindlewick: error opening `folder.z80': it is a folder"},
        {"fifo.z80", "spindlewick: error opening `fifo.z80': it is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        process_result r = run_process(runner_in(home, {"--frames", "5", "--save", c.name}));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_TRUE(fs::is_directory(home / "folder.z80"));
    EXPECT_TRUE(fs::is_fifo(home / "fifo.z80"));
    process_result r = run_process(runner_in(home, {"--frames", "5", "--save", longest}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(home / longest), 30u);
}

INSTANTIATE_TEST_SUITE_P(Blocked, SaveFailure, testing::ValuesIn(save_cases),
                         [](const testing::TestParamInfo<save_case> &info) {
                             return std::string(info.param.label);
                         });

// ===========================================================================
// "Roms" and "Tapes" missing, or not folders: empty lists, and a tap in the
// list only closes the browser.

struct folder_case {
    const char *label;
    bool tapes;    // the tape browser, else the snapshot browser
    bool as_file;  // the name is a plain file, else it does not exist
};
void PrintTo(const folder_case &c, std::ostream *out) {
    *out << c.label;
}

class MissingFolder : public testing::TestWithParam<folder_case> {};

TEST_P(MissingFolder, AnEmptyListAndATapLoadsNothing) {
    const folder_case &c = GetParam();
    program_home home;
    const char *folder = c.tapes ? "Tapes" : "Roms";
    if (c.as_file) write_file(home / folder, text_bytes("a plain file"));
    static bool tapes;
    tapes = c.tapes;
    at(booted,
       [] { tapes ? toggle_tape_browser(0, 0, 0, 0) : toggle_snapshot_browser(0, 0, 0, 0); });
    at(booted + 100, [] {
        EXPECT_EQ(ui_mode, tapes ? ui_mode_tapes : ui_mode_snapshots);
        EXPECT_EQ(file_list_count(), 0);
        EXPECT_EQ(file_list_at(0), nullptr);
        machine_capture before = machine_capture::now();
        tapes ? tape_list_tap(0, 0, 0, 0) : snapshot_list_tap(0, 0, 0, 0);
        expect_same_machine(before, machine_capture::now());
        EXPECT_EQ(ui_mode, ui_mode_emulation) << "the browser closes";
        EXPECT_EQ(tape_rewind(), 1) << "no tape";
    });
    run_result r = run_program(home, booted + 300);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(home / "Roms") && !c.as_file) << "a folder was made";
    if (c.as_file) {
        EXPECT_EQ(slurp(home / folder), "a plain file");
    }
}

const folder_case folder_cases[] = {
    {"NoRoms", false, false},
    {"RomsIsAFile", false, true},
    {"NoTapes", true, false},
    {"TapesIsAFile", true, true},
};

INSTANTIATE_TEST_SUITE_P(Browsers, MissingFolder, testing::ValuesIn(folder_cases),
                         [](const testing::TestParamInfo<folder_case> &info) {
                             return std::string(info.param.label);
                         });

// ===========================================================================
// The runner: a bad file on its command line stops it with status 1 and a
// message.

TEST(RunnerFailure, ABadFileStopsTheRunnerWithAMessage) {
    struct runner_case {
        std::vector<std::string> arguments;
        std::vector<std::string> messages;
    };
    program_home home(false, false);
    write_file(home / "empty.tap", {});
    write_file(home / "random.tzx", random_bytes(2000, 23));
    write_file(home / "cut.z80", cut(Snapshots::of("48"), 200));
    write_file(home / "random.sna", random_bytes(49000, 29));
    const runner_case cases[] = {
        {{"--tape", "empty.tap"},
         {"spindlewick: error reading `empty.tap': no tape blocks",
          "spindlewick-run: --tape `empty.tap' failed"}},
        {{"--tape", "random.tzx"},
         {"spindlewick: error reading `random.tzx'",
          "spindlewick-run: --tape `random.tzx' failed"}},
        {{"--tape", "absent.tap"},
         {"spindlewick: couldn't open `absent.tap'",
          "spindlewick-run: --tape `absent.tap' failed"}},
        {{"--snapshot", "cut.z80"}, {z80_error, "spindlewick-run: --snapshot `cut.z80' failed"}},
        {{"--snapshot", "random.sna"},
         {sna_error, "spindlewick-run: --snapshot `random.sna' failed"}},
        {{"--frames", "10", "--save", "nowhere/saved.z80"},
         {"spindlewick: error opening `nowhere/saved.z80'",
          "spindlewick-run: --save `nowhere/saved.z80' failed"}},
        {{"--machine", "plus3", "--frames", "10", "--save", "plus3.sna"},
         {"spindlewick: can't save `plus3.sna': a .sna file holds only the 48K and the 128K; "
          "save the +3 as .z80 or .szx",
          "spindlewick-run: --save `plus3.sna' failed"}},
        {{"--frames", "10", "--save", "saved.tap"},
         {"spindlewick: can't save `saved.tap': snapshots are saved as .z80, .szx or .sna files",
          "spindlewick-run: --save `saved.tap' failed"}},
    };
    auto before = folder_contents(home.path);
    for (const runner_case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        process_result r = run_process(runner_in(home, c.arguments));
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string &m : c.messages) EXPECT_TRUE(contains(r.err, m)) << r.err;
        EXPECT_EQ(folder_contents(home.path), before) << "a file changed or was left behind";
    }
}

// Files as a user can hand them over in one line: a pipe (`--tape <(cat
// game.tap)`), a FIFO with a writer and one without, /dev/zero named as a
// snapshot, a 20 GB sparse tape and a folder named like a tape. Each is
// refused at once, saying what it is, and nothing waits or reads without end.
TEST(RunnerFailure, WhatIsNotAPlainFileIsRefusedAtOnceSayingWhatItIs) {
    program_home home(false, false);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);  // inherited by the runner, as a shell's <(...)
    const bytes tape = good_tap();
    ASSERT_EQ(write(pipe_ends[1], tape.data(), tape.size()), static_cast<ssize_t>(tape.size()));
    ASSERT_EQ(mkfifo((home / "fed.tap").c_str(), 0600), 0);
    const int writer = open((home / "fed.tap").c_str(), O_RDWR | O_NONBLOCK);  // its writer
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, tape.data(), tape.size()), static_cast<ssize_t>(tape.size()));
    ASSERT_EQ(mkfifo((home / "lonely.tap").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", home / "x.sna");
    { std::ofstream huge(home / "huge.tap"); }
    fs::resize_file(home / "huge.tap", std::uintmax_t{20} << 30);
    fs::create_directories(home / "x.tap");
    const std::string special = "is not a regular file (a pipe, FIFO, device or socket)";
    const std::string piped = "/dev/fd/" + std::to_string(pipe_ends[0]);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--tape", piped}, "spindlewick: `" + piped + "' " + special},
        {{"--tape", "fed.tap"}, "spindlewick: `fed.tap' " + special},
        {{"--tape", "lonely.tap"}, "spindlewick: `lonely.tap' " + special},
        {{"--snapshot", "x.sna"}, "spindlewick: `x.sna' " + special},
        {{"--tape", "huge.tap"},
         "spindlewick: `huge.tap' is too large (21474836480 bytes; at most 1048575 are read)"},
        {{"--tape", "x.tap"}, "spindlewick: `x.tap' is a folder, not a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--frames", "5"});
        process_options o = runner_in(home, arguments);
        o.wait_ms = 5000;
        const auto start = std::chrono::steady_clock::now();
        process_result r = run_process(o);
        ASSERT_FALSE(r.timed_out) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    close(writer);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// Tapes whose jumps loop without giving any signal, played in real time
// with the traps off: the run goes on to its last frame, playback having
// stopped with a message.
TEST(RunnerFailure, ATapeThatLoopsWithoutSignalStopsAndTheRunEnds) {
    program_home home(false, false);
    const struct {
        const char *name;
        bytes blocks;
    } cases[] = {
        {"jump-here.tzx", {0x23, 0x00, 0x00}},                                // onto itself
        {"text-back.tzx", {0x30, 0x01, 'x', 0x23, 0xFF, 0xFF}},               // and back
        {"tone-jump.tzx", {0x12, 0x78, 0x08, 0x01, 0x00, 0x23, 0x00, 0x00}},  // a pulse first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes tape = tzx_signature;
        tape.insert(tape.end(), c.blocks.begin(), c.blocks.end());
        write_file(home / c.name, tape);
        process_options o =
            runner_in(home, {"--traps", "off", "--tape", c.name, "--play", "0", "--frames", "100"});
        o.wait_ms = 10000;
        process_result r = run_process(o);
        ASSERT_FALSE(r.timed_out) << "the emulation stood still";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "frames 100,")) << r.out;
        EXPECT_TRUE(contains(r.err,
                             "spindlewick: the tape gives no signal where it should; "
                             "playback stopped"))
            << r.err;
    }
}

// 120 temporaries left by saves that were killed (the older naming, and the
// present one of processes long gone) neither block the save nor survive it.
TEST(RunnerFailure, StaleTemporariesNeitherBlockASaveNorSurviveIt) {
    program_home home(false, false);
    write_file(home / "game.z80.tmp", text_bytes("stale"));
    for (int i = 1; i < 100; i++)
        write_file(home / ("game.z80.tmp" + std::to_string(i)), text_bytes("stale"));
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    for (int i = 0; i < 20; i++)
        write_file(
            home / (".spindlewick-" + std::to_string(gone) + "-q" + std::to_string(i) + ".tmp"),
            text_bytes("stale"));
    process_result r = run_process(runner_in(home, {"--frames", "10", "--save", "game.z80"}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(home.path))
        if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"game.z80"});
    process_result loaded =
        run_process(runner_in(home, {"--snapshot", "game.z80", "--frames", "1"}));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
}

// Ctrl+C or SIGTERM two seconds into a real-time run of ten seconds ends it
// at once, with a nonzero status and a message, and without any of the
// files it was to write: they are written whole at the end, or not at all.
TEST(RunnerFailure, ASignalEndsARealTimeRunAtOnceAndWritesNothing) {
    program_home home(false, false);
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        process_options o = runner_in(home, {"--realtime", "--frames", "500", "--screenshot",
                                             "shot.png", "--wav", "sound.wav", "--save", "m.z80"});
        o.signal_number = signal_number;
        o.signal_ms = 2000;
        o.wait_ms = 8000;
        process_result r = run_process(o);
        ASSERT_FALSE(r.timed_out) << "ran on after the signal";
        EXPECT_GE(r.ms_after_signal, 0);
        EXPECT_LT(r.ms_after_signal, 1000);
        EXPECT_EQ(r.status, 128 + signal_number) << r.err;
        EXPECT_TRUE(contains(r.err, std::string("spindlewick-run: interrupted by ") +
                                        (signal_number == SIGINT ? "SIGINT" : "SIGTERM")))
            << r.err;
        EXPECT_TRUE(folder_contents(home.path).empty()) << "an output was written";
    }
}

TEST(RunnerFailure, ASaveOverAFileInAFolderThatRefusesFilesKeepsIt) {
    program_home home(false, false);
    fs::create_directories(home / "out");
    bytes kept = text_bytes("an older snapshot");
    write_file(home / "out" / "saved.z80", kept);
    std::string how = home.make_unwritable(home / "out");
    if (how.empty()) GTEST_SKIP() << "no way to keep files out of a folder here";
    process_result r = run_process(runner_in(home, {"--frames", "10", "--save", "out/saved.z80"}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "spindlewick: error opening `out/saved.z80'")) << r.err;
    EXPECT_TRUE(read_file(home / "out" / "saved.z80") == kept) << how;
    EXPECT_EQ(folder_contents(home / "out").size(), 1u) << "a file was left behind";
}
}  // namespace
