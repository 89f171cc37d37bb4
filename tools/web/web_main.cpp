// The web page's host: the emulation core compiled to WebAssembly, driven by
// the page's script (page.js). The page fetches the ROM images and hands
// them over, runs frames by the clock, draws the picture this file converts
// into RGBA on its canvas, plays the samples through Web Audio and hands
// over the keys and the files the user opens.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {

// Files by name, as the page handed them over: the ROM images and the
// content last opened. The core's reads are served from here.
std::map<std::string, std::vector<uint8_t>> files;

bool running = false;
uint8_t rgba[tv_height * tv_width * 4];
uint32_t rgba_version = 0xFFFFFFFF;
float samples[2 * sound_frame_samples];

int copy_out(const std::vector<uint8_t> &data, uint8_t **bytes, size_t *size) {
    *bytes = static_cast<uint8_t *>(std::malloc(data.empty() ? 1 : data.size()));
    if (*bytes == nullptr) return 1;
    if (!data.empty()) std::memcpy(*bytes, data.data(), data.size());
    *size = data.size();
    return 0;
}

int read_file(const char *path, uint8_t **bytes, size_t *size) {
    auto found = files.find(path);
    if (found == files.end()) {
        core_report_error((std::string("`") + path + "' was not handed to the page").c_str());
        return 1;
    }
    return copy_out(found->second, bytes, size);
}

int read_rom(const char *name, uint8_t **bytes, size_t *size, int report) {
    auto found = files.find(name);
    if (found == files.end()) {
        if (report)
            core_report_error(
                (std::string("the ROM image ") + name + " is not beside the page").c_str());
        return 1;
    }
    return copy_out(found->second, bytes, size);
}

int write_file(const char *path, const uint8_t *, size_t) {
    core_report_error((std::string("`") + path + "' not written: the page saves nothing").c_str());
    return 1;
}

bool has_extension(const std::string &name, const char *extension) {
    const size_t n = std::strlen(extension);
    return name.size() >= n &&
           compare_nocase(name.c_str() + name.size() - n, extension, static_cast<int>(n)) == 0;
}

}  // namespace

extern "C" {

// A file handed over by the page (a ROM image at start-up, or what the user
// opens); the page frees its own copy.
EMSCRIPTEN_KEEPALIVE void web_add_file(const char *name, const uint8_t *bytes, int size) {
    files[name].assign(bytes, bytes + (size > 0 ? size : 0));
}

// Starts the core on the model (0 48K, 1 128K, 2 +2, 3 +3, 4 +2A); 0, or 1 when it
// could not (the message is on the console).
EMSCRIPTEN_KEEPALIVE int web_start(int model) {
    if (!running) {
        core_hooks.read_file = read_file;
        core_hooks.read_rom = read_rom;
        core_hooks.write_file = write_file;
        if (core_start(true, nullptr) != 0) return 1;
        running = true;
    }
    if (machine_select_type(model) != 0) return 1;
    redraw_screen();
    rgba_version = tv_picture_version - 1;
    return 0;
}

// Opens a file handed over with web_add_file: a tape into the deck, a disk
// into the +3's drive A:, or a snapshot into the machine. 0, or nonzero with
// the machine as it was.
EMSCRIPTEN_KEEPALIVE int web_open(const char *name) {
    if (!running) return 1;
    const std::string path(name);
    if (has_extension(path, ".tap") || has_extension(path, ".tzx")) return tape_open(name);
    if (has_extension(path, ".dsk")) {
        // Into drive A: of a +3, the machine switched to one when it is not.
        const std::vector<uint8_t> &bytes = files[path];
        disk_image image;
        std::string error;
        if (dsk_parse(bytes.data(), bytes.size(), image, error) != 0) {
            core_report_error((path + ": " + error).c_str());
            return 1;
        }
        if (machine_current->type != machine_type_plus3) {
            if (machine_select_type(machine_type_plus3) != 0) return 1;
            redraw_screen();
        }
        disk_insert(0, std::move(image), false);
        return 0;
    }
    const int result = snapshot_load(name);
    if (result == 0) redraw_screen();
    return result;
}

// A Spectrum key (the core's codes: letters and digits as themselves,
// key_enter, key_caps_shift, key_symbol_shift) pressed or let go.
EMSCRIPTEN_KEEPALIVE void web_key(int code, int down) {
    if (down)
        key_press(code);
    else
        key_release(code);
}

// The Kempston lines from the page's arrow keys or gamepad.
EMSCRIPTEN_KEEPALIVE void web_joystick(int lines) {
    kempston_lines = static_cast<uint8_t>(lines);
}

// One machine frame: the picture and the samples made.
EMSCRIPTEN_KEEPALIVE void web_run_frame() {
    if (!running) return;
    machine_run_frame();
    redraw_dirty_lines();
}

// The TV picture as RGBA, 352 x 296, converted only when it changed; the
// address stays the same.
EMSCRIPTEN_KEEPALIVE uint8_t *web_picture() {
    if (rgba_version != tv_picture_version) {
        rgba_version = tv_picture_version;
        uint8_t *out = rgba;
        for (int y = 0; y < tv_height; ++y) {
            for (int x = 0; x < tv_width; ++x) {
                const uint32_t colour = tv_palette[tv_picture[y][x]];
                *out++ = static_cast<uint8_t>(colour >> 16);
                *out++ = static_cast<uint8_t>(colour >> 8);
                *out++ = static_cast<uint8_t>(colour);
                *out++ = 0xFF;
            }
        }
    }
    return rgba;
}

// The last frame's 882 samples as floats from -1 to 1, for the left side
// and then the right (the same with the AY in mono).
EMSCRIPTEN_KEEPALIVE float *web_sound() {
    const bool stereo = sound_channels == 2;
    for (int i = 0; i < sound_frame_samples; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int at = stereo ? 2 * i + side : i;
            samples[side * sound_frame_samples + i] =
                sound_buffer != nullptr ? (sound_buffer[at] - 128) / 128.0f : 0.0f;
        }
    }
    return samples;
}

// The running model (as web_start takes it): a disk or a snapshot may have
// changed it.
EMSCRIPTEN_KEEPALIVE int web_model() {
    return machine_current != nullptr ? machine_current->type : 0;
}

EMSCRIPTEN_KEEPALIVE int web_frame_count() {
    return static_cast<int>(frame_count);
}

// Frames per second of the running model (50.08 on the 48K).
EMSCRIPTEN_KEEPALIVE double web_frame_rate() {
    return machine_current != nullptr
               ? static_cast<double>(machine_current->clock) / machine_current->frame
               : 50.0;
}

}  // extern "C"
