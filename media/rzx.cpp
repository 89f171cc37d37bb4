// Input recordings (.rzx): a snapshot to start from, then for every frame
// the number of opcode fetches it took and the bytes its port reads gave.
// Played back, the processor runs from the snapshot with every port read
// answered from the recording, and each frame ends when the fetches reach
// the recorded count; so the program runs exactly as it ran, whatever the
// keys, the joystick or the tape do now.
//
// Fetches are counted without touching the instruction loop: R counts every
// opcode fetch (and every pass of HALT) in its eight bits, LD R,A's jumps are
// kept in cpu_r_jumps, and the processor is run in slices short enough that
// R cannot wrap within one (an opcode fetch takes at least 4 T-states).
#include <libspectrum.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "media/snapshot_formats.h"
#include "video/video.h"
#include "z80/z80.h"

int rzx_mode = rzx_off;
rzx_progress_record rzx_progress;

namespace {

libspectrum_rzx *rzx;

// What a recording or a playback changes and gives back at its end.
port_read_hook machine_port_read_hook;
bool idle_skip_before = true;
int traps_before = 1;

// Set by every machine selection (a reset, a new model, a snapshot load):
// the machine no longer runs on from where the recording stands.
bool machine_replaced = false;

// R + cpu_r_jumps at the last look.
uint8_t fetch_mark;

uint8_t fetch_counter() {
    return static_cast<uint8_t>(z80_registers.r + cpu_r_jumps);
}
// Fetches since the last look.
uint32_t fetches_since_mark() {
    const uint8_t now = fetch_counter();
    const uint8_t fetched = static_cast<uint8_t>(now - fetch_mark);
    fetch_mark = now;
    return fetched;
}

// The processor runs at most this long between two looks at R: every fetch
// takes 4 T-states or more, and no instruction makes more than two, so R
// moves on by less than 256.
constexpr uint32_t slice_tstates = 1000;
void slice_due() {}
core_event slice_event = {"rzx slice", slice_due, 0, nullptr, false};

// --- Recording ---------------------------------------------------------------
std::vector<libspectrum_byte> frame_inputs;
uint32_t frame_fetches;

uint8_t recording_port_read(uint16_t port) {
    const uint8_t value = machine_port_read_hook(port);
    frame_inputs.push_back(value);
    return value;
}

// --- Playback ----------------------------------------------------------------
bool reads_ran_out;

uint8_t playback_port_read(uint16_t port) {
    // The devices still see the read, as they would on the machine (the
    // +3's disk controller moves through a command's bytes by the reads of
    // its data register); the program gets the recorded byte.
    machine_port_read_hook(port);
    libspectrum_byte value = 0xFF;
    if (reads_ran_out) return value;
    // The library would report the overrun on the error stream itself; the
    // count of reads a frame holds is not offered, so its report is kept and
    // the player adds its own with the file's frame number.
    if (libspectrum_rzx_playback(rzx, &value) != LIBSPECTRUM_ERROR_NONE) {
        reads_ran_out = true;
        return 0xFF;
    }
    return value;
}

// A frame of a recording made elsewhere may end before the frame's time (a
// model with a shorter frame); one that runs on past this is no recording
// of this machine.
constexpr uint32_t frame_overrun_factor = 2;

// The hook in the processor's port path; a machine selection (a reset, a
// snapshot loaded) installs the machine's own again, so it is put back
// before every frame.
port_read_hook installed_hook;
void install_port_hook() {
    if (machine_read_port == installed_hook) return;
    machine_port_read_hook = machine_read_port;
    machine_read_port = installed_hook;
}

void take_over_machine(port_read_hook hook) {
    installed_hook = hook;
    install_port_hook();
    idle_skip_before = machine_idle_skip;
    machine_idle_skip = false;  // an idle pass skipped would not be counted
    // The traps move whole blocks without a port read; a recording must
    // hold every byte the program read, so the ROM reads the tape itself.
    traps_before = machine_options.tape_traps;
    machine_options.tape_traps = 0;
}

void give_back_machine() {
    if (machine_read_port == installed_hook) machine_read_port = machine_port_read_hook;
    machine_port_read_hook = nullptr;
    installed_hook = nullptr;
    machine_idle_skip = idle_skip_before;
    machine_options.tape_traps = traps_before;
    event_deschedule(slice_event);
    if (!event_pending(machine_frame_event) && machine_current)
        event_schedule(machine_frame_event, std::max(cpu_tstates, machine_current->frame));
}

// This program's own .szx chunks for each snapshot of the recording: made
// with each snapshot while recording and added to the file's snapshots when
// it is written (libspectrum writes them from its record, which has no
// place for them); taken out of a file's snapshots when it plays and put
// into the machine after each.
std::vector<std::vector<uint8_t>> recorded_chunks;
struct own_state {
    bool present = false;
    szx_extra extra;
    szx_machine_extra more;
};
std::vector<own_state> played_chunks;
size_t snapshots_applied = 0;

void release() {
    recorded_chunks.clear();
    played_chunks.clear();
    snapshots_applied = 0;
    if (rzx) libspectrum_rzx_free(rzx);
    rzx = nullptr;
    frame_inputs.clear();
    frame_inputs.shrink_to_fit();
    rzx_mode = rzx_off;
}

// A copy of the running machine for the recording to keep.
libspectrum_snap *snapshot_of_machine() {
    libspectrum_snap *snap = libspectrum_snap_alloc();
    if (snapshot_fill(snap) != 0) {
        for (int page = 0; page < ram_page_count; page++)
            libspectrum_snap_set_pages(snap, page, nullptr);
        libspectrum_snap_free(snap);
        return nullptr;
    }
    // snapshot_fill points at the machine's pages; the recording keeps them
    // as they are now.
    for (int page = 0; page < ram_page_count; page++) {
        libspectrum_byte *copy = libspectrum_new(libspectrum_byte, ram_page_size);
        std::memcpy(copy, ram_pages + page * ram_page_size, ram_page_size);
        libspectrum_snap_set_pages(snap, page, copy);
    }
    // What the .szx format keeps beyond the common fields, so that the
    // program goes on from the snapshot exactly.
    const z80_register_file &r = z80_registers;
    libspectrum_snap_set_memptr(snap, r.memptr);
    libspectrum_snap_set_halted(snap, r.halted ? 1 : 0);
    libspectrum_snap_set_last_instruction_ei(
        snap, (r.after & after_no_interrupt) && r.after_at == cpu_tstates && r.iff1);
    libspectrum_snap_set_last_instruction_set_f(snap, r.q_pc == r.pc);
    recorded_chunks.push_back(szx_own_chunks());
    return snap;
}

// The snapshot in the machine, with the fields snapshot_apply leaves out.
int apply_snapshot(libspectrum_snap *snap) {
    if (snapshot_apply(snap) != 0) return 1;
    machine_replaced = false;  // the recording's own snapshot
    z80_register_file &r = z80_registers;
    r.memptr = libspectrum_snap_memptr(snap);
    r.halted = libspectrum_snap_halted(snap) ? 1 : 0;
    if (libspectrum_snap_last_instruction_ei(snap)) {
        r.after = after_no_interrupt;
        r.after_at = cpu_tstates;
    }
    r.q_pc = libspectrum_snap_last_instruction_set_f(snap) ? r.pc : static_cast<uint16_t>(r.pc ^ 1);
    // The ULA holds INT for the first T-states of every frame; a snapshot
    // taken there still has it to come.
    if (cpu_tstates < machine_current->interrupt_length)
        cpu_interrupt_line(machine_current->interrupt_length);
    const size_t index = snapshots_applied++;
    if (index < played_chunks.size() && played_chunks[index].present)
        szx_own_apply(played_chunks[index].extra, played_chunks[index].more, snap);
    fetch_mark = fetch_counter();
    return 0;
}

int desync(const char *why) {
    std::snprintf(rzx_progress.desync, sizeof rzx_progress.desync,
                  "desynchronised at frame %zu of %zu: %s", rzx_progress.frame + 1,
                  rzx_progress.frames, why);
    std::fprintf(stderr, "%s: input recording %s\n", program_name, rzx_progress.desync);
    rzx_play_stop();
    return rzx_frame_desync;
}

// The frames of every input block, and whether a block has none (which the
// library would play from a frame it does not hold).
size_t count_frames(bool *empty_block) {
    size_t frames = 0;
    *empty_block = false;
    for (libspectrum_rzx_iterator it = libspectrum_rzx_iterator_begin(rzx); it;
         it = libspectrum_rzx_iterator_next(it)) {
        if (libspectrum_rzx_iterator_get_type(it) != LIBSPECTRUM_RZX_INPUT_BLOCK) continue;
        const size_t n = libspectrum_rzx_iterator_get_frames(it);
        if (n == 0) *empty_block = true;
        frames += n;
    }
    return frames;
}

int play_frame() {
    install_port_hook();
    reads_ran_out = false;
    const machine_info &model = *machine_current;
    size_t remaining = libspectrum_rzx_instructions(rzx);
    event_deschedule(machine_frame_event);  // the recording's count ends the frame
    // A T-state past the frame (an input block's or a snapshot's own) is no
    // place in this machine's frame; run from there, the slices' times
    // would pass the end of the counter.
    if (cpu_tstates >= model.frame) return desync("the frame starts past the frame's end");
    fetch_mark = fetch_counter();
    while (remaining > 0) {
        // Short of the end, a slice of one instruction: the count stops on
        // an instruction boundary.
        const uint32_t budget =
            remaining > 2
                ? static_cast<uint32_t>(std::min<size_t>(4 * (remaining - 2), slice_tstates))
                : 1;
        event_schedule(slice_event, cpu_tstates + budget);
        cpu_run();
        const uint32_t fetched = fetches_since_mark();
        remaining -= std::min<size_t>(fetched, remaining);
        event_dispatch();
        if (reads_ran_out)
            return desync("the program read the ports more often than the recording holds");
        if (cpu_tstates >= frame_overrun_factor * model.frame)
            return desync("the frame runs far past the frame's time");
    }
    event_deschedule(slice_event);
    if (reads_ran_out)
        return desync("the program read the ports more often than the recording holds");
    // A frame recorded on a model with a shorter frame idles to this one's
    // end.
    if (cpu_tstates < model.frame) cpu_tstates = model.frame;
    machine_frame();
    event_deschedule(machine_frame_event);
    int finished = 0;
    libspectrum_snap *snap = nullptr;
    if (libspectrum_rzx_playback_frame(rzx, &finished, &snap) != LIBSPECTRUM_ERROR_NONE)
        return desync("the program read the ports less often than the recording holds");
    rzx_progress.frame++;
    if (snap && apply_snapshot(snap) != 0) return desync("an embedded snapshot does not load");
    if (finished) {
        rzx_play_stop();
        return rzx_frame_finished;
    }
    // A later input block starts at its own T-state.
    if (snap) cpu_tstates = static_cast<uint32_t>(libspectrum_rzx_tstates(rzx));
    return rzx_frame_played;
}

int record_frame() {
    install_port_hook();
    frame_inputs.clear();
    frame_fetches = 0;
    fetch_mark = fetch_counter();
    const uint32_t frame = frame_count;
    while (frame_count == frame) {
        event_schedule(slice_event, cpu_tstates + slice_tstates);
        cpu_run();
        frame_fetches += fetches_since_mark();
        event_dispatch();
    }
    event_deschedule(slice_event);
    libspectrum_rzx_store_frame(rzx, frame_fetches, frame_inputs.size(), frame_inputs.data());
    rzx_progress.frame++;
    rzx_progress.frames++;
    return rzx_frame_played;
}

}  // namespace

int rzx_play_start(const uint8_t *bytes, size_t size, const char **refusal) {
    *refusal = nullptr;
    if (rzx_mode != rzx_off) {
        *refusal = "an input recording is already running";
        return 1;
    }
    if (media_library_init() != 0) {
        *refusal = "libspectrum could not start";
        return 1;
    }
    const char *unsafe = media_rzx_refusal(bytes, size);
    if (unsafe) {
        *refusal = unsafe;
        return 1;
    }
    // Our chunks out of the snapshots before the library reads them (it
    // would report chunks it does not know), the disks they name read.
    bool refused = false;
    std::vector<uint8_t> stripped;
    const bool rewritten = media_rzx_rewrite_szx(
        bytes, size, stripped, [&refused](size_t index, std::vector<uint8_t> &szx) {
            if (played_chunks.size() <= index) played_chunks.resize(index + 1);
            own_state &own = played_chunks[index];
            size_t length = szx.size();
            if (szx_own_take(szx.data(), &length, &own.extra, &own.more) != 0) refused = true;
            szx.resize(length);
            own.present = true;
        });
    if (!rewritten || refused) {
        *refusal =
            refused ? "a disk in a drive holds writes not yet saved" : "its snapshot is damaged";
        release();
        return 1;
    }
    rzx = libspectrum_rzx_alloc();
    const int read = libspectrum_rzx_read(rzx, stripped.data(), stripped.size());
    if (read != LIBSPECTRUM_ERROR_NONE) {
        *refusal = library_error_message(read);
        release();
        return read;
    }
    bool empty_block = false;
    const size_t frames = count_frames(&empty_block);
    if (frames == 0 || empty_block) {
        *refusal = "it holds no recorded frames";
        release();
        return 1;
    }
    libspectrum_snap *snap = nullptr;
    if (libspectrum_rzx_start_playback(rzx, 0, &snap) != LIBSPECTRUM_ERROR_NONE) {
        *refusal = "it holds no input to play";
        release();
        return 1;
    }
    if (snap) {
        // A snapshot that does not load leaves the machine as it was.
        if (apply_snapshot(snap) != 0) {
            *refusal = "its snapshot does not load";
            release();
            return 1;
        }
        cpu_tstates = static_cast<uint32_t>(libspectrum_rzx_tstates(rzx));
    }
    rzx_progress = {};
    rzx_progress.frames = frames;
    take_over_machine(playback_port_read);
    machine_replaced = false;
    rzx_mode = rzx_playing;
    return 0;
}

int rzx_play_stop() {
    if (rzx_mode != rzx_playing) return 0;
    give_back_machine();
    release();
    return 0;
}

int rzx_record_start(const char **refusal) {
    *refusal = nullptr;
    if (rzx_mode != rzx_off) {
        *refusal = "an input recording is already running";
        return 1;
    }
    if (media_library_init() != 0) {
        *refusal = "libspectrum could not start";
        return 1;
    }
    libspectrum_snap *snap = snapshot_of_machine();
    if (!snap) {
        *refusal = "this model cannot be kept in a snapshot";
        return 1;
    }
    rzx = libspectrum_rzx_alloc();
    libspectrum_rzx_add_snap(rzx, snap, 0);
    libspectrum_rzx_start_input(rzx, cpu_tstates);
    machine_replaced = false;
    rzx_progress = {};
    take_over_machine(recording_port_read);
    rzx_mode = rzx_recording;
    return 0;
}

int rzx_record_encode(libspectrum_byte **buffer, size_t *length, const char **refusal) {
    *buffer = nullptr;
    *length = 0;
    *refusal = nullptr;
    if (rzx_mode != rzx_recording) {
        *refusal = "nothing is being recorded";
        return 1;
    }
    libspectrum_creator *creator = libspectrum_creator_alloc();
    libspectrum_creator_set_program(creator, "Spindlewick");
    libspectrum_creator_set_major(creator, 1);
    libspectrum_creator_set_minor(creator, 0);
    const int result = libspectrum_rzx_write(buffer, length, rzx, LIBSPECTRUM_ID_SNAPSHOT_SZX,
                                             creator, 1, nullptr);
    libspectrum_creator_free(creator);
    // Each snapshot with this program's own chunks, made when it was taken.
    std::vector<uint8_t> whole;
    if (result == LIBSPECTRUM_ERROR_NONE &&
        !media_rzx_rewrite_szx(*buffer, *length, whole,
                               [](size_t index, std::vector<uint8_t> &szx) {
                                   if (index < recorded_chunks.size())
                                       szx.insert(szx.end(), recorded_chunks[index].begin(),
                                                  recorded_chunks[index].end());
                               })) {
        libspectrum_free(*buffer);
        *buffer = nullptr;
        *length = 0;
        *refusal = "its snapshots could not be written";
        return 1;
    }
    if (result == LIBSPECTRUM_ERROR_NONE) {
        libspectrum_byte *grown =
            static_cast<libspectrum_byte *>(libspectrum_realloc(*buffer, whole.size()));
        std::memcpy(grown, whole.data(), whole.size());
        *buffer = grown;
        *length = whole.size();
    }
    if (result != LIBSPECTRUM_ERROR_NONE) {
        libspectrum_free(*buffer);
        *buffer = nullptr;
        *length = 0;
        *refusal = library_error_message(result);
        return result;
    }
    return 0;
}

int rzx_record_stop() {
    if (rzx_mode != rzx_recording) return 0;
    give_back_machine();
    release();
    return 0;
}

void rzx_machine_selected() {
    machine_replaced = true;
}

int media_run_frame() {
    if (machine_replaced) {
        machine_replaced = false;
        if (rzx_mode == rzx_playing) {
            // The user reset the machine or loaded something over it: the
            // recording no longer describes it.
            std::fprintf(stderr,
                         "%s: input recording stopped at frame %zu of %zu: the machine "
                         "was reset or replaced\n",
                         program_name, rzx_progress.frame, rzx_progress.frames);
            rzx_play_stop();
        } else if (rzx_mode == rzx_recording) {
            // The recording goes on from a snapshot of the new machine.
            if (libspectrum_snap *snap = snapshot_of_machine()) {
                libspectrum_rzx_add_snap(rzx, snap, 0);
                libspectrum_rzx_start_input(rzx, cpu_tstates);
            } else {
                std::fprintf(stderr,
                             "%s: recording stopped: this model cannot be kept in a snapshot\n",
                             program_name);
                rzx_record_stop();
            }
        }
    }
    if (rzx_mode == rzx_playing) return play_frame();
    if (rzx_mode == rzx_recording) return record_frame();
    machine_run_frame();
    return rzx_frame_played;
}
