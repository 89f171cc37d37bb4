// The libretro core through a small frontend of the test's own: the shared
// library opened with dlopen, the API's callbacks, frames run, content from
// memory, the keyboard callback, and save states, for the paths RetroArch's
// command line does not reach. Nothing of the core is linked: only the API.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libretro.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct core_api {
    void *handle = nullptr;
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    void (*get_system_av_info)(retro_system_av_info *);
    bool (*load_game)(const retro_game_info *);
    void (*unload_game)();
    void (*run)();
    size_t (*serialize_size)();
    bool (*serialize)(void *, size_t);
    bool (*unserialize)(const void *, size_t);
    void *(*get_memory_data)(unsigned);
};

// What the frontend hands the core and keeps from it.
struct frontend_record {
    std::vector<uint32_t> picture;
    unsigned width = 0, height = 0;
    std::vector<int16_t> sound;  // the last frame's
    retro_keyboard_event_t keyboard = nullptr;
    std::string model = "48K";
    uint16_t pad = 0;  // RetroPad buttons held, bit per RETRO_DEVICE_ID_JOYPAD_*
};
frontend_record frontend;

bool environment(unsigned command, void *data) {
    switch (command) {
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            *static_cast<const char **>(data) = SPINDLEWICK_BUILD_FOLDER;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
            frontend.keyboard = static_cast<retro_keyboard_callback *>(data)->callback;
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto *variable = static_cast<retro_variable *>(data);
            if (std::strcmp(variable->key, "spindlewick_model") != 0) return false;
            variable->value = frontend.model.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_VARIABLES: return true;
        default: return false;
    }
}

void video_refresh(const void *data, unsigned width, unsigned height, size_t pitch) {
    frontend.width = width;
    frontend.height = height;
    frontend.picture.resize(size_t{width} * height);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(&frontend.picture[size_t{y} * width],
                    static_cast<const uint8_t *>(data) + y * pitch, width * 4);
}

size_t audio_batch(const int16_t *data, size_t frames) {
    frontend.sound.assign(data, data + 2 * frames);
    return frames;
}

void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
    return (frontend.pad >> id) & 1;
}

template <typename F>
void find(void *handle, F &slot, const char *name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(slot, nullptr) << name;
}

class LibretroCore : public testing::Test {
   protected:
    core_api core;

    void SetUp() override {
        frontend = {};
        // Kept mapped after dlclose (as one process's frontend keeps a core it
        // reloads): what the core's globals still hold stays theirs, where
        // the leak checker can see it.
        core.handle = dlopen(SPINDLEWICK_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(core.handle, nullptr) << dlerror();
        find(core.handle, core.set_environment, "retro_set_environment");
        find(core.handle, core.set_video_refresh, "retro_set_video_refresh");
        find(core.handle, core.set_audio_sample_batch, "retro_set_audio_sample_batch");
        find(core.handle, core.set_input_poll, "retro_set_input_poll");
        find(core.handle, core.set_input_state, "retro_set_input_state");
        find(core.handle, core.init, "retro_init");
        find(core.handle, core.deinit, "retro_deinit");
        find(core.handle, core.get_system_av_info, "retro_get_system_av_info");
        find(core.handle, core.load_game, "retro_load_game");
        find(core.handle, core.unload_game, "retro_unload_game");
        find(core.handle, core.run, "retro_run");
        find(core.handle, core.serialize_size, "retro_serialize_size");
        find(core.handle, core.serialize, "retro_serialize");
        find(core.handle, core.unserialize, "retro_unserialize");
        find(core.handle, core.get_memory_data, "retro_get_memory_data");
        core.set_environment(environment);
        core.set_video_refresh(video_refresh);
        core.set_audio_sample_batch(audio_batch);
        core.set_input_poll(input_poll);
        core.set_input_state(input_state);
        core.init();
    }

    void TearDown() override {
        if (core.handle == nullptr) return;
        core.unload_game();
        core.deinit();
        dlclose(core.handle);
    }

    void run(int frames) {
        for (int i = 0; i < frames; ++i) core.run();
    }

    // The palette index colour at TV picture pixel (x, y).
    uint32_t pixel(int x, int y) const {
        return frontend.picture[static_cast<size_t>(y) * frontend.width + x];
    }

    void key(unsigned keycode, int hold_frames = 5) {
        frontend.keyboard(true, keycode, 0, 0);
        run(hold_frames);
        frontend.keyboard(false, keycode, 0, 0);
        run(hold_frames);
    }
};

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr uint32_t white = 0xDEDFDE;  // the normal white of the palette
constexpr uint32_t cyan = 0x00DFDE;

TEST_F(LibretroCore, RunsAModelToItsPromptAtTheTvPicturesSize) {
    const struct {
        const char *model;
        double fps;
    } models[] = {{"48K", 3500000.0 / 69888}, {"128K", 3546900.0 / 70908}};
    for (const auto &m : models) {
        SCOPED_TRACE(m.model);
        frontend.model = m.model;
        ASSERT_TRUE(core.load_game(nullptr));
        retro_system_av_info info;
        core.get_system_av_info(&info);
        EXPECT_EQ(info.geometry.base_width, 352u);
        EXPECT_EQ(info.geometry.base_height, 296u);
        EXPECT_NEAR(info.timing.fps, m.fps, 1e-6);
        EXPECT_NEAR(info.timing.sample_rate, m.fps * 882, 1e-3);
        run(150);
        ASSERT_EQ(frontend.width, 352u);
        ASSERT_EQ(frontend.height, 296u);
        EXPECT_EQ(frontend.sound.size(), 2u * 882);
        EXPECT_EQ(pixel(0, 0), white);  // the border
        core.unload_game();
    }
}

// A tape handed over in memory (no file behind its name) loads through the
// traps once the core has typed LOAD "": the program paints the paper cyan.
TEST_F(LibretroCore, LoadsATapeFromMemory) {
    const std::vector<uint8_t> tape = read_file(SPINDLEWICK_PAINT_TAPE);
    ASSERT_FALSE(tape.empty());
    retro_game_info game{"/nowhere/paint.tap", tape.data(), tape.size(), nullptr};
    ASSERT_TRUE(core.load_game(&game));
    run(400);
    EXPECT_EQ(pixel(48 + 128, 48 + 96), cyan);
    EXPECT_EQ(pixel(0, 0), white);
}

TEST_F(LibretroCore, RefusesContentItCannotOpen) {
    const uint8_t junk[] = {1, 2, 3};
    retro_game_info game{"junk.tap", junk, sizeof junk, nullptr};
    EXPECT_FALSE(core.load_game(&game));
}

// PRINT 2+2 typed on the frontend's keyboard (P is PRINT in keyword mode,
// Ctrl is SYMBOL SHIFT: Ctrl+K is +) prints 4 at the top left of the paper,
// in the ROM's own character set.
TEST_F(LibretroCore, TypesFromTheFrontendsKeyboard) {
    ASSERT_TRUE(core.load_game(nullptr));
    ASSERT_NE(frontend.keyboard, nullptr);
    run(100);
    key(RETROK_p);
    key(RETROK_2);
    frontend.keyboard(true, RETROK_LCTRL, 0, 0);
    key(RETROK_k);
    frontend.keyboard(false, RETROK_LCTRL, 0, 0);
    key(RETROK_2);
    key(RETROK_RETURN);
    run(20);
    const std::vector<uint8_t> rom = read_file(std::string(SPINDLEWICK_BUILD_FOLDER) + "/48.rom");
    ASSERT_EQ(rom.size(), 0x4000u);
    const auto *ram = static_cast<const uint8_t *>(core.get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(ram, nullptr);
    const uint8_t *screen = ram + 5 * 0x4000;  // page 5 holds the screen
    const uint8_t *glyph = &rom[0x3D00 + ('4' - 0x20) * 8];
    for (int k = 0; k < 8; ++k) EXPECT_EQ(screen[k * 256], glyph[k]) << "pixel line " << k;
}

// The frontend's keys that make no character, each read by the ROM's
// keyboard scan as the key code it stores in LAST_K (0x5C08): the cursor
// keys, DELETE and ENTER, with either Shift or Ctrl as the Spectrum's shifts.
TEST_F(LibretroCore, KeysWithoutACharacterAreTheSpectrumsEditingKeys) {
    ASSERT_TRUE(core.load_game(nullptr));
    run(100);
    const auto *ram = static_cast<const uint8_t *>(core.get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(ram, nullptr);
    const uint8_t *last_k = ram + 5 * 0x4000 + (0x5C08 - 0x4000);  // page 5 at 0x4000
    const struct {
        unsigned modifier;  // held round the key, 0 for none
        unsigned keycode;
        uint8_t code;
    } cases[] = {
        {0, RETROK_LEFT, 0x08},
        {0, RETROK_DOWN, 0x0A},
        {0, RETROK_UP, 0x0B},
        {0, RETROK_RIGHT, 0x09},
        {0, RETROK_BACKSPACE, 0x0C},
        {0, RETROK_KP_ENTER, 0x0D},
        {RETROK_LSHIFT, RETROK_8, 0x09},
        {RETROK_RSHIFT, RETROK_5, 0x08},  // CAPS SHIFT
        {RETROK_LCTRL, RETROK_k, '+'},
        {RETROK_RCTRL, RETROK_j, '-'},  // SYMBOL SHIFT
    };
    for (const auto &c : cases) {
        if (c.modifier != 0) frontend.keyboard(true, c.modifier, 0, 0);
        key(c.keycode);
        if (c.modifier != 0) frontend.keyboard(false, c.modifier, 0, 0);
        run(5);
        EXPECT_EQ(*last_k, c.code) << "key " << c.keycode << " with " << c.modifier;
    }
}

// A state saved after some frames and restored gives the same frames again,
// picture and sound, as running on from the save did.
TEST_F(LibretroCore, ASavedStateRunsOnAsTheMachineDid) {
    for (const char *model : {"48K", "128K"}) {
        SCOPED_TRACE(model);
        frontend.model = model;
        const std::vector<uint8_t> tape = read_file(SPINDLEWICK_PAINT_TAPE);
        retro_game_info game{"paint.tap", tape.data(), tape.size(), nullptr};
        ASSERT_TRUE(core.load_game(&game));
        run(120);  // in the middle of typing LOAD ""
        const size_t size = core.serialize_size();
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> state(size);
        ASSERT_TRUE(core.serialize(state.data(), state.size()));
        EXPECT_EQ(core.serialize_size(), size) << "the size is fixed";
        std::vector<std::vector<uint32_t>> pictures;
        std::vector<std::vector<int16_t>> sounds;
        for (int i = 0; i < 300; ++i) {
            core.run();
            pictures.push_back(frontend.picture);
            sounds.push_back(frontend.sound);
        }
        ASSERT_TRUE(core.unserialize(state.data(), state.size()));
        for (int i = 0; i < 300; ++i) {
            core.run();
            size_t differ = 0;
            for (size_t p = 0; p < frontend.picture.size(); ++p)
                differ += frontend.picture[p] != pictures[i][p];
            ASSERT_EQ(differ, 0u) << "frame " << i;
            ASSERT_EQ(frontend.sound, sounds[i]) << "frame " << i;
        }
        EXPECT_FALSE(core.unserialize(state.data(), 3)) << "a cut state is refused";
        core.unload_game();
    }
}

}  // namespace
