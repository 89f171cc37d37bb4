// Tapes and snapshots: the tape image with its ROM traps and real-time
// playback, and loading and saving of .sna and .z80 snapshots.
//
// A tape is decoded by libspectrum into a block list with a current block.
// Standard-speed data blocks ("ROM blocks") move into memory at once through
// the load trap at 0x056B; every other block plays as edges on the tape input
// (bit 6 of the ULA port), one scheduled event of type 2 per edge. The save
// trap at 0x04D0 appends the bytes being saved to the tape in memory.
//
// Snapshots are decoded and encoded by libspectrum; only the 48K and 128K
// travel through them.
//
// media/ is the top of the core: it sits on the machine, and core_start,
// core_reset and core_end here bring the whole core up, back to its start
// and down again, in their one order.
#pragma once

#include <libspectrum.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk.h"
#include "machine/machine.h"

// --- The core as a whole ------------------------------------------------------

// Brings the emulation core up in its fixed order: installs the tape's core
// hooks (the traps, the stop on a new machine), machine options (Kempston
// attached, traps on), tape, screen tables, scheduler, sound (only with
// sound; a failure leaves the core silent), keyboard, processor, the machine
// table with every model's ROMs, the first machine (the 48K). 0, or 1 when a
// step failed; then *failed_step (when given) names it, the step's own
// message is on stderr, and the steps before are not undone.
int core_start(bool sound = true, const char **failed_step = nullptr);
// The core as core_start left it, with the given model selected: options
// back to Kempston attached and traps on, the tape stopped and emptied with
// its input low, every key released, the model selected and reset (RAM is
// kept, as on a real reset). Returns machine_select_type's result.
int core_reset(int machine_type);
// Frees the machine table, ends sound and the scheduler. Returns 0.
int core_end();

// --- Tape -------------------------------------------------------------------

// Nonzero while real-time playback runs (its edge event is pending).
extern int tape_playing;
// The tape drives the EAR input, tape_ear_level (machine/machine.h), and
// inverts it at every edge. The edge event, scheduled while it plays; a stop
// leaves a pending edge to run out (it then ends the chain).
extern core_event tape_edge_event;

// Empties the tape, stops playback, sets the tape input low. Returns 0.
int tape_init();
// Replaces the tape with the content of a .tzx or .tap file. Returns 0, 1
// (file cannot be opened or read) or a libspectrum error code.
int tape_open(const char *path);
// The same for a file's bytes the host has read itself (name, in the
// messages, tells nothing of the format: a .tzx is known by its signature).
// The bytes are copied.
int tape_open_bytes(const uint8_t *bytes, size_t size, const char *name);
// Releases all blocks; returns libspectrum's result.
int tape_clear();
// Starts real-time playback unless the load trap will take the current
// block. Returns 1 without a tape, else 0 or the first edge's result.
int tape_play();
// Stops real-time playback. Returns 0.
int tape_stop();
// Makes the first block current (its playback position is kept). Returns 1
// without a tape, else 0.
int tape_rewind();
// The edge event's handler: produces the next edge and schedules the one
// after.
int tape_next_edge();

// Called by the instruction loop with PC just past the opcode at 0x056B (RET
// NZ in LD-BYTES) and at 0x04D0 (EX AF,AF' in SA-BYTES). 0: the block has
// been moved and PC set, skip the instruction; nonzero: run it normally.
int tape_load_trap();
int tape_save_trap();
// Nonzero when the ROM holding the tape routines is mapped at 0x0000.
int trap_rom_paged();

// The tape image while it has blocks, else null.
libspectrum_tape *tape_image();
// The current block's index from 0 and the number of blocks; 1 (and nothing
// stored) without a tape.
int tape_position(int *current, int *count);
// How long block n plays, in T-states at 3.5 MHz (0 past the end).
uint32_t tape_block_tstates(int n);

// --- Snapshots --------------------------------------------------------------

// Loads a .sna or .z80 file (chosen by the name) into the machine. 0 on
// success; on failure the running machine is left as it was.
int snapshot_load(const char *path);
// The same for a file's bytes the host has read itself; the name chooses
// the format as the path does. The bytes are copied.
int snapshot_load_bytes(const uint8_t *bytes, size_t size, const char *name);
// The running machine as a .z80 file's bytes, in a new buffer (freed with
// std::free). 0, 1 or a libspectrum error (nothing handed back).
int snapshot_encode(uint8_t **bytes, size_t *size);
// Saves the running machine as a .z80 file: snapshot_encode, then the
// host's core_hooks.write_file. 0, 1 or a libspectrum error.
int snapshot_save(const char *path);
// 0 for a name ending in ".sna" (any case), 1 for every other name.
int snapshot_type_from_name(const char *path);
// Moves a decoded snapshot into the machine; 0 or 1.
int snapshot_apply(libspectrum_snap *snap);
// Fills a snapshot record from the running machine; 0 or 1.
int snapshot_fill(libspectrum_snap *snap);

// --- Disk images ------------------------------------------------------------

// Reads a standard ("MV - CPC") or extended ("EXTENDED CPC DSK File") .dsk
// image from bytes, keeping every sector's ID, its status bytes and its
// stored length. 0 with the disk in `image`; 1 with the reason in `error`
// and `image` as it was (a damaged image is never half read).
int dsk_parse(const uint8_t *bytes, size_t size, disk_image &image, std::string &error);
// The disk as an extended .dsk image (which keeps whatever the disk holds).
std::vector<uint8_t> dsk_write(const disk_image &image);
// An empty +3 disk of 180K, as FORMAT leaves it.
disk_image dsk_blank_plus3();
