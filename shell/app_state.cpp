// The application state that the whole front end shares.
#include "shell/shell.h"

int ui_mode = ui_mode_emulation;
int overlay_panel = overlay_keyboard;
int quit_requested = 0;
int app_paused = 0;
bool emulation_paused = false;

char program_folder[program_folder_size];
WCHAR program_folder_wide[program_folder_wide_size];

uint16_t icon_image[icon_image_size * icon_image_size];

bool ui_emulation_shown() {
    return ui_mode == ui_mode_emulation;
}
