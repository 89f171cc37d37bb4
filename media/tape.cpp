// The tape: opening, real-time playback as edges on the tape input, and the
// two ROM traps that move standard blocks into and out of memory at once.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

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

// ROM tape routines of the 48K ROM (and of the 128K's ROM 1, the +3's ROM 3).
constexpr uint16_t ld_bytes_return = 0x05E2;  // the final RET of LD-BYTES
constexpr uint16_t sa_bytes_return = 0x053E;  // the final RET of SA-BYTES
constexpr int tape_rom_page_128 = 1;          // 128K, +2: the 48K BASIC ROM
constexpr int tape_rom_page_plus3 = 3;        // +3: the 48K BASIC ROM

// What the ROM's saving routine writes after each block: a second of silence,
// in milliseconds and in T-states at 3.5 MHz (the clock the edges are timed
// for).
constexpr libspectrum_dword saved_block_pause_ms = 1000;
constexpr libspectrum_dword saved_block_pause_tstates = 3500000;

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

// The first eight bytes of every .tzx file.
constexpr uint8_t tzx_signature[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};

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
// A pulse sequence block with no pulses in it: libspectrum 1.5 reads its
// first pulse all the same, past the end of the block, when it plays.
bool has_empty_pulse_sequence(libspectrum_tape *decoded) {
    libspectrum_tape_iterator it;
    for (libspectrum_tape_block *block = libspectrum_tape_iterator_init(&it, decoded); block;
         block = libspectrum_tape_iterator_next(&it)) {
        if (libspectrum_tape_block_type(block) == LIBSPECTRUM_TAPE_BLOCK_PULSES &&
            libspectrum_tape_block_count(block) == 0)
            return true;
    }
    return false;
}
}  // namespace

int tape_init() {
    if (tape_object()) libspectrum_tape_clear(tape);
    tape_playing = 0;
    tape_ear_level = 0;
    sound_set_level(tape_sound_channel, 0);
    return 0;
}

int tape_clear() {
    if (!tape) return 0;
    return libspectrum_tape_clear(tape);
}

int tape_open(const char *path) {
    if (!tape_object()) return 1;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (media_read_whole_file(path, &bytes, &size) != 0) return 1;

    // The file is decoded into a tape of its own, so that a damaged file
    // leaves the tape in use (and the block it has reached) as it was.
    // Anything without the TZX signature is read as a .tap file. (The TZX
    // reader would refuse it with a signature error, or a corruption error
    // when it is shorter than the signature, and say so on the error stream.)
    libspectrum_tape *decoded = libspectrum_tape_alloc();
    const bool tzx = size >= sizeof tzx_signature &&
                     std::memcmp(bytes, tzx_signature, sizeof tzx_signature) == 0;
    if (media_bzip2_data(bytes, size)) {
        std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path,
                     media_bzip2_refusal);
        libspectrum_tape_free(decoded);
        file_buffer_free(bytes, size);
        return LIBSPECTRUM_ERROR_UNKNOWN;
    }
    int result = libspectrum_tape_read(
        decoded, bytes, size, tzx ? LIBSPECTRUM_ID_TAPE_TZX : LIBSPECTRUM_ID_TAPE_TAP, path);
    // An empty file reads as a .tap without blocks; it is no tape either.
    const bool empty = result == LIBSPECTRUM_ERROR_NONE && !libspectrum_tape_present(decoded);
    const bool no_pulses =
        result == LIBSPECTRUM_ERROR_NONE && !empty && has_empty_pulse_sequence(decoded);
    if (empty || no_pulses) result = LIBSPECTRUM_ERROR_CORRUPT;
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: error reading `%s': %s\n", program_name, path,
                     empty       ? "no tape blocks"
                     : no_pulses ? "a pulse sequence block without pulses"
                                 : library_error_message(result));
        libspectrum_tape_free(decoded);
        file_buffer_free(bytes, size);
        return result;
    }
    file_buffer_free(bytes, size);

    const int cleared = tape_clear();
    if (cleared != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_tape_free(decoded);
        return cleared;
    }
    libspectrum_tape_free(tape);
    tape = decoded;
    if (tape_playing) tape_stop();
    return 0;
}

int tape_play() {
    if (!tape_has_blocks()) return 1;
    // A ROM block that has not yet reached its closing pause is the load
    // trap's to take.
    if (machine_options.tape_traps && is_rom_block(libspectrum_tape_current_block(tape)) &&
        libspectrum_tape_state(tape) != LIBSPECTRUM_TAPE_STATE_PAUSE) {
        return 0;
    }
    tape_playing = 1;
    tape_ear_level = 0;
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
    return 0;
}

int tape_next_edge() {
    if (!tape_playing) return 0;  // an edge left over from before a stop
    libspectrum_dword length = 0;
    int flags = 0;
    // Steps of no length change nothing and happen at this same instant, so
    // they are taken here in one go. A damaged block (a tone of zero-length
    // pulses, say) can make the library give such steps without end; the
    // event list would then never move on, so after far more of them than
    // any real tape holds in a row, playback stops.
    constexpr int zero_step_limit = 1 << 20;
    const int flags_to_act_on =
        LIBSPECTRUM_TAPE_FLAGS_STOP | LIBSPECTRUM_TAPE_FLAGS_STOP48 | LIBSPECTRUM_TAPE_FLAGS_BLOCK;
    for (int steps = 0;; steps++) {
        const int result = libspectrum_tape_get_next_edge(&length, &flags, tape);
        if (result != LIBSPECTRUM_ERROR_NONE) return result;
        if (length != 0 || (flags & flags_to_act_on)) break;
        if (steps == zero_step_limit) {
            std::fprintf(stderr, "%s: the tape gives no signal where it should; playback stopped\n",
                         program_name);
            tape_stop();
            return 0;
        }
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
    if ((flags & LIBSPECTRUM_TAPE_FLAGS_BLOCK) && machine_options.tape_traps &&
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
        case machine_type_plus2: return machine_state.rom_page == tape_rom_page_128;
        case machine_type_plus3:
            return !machine_state.special_paging && machine_state.rom_page == tape_rom_page_plus3;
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
    z80_registers.pc = ld_bytes_return;
    transfer_block(current);
    if (is_rom_block(next)) {
        libspectrum_tape_select_next_block(tape);
    } else {
        // The pause after this block and then the next block play in real
        // time.
        libspectrum_tape_set_state(tape, LIBSPECTRUM_TAPE_STATE_PAUSE);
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

    const bool had_blocks = tape_has_blocks();
    libspectrum_tape_append_block(tape, block);
    if (!had_blocks) libspectrum_tape_nth_block(tape, 0);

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
    z80_registers.pc = sa_bytes_return;
    return 0;
}

libspectrum_tape *tape_image() {
    return tape_has_blocks() ? tape : nullptr;
}
