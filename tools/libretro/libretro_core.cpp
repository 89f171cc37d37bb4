// The libretro core: the emulation core behind the libretro API, for
// RetroArch and the other libretro frontends. The frontend owns the window,
// the sound device, the input devices and the files; this file hands the
// core the bytes it asks for (ROMs from the frontend's system folder, the
// content from memory or its path), runs one machine frame per retro_run,
// and hands up the TV picture and the frame's samples.
#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/media.h"
#include "tools/libretro/libretro_keys.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {

retro_environment_t environment;
retro_video_refresh_t video_refresh;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
retro_input_state_t input_state;
retro_log_printf_t log_printf;

std::string system_folder;  // where the frontend keeps firmware: the ROM images
bool core_running = false;
uint32_t picture[tv_height * tv_width];  // XRGB8888, the TV picture
int16_t samples[2 * sound_frame_samples];

// The content handed over in memory, served to the core's file reads under
// its own name.
std::string content_name;
std::vector<uint8_t> content_bytes;

// Model, traps and joystick as the core options last said.
struct options_record {
    int machine_type = machine_type_48k;
    bool traps = true;
    int joystick = joystick_kempston;
    int ay_stereo = ay_stereo_mono;
};
options_record options;

// Frames since the content was loaded, and the keys that start it.
int frames_run = 0;
int content_kind = 0;  // 0 none, 1 tape, 2 snapshot
constexpr int content_tape = 1;
constexpr int content_snapshot = 2;

void say(retro_log_level level, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (log_printf != nullptr)
        log_printf(level, "%s\n", text);
    else
        std::fprintf(stderr, "spindlewick_libretro: %s\n", text);
}

int report_error(const char *message) {
    say(RETRO_LOG_ERROR, "%s", message);
    return 0;
}

// A whole file into a new malloc'd buffer, up to the core's limit.
int read_whole(const char *path, uint8_t **bytes, size_t *size, bool report) {
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        if (report) say(RETRO_LOG_ERROR, "can't open `%s'", path);
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        data.insert(data.end(), block, block + got);
        if (data.size() >= file_read_limit) break;
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed || data.size() >= file_read_limit) {
        if (report) say(RETRO_LOG_ERROR, "can't read `%s'%s", path, failed ? "" : ": too large");
        return 1;
    }
    *bytes = static_cast<uint8_t *>(std::malloc(data.empty() ? 1 : data.size()));
    if (*bytes == nullptr) return 1;
    if (!data.empty()) std::memcpy(*bytes, data.data(), data.size());
    *size = data.size();
    return 0;
}

int read_file(const char *path, uint8_t **bytes, size_t *size) {
    if (!content_name.empty() && content_name == path) {
        *bytes =
            static_cast<uint8_t *>(std::malloc(content_bytes.empty() ? 1 : content_bytes.size()));
        if (*bytes == nullptr) return 1;
        if (!content_bytes.empty()) std::memcpy(*bytes, content_bytes.data(), content_bytes.size());
        *size = content_bytes.size();
        return 0;
    }
    return read_whole(path, bytes, size, true);
}

// The ROM images: in the system folder's "spindlewick" folder, or in the
// system folder itself.
int read_rom(const char *name, uint8_t **bytes, size_t *size, int report) {
    for (const char *sub : {"/spindlewick/", "/"}) {
        const std::string path = system_folder + sub + name;
        if (read_whole(path.c_str(), bytes, size, false) == 0) return 0;
    }
    if (report)
        say(RETRO_LOG_ERROR, "the ROM image %s is not in %s (nor its spindlewick folder)", name,
            system_folder.c_str());
    return 1;
}

int write_file(const char *path, const uint8_t *, size_t) {
    say(RETRO_LOG_WARN, "`%s' not written: the frontend keeps the saves", path);
    return 1;
}

// --- Core options ---------------------------------------------------------

const retro_variable variables[] = {
    {"spindlewick_model", "Model; 48K|128K|+2|+3"},
    {"spindlewick_traps", "Tape traps (instant loading); enabled|disabled"},
    {"spindlewick_joystick", "Joystick; Kempston|Sinclair 1|Sinclair 2|Cursor"},
    {"spindlewick_ay_stereo", "AY stereo; mono|ABC|ACB"},
    {nullptr, nullptr},
};

const char *variable(const char *key) {
    retro_variable query{key, nullptr};
    if (environment != nullptr && environment(RETRO_ENVIRONMENT_GET_VARIABLE, &query))
        return query.value;
    return nullptr;
}

options_record read_options() {
    options_record read;
    if (const char *model = variable("spindlewick_model")) {
        if (std::strcmp(model, "128K") == 0) read.machine_type = machine_type_128k;
        if (std::strcmp(model, "+2") == 0) read.machine_type = machine_type_plus2;
        if (std::strcmp(model, "+3") == 0) read.machine_type = machine_type_plus3;
    }
    if (const char *traps = variable("spindlewick_traps"))
        read.traps = std::strcmp(traps, "disabled") != 0;
    if (const char *stereo = variable("spindlewick_ay_stereo")) {
        if (std::strcmp(stereo, "ABC") == 0) read.ay_stereo = ay_stereo_abc;
        if (std::strcmp(stereo, "ACB") == 0) read.ay_stereo = ay_stereo_acb;
    }
    if (const char *joystick = variable("spindlewick_joystick")) {
        if (std::strcmp(joystick, "Sinclair 1") == 0) read.joystick = joystick_sinclair_1;
        if (std::strcmp(joystick, "Sinclair 2") == 0) read.joystick = joystick_sinclair_2;
        if (std::strcmp(joystick, "Cursor") == 0) read.joystick = joystick_cursor;
    }
    return read;
}

void apply_options(const options_record &next) {
    machine_options.tape_traps = next.traps ? 1 : 0;
    libretro_joystick_type(next.joystick);
    if (next.ay_stereo != ay_stereo) sound_set_ay_stereo(next.ay_stereo);
    options = next;
}

// --- Content --------------------------------------------------------------

bool has_extension(const std::string &name, const char *extension) {
    const size_t n = std::strlen(extension);
    return name.size() >= n &&
           compare_nocase(name.c_str() + name.size() - n, extension, static_cast<int>(n)) == 0;
}

// Opens the content as a tape or a snapshot by its name. True when it took.
bool open_content(const std::string &name) {
    if (has_extension(name, ".tap") || has_extension(name, ".tzx")) {
        if (tape_open(name.c_str()) != 0) return false;
        content_kind = content_tape;
        return true;
    }
    if (snapshot_load(name.c_str()) != 0) return false;
    content_kind = content_snapshot;
    redraw_screen();
    return true;
}

// The picture out: palette indices to XRGB8888.
void send_picture() {
    if (video_refresh == nullptr) return;
    for (int y = 0; y < tv_height; ++y)
        for (int x = 0; x < tv_width; ++x) picture[y * tv_width + x] = tv_palette[tv_picture[y][x]];
    video_refresh(picture, tv_width, tv_height, tv_width * sizeof picture[0]);
}

// The frame's 882 unsigned 8-bit samples (or pairs, left first, with the AY
// in stereo), as the frontend's signed 16-bit stereo pairs.
void send_sound() {
    if (audio_batch == nullptr) return;
    const bool stereo = sound_channels == 2;
    for (int i = 0; i < 2 * sound_frame_samples; ++i) {
        const int at = stereo ? i : i / 2;
        const int level = sound_buffer != nullptr ? sound_buffer[at] : 0x80;
        samples[i] = static_cast<int16_t>((level - 0x80) * 0x100);
    }
    audio_batch(samples, sound_frame_samples);
}

// A loaded tape is started as a user would: LOAD "" on the 48K (J, SYMBOL
// SHIFT + P twice, ENTER once the ROM is at its prompt), the Tape Loader
// (ENTER at the menu) on the others.
void start_tape_by_keys() {
    if (content_kind != content_tape) return;
    struct step {
        int frame;
        int key;
        bool symbol;
    };
    static const step load_48k[] = {
        {100, 'j', false}, {110, 'p', true}, {120, 'p', true}, {130, key_enter, false}};
    static const step load_128k[] = {{100, key_enter, false}};
    const bool is_48k = machine_current->type == machine_type_48k;
    const step *steps = is_48k ? load_48k : load_128k;
    const int count = is_48k ? 4 : 1;
    for (int i = 0; i < count; ++i) {
        if (frames_run == steps[i].frame) {
            if (steps[i].symbol) key_press(key_symbol_shift);
            key_press(steps[i].key);
        } else if (frames_run == steps[i].frame + 5) {
            key_release(steps[i].key);
            if (steps[i].symbol) key_release(key_symbol_shift);
        }
    }
}

// --- Save states ----------------------------------------------------------
// A state is a header of little-endian words (the snapshot's length, and the
// frames since the content was loaded, which the typing of LOAD "" goes by)
// and the machine as an SZX snapshot, which holds all of it (the processor's
// hidden state, the T-state in the frame, the keys, the flash phase, the
// tape's place, the sound), in a buffer of the fixed size the frontend asks
// for first.
constexpr size_t state_size = 0x48000;  // 288 KB: 128 KB of RAM uncompressed, with room
constexpr size_t state_header = 8;

void put_word(uint8_t *out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_word(const uint8_t *in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

// --- The libretro API -----------------------------------------------------

extern "C" {

RETRO_API unsigned retro_api_version(void) {
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t callback) {
    environment = callback;
    bool no_game = true;
    callback(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    callback(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable *>(variables));
    retro_log_callback logging{};
    if (callback(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) log_printf = logging.log;
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t callback) {
    video_refresh = callback;
}
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback) {
    audio_batch = callback;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t callback) {
    input_poll = callback;
}
RETRO_API void retro_set_input_state(retro_input_state_t callback) {
    input_state = callback;
}
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_get_system_info(retro_system_info *info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "Spindlewick";
    info->library_version = "1.0";
    info->valid_extensions = "tap|tzx|sna|z80|szx";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info *info) {
    std::memset(info, 0, sizeof *info);
    info->geometry.base_width = tv_width;
    info->geometry.base_height = tv_height;
    info->geometry.max_width = tv_width;
    info->geometry.max_height = tv_height;
    // A TV's 4:3 shows the 320 x 240 middle of the picture.
    info->geometry.aspect_ratio =
        static_cast<float>(tv_width) / tv_height * (240.0f / 320.0f) * (4.0f / 3.0f);
    const double clock = machine_current != nullptr ? machine_current->clock : 3500000.0;
    const double frame = machine_current != nullptr ? machine_current->frame : 69888.0;
    info->timing.fps = clock / frame;
    // The core makes 882 samples a frame whatever the model's frame rate.
    info->timing.sample_rate = info->timing.fps * sound_frame_samples;
}

RETRO_API void retro_init(void) {}

RETRO_API void retro_deinit(void) {
    if (core_running) core_end();
    core_running = false;
}

RETRO_API bool retro_load_game(const retro_game_info *game) {
    const char *folder = nullptr;
    if (!environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &folder) || folder == nullptr)
        folder = ".";
    system_folder = std::string(folder);
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        say(RETRO_LOG_ERROR, "the frontend cannot take XRGB8888 pictures");
        return false;
    }
    retro_keyboard_callback keyboard{libretro_keyboard_event};
    environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);

    core_hooks.report_error = report_error;
    core_hooks.read_file = read_file;
    core_hooks.read_rom = read_rom;
    core_hooks.write_file = write_file;
    const char *failed_step = nullptr;
    if (core_start(true, &failed_step) != 0) {
        say(RETRO_LOG_ERROR, "the core did not start (%s)", failed_step ? failed_step : "?");
        return false;
    }
    core_running = true;
    options_record next = read_options();
    apply_options(next);
    if (machine_select_type(next.machine_type) != 0) return false;
    redraw_screen();
    frames_run = 0;
    content_kind = 0;
    content_name.clear();
    content_bytes.clear();
    if (game != nullptr && (game->data != nullptr || game->path != nullptr)) {
        // Content in memory is served to the core's reads under its path (a
        // frontend gives one even for content from an archive), so the
        // loaders choose the format by its name as for a file.
        std::string name = "content.tap";
        if (game->path != nullptr) name.assign(game->path);
        if (game->data != nullptr) {
            const auto *bytes = static_cast<const uint8_t *>(game->data);
            content_bytes.assign(bytes, bytes + game->size);
            content_name = name;
        }
        if (!open_content(name)) {
            say(RETRO_LOG_ERROR, "`%s' is not a tape or snapshot this core opens", name.c_str());
            return false;
        }
    }
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info *, size_t) {
    return false;
}

RETRO_API void retro_unload_game(void) {
    if (core_running) core_end();
    core_running = false;
    content_bytes.clear();
    content_name.clear();
}

RETRO_API unsigned retro_get_region(void) {
    return RETRO_REGION_PAL;
}

RETRO_API void retro_reset(void) {
    if (core_running) core_reset(options.machine_type);
    redraw_screen();
    frames_run = 0;
}

RETRO_API void retro_run(void) {
    bool updated = false;
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
        const options_record next = read_options();
        const bool new_model = next.machine_type != options.machine_type;
        apply_options(next);
        if (new_model) {
            machine_select_type(next.machine_type);
            redraw_screen();
            retro_system_av_info info;
            retro_get_system_av_info(&info);
            environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
        }
    }
    if (input_poll != nullptr) input_poll();
    if (input_state != nullptr) libretro_joypad(input_state);
    start_tape_by_keys();
    machine_run_frame();
    redraw_dirty_lines();
    ++frames_run;
    send_picture();
    send_sound();
}

RETRO_API size_t retro_serialize_size(void) {
    return state_size;
}

RETRO_API bool retro_serialize(void *data, size_t size) {
    if (!core_running || size < state_size) return false;
    uint8_t *snapshot = nullptr;
    size_t length = 0;
    if (snapshot_encode_as("state.szx", &snapshot, &length) != 0) return false;
    const bool ok = length + state_header <= size;
    if (ok) {
        auto *out = static_cast<uint8_t *>(data);
        std::memset(out, 0, size);
        put_word(out, static_cast<uint32_t>(length));
        put_word(out + 4, static_cast<uint32_t>(frames_run));
        std::memcpy(out + state_header, snapshot, length);
    }
    std::free(snapshot);
    return ok;
}

RETRO_API bool retro_unserialize(const void *data, size_t size) {
    if (!core_running || size < state_header) return false;
    const auto *in = static_cast<const uint8_t *>(data);
    const size_t length = get_word(in);
    if (length == 0 || length > size - state_header) return false;
    if (snapshot_load_bytes(in + state_header, length, "state.szx") != 0) return false;
    frames_run = static_cast<int>(get_word(in + 4));
    redraw_screen();
    return true;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char *) {}

RETRO_API void *retro_get_memory_data(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM ? ram_pages : nullptr;
}
RETRO_API size_t retro_get_memory_size(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM ? sizeof ram_pages : 0;
}

}  // extern "C"
