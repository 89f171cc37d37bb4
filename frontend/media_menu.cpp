// The menu's SAVE line's TAPE and RZX options (saving the tape in the deck,
// recording an input recording) and the question before EXIT loses what was
// not saved.
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/file_calls.h"
#include "shell/media_files.h"
#include "shell/shell.h"

namespace {

// The first "FOLDER\STEMn.EXT" beside the program that names no file.
bool free_path(char *path, size_t size, const char *folder, const char *stem,
               const char *extension) {
    for (int n = 1; n < 1000; n++) {
        const int length =
            std::snprintf(path, size, "%s\\%s\\%s%d%s", program_folder, folder, stem, n, extension);
        if (length < 0 || static_cast<size_t>(length) >= size) return false;
        uint64_t file_size = 0;
        int refusal = 0;
        FILE *file = ce_fopen_file(path, &file_size, &refusal);
        if (file) {
            std::fclose(file);
            continue;
        }
        if (refusal == ce_file_missing) return true;
    }
    return false;
}

bool exit_asked = false;

}  // namespace

char media_options[media_option_count][32] = {"SNAPSHOT", "TAPE", "RECORD RZX"};

void media_options_rebuild() {
    std::snprintf(media_options[2], sizeof media_options[2], "%s",
                  rzx_mode == rzx_recording ? "STOP AND SAVE RZX" : "RECORD RZX");
}

int menu_save_tape() {
    char name[16];
    tape_default_name(name, sizeof name);
    char path[program_path_size];
    const char *extension = std::strrchr(name, '.');
    if (!free_path(path, sizeof path, "Tapes", "SAVED", extension)) {
        std::fprintf(stderr, "%s: no free name for the tape in the Tapes folder\n", program_name);
        return 1;
    }
    if (tape_save_file(path) != 0) return 1;
    std::fprintf(stderr, "%s: saved the tape as %s\n", program_name, path);
    return 0;
}

int menu_toggle_recording() {
    if (rzx_mode == rzx_playing) rzx_play_stop();  // recording takes over from there
    if (rzx_mode != rzx_recording) return rzx_record_begin();
    char path[program_path_size];
    if (!free_path(path, sizeof path, "Roms", "RECORD", ".rzx")) {
        std::fprintf(stderr, "%s: no free name for the recording in the Roms folder\n",
                     program_name);
        return 1;
    }
    if (rzx_record_save(path) != 0) return 1;
    std::fprintf(stderr, "%s: saved the recording as %s\n", program_name, path);
    return 0;
}

bool menu_exit_confirmed() {
    const bool unsaved = tape_unsaved_blocks() > 0 || rzx_mode == rzx_recording;
    if (!unsaved || exit_asked) return true;
    // Asked once: the line says so, and a second tap on it exits.
    exit_asked = true;
    std::snprintf(menu_lines[exit_line], sizeof menu_lines[exit_line], "%s",
                  "NOT SAVED - EXIT AGAIN");
    return false;
}

void menu_exit_question_reset() {
    exit_asked = false;
    std::snprintf(menu_lines[exit_line], sizeof menu_lines[exit_line], "%s", "EXIT SPINDLEWICK");
}

int save_unsaved_work() {
    int result = 0;
    if (rzx_mode == rzx_recording) result |= menu_toggle_recording();
    if (tape_unsaved_blocks() > 0) result |= menu_save_tape();
    return result;
}
