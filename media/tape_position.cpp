// Where the tape stands: the current block among all blocks, and how long
// each block plays, for the progress shown while it plays in real time.
#include "media/media.h"

int tape_position(int *current, int *count) {
    libspectrum_tape *image = tape_image();
    if (!image) return 1;
    int n = 0;
    if (libspectrum_tape_position(&n, image) != LIBSPECTRUM_ERROR_NONE) return 1;
    int blocks = 0;
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, image); b;
         b = libspectrum_tape_iterator_next(&it))
        blocks++;
    *current = n;
    *count = blocks;
    return 0;
}

uint32_t tape_block_tstates(int n) {
    libspectrum_tape *image = tape_image();
    if (!image || n < 0) return 0;
    libspectrum_tape_iterator it;
    libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, image);
    for (int i = 0; b && i < n; i++) b = libspectrum_tape_iterator_next(&it);
    return b ? libspectrum_tape_block_length(b) : 0;
}
