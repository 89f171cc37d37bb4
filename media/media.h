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

// --- Kinds of file -----------------------------------------------------------

// What a file is, by its name's extension (any case; a ".gz" or ".bz2"
// after it names what the compressed file holds).
enum media_kind {
    media_unknown,
    media_snapshot,   // .z80 .szx .sna .sp .snp .zxs
    media_tape,       // .tap .tzx .pzx .csw .wav .spc .sta .ltp
    media_screen,     // .scr
    media_pokes,      // .pok
    media_archive,    // .zip
    media_recording,  // .rzx, played from the snapshot it starts with
};
int media_kind_of(const char *name);
// The extensions of one kind (".tap", ...) into extensions[0..room); their
// number.
int media_extensions(int kind, const char **extensions, int room);
// True for a tape whose blocks the ROM traps take (.tap and the formats
// like it: .spc, .sta, .ltp); false for one that plays in real time as the
// signal it records (.tzx, .pzx, .csw, .wav).
bool media_plays_through_traps(const char *name);
// The reader of a tape file: by the file's signature (TZX, PZX, CSW), else
// by the name for the formats without one (.wav, .spc, .sta, .ltp); anything
// else is read as a .tap file.
libspectrum_id_t tape_format_of(const char *name, const uint8_t *bytes, size_t size);

// --- Zip archives ------------------------------------------------------------

struct archive_member {
    std::string name;  // as the archive spells it, folders and all
    uint16_t method = 0;
    bool encrypted = false;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
    uint32_t local_at = 0;  // where its local header starts
};
// True for bytes that begin as a zip archive (or an empty one).
bool archive_data(const uint8_t *bytes, size_t size);
// The members listed in a zip's directory. 0, or 1 with *refusal saying
// what is wrong with the archive.
int archive_members(const uint8_t *bytes, size_t size, std::vector<archive_member> &members,
                    const char **refusal);
// The Spectrum files among them: names of a known kind (of `kind`, or any
// but an archive with media_unknown), in the archive's order.
int archive_spectrum_members(const uint8_t *bytes, size_t size, int kind,
                             std::vector<archive_member> &members, const char **refusal);
// One member unpacked (stored or deflated, its checksum checked, less than a
// megabyte). 0, or 1 with *refusal.
int archive_unpack(const uint8_t *bytes, size_t size, const archive_member &member,
                   std::vector<uint8_t> &out, const char **refusal);

// Reads a file to be opened: its bytes, and the name they go by (which
// says their kind). A zip archive gives its member of the kind asked
// (media_unknown: any Spectrum file): the only one, or the one named after
// the archive's name and a colon ("games.zip:side2.tap", named
// "games.zip:side2.tap" too). With several, and choices given, the list goes
// there and the result is media_open_choose; without, it is refused naming
// them. 0, or 1 after a message naming the file and what is wrong.
constexpr int media_open_choose = 2;
int media_read_for_open(const char *path, int kind, std::vector<uint8_t> &bytes, std::string &name,
                        std::vector<archive_member> *choices = nullptr);
// One member of a zip archive read from the file, as chosen from the list.
// 0, or 1 after a message.
int media_member_bytes(const char *archive, const archive_member &member,
                       std::vector<uint8_t> &bytes);

// --- Screens and pokes ----------------------------------------------------------

// A .scr file: the 6144 bitmap and 768 attribute bytes of screen memory.
constexpr size_t screen_file_size = 0x1B00;
// Shows a .scr file: its bytes into the displayed screen page. 0, or 1 (a
// file of another size) with the machine untouched.
int screen_load_bytes(const uint8_t *bytes, size_t size, const char *name);
// The displayed screen's 6912 bytes, into out.
void screen_take(uint8_t *out);
// Writes them to a .scr file (replacing it whole). 0 or 1.
int screen_save(const char *path);

// A .pok file's trainers (cheats), each a set of pokes turned on and off.
struct pok_poke {
    uint8_t bank;  // 0-7 a 128K RAM page; bit 3 set: the address as mapped
    uint16_t address;
    uint16_t value;  // 256: the user gives the value
    uint8_t original;
};
struct pok_trainer {
    std::string name;
    std::vector<pok_poke> pokes;
    bool active = false;
    std::vector<uint8_t> before;  // what the bytes held when it was turned on
};
// The trainers of the .pok file opened last.
extern std::vector<pok_trainer> pok_trainers;
// Reads a .pok file's text. 0, or 1 with problem saying where it is wrong.
int pok_parse(const uint8_t *bytes, size_t size, std::vector<pok_trainer> &trainers,
              std::string &problem);
// Replaces pok_trainers with a file's (none turned on). 0, or 1 after a
// message naming the file.
int pok_load_bytes(const uint8_t *bytes, size_t size, const char *name);
// True when one of its pokes takes a value from the user.
bool pok_asks_value(const pok_trainer &trainer);
// Turns trainer `index` on (its pokes written, the bytes they replace kept)
// or off (those bytes put back); value is the user's for pokes of value
// 256. 0, or 1 for no such trainer or no value where one is wanted.
int pok_set(size_t index, bool on, int value = -1);
// Forgets the trainers (their pokes stay in memory).
void pok_clear();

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
// The same for a file's bytes the host has read itself (copied); name, in
// the messages, also chooses the reader where the bytes have no signature
// (tape_format_of; a .wav tape is read from the file itself, by that name).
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

// Blocks that SAVE has added to the tape since it was opened, created or
// last written out (0 without a tape): what quitting would lose.
int tape_unsaved_blocks();
// The tape's blocks are all kept in a file now.
void tape_mark_saved();
// Takes off the tape a header that SAVE wrote and whose data block has not
// followed (the save was cut short by a reset or a new machine). 1 when one
// was taken off, else 0.
int tape_drop_unfinished_save();
// The tape encoded as a .tzx file (tzx) or a .tap file, in a new buffer to
// free with libspectrum_free. 0, or nonzero with *refusal saying why: no
// tape, blocks that a .tap file cannot hold, a library error.
int tape_encode(bool tzx, libspectrum_byte **buffer, size_t *length, const char **refusal);

// The tape image while it has blocks, else null.
libspectrum_tape *tape_image();
// The current block's index from 0 and the number of blocks; 1 (and nothing
// stored) without a tape.
int tape_position(int *current, int *count);
// How long block n plays, in T-states at 3.5 MHz (0 past the end).
uint32_t tape_block_tstates(int n);

// The tape's blocks summed up (a CRC of their kinds, lengths and bytes), to
// tell one tape from another; 0 without a tape.
uint32_t tape_fingerprint();
// Where real-time playback stands, to the edge: what a snapshot keeps.
struct tape_place {
    uint32_t fingerprint = 0;  // of the tape it is a place on
    int32_t block = 0;         // the block the place is counted from
    bool at_pause = false;     // counted from that block's closing pause
    uint64_t steps = 0;        // the library's steps since
    bool playing = false;
    bool level = false;  // the EAR input
    bool edge_pending = false;
    uint32_t edge_at = 0;    // the T-state the next edge falls due
    uint64_t remainder = 0;  // of the clock scaling
    int32_t silent = 0;      // steps of no length in a row
};
tape_place tape_place_now();
// Puts playback back at that place: 0; 1, changing nothing, when the tape in
// the deck is not the one the place is on.
int tape_place_restore(const tape_place &place);

// --- Snapshots --------------------------------------------------------------

// Snapshot files: .z80, .szx, .sna (read and written), .sp, .snp and .zxs
// (read), each known by its name's extension (any case); a name of none of
// these is read as .z80. gzip-compressed files are unpacked first.
//
// Loads a snapshot file into the machine. 0 on success; on failure the
// running machine is left as it was, and stderr says why.
int snapshot_load(const char *path);
// The same for a file's bytes the host has read itself (copied); the name
// chooses the format as the path does, and the messages show it.
int snapshot_load_bytes(const uint8_t *bytes, size_t size, const char *name);
// True for a name whose extension is one of the snapshot formats.
bool snapshot_name_known(const char *name);
// The running machine encoded in the format name says (.z80, .szx, or .sna
// for the 48K and 128K), in a new buffer (freed with std::free): 0, or
// nonzero after saying why on stderr (any other name is refused).
int snapshot_encode_as(const char *name, uint8_t **bytes, size_t *size);
// The running machine's whole state, kept in memory, made faster than a
// file: an .szx file without its RAM pages, then the eight pages as they
// are. Into state, its memory reused; 0, or nonzero after saying why on
// stderr.
int snapshot_encode_state(std::vector<uint8_t> &state);
// Loads such a state: its .szx file made whole again and loaded as
// snapshot_load_bytes loads it (the same checks and messages; on failure
// the machine is as it was).
int snapshot_load_state(const uint8_t *bytes, size_t size);
// The same as a .z80 file.
int snapshot_encode(uint8_t **bytes, size_t *size);
// Saves the running machine in the format the path's name says:
// snapshot_encode_as, then the host's core_hooks.write_file (which replaces
// the file only once the new one is whole). 0, 1 or a libspectrum error.
int snapshot_save(const char *path);
// 0 for a name ending in ".sna" (any case), 1 for every other name.
int snapshot_type_from_name(const char *path);
// The pair that every snapshot (and a recording's embedded snapshot) goes
// through, whatever the file format:
// snap_to_machine moves a decoded record into the machine (selecting its
// model); 0, or 1 with a message and the machine as it was.
int snap_to_machine(libspectrum_snap *snap);
// machine_to_snap fills a record from the running machine, pointing its
// pages at ram_pages (take them back with snap_release_pages before freeing
// the record); 0, or 1 with a message.
int machine_to_snap(libspectrum_snap *snap);
// Sets every page pointer of a record filled by machine_to_snap to null, so
// that freeing the record leaves ram_pages alone.
void snap_release_pages(libspectrum_snap *snap);
// The older names of the pair.
inline int snapshot_apply(libspectrum_snap *snap) {
    return snap_to_machine(snap);
}
inline int snapshot_fill(libspectrum_snap *snap) {
    return machine_to_snap(snap);
}

// --- Input recordings (.rzx) --------------------------------------------------
// A recording is a snapshot to start from and, for each frame, how many
// opcode fetches it took and what its port reads returned. While one plays,
// every port read is answered from it and each frame ends at its recorded
// count of fetches; while one records, every port read is kept. Either way
// the ROM tape traps and the idle-loop counting are off (neither could be
// played back), and they come back as they were at the end.

constexpr int rzx_off = 0;
constexpr int rzx_playing = 1;
constexpr int rzx_recording = 2;
extern int rzx_mode;

struct rzx_progress_record {
    size_t frame;      // frames played or recorded so far
    size_t frames;     // playing: frames in the recording; recording: as frame
    char desync[160];  // after a desynchronised playback: what went wrong and where
};
extern rzx_progress_record rzx_progress;

// Results of media_run_frame.
constexpr int rzx_frame_played = 0;    // a frame ran (played, recorded or plain)
constexpr int rzx_frame_finished = 1;  // the recording's last frame was played; playback ended
constexpr int rzx_frame_desync = 2;    // the program left the recording (rzx_progress.desync);
                                       // playback ended, the machine runs on from there

// Starts playing the .rzx file's bytes: its first snapshot, when it has one,
// is loaded. 0, or nonzero with *refusal saying why (the machine untouched).
int rzx_play_start(const uint8_t *bytes, size_t size, const char **refusal);
// Ends playback where it stands. Returns 0.
int rzx_play_stop();
// Starts recording from the running machine, between two frames: a snapshot
// of it (.szx in the file) and then every frame. 0, or nonzero with
// *refusal.
int rzx_record_start(const char **refusal);
// The recording so far encoded as an .rzx file in a new buffer (free it
// with libspectrum_free); the recording goes on. 0, or nonzero with
// *refusal.
int rzx_record_encode(libspectrum_byte **buffer, size_t *length, const char **refusal);
// Ends the recording and drops it. Returns 0.
int rzx_record_stop();
// Called at every machine selection (a reset, a new model, a snapshot
// load). At the next frame a recording goes on from a snapshot of the
// machine as it then is, and a playback stops (the recording no longer
// describes the machine).
void rzx_machine_selected();
// One frame of the machine: played from the recording, recorded into it, or
// machine_run_frame when neither runs. One of rzx_frame_*.
int media_run_frame();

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
