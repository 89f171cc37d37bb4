// The snapshot and tape browsers: one sorted list of file names, fifteen rows
// on screen, paging and a jump by letter; and the tape strip of the keyboard
// panel with its three buttons.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/wince.h"
#include "shell/media_files.h"
#include "shell/panel_layout.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/z80.h"

file_list_record file_list = {nullptr, nullptr};
int list_top = 0;
int snapshot_list_top = 0;
int tape_list_top = 0;
int disk_list_top = 0;

namespace {
constexpr int visible_rows = 15;
constexpr int paged_name_chars = 25;  // what fits beside the paging buttons
}  // namespace

// --- The sorted list ---------------------------------------------------------

namespace {

// Folders sort after the files (the list is for the files first), ".."
// before every other folder.
bool sorts_after(const file_entry &present, const file_entry &entry) {
    if (present.folder != entry.folder) return !present.folder;
    if (entry.folder && std::strcmp(entry.name, "..") == 0) return false;
    if (present.folder && std::strcmp(present.name, "..") == 0) return true;
    return std::strcmp(present.name, entry.name) <= 0;
}

int insert_entry(const char *name, bool folder) {
    file_entry *entry = new (std::nothrow) file_entry;
    if (entry == nullptr) return 1;
    entry->folder = folder;
    std::strncpy(entry->name, name, sizeof entry->name - 1);
    entry->name[sizeof entry->name - 1] = 0;
    for (char *c = entry->name; *c != 0; c++)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    // The folder's own spelling, whole, is what opens the file: the list's
    // name may be cut short and is upper-cased.
    std::strncpy(entry->found_name, name, sizeof entry->found_name - 1);
    entry->found_name[sizeof entry->found_name - 1] = 0;
    entry->next = nullptr;

    file_entry **link = &file_list.head;
    // strcmp compares as unsigned bytes; equal names go after those present.
    while (*link != nullptr && sorts_after(**link, *entry)) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    if (entry->next == nullptr) file_list.tail = entry;
    return 0;
}

}  // namespace

int file_list_insert(const char *name) {
    return insert_entry(name, false);
}

int file_list_insert_folder(const char *name) {
    return insert_entry(name, true);
}

void file_list_clear() {
    file_entry *entry = file_list.head;
    while (entry != nullptr) {
        file_entry *next = entry->next;
        delete entry;
        entry = next;
    }
    file_list.head = nullptr;
    file_list.tail = nullptr;
}

file_entry *file_list_at(int n) {
    file_entry *entry = file_list.head;
    for (int i = 0; i < n && entry != nullptr; i++) entry = entry->next;
    return entry;
}

int file_list_count() {
    int count = 0;
    for (file_entry *entry = file_list.head; entry != nullptr; entry = entry->next) count++;
    return count;
}

// --- Paths -------------------------------------------------------------------

int build_program_path(char *buffer, const char *relative) {
    buffer[0] = 0;
    if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR *>(program_folder_wide), -1,
                            buffer, static_cast<int>(program_path_size - 1), nullptr,
                            nullptr) == 0) {
        buffer[0] = 0;
        std::fprintf(stderr, "%s: the program folder's name is too long for a path\n",
                     program_name);
        return 1;
    }
    if (append_program_path(buffer, relative) != 0) {
        buffer[0] = 0;
        return 1;
    }
    return 0;
}

int append_program_path(char *buffer, const char *tail) {
    size_t used = std::strlen(buffer);
    size_t more = std::strlen(tail);
    if (used + more >= program_path_size) {
        std::fprintf(stderr, "%s: the path %s%s is longer than %zu bytes\n", program_name, buffer,
                     tail, program_path_size - 1);
        return 1;
    }
    std::memcpy(buffer + used, tail, more + 1);
    return 0;
}

// --- Scanning ----------------------------------------------------------------

namespace {

// Adds the names of the files that `wanted` takes (all, when it is null), or
// with folders the folders, in the handheld folder `folder` that match
// pattern.
void scan_folder(const char *folder, const char *pattern, bool folders,
                 bool (*wanted)(const char *name) = nullptr) {
    char narrow[program_path_size + 16];
    const int n = std::snprintf(narrow, sizeof narrow, "%s\\%s", folder, pattern);
    if (n < 0 || static_cast<size_t>(n) >= sizeof narrow) return;
    WCHAR full[program_path_size + 16];
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, full, program_path_size + 16) == 0) return;

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(full, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_folder != folders) continue;
        // Converted whole: a name cut to fit a smaller buffer would name no file.
        char name[260];
        if (WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name, sizeof name, nullptr,
                                nullptr) == 0) {
            std::fprintf(stderr, "%s: a file name in the folder is too long to be listed\n",
                         program_name);
            continue;
        }
        if (folders && name[0] == '.') continue;  // hidden folders, and the folder itself
        if (!folders && wanted != nullptr && !wanted(name)) continue;
        if ((folders ? file_list_insert_folder(name) : file_list_insert(name)) != 0)
            std::fprintf(stderr, "%s: out of memory listing %s\n", program_name, name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The folders in `folder` (the one above is the title bar's UP).
void scan_folders(const char *folder) {
    scan_folder(folder, "*", true);
}

void draw_entry(const file_entry *entry, int k, int max_chars) {
    char shown[sizeof entry->name + 1];
    const bool parent = entry->folder && std::strcmp(entry->name, "..") == 0;
    std::snprintf(shown, sizeof shown, entry->folder && !parent ? "%s/" : "%s", entry->name);
    if (max_chars > 0)
        draw_text_n(shown, 20, 24 + 10 * k, 0, max_chars);
    else
        draw_text(shown, 20, 24 + 10 * k, 0);
}

void draw_rows_whole(int max_chars) {
    file_entry *entry = file_list_at(list_top);
    for (int k = 0; k < visible_rows && entry != nullptr; k++, entry = entry->next)
        draw_entry(entry, k, max_chars);
}

// "UP" in the title bar, which a tap on the bar answers, while there is a
// folder above.
void draw_up_label(const char *folder) {
    fill_rect(150, 0, 190, 10, 0);
    const char *cut = std::strrchr(folder, '\\');
    if (cut != nullptr && cut[1] != 0) draw_text("<UP", 160, 1, 0xFFFF);
}

// Which browser is shown decides the file kinds and the remembered top.
struct browser {
    int mode;
    int *remembered_top;
    const char *picture;
    void (*scan)();
    int max_chars;      // 0: the whole name
    void (*retitle)();  // draws the browser's own title over the picture's, or null
};
// The disk browser shows on the snapshot browser's picture, with its own
// title (top left, white on black) and first line of help (bottom left, on
// the frame's blue, which is read from the picture).
void disk_browser_title() {
    fill_rect(0, 0, 120, 9, 0x0000);
    draw_text("DISKS", 4, 2, -1);
    const int frame_blue = back_buffer[183 * back_buffer_width + 2];
    fill_rect(6, 180, 200, 187, frame_blue);
    draw_text("TAP A NAME FOR DRIVE A:", 10, 180, -1);
}

const browser snapshot_browser = {
    ui_mode_snapshots, &snapshot_list_top, "load.tga.gz", scan_snapshot_files, 0, nullptr};
const browser tape_browser = {ui_mode_tapes,   &tape_list_top,   "tape.tga.gz",
                              scan_tape_files, paged_name_chars, nullptr};
const browser disk_browser = {ui_mode_disks,   &disk_list_top,   "load.tga.gz",
                              scan_disk_files, paged_name_chars, disk_browser_title};

void browser_open(const browser &b) {
    list_top = *b.remembered_top;
    hot_spots_install(b.mode, keep_current);
    load_tga_gz(b.picture, 240, 192, back_buffer);
    if (b.retitle != nullptr) b.retitle();
    b.scan();
    if (list_top > file_list_count()) list_top = 0;
    draw_rows_whole(b.max_chars);
    draw_up_label(b.mode == ui_mode_tapes ? tape_folder : snapshot_folder);
}

void browser_close(const browser &b) {
    if (choice_list_shown()) {
        choice_list_end();
        list_top = *b.remembered_top;
    }
    *b.remembered_top = list_top;
    display_redraw();
    hot_spots_install(ui_mode_emulation, keep_current);
}

int browser_toggle(const browser &b) {
    if (ui_mode == ui_mode_emulation)
        browser_open(b);
    else if (ui_mode == b.mode)
        browser_close(b);
    return 0;
}

// The path of an entry in the folder a browser lists; 1 when it does not fit.
int entry_path(char *buffer, const char *folder, const file_entry *entry) {
    std::snprintf(buffer, program_path_size, "%s", folder);
    if (append_program_path(buffer, "\\") != 0) return 1;
    return append_program_path(buffer, entry->found_name);
}

// The browser's folder the default one when it is not set yet.
void folder_or_default(char *folder, const char *name) {
    if (folder[0] != 0) return;
    char path[program_path_size];
    if (build_program_path(path, name) == 0) std::snprintf(folder, program_path_size, "%s", path);
}

// Into the folder an entry names: the list again from its first row. True
// when the entry was a folder.
bool enter_folder(char *folder, const file_entry *entry, void (*scan)()) {
    if (!entry->folder) return false;
    char path[program_path_size];
    if (entry_path(path, folder, entry) != 0) return true;
    std::snprintf(folder, program_path_size, "%s", path);
    scan();
    list_top = 0;
    draw_file_rows();
    draw_up_label(folder);
    return true;
}

}  // namespace

char snapshot_folder[260];
char tape_folder[260];

void browser_folders_reset() {
    snapshot_folder[0] = 0;
    tape_folder[0] = 0;
}

void scan_snapshot_files() {
    file_list_clear();
    folder_or_default(snapshot_folder, "Roms");
    scan_folders(snapshot_folder);
    // Every name of a kind the browser opens: snapshots, screens, pokes,
    // recordings and zip archives (each perhaps compressed: "game.z80.gz").
    scan_folder(snapshot_folder, "*.*", false, [](const char *name) {
        const int kind = media_kind_of(name);
        return kind == media_snapshot || kind == media_screen || kind == media_pokes ||
               kind == media_archive || kind == media_recording;
    });
}

void scan_tape_files() {
    file_list_clear();
    folder_or_default(tape_folder, "Tapes");
    scan_folders(tape_folder);
    // Tapes of every kind and zip archives.
    scan_folder(tape_folder, "*.*", false, [](const char *name) {
        const int kind = media_kind_of(name);
        return kind == media_tape || kind == media_archive;
    });
}

void scan_disk_files() {
    file_list_clear();
    char folder[program_path_size];
    if (build_program_path(folder, "Disks") == 0) scan_folder(folder, "*.dsk", false);
}

// --- The browsers ------------------------------------------------------------

int toggle_snapshot_browser(int, int, int, int) {
    return browser_toggle(snapshot_browser);
}

int toggle_tape_browser(int, int, int, int) {
    return browser_toggle(tape_browser);
}

int toggle_disk_browser(int, int, int, int) {
    return browser_toggle(disk_browser);
}

void draw_file_rows() {
    fill_rect(10, 16, 217, 174, 0xFFFF);  // the list area, rows 16 to 173
    draw_rows_whole(paged_name_chars);
}

int browser_folder_up(int, int, int, int) {
    const bool tapes = ui_mode == ui_mode_tapes;
    char *folder = tapes ? tape_folder : snapshot_folder;
    char *cut = std::strrchr(folder, '\\');
    if (cut == nullptr || cut[1] == 0) return 0;  // the top of the tree
    *(cut == folder ? cut + 1 : cut) = 0;
    tapes ? scan_tape_files() : scan_snapshot_files();
    list_top = 0;
    draw_file_rows();
    draw_up_label(folder);
    return 0;
}

int list_page_up(int, int, int, int) {
    list_top = list_top < visible_rows ? 0 : list_top - visible_rows;
    draw_file_rows();
    return 0;
}

int list_page_down(int, int, int, int) {
    if (list_top < file_list_count() - visible_rows) list_top += visible_rows;
    draw_file_rows();
    return 0;
}

int list_jump_to_key(int x, int y, int, int) {
    int code = virtual_key_code_at(x, y);
    if (file_list.head == nullptr) return 0;
    int target = -1;
    if (code >= '0' && code <= '9')
        target = code;
    else if (code >= 'a' && code <= 'z')
        target = code - 'a' + 'A';
    if (target >= 0) {
        int index = 0;
        for (file_entry *entry = file_list.head; entry != nullptr; entry = entry->next, index++) {
            if (static_cast<signed char>(entry->name[0]) >= target) {
                list_top = index;
                break;
            }
        }
    }
    draw_file_rows();
    return 0;
}

int snapshot_list_tap(int, int, int, int row) {
    file_entry *entry = file_list_at(list_top + row);
    // A zip's files or a .pok file's trainers shown in the list instead.
    if (choice_list_shown()) return choice_list_tap(entry);
    if (entry != nullptr && enter_folder(snapshot_folder, entry, scan_snapshot_files)) return 0;
    if (entry != nullptr) {
        char path[program_path_size];
        if (entry_path(path, snapshot_folder, entry) == 0) {
            if (media_kind_of(path) == media_snapshot) {
                // Over the running program only once the user says so.
                browser_close(snapshot_browser);
                ask_then(confirm_snapshot, 0, path);
                return 0;
            }
            open_media_file(path);  // saying what is wrong, when something is
        }
    }
    if (choice_list_shown()) {
        snapshot_list_top = list_top;
        return 0;
    }
    browser_close(snapshot_browser);
    return 0;
}

void browser_show_list(void (*fill)()) {
    list_top = 0;
    hot_spots_install(ui_mode_snapshots, keep_current);
    load_tga_gz("load.tga.gz", 240, 192, back_buffer);
    file_list_clear();
    fill();
    draw_rows_whole(paged_name_chars);
}

void browser_close_list() {
    list_top = snapshot_list_top;
    display_redraw();
    hot_spots_install(ui_mode_emulation, keep_current);
}

int tape_list_tap(int, int, int, int row) {
    file_entry *entry = file_list_at(list_top + row);
    if (entry != nullptr && enter_folder(tape_folder, entry, scan_tape_files)) return 0;
    if (entry != nullptr) {
        // The folder's spelling is whole, so its last letter is the extension's
        // even when the listed name was cut.
        char path[program_path_size];
        if (entry_path(path, tape_folder, entry) == 0) open_media_file(path);
    }
    tape_list_top = list_top;
    if (choice_list_shown()) return 0;  // a zip's files to choose from
    display_redraw();
    present_and_pump(1, 320);
    hot_spots_install(ui_mode_emulation, keep_current);
    return 0;
}

// A disk goes into drive A: of the +3; another model gives way to the +3
// first (a reset, as choosing it in the menu is), but only once the disk has
// been read and found sound.
int open_disk_file(const char *path) {
    if (machine_current->type == machine_type_plus3) return disk_file_insert(0, path, false);
    const int machine_before = machine_current->type;
    if (machine_select_type(machine_type_plus3) != 0) {
        std::fprintf(stderr, "%s: the disk %s needs the +3, whose ROMs are not installed\n",
                     program_name, path);
        return 1;
    }
    if (disk_file_insert(0, path, false) != 0) {
        machine_select_type(machine_before);
        return 1;
    }
    emulator_settings.machine = machine_type_plus3;
    cpu_reset();
    redraw_screen();
    std::fprintf(stderr, "%s: the +3 is chosen for the disk %s\n", program_name, path);
    return 0;
}

int disk_list_tap(int, int, int, int row) {
    file_entry *entry = file_list_at(list_top + row);
    char path[program_path_size];
    char folder[program_path_size];
    const bool named = entry != nullptr && build_program_path(folder, "Disks") == 0 &&
                       entry_path(path, folder, entry) == 0;
    // Closed first: a question about the disk in the drive goes over the menu.
    browser_close(disk_browser);
    if (named && disk_insert_asking(path) != 0) say_file_problem(path, "disk");
    return 0;
}

int load_snapshot_file(const char *path) {
    const int result = snapshot_load(path);
    display_redraw();
    if (result != 0) {
        say_file_problem(path, "snapshot");
        return result;
    }
    program_at_stake = true;
    window_title_note_program(path);
    menu_rebuild_lines();  // TARGET names the model the snapshot runs on
    if (machine_current != nullptr) emulator_settings.machine = machine_current->type;
    return 0;
}

// --- The tape strip ----------------------------------------------------------

void draw_tape_strip(int traps_on) {
    const int image_row = traps_on ? 28 : 12;
    for (int r = 0; r < 15; r++)
        for (int c = 0; c < 48; c++)
            back_buffer[(panel_place(panel_tape_strip).top + r) * back_buffer_width +
                        panel_place(panel_tape_strip).left + c] =
                icon_image[(image_row + r) * icon_image_size + c];
}

int tape_play_button(int, int, int, int) {
    if (tape_image() == nullptr) {
        status_show("NO TAPE IN THE DECK: OPEN ONE WITH TAPE");
        return 0;
    }
    tape_play();
    if (tape_playing || !machine_options.tape_traps) return 0;
    // The traps would take the block at once when LOAD asks for it, so play
    // did nothing: asked to play, the deck plays it in real time, as a
    // cassette would, with the traps off.
    machine_options.tape_traps = 0;
    redraw_status_icons();
    tape_play();
    status_show(tape_playing ? "PLAYING IN REAL TIME: THE TAPE TRAPS ARE OFF"
                             : "THE TAPE IS AT ITS END: REWIND IT FIRST");
    return 0;
}

int tape_stop_button(int, int, int, int) {
    tape_stop();
    return 0;
}

int tape_rewind_button(int, int, int, int) {
    tape_rewind();
    return 0;
}
