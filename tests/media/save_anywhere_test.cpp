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

void start(int model) {
    std::memset(ram_pages, 0, sizeof ram_pages);
    busy_machine_run_on(model);
    // The sound as it was at the first start, whatever played since: both
    // runs begin with the same levels and fades.
    static bytes first_sound;
    if (first_sound.empty()) {
        first_sound.resize(sound_state_size());
        sound_state_save(first_sound.data());
    }
    ASSERT_TRUE(sound_state_restore(first_sound.data(), first_sound.size()));
    flash_frames = 0;  // and the same flash phase
    flash_state = false;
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

}  // namespace
