// Opening any Spectrum file from the window (the browsers, FILE on the
// command line, a dropped file), and the two lists the snapshot browser
// shows in place of a folder: the Spectrum files of a zip archive to choose
// one from, and the trainers of a .pok file, each turned on and off.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/media_files.h"
#include "shell/shell.h"
#include "shell/tv_view.h"
#include "video/video.h"
#include "z80/core_hooks.h"

namespace {
enum class choice { none, archive, trainers };

struct choice_state {
    choice shown = choice::none;
    std::string archive;  // the zip's path
    std::vector<archive_member> members;
};
choice_state choosing;

// A tape as the tape browser opens it: one of ROM blocks goes through the
// traps, one that records the signal plays in real time. A tape that cannot
// be opened leaves the tape in use, and the way it loads, as they were.
int open_tape_bytes(const uint8_t *bytes, size_t size, const char *name) {
    const int traps_before = machine_options.tape_traps;
    machine_options.tape_traps = media_plays_through_traps(name) ? 1 : 0;
    redraw_status_icons();
    if (tape_open_bytes(bytes, size, name) != 0) {
        machine_options.tape_traps = traps_before;
        redraw_status_icons();
        return 1;
    }
    return 0;
}

// "01 ON  INFINITE LIVES": numbered so that the list keeps the file's order.
void fill_trainers() {
    for (size_t i = 0; i < pok_trainers.size(); ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "%02zu %s %s", i + 1, pok_trainers[i].active ? "ON " : "OFF",
                      pok_trainers[i].name.c_str());
        file_list_insert(row);
    }
}

// The trainer whose value the number entry asks for.
size_t trainer_asking = 0;

// The trainers' list again, scrolled as it was, after a change.
void show_trainers(int top) {
    choosing.shown = choice::trainers;
    browser_show_list(fill_trainers);
    list_top = top;
    draw_file_rows();
}

void trainer_value_given(int value) {
    if (value >= 0 && pok_set(trainer_asking, true, value) == 0)
        std::fprintf(stderr, "%s: the trainer %s is on with the value %d\n", program_name,
                     pok_trainers[trainer_asking].name.c_str(), value);
    show_trainers(0);
}

void fill_members() {
    for (const archive_member &m : choosing.members) file_list_insert(m.name.c_str());
}
}  // namespace

int open_media_bytes(const uint8_t *bytes, size_t size, const char *name) {
    switch (media_kind_of(name)) {
        case media_tape: return open_tape_bytes(bytes, size, name);
        case media_snapshot: {
            const int result = snapshot_load_bytes(bytes, size, name);
            if (result != 0)
                std::fprintf(stderr,
                             "%s: the snapshot %s was not loaded; the machine runs on as it was\n",
                             program_name, name);
            display_redraw();
            return result;
        }
        case media_screen: {
            const int result = screen_load_bytes(bytes, size, name);
            display_redraw();
            return result;
        }
        case media_pokes:
            if (pok_load_bytes(bytes, size, name) != 0) return 1;
            choosing.shown = choice::trainers;
            browser_show_list(fill_trainers);
            return 0;
        default:
            std::fprintf(stderr,
                         "%s: %s is not a Spectrum file this program opens (a snapshot, a tape, a "
                         ".scr screen, a .pok file, an .rzx recording, a .dsk disk, or a zip "
                         "archive of one)\n",
                         program_name, name);
            return 1;
    }
}

int open_media_file(const char *path) {
    const size_t length = std::strlen(path);
    if (length > 4 && compare_nocase(path + length - 4, ".dsk", 4) == 0) {
        // A disk is read and found sound before the +3 is chosen for it:
        // choosing the model resets the machine.
        uint8_t *bytes = nullptr;
        size_t size = 0;
        disk_image image;
        std::string error;
        const bool sound = core_hooks.read_file(path, &bytes, &size) == 0 &&
                           dsk_parse(bytes, size, image, error) == 0;
        std::free(bytes);
        if (sound && disk_insert_asking(path) == 0) {
            // Asked first, the disk goes in (and is named) once answered.
            if (menu_state != menu_state_disk_question) window_title_note_program(path);
            return 0;
        }
        say_file_problem(path, "disk");
        return 1;
    }
    if (media_kind_of(path) == media_recording) {
        // A recording plays from its own snapshot, read by the player.
        const int result = rzx_play_file(path);
        if (result == 0) window_title_note_program(path);
        display_redraw();
        return result;
    }
    // A snapshot over the running program only once the user says so; the
    // load says on the status line what is wrong with a file that fails.
    if (media_kind_of(path) == media_snapshot) return ask_then(confirm_snapshot, 0, path);
    std::vector<uint8_t> bytes;
    std::string name;
    std::vector<archive_member> choices;
    const int result = media_read_for_open(path, media_unknown, bytes, name, &choices);
    if (result == media_open_choose) {
        choosing.shown = choice::archive;
        choosing.archive = path;
        choosing.members = choices;
        browser_show_list(fill_members);
        return 0;
    }
    if (result != 0) {
        say_file_problem(path, nullptr);
        return 1;
    }
    const int opened = open_media_bytes(bytes.data(), bytes.size(), name.c_str());
    if (opened == 0 && !choice_list_shown()) window_title_note_program(path);
    if (opened != 0) say_file_problem(path, nullptr);
    return opened;
}

bool choice_list_shown() {
    return choosing.shown != choice::none;
}

int choice_list_tap(const file_entry *entry) {
    if (choosing.shown == choice::trainers) {
        if (entry == nullptr) {  // below the last: done
            choice_list_end();
            browser_close_list();
            return 0;
        }
        const size_t index = static_cast<size_t>(std::atoi(entry->found_name)) - 1;
        if (index < pok_trainers.size()) {
            const bool on = !pok_trainers[index].active;
            if (on && pok_asks_value(pok_trainers[index])) {
                // The value first, over the menu; the list comes back after.
                trainer_asking = index;
                choice_list_end();
                value_dialog_open("POKE VALUE", trainer_value_given);
                return 0;
            }
            pok_set(index, on);
        }
        show_trainers(list_top);
        return 0;
    }
    // A zip's member: that one opened, the list closed.
    const choice_state chosen = choosing;
    choice_list_end();
    browser_close_list();
    if (entry == nullptr) return 0;
    for (const archive_member &m : chosen.members) {
        if (m.name != entry->found_name) continue;
        std::vector<uint8_t> bytes;
        if (media_member_bytes(chosen.archive.c_str(), m, bytes) != 0) return 1;
        const std::string name = chosen.archive + ":" + m.name;
        const int opened = open_media_bytes(bytes.data(), bytes.size(), name.c_str());
        if (opened == 0) window_title_note_program(m.name.c_str());
        return opened;
    }
    return 0;
}

void choice_list_end() {
    choosing = choice_state{};
}
