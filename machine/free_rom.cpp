// The free ROM: where none of the Sinclair ROM images is installed (their
// Debian package is non-free and may not be reachable), the 48K runs on the
// free OpenSE BASIC ROM from Debian's opense-basic package, and the models
// whose ROMs are Sinclair's alone are not offered.
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"

const char *free_rom_in_use = nullptr;

namespace {

const char *const sinclair_roms[] = {"48.rom",      "128-0.rom",   "128-1.rom",
                                     "plus2-0.rom", "plus2-1.rom", "plus3-0.rom",
                                     "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"};

// Asked of the host quietly: a missing image is no error here.
bool rom_there(const char *name) {
    uint8_t *image = nullptr;
    size_t size = 0;
    if (core_hooks.read_rom(name, &image, &size, 0) != 0) return false;
    std::free(image);
    return true;
}

}  // namespace

int machine_choose_roms() {
    free_rom_in_use = nullptr;
    for (const char *name : sinclair_roms)
        if (rom_there(name)) return 0;
    // Found where the other ROMs are looked for (the setup copies it there
    // from the package); without it, the missing 48.rom is reported.
    if (!rom_there(free_rom_name)) return 0;
    free_rom_in_use = free_rom_name;
    std::fprintf(stderr,
                 "%s: the Spectrum ROMs are not installed; the 48K runs on the free OpenSE BASIC "
                 "ROM (%s), and the 128K, +2 and +3 are not available\n",
                 program_name, free_rom_in_use);
    return 1;
}
