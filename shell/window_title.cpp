// The window's title: the program opened last and the model running.
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "platform/platform.h"
#include "shell/tv_view.h"

namespace {

struct window_title_state {
    std::string program;   // the name of the file opened last, without folder or extension
    int model_index = -1;  // the model it was opened on
    std::string title;
};
window_title_state title_state;

const char *model_name(int32_t type) {
    switch (type) {
        case machine_type_48k: return "48K";
        case machine_type_128k: return "128K";
        case machine_type_plus2: return "+2";
        case machine_type_plus3: return "+3";
        case machine_type_plus2a: return "+2A";
        default: return "";
    }
}

}  // namespace

void window_title_note_program(const char *path) {
    std::string name = path != nullptr ? path : "";
    // The handheld's paths use backslashes, the desktop's slashes.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    title_state.program = name;
    title_state.model_index = machine_current_index;
}

const char *window_title_now() {
    window_title_state &s = title_state;
    // Another model runs another program: the one opened is gone.
    if (s.model_index != machine_current_index) s.program.clear();
    s.title.clear();
    if (!s.program.empty()) s.title = s.program + " - ";
    if (machine_current != nullptr) {
        const char *model = model_name(machine_current->type);
        if (*model) s.title += std::string(model) + " - ";
    }
    s.title += "Spindlewick";
    return s.title.c_str();
}

void window_title_update() {
    platform_set_window_title(window_title_now());
}
