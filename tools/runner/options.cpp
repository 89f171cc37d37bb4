// The runner's command-line options. Each row names an option, the form of
// its argument and a handler that checks the argument and schedules the work.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/audio.h"
#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/file_slots.h"
#include "shell/media_files.h"
#include "shell/model_names.h"
#include "shell/shell.h"
#include "tools/runner/runner.h"
#include "video/video.h"
#include "z80/z80.h"

// Turns command-line arguments into settings and into actions for later. main finds an option's
// row in the table at the bottom and calls its handler with the argument text; a nonzero return
// ends the program with the usage status before any frame runs. A handler checks the text at once,
// then either sets a field of the shared runner settings, which main and the frame loop read, or
// queues a lambda through runner_at_start, runner_at (a given frame) or runner_at_end. Those
// lambdas run after the handler has returned, so they capture copies, and they too return 0 for
// success and nonzero for failure.
runner_settings runner;

// Checking a name other than tv also applies it, since platform_set_display is both the test and
// the switch. tv is compared first because main sets that view up by a different path. main
// applies the stored name again after it has moved the platform to headless.
bool runner_display_known(const char *name) {
    if (std::strcmp(name, "tv") == 0 || platform_set_display(name) == 0) return true;
    runner_error("unknown display `%s' (tv, 176x220, 240x320, landscape, 8bpp, 4bpp)", name);
    return false;
}

// The result is a constant 1, so a handler or a queued action can report and fail in one
// statement: return runner_error(...). Callers that return bool or void ignore the value.
int runner_error(const char *format, ...) {
    std::fputs("spindlewick-run: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return 1;
}

bool runner_parse_number(const std::string &text, long low, long high, long &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Cuts at the first count - 1 colons and leaves later ones in the last part, so a file name or
// typed text may hold colons: 100:0x8000:a:b.bin with count 3 gives 100, 0x8000 and a:b.bin. Parts
// may be empty; the caller checks them. On false, parts may hold the pieces found so far.
bool runner_split(const char *text, int count, std::vector<std::string> &parts) {
    parts.clear();
    std::string rest(text);
    for (int i = 0; i < count - 1; i++) {
        size_t colon = rest.find(':');
        if (colon == std::string::npos) return false;
        parts.push_back(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    parts.push_back(rest);
    return true;
}

namespace {

// Small enough that a frame plus a hold time, 200000000 at the most, still fits the int that
// runner_at is given.
constexpr long frame_limit = 100000000;

bool parse_frame(const std::string &text, long &frame) {
    return runner_parse_number(text, 0, frame_limit, frame);
}

// "a+enter+cs": the key codes, or false for an unknown name.
bool parse_keys(const std::string &text, std::vector<int> &codes) {
    // On an unknown name the codes before it stay in the list, so callers use it only when the
    // result is true.
    codes.clear();
    size_t start = 0;
    // Each turn takes the name between start and the next plus sign. For a+enter the first turn
    // takes a and moves start to 2, the second takes enter and finds no more signs. An empty name,
    // from an empty text, a doubled plus or a trailing one, matches nothing and fails.
    while (true) {
        size_t plus = text.find('+', start);
        std::string name =
            text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (name.size() == 1 &&
            ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
            codes.push_back(name[0]);
        else if (name == "space")
            codes.push_back(' ');
        else if (name == "enter")
            codes.push_back(key_enter);
        else if (name == "cs")
            codes.push_back(key_caps_shift);
        else if (name == "ss")
            codes.push_back(key_symbol_shift);
        else
            return false;
        // The end is tested after the name has been handled, so the last name, which has no plus
        // behind it, is not lost.
        if (plus == std::string::npos) return true;
        start = plus + 1;
    }
}

// Queues two actions, the press at frame and the release at frame + hold: frame 100 with hold 5
// presses at 100 and releases at 105. Both hold their own copy of the codes, as the caller's
// vector is gone by then. hold must be at least 1, or both would fall in the same frame.
void schedule_press(long frame, const std::vector<int> &codes, long hold) {
    runner_at(static_cast<int>(frame), [codes] {
        for (int code : codes) key_press(code);
        return 0;
    });
    runner_at(static_cast<int>(frame + hold), [codes] {
        for (int code : codes) key_release(code);
        return 0;
    });
}

// Stores the choice only. machine_given tells a model asked for by name from the default, which
// matters when a disk is given too.
int option_machine(const char *argument) {
    const int type = machine_type_named(argument);
    if (type < 0)
        return runner_error("unknown machine `%s' (48, 128, plus2, plus3 or plus2a)", argument);
    runner.machine_type = type;
    runner.machine_given = true;
    return 0;
}

// 0 is accepted and runs no frames in the plain frame loop. frames_given matters to a monitor
// session, which without it replaces the count by a very large one and goes on for as long as
// commands arrive.
int option_frames(const char *argument) {
    long frames = 0;
    if (!parse_frame(argument, frames)) return runner_error("bad frame count `%s'", argument);
    runner.frames = static_cast<int>(frames);
    runner.frames_given = true;
    return 0;
}

// F:KEYS[:HOLD]
int option_press(const char *argument) {
    // Split in two, not three, because HOLD may be absent. For 10:a+cs:3 the second part is
    // a+cs:3, which is then cut at its own colon into the keys and a hold of 3; 10:a+cs keeps the
    // default of 5.
    std::vector<std::string> parts;
    if (!runner_split(argument, 2, parts))
        return runner_error("--press wants FRAME:KEYS[:HOLD], not `%s'", argument);
    std::string keys = parts[1];
    long hold = 5;
    size_t colon = keys.find(':');
    if (colon != std::string::npos) {
        if (!runner_parse_number(keys.substr(colon + 1), 1, frame_limit, hold))
            return runner_error("bad hold time in `%s'", argument);
        keys = keys.substr(0, colon);
    }
    long frame = 0;
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    std::vector<int> codes;
    if (!parse_keys(keys, codes))
        return runner_error("bad key list `%s' (a-z, 0-9, space, enter, cs, ss joined by +)",
                            keys.c_str());
    schedule_press(frame, codes, hold);
    return 0;
}

// F:EVERY:KEYS. Each press is held for 5 frames, or half the period when
// that is shorter, so that the keys are up again before the next press.
int option_press_every(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, every = 0;
    std::vector<int> codes;
    if (!runner_split(argument, 3, parts))
        return runner_error("--press-every wants FRAME:EVERY:KEYS, not `%s'", argument);
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    // With a period of 1 the hold would be 1 / 2 = 0 frames, so 2 is the smallest that leaves a
    // frame for the press and one for the release.
    if (!runner_parse_number(parts[1], 2, frame_limit, every))
        return runner_error("bad period in `%s' (2 frames at least)", argument);
    if (!parse_keys(parts[2], codes))
        return runner_error("bad key list `%s' (a-z, 0-9, space, enter, cs, ss joined by +)",
                            parts[2].c_str());
    // A period of 7 gives 3 frames down and 4 up; from a period of 10 upwards the hold stays at 5.
    long hold = every / 2 < 5 ? every / 2 : 5;
    // Scheduled once the whole command line is read (--frames may come
    // later): one press per period up to the end of the run.
    runner_at_start([frame, every, hold, codes] {
        // Starting at 50 with a period of 100 and 250 frames, this queues presses at 50, 150 and
        // 250. A first frame beyond the end queues none.
        for (long f = frame; f <= runner.frames; f += every) schedule_press(f, codes, hold);
        return 0;
    });
    return 0;
}

// F:ADDR:FILE, copied in through the memory map (writes to ROM are lost, as
// on the machine).
int option_load(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, address = 0;
    if (!runner_split(argument, 3, parts))
        return runner_error("--load wants FRAME:ADDRESS:FILE, not `%s'", argument);
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    if (!runner_parse_number(parts[1], 0, 0xFFFF, address))
        return runner_error("bad address in `%s'", argument);
    // Through the file slots, as every file the emulator reads: only a
    // regular file, never waiting on a FIFO or reading a device for ever.
    std::string slot_path = parts[2];
    const int slot = file_slot_open(slot_path.data());
    size_t size = 0;
    // A slot that did not open is turned into the same marker as a failed read, so one test below
    // covers both cases.
    uint8_t *content = slot == -1 ? file_read_failed : file_slot_read_all(slot, &size);
    file_slot_close(slot);
    if (content == file_read_failed) {
        file_report_failure(parts[2].c_str());
        return runner_error("can't read `%s'", parts[2].c_str());
    }
    // The shared pointer lets copies of the queued lambda share one block of bytes instead of
    // duplicating up to 64 KB.
    auto bytes = std::make_shared<std::vector<uint8_t>>(content, content + size);
    // The vector has its own copy by now, so the buffer goes back before the size check, which may
    // return early.
    file_buffer_free(content, size);
    if (bytes->size() > 0x10000)
        return runner_error("`%s' is larger than the 64 KB address space", parts[2].c_str());
    runner_at(static_cast<int>(frame), [bytes, address] {
        // Sixteen bits wide so that the address wraps: two bytes loaded at 0xFFFF go to 0xFFFF and
        // 0x0000. With 65536 bytes at most, no address is written twice.
        uint16_t at = static_cast<uint16_t>(address);
        for (uint8_t b : *bytes) machine_write_byte(at++, b);
        return 0;
    });
    return 0;
}

// F:ADDR: pushes PC and jumps, as a CALL would; a halted processor resumes.
int option_call(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, address = 0;
    if (!runner_split(argument, 2, parts))
        return runner_error("--call wants FRAME:ADDRESS, not `%s'", argument);
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    if (!runner_parse_number(parts[1], 0, 0xFFFF, address))
        return runner_error("bad address in `%s'", argument);
    // The registers are read when the frame comes, so the address pushed is where the program
    // stands at that moment, and a RET in the called routine goes back there.
    runner_at(static_cast<int>(frame), [address] {
        z80_registers.halted = 0;
        uint16_t pc = z80_registers.pc;
        // High byte first and the stack growing down, the Z80's order. With PC 0x1234 and SP
        // 0xFF00, 0x12 goes to 0xFEFF and 0x34 to 0xFEFE, where SP ends. Swapping the two writes
        // would make RET jump to 0x3412.
        z80_registers.sp--;
        machine_write_byte(z80_registers.sp, static_cast<uint8_t>(pc >> 8));
        z80_registers.sp--;
        machine_write_byte(z80_registers.sp, static_cast<uint8_t>(pc & 0xFF));
        z80_registers.pc = static_cast<uint16_t>(address);
        return 0;
    });
    return 0;
}

// F:ADDR:VALUE
int option_poke(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, address = 0, value = 0;
    if (!runner_split(argument, 3, parts))
        return runner_error("--poke wants FRAME:ADDRESS:VALUE, not `%s'", argument);
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    if (!runner_parse_number(parts[1], 0, 0xFFFF, address))
        return runner_error("bad address in `%s'", argument);
    if (!runner_parse_number(parts[2], 0, 0xFF, value))
        return runner_error("bad byte in `%s'", argument);
    runner_at(static_cast<int>(frame), [address, value] {
        machine_write_byte(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
        return 0;
    });
    return 0;
}

// As with the other outputs at the end, the path is kept and not tried here; a name that can't be
// written shows up only after the run.
int option_screenshot(const char *argument) {
    std::string path(argument);
    runner_at_end([path] {
        if (platform_screenshot(path.c_str()) != 0)
            return runner_error("can't write `%s'", path.c_str());
        return 0;
    });
    return 0;
}

int option_screen_png(const char *argument) {
    std::string path(argument);
    runner_at_end([path] { return runner_write_screen_png(path); });
    return 0;
}

int option_tv_png(const char *argument) {
    std::string path(argument);
    runner_at_end([path] { return runner_write_tv_png(path); });
    return 0;
}

int option_scr(const char *argument) {
    std::string path(argument);
    runner_at_end([path] { return runner_write_scr(path); });
    return 0;
}

// ADDR:LENGTH:FILE, read through the memory map as it stands at the end.
int option_dump(const char *argument) {
    std::vector<std::string> parts;
    long address = 0, length = 0;
    if (!runner_split(argument, 3, parts))
        return runner_error("--dump wants ADDRESS:LENGTH:FILE, not `%s'", argument);
    if (!runner_parse_number(parts[0], 0, 0xFFFF, address))
        return runner_error("bad address in `%s'", argument);
    // The upper bound keeps address + i below 0x10000, so the dump does not wrap: from 0xFF00 the
    // longest is 256 bytes.
    if (!runner_parse_number(parts[1], 1, 0x10000 - address, length))
        return runner_error("bad length in `%s' (1 to the end of memory)", argument);
    const std::string path = parts[2];
    runner_at_end([address, length, path] {
        std::vector<uint8_t> bytes;
        for (long i = 0; i < length; i++)
            bytes.push_back(machine_read_byte(static_cast<uint16_t>(address + i)));
        std::FILE *out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return runner_error("can't write `%s'", path.c_str());
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fclose stands first in the condition so that it is called even when fwrite fell short.
        // Its result counts too, since buffered bytes may fail to reach the disk only when the
        // file is closed.
        ok = std::fclose(out) == 0 && ok;
        if (!ok) return runner_error("can't write `%s'", path.c_str());
        return 0;
    });
    return 0;
}

int option_screen_text(const char *) {
    runner_at_end(runner_print_screen_text);
    return 0;
}

int option_wav(const char *argument) {
    std::string path(argument);
    // Set while parsing because main reads it before the run to turn the capture on; without that
    // the device would have kept nothing to write here.
    runner.wav = true;
    runner_at_end([path] {
        // Let the device play out what is still queued (ten buffers, 200 ms).
        if (!runner.realtime) headless_advance(220);
        if (headless_write_wav(path.c_str()) != 0)
            return runner_error("can't write `%s'", path.c_str());
        return 0;
    });
    return 0;
}

// Only a flag: main switches the pacing on after all options are read, and a missing sound device
// then gives a message without ending the run.
int option_realtime(const char *) {
    runner.realtime = true;
    return 0;
}

// Tapes and snapshots. tape_open and snapshot_load/_save say on stderr what
// went wrong with a file; the runner then only adds which option failed.
int option_tape(const char *argument) {
    std::string path(argument);
    runner_at_start([path] {
        if (tape_open(path.c_str()) != 0) return runner_error("--tape `%s' failed", path.c_str());
        return 0;
    });
    return 0;
}

int option_play(const char *argument) {
    long frame = 0;
    if (!parse_frame(argument, frame)) return runner_error("bad frame `%s'", argument);
    // Play does nothing while the load trap will take the current block.
    runner_at(static_cast<int>(frame), [] {
        // Only the result 1 counts as a failure and ends the run; other results pass as success.
        if (tape_play() == 1) return runner_error("--play: no tape");
        return 0;
    });
    return 0;
}

// The emulated handheld display, as the program's --display chooses it: the
// screenshots show it as the window does.
int option_display(const char *argument) {
    if (!runner_display_known(argument)) return 1;
    // main looks at the environment variable before the options, so this assignment replaces a
    // display chosen there.
    runner.display = argument;
    return 0;
}

int option_fast_load(const char *argument) {
    if (std::strcmp(argument, "on") == 0) {
        runner.fast_load = true;
    } else if (std::strcmp(argument, "off") == 0) {
        runner.fast_load = false;
    } else {
        return runner_error("--fast-load wants on or off, not `%s'", argument);
    }
    return 0;
}

// The word is turned into 1 or 0 here, so a wrong one fails at once, and the machine's option is
// set at the start. --open sets the same field when it opens a tape; with both options the action
// that runs last decides.
int option_traps(const char *argument) {
    int traps;
    if (std::strcmp(argument, "on") == 0) {
        traps = 1;
    } else if (std::strcmp(argument, "off") == 0) {
        traps = 0;
    } else {
        return runner_error("--traps wants on or off, not `%s'", argument);
    }
    runner_at_start([traps] {
        machine_options.tape_traps = traps;
        return 0;
    });
    return 0;
}

// The 48K's ULA: early (the default) or late, one T-state later.
int option_ula(const char *argument) {
    int late;
    if (std::strcmp(argument, "early") == 0) {
        late = 0;
    } else if (std::strcmp(argument, "late") == 0) {
        late = 1;
    } else {
        return runner_error("--ula wants early or late, not `%s'", argument);
    }
    runner_at_start([late] {
        if (machine_set_ula_late(late) != 0) return runner_error("--ula: out of memory");
        return 0;
    });
    return 0;
}

// The AY's stereo: read when the sound starts, which comes after the
// options.
int option_ay_stereo(const char *argument) {
    if (std::strcmp(argument, "mono") == 0) {
        ay_stereo = ay_stereo_mono;
    } else if (std::strcmp(argument, "abc") == 0) {
        ay_stereo = ay_stereo_abc;
    } else if (std::strcmp(argument, "acb") == 0) {
        ay_stereo = ay_stereo_acb;
    } else {
        return runner_error("--ay-stereo wants abc, acb or mono, not `%s'", argument);
    }
    return 0;
}

int option_snapshot(const char *argument) {
    std::string path(argument);
    runner_at_start([path] {
        if (snapshot_load(path.c_str()) != 0)
            return runner_error("--snapshot `%s' failed", path.c_str());
        display_redraw();  // as the snapshot browser does after a load
        return 0;
    });
    return 0;
}

// --save-at F:T:FILE: one event, scheduled in each frame that has a save,
// at the earliest T-state still to come; it saves every save of the frame
// that has fallen due (the first instruction boundary at or after T).
struct timed_save {
    long frame;
    uint32_t tstate;
    std::string path;
    bool done;
};
// Shared by all --save-at options, because the single event below serves every one of them.
std::vector<timed_save> timed_saves;
bool timed_save_failed = false;
// Declared ahead because the event needs its address, while its body calls schedule_next_save,
// which in turn needs the event.
void save_due();
core_event save_at_event = {"save-at", save_due, 0, nullptr, false};

// Picks the smallest T-state among this frame's saves not yet done. no_event serves as the
// starting maximum and as the sign that none was found, in which case nothing is scheduled. With
// saves at 5000 and 200 in one frame it picks 200, and save_due calls it again for 5000.
void schedule_next_save() {
    uint32_t next = no_event;
    for (const timed_save &s : timed_saves)
        if (!s.done && s.frame == runner_frames_run && s.tstate < next) next = s.tstate;
    if (next != no_event) event_schedule(save_at_event, next);
}

// Runs when the event falls due. One instruction can pass several T-states, so it goes through the
// whole list: with saves at 200 and 203 and the processor at 204, both are written in this call.
void save_due() {
    for (timed_save &s : timed_saves) {
        if (s.done || s.frame != runner_frames_run || s.tstate > cpu_tstates) continue;
        // Marked before the attempt, so that a failed save is not picked again by
        // schedule_next_save below, which would schedule the same T-state over and over.
        s.done = true;
        if (snapshot_save(s.path.c_str()) != 0) {
            runner_error("--save-at `%s' failed", s.path.c_str());
            // An event handler returns nothing, so the failure waits in this flag for the actions
            // queued by option_save_at.
            timed_save_failed = true;
        }
    }
    schedule_next_save();
}

int option_save_at(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0, tstate = 0;
    if (!runner_split(argument, 3, parts) || parts[2].empty())
        return runner_error("--save-at wants FRAME:TSTATE:FILE, not `%s'", argument);
    if (!parse_frame(parts[0], frame)) return runner_error("bad frame in `%s'", argument);
    // A rough limit only. How long a frame is depends on the model, which a later option may still
    // choose, so the exact check waits for the frame itself.
    if (!runner_parse_number(parts[1], 0, 0xFFFFFF, tstate))
        return runner_error("bad T-state in `%s'", argument);
    timed_saves.push_back({frame, static_cast<uint32_t>(tstate), parts[2], false});
    const std::string path = parts[2];
    // With several saves in one frame each of them queues this action; each call works out the
    // same earliest T-state from the full list.
    runner_at(static_cast<int>(frame), [tstate, path] {
        if (static_cast<uint32_t>(tstate) >= machine_current->frame)
            return runner_error("--save-at: T-state %ld is past the end of the frame (%u T-states)",
                                tstate, machine_current->frame);
        schedule_next_save();
        return 0;
    });
    // The failure stops the run after the frame it was saved in.
    runner_at(static_cast<int>(frame + 1), [] { return timed_save_failed ? 1 : 0; });
    // Covers what the action at frame + 1 can't: a failed save in the last frame, after which that
    // frame does not come, and a save whose frame was not reached. The list is searched by path
    // and frame because the vector may have grown since this save was added.
    runner_at_end([frame, path] {
        // The message was printed when the save failed, so only the status is passed on.
        if (timed_save_failed) return 1;
        for (const timed_save &s : timed_saves)
            if (s.path == path && s.frame == frame && !s.done)
                return runner_error("--save-at `%s': frame %ld is past the run's end", path.c_str(),
                                    frame);
        return 0;
    });
    return 0;
}

// Any Spectrum file, as the program's FILE argument opens it: a snapshot,
// a tape (traps on for a .tap, off for a tape that plays in real time), a
// .scr screen, a .pok file's trainers (listed), a zip archive's one file.
int option_open(const char *argument) {
    std::string path(argument);
    runner_at_start([path] {
        std::vector<uint8_t> bytes;
        std::string name;
        if (media_read_for_open(path.c_str(), media_unknown, bytes, name) != 0)
            return runner_error("--open `%s' failed", path.c_str());
        // Starts as a failure, so the default case, which prints its own message, needs no
        // assignment to end in the error below.
        int result = 1;
        switch (media_kind_of(name.c_str())) {
            case media_snapshot:
                result = snapshot_load_bytes(bytes.data(), bytes.size(), name.c_str());
                break;
            case media_tape:
                // Set before the tape is opened, and from the name media_read_for_open gave back,
                // as the path may be that of a zip archive.
                machine_options.tape_traps = media_plays_through_traps(name.c_str()) ? 1 : 0;
                result = tape_open_bytes(bytes.data(), bytes.size(), name.c_str());
                break;
            case media_screen:
                result = screen_load_bytes(bytes.data(), bytes.size(), name.c_str());
                break;
            case media_pokes:
                result = pok_load_bytes(bytes.data(), bytes.size(), name.c_str());
                // The result is part of the loop condition, so a file that failed to load lists
                // nothing. The numbers printed start at 1, as the N of --pok does.
                for (size_t i = 0; result == 0 && i < pok_trainers.size(); ++i)
                    std::printf("trainer %zu: %s\n", i + 1, pok_trainers[i].name.c_str());
                break;
            default:
                std::fprintf(stderr,
                             "spindlewick: `%s' is not a Spectrum file this program opens (a "
                             "snapshot, a tape, a .scr screen, a .pok file or a zip of one)\n",
                             name.c_str());
                break;
        }
        if (result != 0) return runner_error("--open `%s' failed", path.c_str());
        display_redraw();
        return 0;
    });
    return 0;
}

// FILE:N[:VALUE]: trainer N (from 1) of a .pok file turned on at the start;
// VALUE for a trainer whose pokes ask one.
int option_pok(const char *argument) {
    std::string text(argument), path;
    // -1 stands for no value given; it can't clash with a real one, which is 0 to 255.
    long number = 0, value = -1;
    const size_t last = text.rfind(':');
    if (last == std::string::npos)
        return runner_error("--pok wants FILE:N[:VALUE], not `%s'", argument);
    // When the only colon is the first character, last - 1 wraps to the largest size and the
    // search finds that same colon again; the before > 0 test below then turns it down.
    const size_t before = text.rfind(':', last - 1);
    long first = 0, second = 0;
    // The longer form is tried first, so a path that itself ends in a colon and a number from 1 to
    // 1000 loses that ending: x:5:2 means trainer 5 of x with value 2.
    if (before != std::string::npos && before > 0 &&
        runner_parse_number(text.substr(before + 1, last - before - 1), 1, 1000, first) &&
        runner_parse_number(text.substr(last + 1), 0, 255, second)) {
        path = text.substr(0, before);
        number = first;
        value = second;
    } else if (runner_parse_number(text.substr(last + 1), 1, 1000, first)) {
        path = text.substr(0, last);
        number = first;
    } else {
        return runner_error("--pok wants FILE:N[:VALUE] (N from 1), not `%s'", argument);
    }
    runner_at_start([path, number, value] {
        std::vector<uint8_t> bytes;
        std::string name;
        if (media_read_for_open(path.c_str(), media_pokes, bytes, name) != 0 ||
            pok_load_bytes(bytes.data(), bytes.size(), name.c_str()) != 0)
            return runner_error("--pok `%s' failed", path.c_str());
        // number is at least 1 after the parsing above, so the subtraction does not go below zero.
        const size_t index = static_cast<size_t>(number - 1);
        if (index >= pok_trainers.size())
            return runner_error("--pok: `%s' has %lu trainers, not %ld", path.c_str(),
                                static_cast<unsigned long>(pok_trainers.size()), number);
        // Whether a value is needed is known only once the file is loaded. A trainer that asks for
        // none is set with whatever is in value, -1 if it was left out.
        if (pok_asks_value(pok_trainers[index]) && value < 0)
            return runner_error("--pok: trainer %ld (%s) asks for a value: FILE:N:VALUE", number,
                                pok_trainers[index].name.c_str());
        pok_set(index, true, static_cast<int>(value));
        return 0;
    });
    return 0;
}

// F:TEXT, with \n for ENTER and \\ for a backslash: typed from frame F as
// a listing is, keywords spelled out.
int option_type(const char *argument) {
    std::vector<std::string> parts;
    long frame = 0;
    if (!runner_split(argument, 2, parts) || !parse_frame(parts[0], frame))
        return runner_error("--type wants FRAME:TEXT, not `%s'", argument);
    std::string text;
    for (size_t i = 0; i < parts[1].size(); i++) {
        if (parts[1][i] == '\\' && i + 1 < parts[1].size()) {
            const char next = parts[1][++i];
            text.push_back(next == 'n' ? '\n' : next);
        } else {
            text.push_back(parts[1][i]);
        }
    }
    runner_at(static_cast<int>(frame), [text] {
        type_text(text.c_str());
        return 0;
    });
    return 0;
}

// Saves the state after the last frame; --save-at is the one for a point inside a frame.
int option_save(const char *argument) {
    std::string path(argument);
    runner_at_end([path] {
        if (snapshot_save(path.c_str()) != 0)
            return runner_error("--save `%s' failed", path.c_str());
        return 0;
    });
    return 0;
}

// Disks go into the +3's drives once the machine is up: --disk chooses the
// +3 unless --machine chose another model, which has no drive.
int insert_disk(int drive, const char *argument) {
    std::string path(argument);
    runner.disk_given = true;
    runner_at_start([drive, path] {
        if (machine_current->type != machine_type_plus3)
            return runner_error("%s: only the +3 has a disk drive (--machine plus3)",
                                drive == 0 ? "--disk" : "--disk-b");
        if (disk_file_insert(drive, path.c_str(), true) != 0)
            return runner_error("%s `%s' failed", drive == 0 ? "--disk" : "--disk-b", path.c_str());
        return 0;
    });
    return 0;
}

int option_disk(const char *argument) {
    return insert_disk(0, argument);
}

int option_disk_b(const char *argument) {
    return insert_disk(1, argument);
}

// Like --fast-disk below, it leaves a setting for the runner and queues nothing itself.
int option_save_disk(const char *) {
    runner.save_disk = true;
    return 0;
}

int option_fast_disk(const char *argument) {
    if (std::strcmp(argument, "on") == 0) {
        runner.fast_disk = true;
    } else if (std::strcmp(argument, "off") == 0) {
        runner.fast_disk = false;
    } else {
        return runner_error("--fast-disk wants on or off, not `%s'", argument);
    }
    return 0;
}

// The tape in the deck, SAVE's blocks among them, written at the end.
int option_save_tape(const char *argument) {
    std::string path(argument);
    runner_at_end([path] {
        if (tape_save_file(path.c_str()) != 0)
            return runner_error("--save-tape `%s' failed", path.c_str());
        return 0;
    });
    return 0;
}

// An input recording played from the start; the frame loop reports how it
// ends.
int option_rzx(const char *argument) {
    std::string path(argument);
    // The path goes into the settings as well, so that the frame loop can tell that a recording is
    // being played.
    runner.rzx = path;
    runner_at_start([path] {
        if (rzx_play_file(path.c_str()) != 0)
            return runner_error("--rzx `%s' failed", path.c_str());
        return 0;
    });
    return 0;
}

// Every frame from the start recorded, and written at the end.
int option_rzx_record(const char *argument) {
    std::string path(argument);
    runner_at_start([] {
        if (rzx_record_begin() != 0) return runner_error("--rzx-record failed");
        return 0;
    });
    runner_at_end([path] {
        if (rzx_record_save(path.c_str()) != 0)
            return runner_error("--rzx-record `%s' failed", path.c_str());
        return 0;
    });
    return 0;
}

}  // namespace

// main searches this table by exact name and --help prints it in this order. A null argument form
// means the option takes none: main then refuses --name=value and hands the handler an empty
// string. With a form, main demands an argument, though it may be empty, as in --trace=. --help
// and -h have no row, since main answers them before the search.
const runner_option runner_options[] = {
    {"--machine", "48|128|plus2|plus3|plus2a", "the model (48)", option_machine},
    {"--frames", "N", "frames to run (250)", option_frames},
    {"--press", "F:KEYS[:HOLD]", "press keys at frame F for HOLD frames (5)", option_press},
    {"--press-every", "F:EVERY:KEYS", "press keys every EVERY frames from F", option_press_every},
    {"--type", "F:TEXT", "type TEXT from frame F, keywords spelled out (\\n for ENTER)",
     option_type},
    {"--load", "F:ADDR:FILE", "copy a file into memory at ADDR", option_load},
    {"--call", "F:ADDR", "push PC and jump to ADDR", option_call},
    {"--poke", "F:ADDR:VALUE", "write one byte", option_poke},
    {"--screenshot", "FILE.png", "the display as the user sees it, at the end", option_screenshot},
    {"--display", "NAME",
     "the handheld's display: 176x220 (default), 240x320, landscape, 8bpp, 4bpp; or tv, the "
     "window's TV picture with the panels over it",
     option_display},
    {"--screen-png", "FILE.png", "the 256 x 192 paper as the beam drew it, at the end",
     option_screen_png},
    {"--tv-png", "FILE.png", "the 352 x 296 TV picture, border and all, at the end", option_tv_png},
    {"--scr", "FILE", "the 6912 bytes of screen memory, at the end", option_scr},
    {"--screen-text", nullptr, "print the screen as text, at the end", option_screen_text},
    {"--dump", "ADDR:LENGTH:FILE", "write LENGTH bytes of memory from ADDR to FILE, at the end",
     option_dump},
    {"--wav", "FILE.wav", "the sound as the device played it", option_wav},
    {"--realtime", nullptr, "50 frames per second with real sound", option_realtime},
    {"--tape", "FILE",
     "open a tape (.tap .tzx .pzx .csw .wav .spc .sta .ltp, or a zip holding one) at the start",
     option_tape},
    {"--open", "FILE",
     "open any Spectrum file as the program's FILE does (snapshot, tape, .scr, .pok, zip; "
     "ZIP:NAME picks a member)",
     option_open},
    {"--pok", "FILE:N[:VALUE]", "turn on trainer N of a .pok file at the start", option_pok},
    {"--play", "F", "press play on the tape at frame F", option_play},
    {"--traps", "on|off", "the ROM tape traps (on)", option_traps},
    {"--ula", "early|late", "the 48K's ULA timing (early)", option_ula},
    {"--ay-stereo", "abc|acb|mono", "the AY's channels in stereo, as ABC or ACB (mono)",
     option_ay_stereo},
    {"--fast-load", "on|off", "with --realtime, a tape being read runs unpaced (on)",
     option_fast_load},
    {"--snapshot", "FILE",
     "load a snapshot (.z80 .szx .sna .sp .snp .zxs) before the first frame; one taken in "
     "mid-frame makes the rest of that frame the first",
     option_snapshot},
    {"--save", "FILE.z80|.szx|.sna", "save the machine in the format the name says, at the end",
     option_save},
    {"--save-at", "F:T:FILE",
     "save at the first instruction boundary at or after T-state T of frame F", option_save_at},
    {"--save-tape", "FILE.tap|FILE.tzx",
     "write the tape in the deck (with SAVE's blocks), at the end", option_save_tape},
    {"--rzx", "FILE.rzx", "play an input recording from the start", option_rzx},
    {"--rzx-record", "FILE.rzx", "record the run as an input recording, written at the end",
     option_rzx_record},
    {"--disk", "FILE.dsk",
     "put a .dsk disk in drive A: of the +3 (a missing file is made as an empty 180K disk)",
     option_disk},
    {"--disk-b", "FILE.dsk", "the same for drive B:", option_disk_b},
    {"--save-disk", nullptr, "write disks the machine wrote to back to their files, at the end",
     option_save_disk},
    {"--fast-disk", "on|off", "the disk drive answers without its seek and turning times (on)",
     option_fast_disk},
    {"--trace-ports", "F:N",
     "print the frame T-state, port and value of the next N port accesses from frame F",
     option_trace_ports},
    {"--rewind", nullptr, "keep a state every second as the window does (for measuring)",
     option_rewind},
    {"--rewind-check", nullptr,
     "at the end step back 3 s, run to the end again and compare with the first run",
     option_rewind_check},
    {"--rewind-fault", "ADDR",
     "with --rewind-check, change a byte after stepping back (the check must fail)",
     option_rewind_fault},
    {"--monitor", nullptr,
     "stop before the first frame and take monitor commands on stdin (help lists them)",
     option_monitor},
    {"--trace", "FILE", "write every instruction run (frame, T-state, PC, registers)",
     option_trace},
    {"--trace-from", "F", "start the trace at frame F (0)", option_trace_from},
    {"--trace-at", "ADDR", "start the trace when PC first reaches ADDR", option_trace_at},
    {"--trace-count", "N", "instructions in the trace (1000000)", option_trace_count},
};
// Worked out from the table, so a new row reaches both the search and the help without another
// change.
const int runner_option_count = sizeof runner_options / sizeof runner_options[0];
