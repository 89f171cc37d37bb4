// The tape: opening, real-time playback as edges on the tape input, and the
// two ROM traps that move standard blocks into and out of memory at once.
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "z80/z80.h"

// --- Tape state -------------------------------------------------------------
int tape_playing;

namespace {
// While the edge event's handler runs: the time the edge fell due. The next
// edge is timed from there, not from cpu_tstates: the event runs after the
// instruction that reached its time, and timing from that instruction's end
// would lengthen every pulse by its overshoot.
bool edge_timed;
uint32_t edge_due_time;

void edge_due() {
    edge_timed = true;
    edge_due_time = tape_edge_event.tstates;
    tape_next_edge();
    edge_timed = false;
}
}  // namespace

core_event tape_edge_event = {"tape edge", edge_due, 0, nullptr, false};

namespace {
// The block list with its current block and the playback position within it;
// allocated on first use and kept for the whole run.
libspectrum_tape *tape;

constexpr int tape_sound_channel = 1;  // the tape input as heard on the speaker

// What the ROM's saving routine writes after each block: a second of silence,
// in milliseconds and in T-states at 3.5 MHz (the clock the edges are timed
// for).
constexpr libspectrum_dword saved_block_pause_ms = 1000;
constexpr libspectrum_dword saved_block_pause_tstates = 3500000;

// A standard header: flag byte 0x00 and 17 bytes (type, name, lengths).
constexpr uint8_t header_flag = 0x00;
constexpr uint16_t header_length = 17;

// Blocks SAVE has added since the tape was opened, created or written out.
int tape_unsaved = 0;
// The header the save trap added last while its data block has not followed
// yet; null otherwise.
libspectrum_tape_block *unfinished_header = nullptr;

// Steps of no length taken in a row since the last one with a length; see
// tape_next_edge.
int silent_steps = 0;
constexpr int silent_step_limit = 1 << 16;

// The library keeps where it is inside a block (the pilot pulse, the bit,
// the loop count) to itself, and starts a block only from its beginning or,
// as the load trap does, from the pause after its data. So the place on the
// tape is kept as the block it was last put at (the anchor), how it started
// there, and the library's steps taken since: playing those steps again
// from the anchor brings the library back to the same place.
int anchor_block = 0;
bool anchor_at_pause = false;
uint64_t steps_since_anchor = 0;

void anchor_here(bool at_pause) {
    int n = 0;
    const bool placed = tape && libspectrum_tape_present(tape) &&
                        libspectrum_tape_position(&n, tape) == LIBSPECTRUM_ERROR_NONE;
    anchor_block = placed ? n : 0;
    anchor_at_pause = at_pause;
    steps_since_anchor = 0;
}

// Edge lengths come timed for a 3.5 MHz processor; the 128K models run at
// 3.5469 MHz, so each length is scaled to the model's clock to play the tape at
// its own speed everywhere. What the division leaves is carried to the next
// edge, so a long tone loses no time.
constexpr uint64_t tape_timing_clock = 3500000;
uint64_t edge_remainder;

uint32_t edge_tstates(libspectrum_dword length) {
    uint64_t scaled = uint64_t{length} * machine_current->clock + edge_remainder;
    edge_remainder = scaled % tape_timing_clock;
    return static_cast<uint32_t>(scaled / tape_timing_clock);
}

libspectrum_tape *tape_object() {
    if (!tape && media_library_init() == 0) tape = libspectrum_tape_alloc();
    return tape;
}

bool tape_has_blocks() {
    return tape && libspectrum_tape_present(tape);
}

bool is_rom_block(libspectrum_tape_block *block) {
    return block && libspectrum_tape_block_type(block) == LIBSPECTRUM_TAPE_BLOCK_ROM;
}

// The flags CP 0x01 leaves with A: the test at the end of LD-BYTES, whose
// carry tells a good checksum (A 0) from a bad one.
uint8_t flags_after_cp_one(uint8_t a) {
    const uint8_t result = static_cast<uint8_t>(a - 1);
    uint8_t f = flag_n | (result & flag_s) | (result == 0 ? flag_z : 0);
    if ((a & 0x0F) == 0) f |= flag_h;  // the low digit borrows
    if (a == 0x80) f |= flag_pv;       // 0x80 - 1 overflows
    if (a == 0x00) f |= flag_c;        // the only value below 1
    return f;                          // 5 and 3 come from the operand: clear
}

// The flags XOR leaves with its result: S, 5 and 3 copied, Z, P/V for even
// parity; H, N and the carry clear.
uint8_t flags_after_xor(uint8_t result) {
    uint8_t f = result & (flag_s | flag_5 | flag_3);
    if (result == 0) f |= flag_z;
    if (std::popcount(result) % 2 == 0) f |= flag_pv;
    return f;
}

// LD-BYTES keeps B counting the time between edges; it holds 0xB0 after the
// last bit of every byte, where each of its returns below happens.
constexpr uint8_t ld_bytes_edge_count = 0xB0;

// LD-BYTES stopped at a byte that differs from the one wanted (the flag byte,
// or a byte that VERIFY compares): A the XOR of the two, F as XOR leaves it
// (carry clear), H the running XOR of the bytes read, L the byte read.
void leave_mismatch(uint8_t difference, uint8_t checksum, uint8_t byte) {
    z80_registers.af.h = difference;
    z80_registers.af.l = flags_after_xor(difference);
    z80_registers.hl.h = checksum;
    z80_registers.hl.l = byte;
    z80_registers.bc.h = ld_bytes_edge_count;
}

// Moves the current ROM block to the address in IX the way LD-BYTES would,
// with the registers as the ROM routine holds them after its EX AF,AF': DE
// the byte count, A' the expected flag byte, carry of F' set for LOAD and
// clear for VERIFY. The registers are left as the ROM's loader leaves them on
// its way out, so that a loader that goes on from them (the next block loaded
// where IX stands, DE or A tested) sees what it would see on a real machine:
// after the whole block IX past the last byte, DE 0, H and A the XOR of all
// the bytes read (0 for a good checksum), L the last of them, F as CP 0x01
// leaves it (carry set for A 0). With DE 0 LD-BYTES reads a single byte and
// takes it as the checksum, without looking at the flag. What it leaves in C
// and AF' follows the levels of the signal, which the trap does not make;
// they keep their values.
void transfer_block(libspectrum_tape_block *block) {
    const libspectrum_byte *data = libspectrum_tape_block_data(block);
    const size_t length = libspectrum_tape_block_data_length(block);
    const uint16_t count = z80_registers.de.w;
    const uint16_t address = z80_registers.ix.w;
    const uint8_t expected_flag = z80_registers.af_alt.h;
    const bool load = z80_registers.af_alt.l & flag_c;
    uint8_t &f = z80_registers.af.l;

    if (length == 0) {  // nothing to read: the ROM would wait in vain
        f &= ~flag_c;
        return;
    }
    if (count != 0 && data[0] != expected_flag) {
        leave_mismatch(data[0] ^ expected_flag, data[0], data[0]);
        return;
    }
    // The flag byte, the DE bytes and the checksum must all be there; a block
    // too short for them fails before anything moves, and nothing past its
    // end is read.
    if (count != 0 && length < static_cast<size_t>(count) + 2) {
        f &= ~flag_c;
        return;
    }
    uint8_t checksum = data[0];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = data[1 + i];
        const uint16_t target = static_cast<uint16_t>(address + i);
        checksum ^= byte;
        if (load) {
            machine_write_byte(target, byte);
        } else if (const uint8_t held = machine_read_byte(target); held != byte) {
            z80_registers.ix.w = target;
            z80_registers.de.w = static_cast<uint16_t>(count - i);
            leave_mismatch(held ^ byte, checksum, byte);
            return;
        }
    }
    const uint8_t last = count == 0 ? data[0] : data[count + 1];
    if (count != 0) checksum ^= last;
    z80_registers.ix.w = static_cast<uint16_t>(address + count);
    z80_registers.de.w = 0;
    z80_registers.hl.h = checksum;
    z80_registers.hl.l = last;
    z80_registers.bc.h = ld_bytes_edge_count;
    z80_registers.af.h = checksum;
    f = flags_after_cp_one(checksum);
}
}  // namespace

int tape_init() {
    tape_unsaved = 0;
    unfinished_header = nullptr;
    if (tape_object()) libspectrum_tape_clear(tape);
    anchor_here(false);
    tape_playing = 0;
    tape_ear_level = 0;
    sound_set_level(tape_sound_channel, 0);
    return 0;
}

int tape_clear() {
    tape_unsaved = 0;
    unfinished_header = nullptr;
    if (!tape) return 0;
    return libspectrum_tape_clear(tape);
}

namespace {

// libspectrum 1.5 plays some damaged blocks by reading past what it holds
// (each found by fuzzing the library built with the address checks): a
// pulse sequence (TZX 0x13) of no pulses, and generalised data blocks
// (TZX 0x19) whose symbols have no pulses, whose pilot or data names a
// symbol the table does not have, or which have a pilot but no data. Such a
// tape is refused; null when all is well, else why. (A symbol table the
// library failed to read it reports as an error and keeps the block
// without it; tape_open refuses the tape for that report.)
const char *unplayable_symbol_table(libspectrum_tape_generalised_data_symbol_table *table) {
    if (libspectrum_tape_generalised_data_symbol_table_symbols_in_block(table) == 0) return nullptr;
    if (libspectrum_tape_generalised_data_symbol_table_max_pulses(table) == 0 ||
        libspectrum_tape_generalised_data_symbol_table_symbols_in_table(table) == 0)
        return "a generalised data block has symbols of no pulses";
    return nullptr;
}

const char *unplayable_generalised(libspectrum_tape_block *block) {
    libspectrum_tape_generalised_data_symbol_table *pilot =
        libspectrum_tape_block_pilot_table(block);
    libspectrum_tape_generalised_data_symbol_table *data = libspectrum_tape_block_data_table(block);
    for (auto *table : {pilot, data})
        if (const char *why = unplayable_symbol_table(table)) return why;
    const size_t pilot_runs =
        libspectrum_tape_generalised_data_symbol_table_symbols_in_block(pilot);
    const size_t data_symbols =
        libspectrum_tape_generalised_data_symbol_table_symbols_in_block(data);
    if (pilot_runs > 0 && data_symbols == 0)
        return "a generalised data block has a pilot but no data";
    const size_t pilot_alphabet =
        libspectrum_tape_generalised_data_symbol_table_symbols_in_table(pilot);
    for (size_t run = 0; run < pilot_runs; run++)
        if (libspectrum_tape_block_pilot_symbols(block, run) >= pilot_alphabet)
            return "a generalised data block's pilot names a symbol it does not have";
    const size_t bits = libspectrum_tape_block_bits_per_data_symbol(block);
    const size_t alphabet = libspectrum_tape_generalised_data_symbol_table_symbols_in_table(data);
    const libspectrum_byte *stream = libspectrum_tape_block_data(block);
    // With an alphabet of one symbol a symbol takes no bits, and is symbol 0.
    for (size_t symbol = 0, bit = 0; bits > 0 && symbol < data_symbols; symbol++) {
        size_t value = 0;
        for (size_t k = 0; k < bits; k++, bit++)
            value = value << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
        if (value >= alphabet)
            return "a generalised data block's data names a symbol it does not have";
    }
    return nullptr;
}

const char *unplayable_block(libspectrum_tape *decoded) {
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, decoded); block;
         block = libspectrum_tape_iterator_next(&it)) {
        const libspectrum_tape_type type = libspectrum_tape_block_type(block);
        if (type == LIBSPECTRUM_TAPE_BLOCK_PULSES && libspectrum_tape_block_count(block) == 0)
            return "a pulse sequence block without pulses";
        if (type == LIBSPECTRUM_TAPE_BLOCK_GENERALISED_DATA)
            if (const char *why = unplayable_generalised(block)) return why;
    }
    return nullptr;
}

// The library reads the byte after a generalised data block's data as it
// takes the last bit (and the first byte of data that has none): each such
// block's data is given one byte more, a zero, to read.
void pad_generalised_data(libspectrum_tape *decoded) {
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, decoded); block;
         block = libspectrum_tape_iterator_next(&it)) {
        if (libspectrum_tape_block_type(block) != LIBSPECTRUM_TAPE_BLOCK_GENERALISED_DATA) continue;
        const size_t symbols = libspectrum_tape_generalised_data_symbol_table_symbols_in_block(
            libspectrum_tape_block_data_table(block));
        const size_t length =
            (libspectrum_tape_block_bits_per_data_symbol(block) * symbols + 7) / 8;
        libspectrum_byte *padded = libspectrum_new(libspectrum_byte, length + 1);
        libspectrum_byte *old = libspectrum_tape_block_data(block);
        if (length > 0) std::memcpy(padded, old, length);
        padded[length] = 0;
        libspectrum_tape_block_set_data(block, padded);
        libspectrum_free(old);
    }
}

}  // namespace

namespace {

// Decodes a file's bytes, a buffer the call takes over (freed with
// std::free), named path in the messages.
int tape_open_owned(uint8_t *bytes, size_t size, const char *path) {
    // The file is decoded into a tape of its own, so that a damaged file
    // leaves the tape in use (and the block it has reached) as it was.
    // The reader is chosen by the signature (TZX, PZX, CSW), else by the
    // name (tape_format_of); anything else is read as a .tap file.
    const char *refusal = nullptr;
    if (media_unpack(&bytes, &size, &refusal) != 0) {
        std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path, refusal);
        std::free(bytes);
        return LIBSPECTRUM_ERROR_UNKNOWN;
    }
    libspectrum_tape *decoded = libspectrum_tape_alloc();
    const libspectrum_id_t format = tape_format_of(path, bytes, size);
    const bool tzx = format == LIBSPECTRUM_ID_TAPE_TZX;
    if (format == LIBSPECTRUM_ID_TAPE_CSW && media_csw_prepare(&bytes, &size, &refusal) != 0) {
        std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path, refusal);
        libspectrum_tape_free(decoded);
        std::free(bytes);
        return LIBSPECTRUM_ERROR_CORRUPT;
    }
    if (format == LIBSPECTRUM_ID_TAPE_PZX) {
        if (const char *why = media_pzx_damaged(bytes, size)) {
            std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path, why);
            libspectrum_tape_free(decoded);
            std::free(bytes);
            return LIBSPECTRUM_ERROR_CORRUPT;
        }
        // libspectrum 1.5 reads a PZX string's byte before it checks that
        // the string has not reached the end of its block, which may be the
        // end of the file (found by fuzzing): the bytes go with a zero after
        // them, not counted in their size.
        uint8_t *padded = static_cast<uint8_t *>(std::realloc(bytes, size + 1));
        if (padded == nullptr) {
            std::fprintf(stderr, "%s: error reading `%s': out of memory\n", program_name, path);
            libspectrum_tape_free(decoded);
            std::free(bytes);
            return LIBSPECTRUM_ERROR_MEMORY;
        }
        bytes = padded;
        bytes[size] = 0;
    }
    if (tzx && media_tzx_generalised_damaged(bytes, size)) {
        std::fprintf(stderr, "%s: error reading `%s': a generalised data block is damaged\n",
                     program_name, path);
        libspectrum_tape_free(decoded);
        std::free(bytes);
        return LIBSPECTRUM_ERROR_CORRUPT;
    }
    const int errors_before = media_library_errors();
    // The .wav reader opens the file by its name itself.
    int result = libspectrum_tape_read(decoded, bytes, size, format,
                                       format == LIBSPECTRUM_ID_TAPE_WAV ? path : nullptr);
    // An error the library reported but passed over leaves a block it could
    // read only in part, which it would play past what it holds.
    const bool passed_over =
        result == LIBSPECTRUM_ERROR_NONE && media_library_errors() != errors_before;
    // An empty file reads as a .tap without blocks; it is no tape either.
    const bool empty = result == LIBSPECTRUM_ERROR_NONE && !libspectrum_tape_present(decoded);
    const char *unplayable = passed_over ? "a block could be read only in part"
                             : result == LIBSPECTRUM_ERROR_NONE && !empty
                                 ? unplayable_block(decoded)
                                 : nullptr;
    if (empty || unplayable) result = LIBSPECTRUM_ERROR_CORRUPT;
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path,
                     empty        ? "no tape blocks"
                     : unplayable ? unplayable
                                  : library_error_message(result));
        libspectrum_tape_free(decoded);
        std::free(bytes);
        return result;
    }
    std::free(bytes);
    pad_generalised_data(decoded);

    const int cleared = tape_clear();
    if (cleared != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_tape_free(decoded);
        return cleared;
    }
    libspectrum_tape_free(tape);
    tape = decoded;
    anchor_here(false);
    if (tape_playing) tape_stop();
    return 0;
}

}  // namespace

int tape_open(const char *path) {
    if (!tape_object()) return 1;
    // A zip archive gives its one tape (or the one named after a colon).
    std::vector<uint8_t> file;
    std::string name;
    if (media_read_for_open(path, media_tape, file, name) != 0) return 1;
    return tape_open_bytes(file.data(), file.size(), name.c_str());
}

int tape_open_bytes(const uint8_t *data, size_t size, const char *name) {
    if (!tape_object()) return 1;
    uint8_t *bytes = media_copy_bytes(data, size);
    if (bytes == nullptr) {
        std::fprintf(stderr, "%s: not enough memory to read `%s'\n", program_name, name);
        return 1;
    }
    return tape_open_owned(bytes, size, name);
}

int tape_unsaved_blocks() {
    return tape_has_blocks() ? tape_unsaved : 0;
}

void tape_mark_saved() {
    tape_unsaved = 0;
}

int tape_drop_unfinished_save() {
    libspectrum_tape_block *header = unfinished_header;
    unfinished_header = nullptr;
    if (!header || !tape_has_blocks()) return 0;
    int current = 0;
    const bool was_current = libspectrum_tape_current_block(tape) == header;
    libspectrum_tape_position(&current, tape);
    libspectrum_tape_iterator it;
    int header_index = 0;
    for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, tape); block;
         block = libspectrum_tape_iterator_next(&it), header_index++) {
        if (block != header) continue;
        libspectrum_tape_remove_block(tape, it);
        if (tape_unsaved > 0) tape_unsaved--;
        // The library keeps the current block as a link of its list: one that
        // was removed is replaced by the block now in its place.
        if (was_current && libspectrum_tape_present(tape)) {
            int count = 0;
            for (libspectrum_tape_block *b = libspectrum_tape_iterator_init(&it, tape); b;
                 b = libspectrum_tape_iterator_next(&it))
                count++;
            libspectrum_tape_nth_block(tape, current < count ? current : count - 1);
            anchor_here(false);
        } else if (!libspectrum_tape_present(tape)) {
            libspectrum_tape_clear(tape);
            anchor_here(false);
        } else if (header_index < anchor_block) {
            anchor_block--;  // the blocks after it moved up by one
        }
        return 1;
    }
    return 0;
}

int tape_encode(bool tzx, libspectrum_byte **buffer, size_t *length, const char **refusal) {
    *buffer = nullptr;
    *length = 0;
    *refusal = nullptr;
    if (!tape_has_blocks()) {
        *refusal = "there is no tape in the deck";
        return 1;
    }
    if (!tzx) {
        // A .tap file holds standard blocks only; the library would drop the
        // others with a warning and write a tape that does not load.
        libspectrum_tape_iterator it;
        for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, tape); block;
             block = libspectrum_tape_iterator_next(&it)) {
            if (!is_rom_block(block)) {
                *refusal = "the tape holds blocks a .tap file cannot keep (save it as .tzx)";
                return 1;
            }
        }
    }
    const int result = libspectrum_tape_write(
        buffer, length, tape, tzx ? LIBSPECTRUM_ID_TAPE_TZX : LIBSPECTRUM_ID_TAPE_TAP);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_free(*buffer);
        *buffer = nullptr;
        *length = 0;
        *refusal = library_error_message(result);
        return result;
    }
    return 0;
}

namespace {

// Whether a ROM block is the load trap's: the traps are on and the model's
// ROM has the routines they replace (a ROM without them, which the ROM table
// gives no entry points, plays every block in real time).
bool traps_take_rom_blocks() {
    return machine_options.tape_traps && machine_current->tape_routines->ld_bytes_trap != 0;
}

}  // namespace

int tape_play() {
    if (!tape_has_blocks()) return 1;
    // A ROM block that has not yet reached its closing pause is the load
    // trap's to take.
    if (traps_take_rom_blocks() && is_rom_block(libspectrum_tape_current_block(tape)) &&
        libspectrum_tape_state(tape) != LIBSPECTRUM_TAPE_STATE_PAUSE) {
        return 0;
    }
    tape_playing = 1;
    tape_ear_level = 0;
    silent_steps = 0;
    sound_set_level(tape_sound_channel, 0);
    // Stopped and started again before the last scheduled edge came due: that
    // edge carries the chain on, and a second chain beside it would play the
    // tape at twice its speed.
    if (event_pending(tape_edge_event)) return 0;
    edge_remainder = 0;
    return tape_next_edge();
}

int tape_stop() {
    tape_playing = 0;
    return 0;
}

int tape_rewind() {
    if (!tape_has_blocks()) return 1;
    // The library makes a block current only together with starting it
    // afresh, so the first block also starts from its beginning.
    libspectrum_tape_nth_block(tape, 0);
    anchor_here(false);
    return 0;
}

int tape_next_edge() {
    if (!tape_playing) return 0;  // an edge left over from before a stop
    libspectrum_dword length = 0;
    int flags = 0;
    // Steps of no length change nothing and happen at this same instant, so
    // they are taken here in one go, up to one that ends a block. However a
    // damaged tape's blocks loop without a signal (a jump onto itself, a
    // text block and a jump back, a tone of zero-length pulses), such steps
    // would come without end and emulated time would stand still; so they
    // are counted in a row across edges and blocks, and after far more of
    // them than any real tape holds, playback stops.
    const int flags_to_act_on =
        LIBSPECTRUM_TAPE_FLAGS_STOP | LIBSPECTRUM_TAPE_FLAGS_STOP48 | LIBSPECTRUM_TAPE_FLAGS_BLOCK;
    while (true) {
        const int result = libspectrum_tape_get_next_edge(&length, &flags, tape);
        if (result != LIBSPECTRUM_ERROR_NONE) return result;
        steps_since_anchor++;
        if (length != 0) {
            silent_steps = 0;
            break;
        }
        if (++silent_steps > silent_step_limit) {
            std::fprintf(stderr, "%s: the tape gives no signal where it should; playback stopped\n",
                         program_name);
            tape_stop();
            return 0;
        }
        if (flags & flags_to_act_on) break;
    }

    const bool stop = flags & LIBSPECTRUM_TAPE_FLAGS_STOP;
    // The library marks steps that are no level change (and steps that force
    // a level) itself; a zero-length step is no edge either, except the last
    // one of the tape.
    if (!(flags & LIBSPECTRUM_TAPE_FLAGS_NO_EDGE) && (length != 0 || stop)) {
        if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_LOW) {
            tape_ear_level = 0;
        } else if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_HIGH) {
            tape_ear_level = 1;
        } else {
            tape_ear_level = !tape_ear_level;
        }
        sound_set_level(tape_sound_channel, tape_ear_level);
    }
    if (stop ||
        ((flags & LIBSPECTRUM_TAPE_FLAGS_STOP48) && machine_current->type == machine_type_48k)) {
        tape_stop();
        return 0;
    }
    if ((flags & LIBSPECTRUM_TAPE_FLAGS_BLOCK) && traps_take_rom_blocks() &&
        is_rom_block(libspectrum_tape_current_block(tape))) {
        tape_playing = 0;  // the load trap takes this block
        return 0;
    }
    const uint32_t from = edge_timed ? edge_due_time : cpu_tstates;
    event_schedule(tape_edge_event, from + edge_tstates(length));
    return 0;
}

int trap_rom_paged() {
    switch (machine_current->type) {
        case machine_type_48k: return 1;
        case machine_type_128k:
        case machine_type_plus2: return machine_state.rom_page == machine_current->tape_rom;
        case machine_type_plus3:
        case machine_type_plus2a:
            return !machine_state.special_paging &&
                   machine_state.rom_page == machine_current->tape_rom;
        default: return 0;
    }
}

int tape_load_trap() {
    if (!machine_options.tape_traps || tape_playing) return 1;
    if (!trap_rom_paged()) return 1;
    if (!tape_has_blocks()) return 1;

    libspectrum_tape_block *current = libspectrum_tape_current_block(tape);
    // The block after it; the library wraps from the last to the first.
    libspectrum_tape_block *next = libspectrum_tape_peek_next_block(tape);
    if (!is_rom_block(current)) {
        tape_play();  // the ROM routine now reads this block in real time
        return 1;
    }
    z80_registers.pc = machine_current->tape_routines->ld_bytes_return;
    transfer_block(current);
    if (is_rom_block(next)) {
        libspectrum_tape_select_next_block(tape);
        anchor_here(false);
    } else {
        // The pause after this block and then the next block play in real
        // time.
        libspectrum_tape_set_state(tape, LIBSPECTRUM_TAPE_STATE_PAUSE);
        anchor_here(true);
        tape_play();
    }
    return 0;
}

int tape_save_trap() {
    if (!machine_options.tape_traps) return 1;
    if (!trap_rom_paged()) return 1;
    if (!tape_object()) return 1;

    // SA-BYTES at this point: A the flag byte, IX the first address, DE the
    // byte count.
    const uint16_t count = z80_registers.de.w;
    const uint16_t address = z80_registers.ix.w;
    const size_t length = static_cast<size_t>(count) + 2;
    libspectrum_byte *data = libspectrum_new(libspectrum_byte, length);
    libspectrum_tape_block *block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    if (!data || !block) {
        libspectrum_free(data);
        if (block) libspectrum_tape_block_free(block);
        return 1;
    }
    uint8_t checksum = z80_registers.af.h;
    data[0] = checksum;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = machine_read_byte(static_cast<uint16_t>(address + i));
        data[1 + i] = byte;
        checksum ^= byte;
    }
    data[count + 1] = checksum;
    libspectrum_tape_block_set_data_length(block, length);
    libspectrum_tape_block_set_data(block, data);
    libspectrum_tape_block_set_pause(block, saved_block_pause_ms);
    libspectrum_tape_block_set_pause_tstates(block, saved_block_pause_tstates);

    // The key that answered "Start tape, then press any key" is still down:
    // the BREAK test after the block must not take it for a press of SPACE.
    keyboard_hold_over();
    const bool had_blocks = tape_has_blocks();
    libspectrum_tape_append_block(tape, block);
    if (!had_blocks) {
        libspectrum_tape_nth_block(tape, 0);
        anchor_here(false);
    }
    tape_unsaved++;
    // SAVE writes a header and, a second later, its data: a header stays
    // unfinished until then.
    const bool header = z80_registers.af.h == header_flag && count == header_length;
    unfinished_header = header ? block : nullptr;

    // The registers as SA-BYTES leaves them after the checksum byte: DE
    // counted down past 0 to 0xFFFF, IX one past the last byte, HL 0, B 0
    // from its last delay, C 0x0E from the bit timing, A 0 and F as INC A
    // leaves it from 0xFF with the carry of the BREAK test (set: not pressed,
    // or it would not have finished). AF' holds A 0x0D of the sync pulse and
    // the flags of the pilot's last DEC H.
    z80_registers.de.w = 0xFFFF;
    z80_registers.ix.w = static_cast<uint16_t>(address + count + 1);
    z80_registers.hl.w = 0x0000;
    z80_registers.bc.w = 0x000E;
    z80_registers.af.w = flag_z | flag_h | flag_c;
    z80_registers.af_alt.w = 0x0D00 | flag_s | flag_5 | flag_h | flag_3 | flag_n;
    z80_registers.pc = machine_current->tape_routines->sa_bytes_return;
    return 0;
}

libspectrum_tape *tape_image() {
    return tape_has_blocks() ? tape : nullptr;
}

uint32_t tape_fingerprint() {
    if (!tape_has_blocks()) return 0;
    uLong crc = crc32(0, nullptr, 0);
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, tape); block;
         block = libspectrum_tape_iterator_next(&it)) {
        const libspectrum_tape_type type = libspectrum_tape_block_type(block);
        const uint32_t length = libspectrum_tape_block_length(block);
        const uint8_t head[5] = {static_cast<uint8_t>(type), static_cast<uint8_t>(length),
                                 static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length >> 16),
                                 static_cast<uint8_t>(length >> 24)};
        crc = crc32(crc, head, sizeof head);
        switch (type) {  // the kinds whose bytes the library hands out with their length
            case LIBSPECTRUM_TAPE_BLOCK_ROM:
            case LIBSPECTRUM_TAPE_BLOCK_TURBO:
            case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
            case LIBSPECTRUM_TAPE_BLOCK_RAW_DATA:
            case LIBSPECTRUM_TAPE_BLOCK_RLE_PULSE:
            case LIBSPECTRUM_TAPE_BLOCK_DATA_BLOCK:
            case LIBSPECTRUM_TAPE_BLOCK_CUSTOM: {
                const libspectrum_byte *data = libspectrum_tape_block_data(block);
                const size_t size = libspectrum_tape_block_data_length(block);
                if (data != nullptr && size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
                break;
            }
            default: break;
        }
    }
    // 0 stands for no tape.
    return crc == 0 ? 1 : static_cast<uint32_t>(crc);
}

tape_place tape_place_now() {
    tape_place p;
    p.fingerprint = tape_fingerprint();
    p.block = anchor_block;
    p.at_pause = anchor_at_pause;
    p.steps = steps_since_anchor;
    p.playing = tape_playing != 0;
    p.level = tape_ear_level != 0;
    p.edge_pending = event_pending(tape_edge_event);
    p.edge_at = p.edge_pending ? tape_edge_event.tstates : 0;
    p.remainder = edge_remainder;
    p.silent = silent_steps;
    return p;
}

int tape_place_restore(const tape_place &p) {
    if (p.fingerprint == 0 || p.fingerprint != tape_fingerprint()) return 1;
    int current = 0, count = 0;
    if (tape_position(&current, &count) != 0 || p.block < 0 || p.block >= count) return 1;
    // Only a ROM block is started from its pause (by the load trap).
    libspectrum_tape_iterator it;
    libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, tape);
    for (int i = 0; block && i < p.block; i++) block = libspectrum_tape_iterator_next(&it);
    if (p.at_pause && !is_rom_block(block)) return 1;
    libspectrum_tape_nth_block(tape, p.block);
    if (p.at_pause) libspectrum_tape_set_state(tape, LIBSPECTRUM_TAPE_STATE_PAUSE);
    anchor_here(p.at_pause);
    // The same steps again, up to the place the library had reached; no
    // tape takes more than this (hours of the shortest pulses), so a count
    // past it is not of this tape.
    constexpr uint64_t steps_limit = uint64_t{1} << 26;
    if (p.steps > steps_limit) return 1;
    for (uint64_t step = 0; step < p.steps; step++) {
        libspectrum_dword length = 0;
        int flags = 0;
        if (libspectrum_tape_get_next_edge(&length, &flags, tape) != LIBSPECTRUM_ERROR_NONE) break;
        steps_since_anchor++;
    }
    tape_playing = p.playing ? 1 : 0;
    tape_ear_level = p.level ? 1 : 0;
    edge_remainder = p.remainder;
    silent_steps = p.silent;
    if (p.edge_pending)
        event_schedule(tape_edge_event, p.edge_at);
    else
        event_deschedule(tape_edge_event);
    return 0;
}
