/*
 * Gives each test a fresh emulator in a temporary folder and works it through the same pointer and
 * dispatch path as a user. SetUp creates the folder and its pictures, brings up the machine and
 * then calls restart, which points the headless platform at the folder before the settings are
 * loaded. A test may call restart again to act out a second start in the same process. Results
 * come back from back_buffer, matched glyph by glyph, or from the registry file, and TearDown
 * releases the core before deleting the folder.
 */
#include "tests/frontend/front_end_fixture.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

uint16_t test_back_buffer[back_buffer_width * back_buffer_height];

// The characters of the font's glyphs, in glyph order.
const char font_set[] = "abcdefghijklmnopqrstuvwxyz0123456789:!?-=+() .,><#'@/S";

// A gzip-compressed TGA of one plain colour (16-bit pixels, 0x4210 a mid
// grey, neither the black nor the white of text).
void write_plain_picture(const std::string &host_path, int width, int height) {
    // An 18-byte TGA header, zero except for the fields set below, then two bytes per pixel. Sizes
    // and pixels are stored low byte first, so a width of 240 becomes 0xF0, 0x00.
    std::vector<uint8_t> tga(18 + 2 * width * height);
    tga[2] = 2;
    tga[12] = width & 0xFF;
    tga[13] = width >> 8;
    tga[14] = height & 0xFF;
    tga[15] = height >> 8;
    tga[16] = 16;
    for (int i = 0; i < width * height; i++) {
        tga[18 + 2 * i] = 0x10;
        tga[19 + 2 * i] = 0x42;
    }
    gzFile f = gzopen(host_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gzwrite(f, tga.data(), static_cast<unsigned>(tga.size()));
    gzclose(f);
}

// program_folder and program_folder_wide from the module path, as start-up
// derives them: cut at the last backslash.
void derive_folders() {
    WCHAR module[program_folder_wide_size] = {};
    GetModuleFileNameW(nullptr, module, program_folder_wide_size);
    // The wide folder keeps its closing backslash and the narrow one loses it: for "\a\b.exe" cut
    // is 2, which gives "\a\" and "\a".
    int cut = 0;
    for (int i = 0; module[i] != 0; i++)
        if (module[i] == u'\\') cut = i;
    // The global outlives a test, so it is cleared first; otherwise a shorter folder would keep
    // the tail of a longer one.
    std::memset(program_folder_wide, 0, sizeof program_folder_wide);
    for (int i = 0; i <= cut; i++) program_folder_wide[i] = module[i];
    module[cut] = 0;
    WideCharToMultiByte(CP_ACP, 0, module, -1, program_folder, program_folder_size, nullptr,
                        nullptr);
}

}  // namespace

void FrontEnd::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/sw_frontend_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    std::filesystem::create_directory(path("Roms"));
    std::filesystem::create_directory(path("Tapes"));
    for (const char *picture : {"configure.tga.gz", "load.tga.gz", "tape.tga.gz"})
        write_plain_picture(path(picture), 240, 192);
    write_plain_picture(path("keyboard.tga.gz"), 240, 128);
    write_plain_picture(path("virt_joy.tga.gz"), 240, 128);

    shell_hooks_install(nullptr);
    back_buffer = test_back_buffer;
    std::memset(test_back_buffer, 0, sizeof test_back_buffer);
    // The glyphs stay built for the whole process, so only the first test pays for them.
    if (font_glyphs[0][0] == nullptr) build_font();
    // A distinct value in every pixel of the icon picture, so that each
    // piece copied from it can be told apart.
    for (int i = 0; i < icon_image_size * icon_image_size; i++)
        icon_image[i] = static_cast<uint16_t>(i + 1);

    ASSERT_EQ(machine_options_init(), 0);
    machine_options.kempston = 1;
    machine_options.tape_traps = 1;
    ASSERT_EQ(tape_init(), 0);
    ASSERT_EQ(screen_tables_init(), 0);
    ASSERT_EQ(event_init(), 0);
    keyboard_init();
    cpu_init();
    ASSERT_EQ(machine_table_init(), 0);
    ASSERT_EQ(machine_select_first(), 0);

    // The scroll positions are globals too; left over from an earlier test, they would put other
    // entries on the rows that list_y taps.
    snapshot_list_top = 0;
    tape_list_top = 0;
    list_top = 0;
    restart();
}

// No new process is started, so the globals a real start would find fresh are put back by hand.
// The folder and registry file have to be set before settings_load reads them. The machine tables
// are left as they are.
void FrontEnd::restart() {
    platform_use_headless();
    platform_set_program_folder(folder.c_str());
    platform_set_registry_file(path("registry").c_str());
    derive_folders();

    emulator_settings = {0, 1, 0, 0, 0, {0, 0, 0, 0, 0}, 1, 0, 0};
    menu_state = 0;
    quit_requested = 0;
    view_shifted = false;
    tap_pending = false;
    pen_down = false;
    for (bool &b : button_held) b = false;
    settings_load();
    // Replaces whatever hot spots an open menu or list left behind, so the next tap meets the
    // emulation's own table.
    hot_spots_install(ui_mode_emulation, overlay_keyboard);
}

void FrontEnd::TearDown() {
    file_list_clear();
    tape_clear();
    machine_table_end();
    event_end();
    screen_mode = 0;
    // The buffer is a static array, so it is only detached here, not freed.
    back_buffer = nullptr;
    std::filesystem::remove_all(folder);
}

void FrontEnd::tap(int x, int y) {
    // (x, y) is a back_buffer point, whichever half the view shows.
    pointer.x = x;
    // The pointer counts rows from the top of the view, so a shifted view needs the shift taken
    // off the buffer row.
    pointer.y = view_shifted ? y - view_shift_rows : y;
    tap_pending = true;
    pen_down = true;
    input_dispatch();
    pen_down = false;
    input_dispatch();
}

// The layout is five rows of ten cells, and the first cell holding the code is tapped. Cell 23 is
// column 3 of row 2, so the tap lands at x 13 + 72 = 85, y 212 + 40 = 252.
void FrontEnd::tap_key(int code) {
    for (int cell = 0; cell < 50; cell++) {
        if (virtual_key_layout[cell] != code) continue;
        int column = cell % 10, row = cell / 10;
        // The bottom row lies in the second keyboard hot spot, which starts
        // at y 281; its middle is past the row-3 part at its top.
        tap(13 + 24 * column, row == 4 ? 290 : 212 + 20 * row);
        return;
    }
    ADD_FAILURE() << "no keyboard cell for code " << code;
}

std::string FrontEnd::text_at(int x, int y, int chars, int colour) {
    // Callers may pass -1 for white, which the cast turns into 0xFFFF.
    const uint16_t ink = static_cast<uint16_t>(colour);
    std::string text;
    for (int i = 0; i < chars; i++) {
        const int cx = x + 8 * i;
        char found = '~';
        for (int g = 0; g < font_glyph_count - 1 && found == '~'; g++) {
            bool same = true;
            for (int k = 0; k < 7 && same; k++)
                for (int j = 0; j < 7 && same; j++) {
                    bool on = font_glyphs[g][k][j] == 'o';
                    // Ink must be present where the glyph has it and absent elsewhere, so one
                    // stray pixel rejects the glyph. Text in another colour has no matching pixels
                    // and looks like an empty cell.
                    same = on == (back_buffer[(y + k) * back_buffer_width + cx + j] == ink);
                }
            if (same) found = font_set[g];
        }
        text += found;
    }
    return text;
}

std::string FrontEnd::menu_line(int line) {
    std::string text = text_at(20, 24 + 12 * line, 26, 0);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// An existing file is replaced, but folders are not created, so the path must lie in one that
// SetUp or the test has made.
void FrontEnd::write_file(const std::string &relative, const std::vector<uint8_t> &bytes) const {
    std::ofstream out(path(relative), std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool FrontEnd::file_exists(const std::string &relative) const {
    return std::filesystem::exists(path(relative));
}

std::vector<std::string> FrontEnd::registry_names() const {
    std::ifstream in(path("registry"));
    std::vector<std::string> names;
    std::string line;
    bool ours = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Each section heading decides afresh whether the value lines below it count. With no
            // registry file the loop never runs and the list is empty.
            ours = line.find("Spindlewick") != std::string::npos;
        } else if (ours && !line.empty() && line[0] == '"') {
            // For a line beginning "Speed" in quotes, the closing quote is at 6, so five
            // characters are taken from position 1.
            names.push_back(line.substr(1, line.find('"', 1) - 1));
        }
    }
    return names;
}

long long FrontEnd::registry_value(const char *name) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // This opens the key or creates it when missing, so asking for a value can leave an empty key
    // behind.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brannock\\Spindlewick", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, 0, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return -1;
    WCHAR wide[32] = {};
    // Stopping at 31 characters keeps the last element zero as the terminator.
    for (int i = 0; name[i] != 0 && i < 31; i++) wide[i] = static_cast<WCHAR>(name[i]);
    uint32_t data = 0;
    DWORD size = 4, type = 0;
    LONG status =
        RegQueryValueExW(key, wide, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size);
    RegCloseKey(key);
    // The wider return type keeps -1 apart from stored data: 0xFFFFFFFF comes back as 4294967295.
    return status == ERROR_SUCCESS ? static_cast<long long>(data) : -1;
}
