// Internal to media/: the snapshot formats, known by the file name's
// extension, and what the .szx files of this program carry beyond the
// format's own chunks.
#pragma once

#include <libspectrum.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct snapshot_format {
    const char *extension;  // ".szx", lower case
    libspectrum_id_t id;
    bool writable;  // libspectrum writes it
    int models;     // the models it holds whole, a bit (1 << type) each
};
// The format a name ends in (any case), or null.
const snapshot_format *snapshot_format_of(const char *name);

// The .szx format leaves out some of what the machine holds between two
// instructions: the processor's own latches beyond the EI flag and Q (the
// whole R count, the mark LD A,I leaves), the keys held, the flash phase,
// the tape's place, and the sound synthesis in the middle of its frame. This program keeps them in
// a chunk of its own, "SPWK", after the format's chunks; other readers skip a chunk they do not
// know, as the format asks.
//
// Appends the chunk to an encoded .szx file (the buffer is reallocated with
// libspectrum's allocator). 0, or 1 when there is no memory.
int szx_extra_append(libspectrum_byte **buffer, size_t *length);
// The chunk alone, header and all, into chunk (its memory reused).
void szx_extra_chunk(std::vector<uint8_t> &chunk);
// The chunk's fields.
struct szx_extra {
    bool found;
    uint8_t r;            // the whole count, bit 7 as counting left it
    uint8_t r_top_bit;    // bit 7 as LD R,A set it
    uint8_t after;        // the after_* marks at the snapshot's T-state
    uint8_t flash_state;  // flashing cells shown inverted
    uint32_t flash_frames;
    uint8_t keys[8];             // key_matrix
    int32_t tape_block;          // the current block, -1 without a tape
    uint8_t tape_playing;        // real-time playback ran
    std::vector<uint8_t> sound;  // sound_state_save's bytes
};
// Finds the chunk in a .szx file, fills *extra from it and takes it out of
// the bytes (*size shrinks); a file without it leaves extra->found false.
void szx_extra_take(uint8_t *bytes, size_t *size, szx_extra *extra);
// Puts the chunk's state into the machine, once the format's chunks are
// in; nothing when the file had none (one written elsewhere).
void szx_extra_apply(const szx_extra &extra);
