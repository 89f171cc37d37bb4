// The files of the tape in the deck and of input recordings, read and
// written by the application (the core takes and gives bytes): the window's
// menu and the runner's options call these.
#pragma once

#include <cstddef>

// The tape in the deck written as the name says: ".tap" or ".tzx" (any
// case); any other name is refused. On success the tape's blocks count as
// saved. 0, or 1 after a message naming the file and the reason.
int tape_save_file(const char *path);
// "name.tzx" from the tape's content: ".tap" while every block is a
// standard one, else ".tzx". Fills `name` (at most `size` bytes).
void tape_default_name(char *name, size_t size);

// Starts playing the .rzx file. 0, or 1 after a message.
int rzx_play_file(const char *path);
// Starts recording the running machine. 0, or 1 after a message.
int rzx_record_begin();
// Writes the recording to the .rzx file and ends it. Any other name, or a
// file that cannot be written, is refused with a message (1), and the
// recording goes on. 0 on success.
int rzx_record_save(const char *path);
