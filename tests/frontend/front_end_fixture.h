// A running core behind the front-end screens, in the headless backend: a
// program folder of its own (with "Roms", "Tapes", plain grey panel pictures
// and a registry file), the machine table with the real ROMs, and helpers
// that tap the pointer, read text back from back_buffer and look into the
// registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class FrontEnd : public testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program again over the same folder and registry file: the
    // settings in their state before loading, then settings_load.
    void restart();

    // A complete tap at back_buffer point (x, y): pressed for one dispatch
    // pass, let go on the next.
    static void tap(int x, int y);
    // The middle of menu line `line` and of browser row `row`.
    static int menu_y(int line) { return 29 + 12 * line; }
    static int list_y(int row) { return 28 + 10 * row; }
    // A tap on the keyboard cell of key code `code` (a character or 256..258,
    // 514, 515).
    static void tap_key(int code);

    // The text drawn in `colour` from (x, y), read back glyph by glyph
    // (letters in lower case, "~" for a cell that is no glyph).
    static std::string text_at(int x, int y, int chars, int colour);
    // Menu line `line` as drawn, without trailing spaces.
    static std::string menu_line(int line);

    // Host paths within the program folder.
    std::string path(const std::string &relative) const { return folder + "/" + relative; }
    void write_file(const std::string &relative, const std::vector<uint8_t> &bytes) const;
    bool file_exists(const std::string &relative) const;

    // The value names of the program's registry key, in the order the
    // registry file holds them, and one value (-1 when missing).
    std::vector<std::string> registry_names() const;
    static long long registry_value(const char *name);

    std::string folder;  // the program folder, a host path
};
