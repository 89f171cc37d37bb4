// .scr screens: the 6912 bytes of screen memory (the bitmap, then the
// attributes), shown by writing them into the displayed screen page, and
// taken from it to be saved.
#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"

int screen_load_bytes(const uint8_t *bytes, size_t size, const char *name) {
    if (size != screen_file_size) {
        std::fprintf(stderr,
                     "%s: can't show `%s': a screen file holds %zu bytes (the bitmap and the "
                     "attributes), this one %zu\n",
                     program_name, name, screen_file_size, size);
        return 1;
    }
    uint8_t *screen = ram_pages + machine_state.screen_page * ram_page_size;
    std::memcpy(screen, bytes, screen_file_size);
    picture_resync();  // the ULA shows the new bytes as it next fetches them
    return 0;
}

void screen_take(uint8_t *out) {
    for (size_t i = 0; i < screen_file_size; i++)
        out[i] = machine_read_screen_byte(static_cast<uint16_t>(i));
}

int screen_save(const char *path) {
    uint8_t screen[screen_file_size];
    screen_take(screen);
    // The host replaces the file only once every byte is written, and says
    // why when it cannot.
    return core_hooks.write_file(path, screen, sizeof screen) != 0 ? 1 : 0;
}
