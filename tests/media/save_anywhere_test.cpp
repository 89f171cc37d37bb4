// Saving at any instruction: a busy program (busy_machine.asm) run for N
// frames straight, and the same program saved as .szx at a T-state in the
// middle of frame K, loaded into a machine that had run something else,
// and run for the rest. At the end the registers (the hidden ones too),
// memory, paging, AY registers and the TV picture (border and all) are the
// same, and so is the sound of every whole frame after the load.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "tests/media/busy_machine.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {
using bytes = std::vector<uint8_t>;

constexpr int total_frames = 40;

// The sound as it was at the first start, whatever played since, and the
// same flash phase: both runs begin alike.
void settle_sound_and_flash() {
    static bytes first_sound;
    if (first_sound.empty()) {
        first_sound.resize(sound_state_size());
        sound_state_save(first_sound.data());
    }
    ASSERT_TRUE(sound_state_restore(first_sound.data(), first_sound.size()));
    flash_frames = 0;
    flash_state = false;
}

void start(int model) {
    std::memset(ram_pages, 0, sizeof ram_pages);
    busy_machine_run_on(model);
    settle_sound_and_flash();
}

// The model from power-on, without the program.
void power_on(int model) {
    std::memset(ram_pages, 0, sizeof ram_pages);
    busy_machine_run_on(model);  // the core started once
    std::memset(ram_pages, 0, sizeof ram_pages);
    core_reset(model);
    settle_sound_and_flash();
}

// The frame's sound, as the frame event left it.
bytes frame_sound() {
    return bytes(sound_buffer, sound_buffer + sound_frame_samples);
}

struct end_state {
    bytes registers;
    uint32_t tstates;
    bytes ram;
    bytes machine;  // paging, AY, border, keys
    bytes picture;  // the ULA's fetches
    bytes tv;       // the TV picture, border and all
};

// The registers with the marks that count only at the current T-state
// taken as they count.
bytes registers_now() {
    z80_register_file r = z80_registers;
    if (r.after_at != cpu_tstates) r.after = 0;
    r.after_at = 0;
    r.q_pc = r.q_pc == r.pc ? 1 : 0;
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return bytes(p, p + sizeof r);
}

end_state capture() {
    end_state s;
    s.registers = registers_now();
    s.tstates = cpu_tstates;
    // The pages the model has: 5, 2 and 0 on the 48K.
    for (int page = 0; page < ram_page_count; ++page)
        if (machine_current->type != machine_type_48k || page == 0 || page == 2 || page == 5)
            s.ram.insert(s.ram.end(), ram_pages + page * ram_page_size,
                         ram_pages + (page + 1) * ram_page_size);
    const machine_state_record &m = machine_state;
    s.machine = {static_cast<uint8_t>(m.paging_locked),
                 static_cast<uint8_t>(m.ram_page),
                 static_cast<uint8_t>(m.rom_page),
                 static_cast<uint8_t>(m.screen_page),
                 m.last_7ffd,
                 m.last_1ffd,
                 static_cast<uint8_t>(m.ay_selected),
                 border_colour,
                 ula_input_bits,
                 static_cast<uint8_t>(flash_state)};
    s.machine.insert(s.machine.end(), m.ay_registers, m.ay_registers + 16);
    s.machine.insert(s.machine.end(), key_matrix, key_matrix + 8);
    redraw_dirty_lines();
    for (int line = 0; line < screen_lines; ++line) {
        s.picture.insert(s.picture.end(), picture_bitmap[line], picture_bitmap[line] + 32);
        s.picture.insert(s.picture.end(), picture_attribute[line], picture_attribute[line] + 32);
    }
    s.tv.assign(&tv_picture[0][0], &tv_picture[0][0] + sizeof tv_picture);
    return s;
}

bytes saved_file;
uint16_t save_pc;  // save only where the next instruction is here (0: anywhere)
void save_here();
core_event save_event = {"save", save_here, 0, nullptr, false};

// At the first instruction boundary at or after the event's time (and, with
// save_pc, the first there with PC at save_pc).
void save_here() {
    if (save_pc != 0 && z80_registers.pc != save_pc) {
        event_schedule(save_event, cpu_tstates + 1);
        return;
    }
    uint8_t *buffer = nullptr;
    size_t length = 0;
    if (snapshot_encode_as("anywhere.szx", &buffer, &length) != 0) return;
    saved_file.assign(buffer, buffer + length);
    std::free(buffer);
}

// The program's table of places where the hidden state is live.
enum live_place { anywhere = -1, before_bit = 0, before_reti = 1, before_scf = 2 };

struct save_point {
    int model;
    int frame;        // frames run before the one it is saved in
    uint32_t tstate;  // the T-state in that frame at or after which it is saved
    int place;        // and where the next instruction is (live_place)
};

const char *const place_names[] = {"bit", "reti", "scf"};

class SaveAnywhere : public testing::TestWithParam<save_point> {};

TEST_P(SaveAnywhere, TheLoadedMachineRunsOnAsTheSavedOneWould) {
    const save_point p = GetParam();

    // Straight through.
    start(p.model);
    std::vector<bytes> straight_sound;
    for (int f = 0; f < total_frames; ++f) {
        machine_run_frame();
        straight_sound.push_back(frame_sound());
    }
    const end_state straight = capture();

    // Saved in frame p.frame + 1 ...
    start(p.model);
    for (int f = 0; f < p.frame; ++f) machine_run_frame();
    saved_file.clear();
    const bytes code = busy_machine_program();
    save_pc = p.place == anywhere
                  ? 0
                  : static_cast<uint16_t>(code[3 + 2 * p.place] | code[4 + 2 * p.place] << 8);
    event_schedule(save_event, p.tstate);
    while (saved_file.empty()) {
        machine_idle_run();
        event_dispatch();
        ASSERT_LT(cpu_tstates, machine_current->frame) << "the save point was passed";
    }
    ASSERT_FALSE(saved_file.empty());
    EXPECT_GE(cpu_tstates, p.tstate);
    const uint32_t saved_at = cpu_tstates;

    // ... into a machine that ran something else, then the rest.
    start(p.model == machine_type_48k ? machine_type_128k : machine_type_48k);
    for (size_t i = 0; i < sizeof ram_pages; ++i) ram_pages[i] = static_cast<uint8_t>(i * 13);
    key_press('a');
    for (int f = 0; f < 3; ++f) machine_run_frame();
    ASSERT_EQ(snapshot_load_bytes(saved_file.data(), saved_file.size(), "anywhere.szx"), 0);
    EXPECT_EQ(cpu_tstates, saved_at);
    EXPECT_EQ(machine_current->type, p.model);
    std::vector<bytes> resumed_sound;
    machine_run_frame();  // the rest of the frame it was saved in
    for (int f = p.frame + 1; f < total_frames; ++f) {
        machine_run_frame();
        resumed_sound.push_back(frame_sound());
    }
    const end_state resumed = capture();

    EXPECT_EQ(resumed.registers, straight.registers);
    EXPECT_EQ(resumed.tstates, straight.tstates);
    EXPECT_EQ(resumed.machine, straight.machine);
    EXPECT_TRUE(resumed.ram == straight.ram) << "memory differs";
    EXPECT_TRUE(resumed.picture == straight.picture) << "the ULA's fetches differ";
    EXPECT_TRUE(resumed.tv == straight.tv) << "the TV picture differs";
    for (int f = p.frame + 1; f < total_frames; ++f)
        EXPECT_TRUE(resumed_sound[f - p.frame - 1] == straight_sound[f]) << "sound of frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Models, SaveAnywhere,
                         testing::Values(
                             // Mid-picture, inside the interrupt pulse, at the frame's end, and at
                             // its start with the interrupt still to be taken.
                             save_point{machine_type_48k, 11, 14340, anywhere},
                             save_point{machine_type_48k, 17, 10, anywhere},
                             save_point{machine_type_48k, 23, 69880, anywhere},
                             save_point{machine_type_48k, 13, 0, before_bit},
                             save_point{machine_type_48k, 14, 0, before_reti},
                             save_point{machine_type_48k, 15, 0, before_scf},
                             save_point{machine_type_48k, 19, 0, anywhere},
                             save_point{machine_type_128k, 11, 30001, anywhere},
                             save_point{machine_type_128k, 17, 20, anywhere},
                             save_point{machine_type_128k, 23, 70900, anywhere},
                             save_point{machine_type_128k, 13, 0, before_bit},
                             save_point{machine_type_128k, 14, 0, before_reti},
                             save_point{machine_type_128k, 15, 0, before_scf},
                             save_point{machine_type_128k, 19, 0, anywhere},
                             save_point{machine_type_plus3, 11, 45000, anywhere},
                             save_point{machine_type_plus3, 17, 5, anywhere},
                             save_point{machine_type_plus3, 23, 70900, anywhere},
                             save_point{machine_type_plus3, 13, 0, before_bit},
                             save_point{machine_type_plus3, 14, 0, before_reti},
                             save_point{machine_type_plus3, 15, 0, before_scf},
                             save_point{machine_type_plus3, 19, 0, anywhere}),
                         [](const testing::TestParamInfo<save_point> &info) {
                             return std::to_string(info.param.model) + "_" +
                                    std::to_string(info.param.frame) + "_" +
                                    (info.param.place == anywhere
                                         ? std::to_string(info.param.tstate)
                                         : place_names[info.param.place]);
                         });

// --- A tape playing in real time -------------------------------------------------

// A .tap block: its length, the flag, the bytes, the checksum.
void add_tap_block(bytes &tap, uint8_t flag, const bytes &payload) {
    const size_t length = payload.size() + 2;
    tap.push_back(static_cast<uint8_t>(length));
    tap.push_back(static_cast<uint8_t>(length >> 8));
    uint8_t sum = flag;
    tap.push_back(flag);
    for (uint8_t b : payload) {
        tap.push_back(b);
        sum ^= b;
    }
    tap.push_back(sum);
}

// A BASIC program, one REM line of `fill` bytes, after its header.
bytes program_tape(const char *name, uint8_t fill) {
    bytes line = {0x00, 0x0A, 0, 0, 0xEA};  // 10 REM
    for (int i = 0; i < 200; i++) line.push_back(static_cast<uint8_t>(fill + i * 7));
    line.push_back(0x0D);
    const size_t body = line.size() - 4;
    line[2] = static_cast<uint8_t>(body);
    line[3] = static_cast<uint8_t>(body >> 8);
    bytes header = {0x00};
    const size_t name_length = std::strlen(name);
    for (size_t i = 0; i < 10; i++)
        header.push_back(static_cast<uint8_t>(i < name_length ? name[i] : ' '));
    const auto length = static_cast<uint16_t>(line.size());
    for (uint16_t v : {length, uint16_t{0x8000}, length}) {  // no autostart line
        header.push_back(static_cast<uint8_t>(v));
        header.push_back(static_cast<uint8_t>(v >> 8));
    }
    bytes tap;
    add_tap_block(tap, 0x00, header);
    add_tap_block(tap, 0xFF, line);
    return tap;
}

void run_frames_here(int frames) {
    for (int f = 0; f < frames; ++f) machine_run_frame();
}

void tap_key(std::initializer_list<int> keys) {
    for (int key : keys) key_press(key);
    run_frames_here(4);
    for (int key : keys) key_release(key);
    run_frames_here(4);
}

// The ROM reading a tape in real time: the 48K's LOAD "", the 128K's Tape
// Loader (the menu's first line).
void start_loading(int model, const bytes &tap) {
    power_on(model);
    run_frames_here(150);
    if (model == machine_type_48k) {
        tap_key({'j'});
        tap_key({key_symbol_shift, 'p'});
        tap_key({key_symbol_shift, 'p'});
    }
    tap_key({key_enter});
    machine_options.tape_traps = 0;
    ASSERT_EQ(tape_open_bytes(tap.data(), tap.size(), "place.tap"), 0);
    ASSERT_EQ(tape_play(), 0);
}

struct tape_point {
    int model;
    int frame;  // frames after play was pressed
    uint32_t tstate;
    int block;  // where the tape is then
    libspectrum_tape_state_type state;
};

class SaveOnTape : public testing::TestWithParam<tape_point> {};

// Saved while the ROM reads a block in real time (in the pilot, the data,
// the pause between the blocks) and loaded into a machine whose deck holds
// the same tape at its start: the load goes on to the same end.
TEST_P(SaveOnTape, TheLoadedMachineReadsOnToTheSameEnd) {
    const tape_point p = GetParam();
    constexpr int frames = 560;
    const bytes tap = program_tape("place", 0x21);

    start_loading(p.model, tap);
    std::vector<bytes> straight_sound;
    for (int f = 0; f < frames; ++f) {
        machine_run_frame();
        straight_sound.push_back(frame_sound());
    }
    EXPECT_EQ(tape_playing, 0) << "the whole tape was read";
    const end_state straight = capture();

    start_loading(p.model, tap);
    run_frames_here(p.frame);
    saved_file.clear();
    save_pc = 0;
    event_schedule(save_event, p.tstate);
    while (saved_file.empty()) {
        machine_idle_run();
        event_dispatch();
        ASSERT_LT(cpu_tstates, machine_current->frame);
    }
    ASSERT_EQ(tape_playing, 1) << "saved while the tape plays";
    int block = -1, count = 0;
    ASSERT_EQ(tape_position(&block, &count), 0);
    EXPECT_EQ(block, p.block);
    // A bit's two pulses are one phase.
    libspectrum_tape_state_type state = libspectrum_tape_state(tape_image());
    if (state == LIBSPECTRUM_TAPE_STATE_DATA2) state = LIBSPECTRUM_TAPE_STATE_DATA1;
    EXPECT_EQ(state, p.state);

    power_on(p.model == machine_type_48k ? machine_type_128k : machine_type_48k);
    machine_options.tape_traps =
        0;  // as the user had them (the traps' choice is not the snapshot's)
    ASSERT_EQ(tape_open_bytes(tap.data(), tap.size(), "place.tap"), 0);
    run_frames_here(3);
    ASSERT_EQ(snapshot_load_bytes(saved_file.data(), saved_file.size(), "tape.szx"), 0);
    EXPECT_EQ(tape_playing, 1);
    machine_run_frame();  // the rest of the frame it was saved in
    std::vector<bytes> resumed_sound;
    for (int f = p.frame + 1; f < frames; ++f) {
        machine_run_frame();
        resumed_sound.push_back(frame_sound());
    }
    machine_options.tape_traps = 1;
    const end_state resumed = capture();
    EXPECT_EQ(resumed.registers, straight.registers);
    EXPECT_EQ(resumed.tstates, straight.tstates);
    EXPECT_EQ(resumed.machine, straight.machine);
    EXPECT_TRUE(resumed.ram == straight.ram) << "memory differs";
    EXPECT_TRUE(resumed.tv == straight.tv) << "the TV picture differs";
    for (int f = p.frame + 1; f < frames; ++f)
        EXPECT_TRUE(resumed_sound[f - p.frame - 1] == straight_sound[f]) << "sound of frame " << f;
}

// Header pilot, header bits, the pause after it, the data's pilot, the
// data's bits. The library hands out a block's closing pause as one long
// edge and moves on to the next block's pilot meanwhile.
constexpr auto pilot = LIBSPECTRUM_TAPE_STATE_PILOT;
constexpr auto bits = LIBSPECTRUM_TAPE_STATE_DATA1;
INSTANTIATE_TEST_SUITE_P(Models, SaveOnTape,
                         testing::Values(tape_point{machine_type_48k, 120, 30011, 0, pilot},
                                         tape_point{machine_type_48k, 253, 1234, 0, bits},
                                         tape_point{machine_type_48k, 280, 50000, 1, pilot},
                                         tape_point{machine_type_48k, 350, 777, 1, pilot},
                                         tape_point{machine_type_48k, 430, 60001, 1, bits},
                                         tape_point{machine_type_128k, 120, 30011, 0, pilot},
                                         tape_point{machine_type_128k, 253, 1234, 0, bits},
                                         tape_point{machine_type_128k, 280, 50000, 1, pilot},
                                         tape_point{machine_type_128k, 350, 777, 1, pilot},
                                         tape_point{machine_type_128k, 430, 60001, 1, bits}),
                         [](const testing::TestParamInfo<tape_point> &info) {
                             return std::to_string(info.param.model) + "_" +
                                    std::to_string(info.param.frame);
                         });

// A snapshot saved with one tape and loaded with another (or none) in the
// deck says so and leaves that tape where it was, stopped.
TEST(SaveOnTape, AnotherTapeInTheDeckStaysWhereItWas) {
    start_loading(machine_type_48k, program_tape("place", 0x21));
    run_frames_here(120);
    uint8_t *buffer = nullptr;
    size_t length = 0;
    ASSERT_EQ(snapshot_encode_as("tape.szx", &buffer, &length), 0);
    const bytes file(buffer, buffer + length);
    std::free(buffer);
    for (bool other : {true, false}) {
        SCOPED_TRACE(other);
        power_on(machine_type_48k);
        const bytes tap = program_tape("other", 0x33);
        if (other) {
            ASSERT_EQ(tape_open_bytes(tap.data(), tap.size(), "other.tap"), 0);
        }
        testing::internal::CaptureStderr();
        ASSERT_EQ(snapshot_load_bytes(file.data(), file.size(), "tape.szx"), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(other ? "saved with another tape in the deck"
                                  : "saved with a tape in the deck"),
                  std::string::npos)
            << said;
        EXPECT_EQ(tape_playing, 0);
        int current = -1, count = 0;
        if (other) {
            ASSERT_EQ(tape_position(&current, &count), 0);
            EXPECT_EQ(current, 0);
        }
    }
}

}  // namespace
