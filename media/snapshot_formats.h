// Internal to media/: the snapshot formats, known by the file name's
// extension, and what the .szx files of this program carry beyond the
// format's own chunks.
#pragma once

#include <libspectrum.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk.h"
#include "media/media.h"

struct snapshot_format {
    const char *extension;  // ".szx", lower case
    libspectrum_id_t id;
    bool writable;  // libspectrum writes it
    int models;     // the models it holds whole, a bit (1 << type) each
};
// The format a name ends in (any case), or null.
const snapshot_format *snapshot_format_of(const char *name);

// True when the snapshot lists a Kempston joystick among the machine's.
bool snap_names_kempston(libspectrum_snap *snap);

// The .szx format leaves out some of what the machine holds between two
// instructions: the processor's own latches beyond the EI flag and Q (the
// whole R count, the mark LD A,I leaves), the keys held, the flash phase,
// the tape's block, and the sound synthesis in the middle of its frame. This
// program keeps them in a chunk of its own, "SPWK", after the format's
// chunks; other readers skip a chunk they do not know, as the format asks.
// (The tape's place within its block and the rest follow in "SPWX", below;
// a file with that chunk takes the tape's place from it.)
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

// What this program's .szx files hold beyond SPWK (media/szx_machine.cpp):
// the tape's place to the edge, the Kempston lines, and the +3's drives and
// disk controller.
struct szx_drive_state {
    // From the format's "DSK\0" chunk.
    bool in_file = false;      // the snapshot has a disk for this drive
    bool image_ready = false;  // and it was read: image holds it
    bool embedded = false;     // the image came from the snapshot itself
    disk_image image;
    uint32_t file_crc = 0;  // of the image as read
    // From our own chunk.
    bool known = false;
    bool inserted = false, write_protected = false, changed = false;
    int cylinder = 0;
    uint32_t crc = 0;  // of the image when it was saved
    std::string file;  // the file it is kept in
};
struct szx_machine_extra {
    bool found = false;  // our chunk was there
    uint8_t kempston_lines = 0;
    tape_place tape;
    szx_drive_state drives[disk_drive_count];
    std::vector<uint8_t> controller;  // fdc_state_save's bytes
    bool plus3_found = false;
    bool motor = false;
};
// Appends the chunks to an encoded .szx file (the buffer is reallocated
// with libspectrum's allocator). 0, or 1 when there is no memory.
int szx_machine_append(libspectrum_byte **buffer, size_t *length);
// Reads the chunks of a .szx file, taking our own out of the bytes (*size
// shrinks), and the disks it names from their files; a disk that cannot be
// had is said on stderr. 1, after a message, when the load must not go on:
// a drive the snapshot fills holds writes not yet saved.
int szx_machine_take(uint8_t *bytes, size_t *size, szx_machine_extra *extra);
// Puts it into the machine, once the format's chunks are in.
void szx_machine_apply(szx_machine_extra &extra);

// The three for an .szx file's own chunks: taken out of its bytes before
// the library reads them (szx_extra_take and szx_machine_take), put into
// the machine after the library's record (with the joysticks the record
// lists), and made for the running machine (empty without the memory).
int szx_own_take(uint8_t *bytes, size_t *size, szx_extra *extra, szx_machine_extra *more);
void szx_own_apply(szx_extra &extra, szx_machine_extra &more, libspectrum_snap *snap);
std::vector<uint8_t> szx_own_chunks();
