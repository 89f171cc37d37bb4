// spindlewick-screenshots: the pictures of the user guide. Runs the whole
// program (framework_main with the real program_main) in the headless
// backend, plays a user's session with timed key presses and stylus taps, and
// writes the display at chosen moments as PNG files, each scaled up three
// times (nearest neighbour) so that it reads well in a README.
//
// Usage: spindlewick-screenshots OUTPUT_FOLDER
//
// The program folder is a temporary copy of the executable's folder (the ROM
// images and the pictures) with a "Roms" folder, where the session saves a few
// snapshots, and a "Tapes" folder with two small tapes written here. Settings
// stay in memory: the user's own settings file is neither read nor written.
// Every picture is taken only after checking that the program shows what the
// picture is named for; the tool ends with a message and status 1 otherwise.
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

constexpr char tool_name[] = "spindlewick-screenshots";
constexpr int picture_scale = 3;
constexpr int vk_splash_key = 0x7B;  // F12: ends the splash, types nothing

// --- Failures ------------------------------------------------------------

std::vector<std::string> failures;

void fail(const char *format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    failures.emplace_back(text);
    std::fprintf(stderr, "%s: %s\n", tool_name, text);
}

// --- The program folder --------------------------------------------------

std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    return fs::path(path).parent_path().string();
}

const char *const rom_names[] = {"48.rom",      "128-0.rom",   "128-1.rom",
                                 "plus2-0.rom", "plus2-1.rom", "plus3-0.rom",
                                 "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"};
const char *const picture_names[] = {"Images.tga.gz",   "SpindlewickLogo.tga.gz", "keyboard.tga.gz",
                                     "virt_joy.tga.gz", "configure.tga.gz",       "load.tga.gz",
                                     "tape.tga.gz"};

bool write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A tape block as a .tap file holds it: length, flag, data, checksum.
void add_tap_block(std::vector<uint8_t> &tap, uint8_t flag, const std::vector<uint8_t> &data) {
    uint8_t checksum = flag;
    for (uint8_t b : data) checksum ^= b;
    const size_t length = data.size() + 2;
    tap.push_back(static_cast<uint8_t>(length & 0xFF));
    tap.push_back(static_cast<uint8_t>(length >> 8));
    tap.push_back(flag);
    tap.insert(tap.end(), data.begin(), data.end());
    tap.push_back(checksum);
}

// A BASIC program saved as name: the header block (flag 0x00, type 0 program,
// ten-character name, length, autostart line, program length) and the data
// block (flag 0xFF), in .tap form.
std::vector<uint8_t> basic_tape(const char *name, const std::vector<uint8_t> &program) {
    std::vector<uint8_t> header = {0x00};
    for (int i = 0; i < 10; i++) header.push_back(i < int(std::strlen(name)) ? name[i] : ' ');
    const uint16_t length = static_cast<uint16_t>(program.size());
    for (uint16_t v : {length, uint16_t{10}, length}) {
        header.push_back(static_cast<uint8_t>(v & 0xFF));
        header.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::vector<uint8_t> tap;
    add_tap_block(tap, 0x00, header);
    add_tap_block(tap, 0xFF, program);
    return tap;
}

// 10 PRINT "text": line number (big-endian), line length, PRINT, the
// string, ENTER.
std::vector<uint8_t> print_line(const char *text) {
    std::vector<uint8_t> body = {0xF5, '"'};
    for (const char *c = text; *c; c++) body.push_back(static_cast<uint8_t>(*c));
    body.push_back('"');
    body.push_back(0x0D);
    std::vector<uint8_t> line = {0x00, 0x0A, static_cast<uint8_t>(body.size() & 0xFF),
                                 static_cast<uint8_t>(body.size() >> 8)};
    line.insert(line.end(), body.begin(), body.end());
    return line;
}

// The same blocks in a .tzx: the signature, version 1.20, and one standard
// speed block (ID 0x10: pause after it in ms, length, the block) each.
std::vector<uint8_t> tzx_from_tap(const std::vector<uint8_t> &tap) {
    std::vector<uint8_t> tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (size_t i = 0; i + 2 <= tap.size();) {
        const size_t length = tap[i] | tap[i + 1] << 8;
        tzx.insert(tzx.end(), {0x10, 0xE8, 0x03});  // 1000 ms pause
        tzx.insert(tzx.end(), tap.begin() + long(i), tap.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    return tzx;
}

// The temporary program folder; empty after a failure (already reported).
std::string make_program_folder(const std::string &build) {
    char pattern[] = "/tmp/spindlewick-screenshots-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        fail("cannot make a temporary folder: %s", std::strerror(errno));
        return "";
    }
    const fs::path folder(pattern);
    std::error_code error;
    for (const char *name : rom_names) {
        fs::copy_file(fs::path(build) / name, folder / name, error);
        if (error) {
            fail("cannot copy the ROM image %s from %s: %s", name, build.c_str(),
                 error.message().c_str());
            return folder.string();
        }
    }
    for (const char *name : picture_names) {
        fs::copy_file(fs::path(build) / name, folder / name, error);
        if (error) {
            fail("cannot copy the picture %s from %s: %s", name, build.c_str(),
                 error.message().c_str());
            return folder.string();
        }
    }
    fs::create_directory(folder / "Roms", error);
    if (!error) fs::create_directory(folder / "Tapes", error);
    if (error) {
        fail("cannot make the Roms and Tapes folders: %s", error.message().c_str());
        return folder.string();
    }
    const std::vector<uint8_t> hello = basic_tape("hello", print_line("HELLO FROM TAPE"));
    const std::vector<uint8_t> demo = basic_tape("demo", print_line("SPINDLEWICK"));
    if (!write_file(folder / "Tapes" / "hello.tap", hello) ||
        !write_file(folder / "Tapes" / "Demo.tzx", tzx_from_tap(demo))) {
        fail("cannot write the tapes in %s", (folder / "Tapes").c_str());
    }
    return folder.string();
}

// --- Looking at the program ------------------------------------------------

// The Spectrum's displayed screen: RAM page 5 (0x4000 on the 48K), or page 7
// when a 128K model shows its second screen.
uint8_t screen_byte(int offset) {
    const int page = machine_current->type != machine_type_48k ? machine_state.screen_page : 5;
    return ram_pages[page * ram_page_size + offset];
}

// The character in screen cell (column, row), by comparing the display file
// with the character set of the 48 BASIC ROM at 0x3D00 (ink on paper, or
// inverted); '?' for anything else.
char screen_character(int column, int row) {
    const uint8_t *rom = machine_current->roms[machine_current->rom_count - 1];
    const int cell = ((row & 0x18) << 8) | ((row & 7) << 5) | column;
    for (int c = 32; c < 128; c++) {
        bool same = true;
        bool inverse = true;
        for (int r = 0; r < 8; r++) {
            const uint8_t shown = screen_byte(cell + (r << 8));
            const uint8_t glyph = rom[0x3D00 + (c - 32) * 8 + r];
            same = same && shown == glyph;
            inverse = inverse && shown == static_cast<uint8_t>(~glyph);
        }
        if (same || inverse) return static_cast<char>(c);
    }
    return '?';
}

std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < 32; column++) text += screen_character(column, row);
    return text;
}

bool screen_shows(const std::string &text) {
    for (int row = 0; row < 24; row++)
        if (screen_row(row).find(text) != std::string::npos) return true;
    return false;
}

std::string output_folder;

// The display, upright, scaled up picture_scale times.
void take_picture(const char *name) {
    int width = 0;
    int height = 0;
    platform_display_size(&width, &height);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    if (width <= 0 || height <= 0 || platform_display_rgb(rgb.data()) != 0) {
        fail("%s: no display to take a picture of", name);
        return;
    }
    const int big_width = width * picture_scale;
    const int big_height = height * picture_scale;
    std::vector<uint8_t> big(size_t(big_width) * big_height * 3);
    for (int y = 0; y < big_height; y++)
        for (int x = 0; x < big_width; x++)
            for (int c = 0; c < 3; c++)
                big[(size_t(y) * big_width + x) * 3 + c] =
                    rgb[(size_t(y / picture_scale) * width + x / picture_scale) * 3 + c];
    const std::string path = (fs::path(output_folder) / name).string();
    if (platform_write_png(path.c_str(), big.data(), big_width, big_height) != 0) {
        fail("%s: cannot write %s", name, path.c_str());
        return;
    }
    std::printf("%s: %s (%d x %d)\n", tool_name, path.c_str(), big_width, big_height);
}

// --- The session -------------------------------------------------------------

std::vector<std::unique_ptr<std::function<void()>>> actions;

// Runs f from the message pump once the virtual clock reaches t.
void at(DWORD t, std::function<void()> f) {
    actions.push_back(std::make_unique<std::function<void()>>(std::move(f)));
    headless_at(
        t, [](void *f) { (*static_cast<std::function<void()> *>(f))(); }, actions.back().get());
}

// A picture at t, once check() has found the program showing what the
// picture is named for (check returns an empty string, or what is wrong).
void picture(DWORD t, const char *name, std::function<std::string()> check) {
    at(t, [name, check] {
        std::string wrong = check();
        if (!wrong.empty()) {
            fail("%s: the program does not show it: %s", name, wrong.c_str());
            std::fprintf(stderr, "%s: the Spectrum's screen reads:\n", tool_name);
            for (int row = 0; row < 24; row++)
                std::fprintf(stderr, "  |%s|\n", screen_row(row).c_str());
            return;
        }
        take_picture(name);
    });
}

// A stylus tap at t on back_buffer point (x, y), found among the display
// points as the display shows them at that moment (with the 116-row shift
// while the view is shifted).
void stylus(DWORD t, int x, int y) {
    at(t, [t, x, y] {
        const int want_y = y - (view_shifted ? view_shift_rows : 0);
        int best = 1 << 30;
        int best_x = 0;
        int best_y = 0;
        for (int dy = 0; dy < frame_height; dy++) {
            for (int dx = 0; dx < frame_width; dx++) {
                int px = 0;
                int py = 0;
                if (pointer_from_display_point(dx, dy, px, py) != 0) continue;
                const int d = std::abs(px - x) + std::abs(py - want_y);
                if (d < best) {
                    best = d;
                    best_x = dx;
                    best_y = dy;
                }
            }
        }
        if (best > 2) {
            fail("no display point shows %d, %d", x, y);
            return;
        }
        headless_tap(t + 10, best_x, best_y, 40);
    });
}

// Keys: one stroke holds its keys together (modifiers first) for 60 ms.
// One stroke: PC keys pressed together (virtual-key codes, in order), or a
// character typed, as the desktop delivers them: each key event goes to the
// raw key hook and becomes a window message, a character's text follows its
// key event.
struct stroke {
    std::vector<int> keys;
    std::string text;
};

void hook_key(DWORD t, int vk, const std::string &text, bool down) {
    const int scancode = vk != 0 ? vk : 0x100 + static_cast<unsigned char>(text[0]);
    at(t, [vk, text, scancode, down] {
        platform_key_event event{};
        event.down = down ? 1 : 0;
        event.vk = vk;
        event.scancode = scancode;
        pc_keyboard_key_event(&event);
        if (down && !text.empty()) pc_keyboard_text_event(text.c_str());
    });
    if (vk == 0) return;
    if (down)
        headless_key_down(t, vk);
    else
        headless_key_up(t, vk);
}

DWORD type_strokes(DWORD t, const std::vector<stroke> &strokes) {
    for (const stroke &s : strokes) {
        if (!s.text.empty()) {
            hook_key(t, 0, s.text, true);
            hook_key(t + 70, 0, s.text, false);
        }
        for (size_t i = 0; i < s.keys.size(); i++) {
            hook_key(t + DWORD(i) * 5, s.keys[i], "", true);
            hook_key(t + 70 + DWORD(s.keys.size() - 1 - i) * 5, s.keys[i], "", false);
        }
        t += 160;
    }
    return t;
}

// Strokes for text: each character as the desktop's text input gives it.
std::vector<stroke> text_strokes(const char *text) {
    std::vector<stroke> strokes;
    for (const char *c = text; *c; c++) strokes.push_back({{}, std::string(1, *c)});
    return strokes;
}

void key(DWORD t, int vk) {
    headless_key_press(t, vk, 40);
}

std::string expect(bool condition, const char *what) {
    return condition ? std::string() : std::string(what);
}

std::string browser_check(int mode, int count) {
    if (ui_mode != mode) return "the browser is not open";
    if (view_shifted) return "the view is shifted";
    if (file_list_count() != count)
        return "it lists " + std::to_string(file_list_count()) + " files, not " +
               std::to_string(count);
    return "";
}

void save_snapshot(DWORD t, const char *name) {
    at(t, [name] {
        const std::string path = std::string(program_folder) + "\\Roms\\" + name;
        if (snapshot_save(path.c_str()) != 0) fail("cannot save the snapshot %s", name);
    });
}

// The session, with the times of its steps; the last one ends the program.
void plan_session() {
    DWORD t = 300;
    picture(t, "splash.png", [] { return expect(ui_mode == ui_mode_none, "no splash panel"); });
    key(t + 100, vk_splash_key);

    // The 48K: a short program in colour.
    t += 3400;
    save_snapshot(t - 100, "basic.z80");
    const int ink = 'X';  // INK is SYMBOL SHIFT with X in extended mode
    // 10 FOR n=1 TO 5 (FOR is F in keyword mode, TO is Ctrl with F), 20
    // PRINT INK n;"SPINDLEWICK ";n (INK is the extended mode, then Ctrl with
    // X), 30 NEXT n, RUN.
    std::vector<stroke> program = text_strokes("10fn=1");
    program.push_back({{VK_CONTROL, 'F'}, ""});
    for (const stroke &s : text_strokes("5")) program.push_back(s);
    program.push_back({{VK_RETURN}, ""});
    for (const stroke &s : text_strokes("20p")) program.push_back(s);
    program.push_back({{VK_SHIFT, VK_CONTROL}, ""});
    program.push_back({{VK_CONTROL, ink}, ""});
    for (const stroke &s : text_strokes("n;\"SPINDLEWICK \";n")) program.push_back(s);
    program.push_back({{VK_RETURN}, ""});
    for (const stroke &s : text_strokes("30nn")) program.push_back(s);
    program.push_back({{VK_RETURN}, ""});
    for (const stroke &s : text_strokes("r")) program.push_back(s);
    program.push_back({{VK_RETURN}, ""});
    t = type_strokes(t, program) + 1500;
    picture(t, "basic-48k.png", [] {
        for (int n = 1; n <= 5; n++) {
            std::string want = "SPINDLEWICK " + std::to_string(n);
            if (screen_row(n - 1).rfind(want, 0) != 0)
                return "row " + std::to_string(n - 1) + " reads \"" + screen_row(n - 1) + "\"";
        }
        return expect(ui_mode == ui_mode_emulation && !view_shifted, "not the Spectrum view");
    });
    save_snapshot(t + 10, "spindlewick.z80");

    // The view key: the lower panel with the virtual keyboard.
    key(t + 100, VK_F10);
    t += 400;
    picture(t, "keyboard.png", [] {
        return expect(
            ui_mode == ui_mode_emulation && view_shifted && overlay_panel == overlay_keyboard,
            "not the shifted view with the keyboard");
    });

    // MENU on the icon bar: the menu opens in the half that shows it.
    stylus(t + 100, 80, 300);
    t += 500;
    picture(t, "menu.png", [] {
        return expect(ui_mode == ui_mode_menu && !view_shifted && menu_state == menu_state_menu,
                      "not the menu, unshifted");
    });
    // TARGET opens its picker; SPECTRUM 128K is its second line.
    stylus(t + 100, 60, 29);
    t += 300;
    picture(t, "menu-target.png", [] {
        return expect(ui_mode == ui_mode_menu && menu_state == menu_state_target,
                      "the TARGET picker is not open");
    });
    stylus(t + 100, 150, 41);
    // A program was typed: the change of model asks first. YES.
    t += 300;
    picture(t, "confirm.png", [] {
        return expect(ui_mode == ui_mode_menu && menu_state == menu_state_confirm,
                      "the question before the model change is not open");
    });
    stylus(t + 100, 128, 105);
    // The menu comes back after a pick: shift the view to reach MENU and
    // close it, then back to the Spectrum view.
    key(t + 300, VK_F10);
    stylus(t + 450, 80, 300);
    key(t + 650, VK_F10);
    t += 3500;
    picture(t, "basic-128k.png", [] {
        if (machine_current->type != machine_type_128k) return std::string("not the 128K");
        if (!screen_shows("128 BASIC")) return std::string("no start-up menu on the screen");
        return expect(ui_mode == ui_mode_emulation && !view_shifted, "not the Spectrum view");
    });
    save_snapshot(t + 10, "menu-128k.z80");

    // SNAP: the snapshot browser with the three snapshots saved above.
    key(t + 100, VK_F10);
    stylus(t + 250, 16, 300);
    t += 650;
    picture(t, "browser.png", [] { return browser_check(ui_mode_snapshots, 3); });
    key(t + 100, VK_F10);
    stylus(t + 250, 16, 300);
    // Closed, back to the panel view; TAPE: the tape browser with the two
    // tapes.
    stylus(t + 450, 112, 300);
    t += 850;
    picture(t, "tapes.png", [] { return browser_check(ui_mode_tapes, 2); });

    at(t + 100, [] { quit_requested = 1; });
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", tool_name);
        return 2;
    }
    std::error_code error;
    fs::create_directories(argv[1], error);
    output_folder = fs::absolute(argv[1], error).string();
    if (error || !fs::is_directory(output_folder)) {
        std::fprintf(stderr, "%s: cannot make the folder %s\n", tool_name, argv[1]);
        return 1;
    }

    const std::string folder = make_program_folder(executable_folder());
    if (failures.empty()) {
        // The ROM images are looked for under their bare names first: in the
        // working folder, which is the copy too.
        if (chdir(folder.c_str()) != 0) fail("cannot enter %s", folder.c_str());
    }
    if (failures.empty()) {
        platform_use_headless();
        // The pictures of another display, as the window shows it.
        if (const char *display = std::getenv("SPINDLEWICK_DISPLAY"); display && *display)
            if (platform_set_display(display) != 0) fail("unknown display `%s'", display);
        platform_set_program_folder(folder.c_str());
        plan_session();
        shell_hooks_install(program_main);
        framework_main(platform_instance(), nullptr, nullptr, SW_SHOW);
        if (program_exit_status != 0)
            fail("the program stopped with status %d", program_exit_status);
        if (headless_pending() != 0) fail("the program ended before every step of the session ran");
    }
    if (!folder.empty()) fs::remove_all(folder, error);

    if (!failures.empty()) {
        std::fprintf(stderr, "%s: %zu step(s) failed\n", tool_name, failures.size());
        return 1;
    }
    return 0;
}
