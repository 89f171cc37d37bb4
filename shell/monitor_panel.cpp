// The window's monitor panel: the PC keyboard into the monitor's command
// line, the monitor's answers into the panel's lines, and the machine's
// frames while a command runs it. See monitor_panel.h.
#include "shell/monitor_panel.h"

#include <algorithm>
#include <cstdio>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "monitor/monitor.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/z80.h"

uint32_t monitor_panel_version = 0;

namespace {

// Key codes the hooks give (wince.h): the arrows come turned with the
// handheld's display, so the desktop's Up arrives as the handheld's right.
constexpr int key_desktop_up = VK_RIGHT;
constexpr int key_desktop_down = VK_LEFT;
constexpr int key_desktop_left = VK_UP;
constexpr int key_desktop_right = VK_DOWN;
constexpr int key_home = 0x24;  // VK_HOME
constexpr int key_end = 0x23;   // VK_END

constexpr size_t kept_lines = 1000;
constexpr size_t kept_commands = 100;

// The panel's place over the TV picture: its lower part, the border's top
// and the paper's upper third left clear. Characters of the ROM's 8 x 8 set
// drawn 6 pixels wide (its glyphs keep their outer columns blank), 9 rows
// apart.
constexpr int char_width = 6;
constexpr int line_height = 9;
constexpr int text_rows = 20;  // the last row is the input line
constexpr int margin = 2;
constexpr int panel_top = tv_height - text_rows * line_height - 2 * margin;
constexpr int text_columns = (tv_width - 2 * margin) / char_width;
static_assert(panel_top >= tv_paper_top, "the panel leaves the top border clear");

// The 48 BASIC ROM's character set: 96 characters from space, 8 bytes each,
// the top bit the leftmost pixel.
constexpr int rom_charset = 0x3D00;

constexpr uint32_t colour_text = 0xD7D7D7;
constexpr uint32_t colour_command = 0x00D7D7;
constexpr uint32_t colour_error = 0xFF5050;
constexpr uint32_t colour_input = 0xFFFF00;
constexpr uint32_t colour_edge = 0x00D7D7;

struct panel_record {
    bool shown = false;
    bool closing = false;      // closes on the next pass, once the key's message is gone
    bool running = false;      // a command runs the machine
    bool close_after = false;  // Escape while running: close once it stops
    bool told_keys = false;    // the first opening says which keys leave
    std::vector<std::string> lines;
    std::string input;
    int cursor = 0;
    std::string pending;  // the command Enter gave, run on the next pass
    bool has_pending = false;
    std::vector<std::string> history;
    size_t recalled = 0;  // history index shown by Up and Down (history.size(): none)
};
panel_record panel;

void changed() {
    monitor_panel_version++;
}

void add_line(const std::string &line) {
    panel.lines.push_back(line);
    if (panel.lines.size() > kept_lines)
        panel.lines.erase(panel.lines.begin(),
                          panel.lines.begin() + (panel.lines.size() - kept_lines));
    changed();
}

// An answer's lines (each ends in '\n').
void add_answer(const std::string &answer) {
    size_t from = 0;
    while (from < answer.size()) {
        size_t end = answer.find('\n', from);
        if (end == std::string::npos) end = answer.size();
        add_line(answer.substr(from, end - from));
        from = end + 1;
    }
}

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The end of each frame a command runs: the rest of the program's frame
// sequence (picture, sound, pacing, the window's messages, where F9 can stop
// the run), and the next key of a text being typed. A closed window stops
// the run so that the program can end.
bool panel_frame_end() {
    frame_finish();
    typing_frame();
    if (window_closed()) monitor_stop();
    return false;
}

void install_monitor_hooks() {
    monitor_hooks.frame_end = panel_frame_end;
    monitor_hooks.run_has_end = true;  // F9 ends a run that nothing else would
}

// The panel open on a stop the monitor reported, or on F9.
void show(const std::string &why) {
    install_monitor_hooks();
    if (!panel.shown) {
        panel.shown = true;
        pc_keyboard_release_all();  // the Spectrum's keys held now go up
        view_shifted = false;       // the picture, under the panel
    }
    panel.closing = false;
    add_line(why);
    if (!panel.told_keys) {
        panel.told_keys = true;
        add_line("F9 or Escape: back to the Spectrum; help: the commands");
    }
}

void run_command(const std::string &line) {
    add_line("> " + line);
    if (!line.empty() && (panel.history.empty() || panel.history.back() != line)) {
        panel.history.push_back(line);
        if (panel.history.size() > kept_commands) panel.history.erase(panel.history.begin());
    }
    panel.recalled = panel.history.size();
    install_monitor_hooks();
    panel.running = true;
    changed();
    const std::string answer = monitor_command(line);
    panel.running = false;
    add_answer(answer);
    // What the machine drew up to where it stands, after a step as after a run.
    redraw_dirty_lines();
    handheld_update();
    if (monitor_quit_requested()) {
        monitor_quit_forget();
        monitor_panel_close();
    }
    if (panel.close_after) monitor_panel_close();
    panel.close_after = false;
}

void recall(size_t index) {
    panel.recalled = index;
    panel.input = index < panel.history.size() ? panel.history[index] : std::string();
    panel.cursor = static_cast<int>(panel.input.size());
}

void edit_key(int vk) {
    std::string &in = panel.input;
    int &at = panel.cursor;
    switch (vk) {
        case VK_BACK:
            if (at > 0) in.erase(static_cast<size_t>(--at), 1);
            break;
        case VK_DELETE:
            if (at < static_cast<int>(in.size())) in.erase(static_cast<size_t>(at), 1);
            break;
        case key_desktop_left: at = std::max(0, at - 1); break;
        case key_desktop_right: at = std::min(static_cast<int>(in.size()), at + 1); break;
        case key_home: at = 0; break;
        case key_end: at = static_cast<int>(in.size()); break;
        case key_desktop_up:
            if (panel.recalled > 0) recall(panel.recalled - 1);
            break;
        case key_desktop_down:
            if (panel.recalled < panel.history.size()) recall(panel.recalled + 1);
            break;
        default: return;
    }
    changed();
}

// --- Drawing ------------------------------------------------------------------

void draw_character(uint32_t *pixels, int x, int y, char c, uint32_t ink, bool inverse) {
    if (machine_current == nullptr || machine_current->rom_count == 0) return;
    const uint8_t *rom = machine_current->roms[machine_current->rom_count - 1];
    unsigned code = static_cast<unsigned char>(c);
    if (code == '`') code = '\'';  // the ROM has the pound sign there
    if (code < 0x20 || code > 0x7E) code = '?';
    const uint8_t *glyph = rom + rom_charset + (code - 0x20) * 8;
    for (int row = 0; row < 8; row++) {
        uint32_t *out = pixels + (y + row) * tv_width + x;
        for (int column = 0; column < char_width; column++) {
            const bool set = (glyph[row] >> (6 - column)) & 1;
            if (inverse)
                out[column] = set ? 0 : ink;
            else if (set)
                out[column] = ink;
        }
    }
}

void draw_string(uint32_t *pixels, int row, const std::string &text, uint32_t ink) {
    const int y = panel_top + margin + row * line_height;
    for (size_t k = 0; k < text.size() && static_cast<int>(k) < text_columns; k++)
        draw_character(pixels, margin + static_cast<int>(k) * char_width, y, text[k], ink, false);
}

uint32_t colour_of(const std::string &line) {
    if (line.rfind("> ", 0) == 0) return colour_command;
    if (line.rfind("error: ", 0) == 0) return colour_error;
    return colour_text;
}

void draw_input(uint32_t *pixels) {
    const int row = text_rows - 1;
    if (panel.running) {
        draw_string(pixels, row, "running (F9 stops it)", colour_input);
        return;
    }
    const std::string shown = "> " + panel.input;
    const int cursor = panel.cursor + 2;
    // A line longer than the panel shows the part round the cursor.
    const int first = std::max(0, cursor - (text_columns - 1));
    draw_string(pixels, row, shown.substr(static_cast<size_t>(first)), colour_input);
    const int y = panel_top + margin + row * line_height;
    const char under = cursor < static_cast<int>(shown.size()) ? shown[cursor] : ' ';
    draw_character(pixels, margin + (cursor - first) * char_width, y, under, colour_input, true);
}

}  // namespace

void monitor_panel_open() {
    if (panel.shown && !panel.closing) return;
    if (!tv_view_used()) {
        status_show("THE MONITOR SHOWS ONLY ON THE TV PICTURE");
        return;
    }
    show("stopped at " + hex4(z80_registers.pc));
}

void monitor_panel_reset() {
    panel = panel_record{};
    changed();
}

void monitor_panel_close() {
    if (!panel.shown) return;
    panel.closing = true;
    changed();
}

bool monitor_panel_shown() {
    return panel.shown;
}

bool monitor_panel_running() {
    return panel.running;
}

const std::vector<std::string> &monitor_panel_lines() {
    return panel.lines;
}

const std::string &monitor_panel_input() {
    return panel.input;
}

int monitor_panel_cursor() {
    return panel.cursor;
}

bool monitor_panel_key(const platform_key_event *event) {
    if (!event->down) return false;  // releases go on to the rest, which let go of their keys
    if (!panel.shown || panel.closing) {
        if (event->vk != vk_monitor || event->repeat || ui_mode != ui_mode_emulation) return false;
        monitor_panel_open();
        return true;
    }
    const int vk = event->vk;
    if (vk == vk_monitor || vk == VK_ESCAPE) {
        if (event->repeat) return true;
        if (panel.running) {
            monitor_stop();
            panel.close_after = vk == VK_ESCAPE;
        } else {
            monitor_panel_close();
        }
        return true;
    }
    if (panel.running) return true;
    if (vk == VK_RETURN && !event->repeat && !event->alt && !panel.has_pending) {
        panel.pending = panel.input;
        panel.has_pending = true;
        panel.input.clear();
        panel.cursor = 0;
        changed();
        return true;
    }
    edit_key(vk);
    return true;
}

bool monitor_panel_text(const char *utf8) {
    if (!panel.shown || panel.closing) return false;
    if (panel.running || utf8 == nullptr) return true;
    // The commands are plain ASCII; other characters are not typed.
    for (const char *p = utf8; *p != 0; p++) {
        if (*p < 0x20 || *p > 0x7E) continue;
        panel.input.insert(static_cast<size_t>(panel.cursor++), 1, *p);
    }
    changed();
    return true;
}

void monitor_panel_pass() {
    if (panel.has_pending) {
        panel.has_pending = false;
        run_command(panel.pending);
    }
    if (panel.closing) {
        panel.shown = panel.closing = false;
        display_redraw();
        changed();
        timer_start();  // real time goes on from now, not from before the stop
    }
}

void monitor_panel_frame() {
    if (!monitor_needs_steps()) {
        frame_run();
        return;
    }
    install_monitor_hooks();
    const std::string stop = monitor_run_frame();
    if (!stop.empty() && !panel.shown) show(stop);
}

void monitor_panel_draw(uint32_t *pixels) {
    if (!panel.shown) return;
    for (int y = panel_top; y < tv_height; y++)
        for (int x = 0; x < tv_width; x++) {
            uint32_t &p = pixels[y * tv_width + x];
            p = (p >> 3) & 0x1F1F1F;  // the picture dimmed behind the text
        }
    for (int x = 0; x < tv_width; x++) pixels[(panel_top - 1) * tv_width + x] = colour_edge;
    // The last lines that fit, a long one wrapped over as many rows as it needs.
    struct shown_row {
        std::string text;
        uint32_t ink;
    };
    std::vector<shown_row> rows;
    for (size_t k = panel.lines.size(); k-- > 0 && rows.size() < text_rows - 1;) {
        const std::string &line = panel.lines[k];
        const uint32_t ink = colour_of(line);
        std::vector<shown_row> pieces;
        for (size_t from = 0; from == 0 || from < line.size(); from += text_columns)
            pieces.push_back({line.substr(from, text_columns), ink});
        for (size_t p = pieces.size(); p-- > 0 && rows.size() < text_rows - 1;)
            rows.push_back(pieces[p]);
    }
    std::reverse(rows.begin(), rows.end());
    for (size_t r = 0; r < rows.size(); r++)
        draw_string(pixels, static_cast<int>(r), rows[r].text, rows[r].ink);
    draw_input(pixels);
}
