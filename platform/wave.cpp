// The wave output device.
//
// Written headers are copied into the device at once and kept in a queue
// in playing order. A header is done when the device has played its last
// sample. Three ways of playing:
//   timed    the clock decides (virtual or real): the queue plays at the
//            format's byte rate, one header after the other, from the time
//            it is written when the device had run dry;
//   instant  every header is done as it is written (headless tests);
//   sdl      SDL sound plays the samples; its callback thread only moves a
//            play position on, and the done flags follow that position on
//            the program's own thread, inside the platform calls.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/internal.h"

struct ce_wave_device {
    int id;
};

namespace plat {

namespace {

struct queued_header {
    WAVEHDR *header;
    uint64_t end;  // stream position (bytes) just after its last sample
    std::vector<uint8_t> samples;
};

// The SDL side. The callback reads bytes [read, write) of the ring; the
// program writes at write. Both positions only grow.
struct sdl_sound {
    SDL_AudioDeviceID device = 0;
    std::vector<uint8_t> ring;
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> write{0};
    std::atomic<uint32_t> volume{0xFFFFFFFF};
    int eight_bit = 1;
    uint8_t last[2] = {0x80, 0};
};

struct wave_state {
    bool open = false;
    bool instant = false;
    bool use_sdl = false;  // headless real time with SDL sound
    bool capture = true;
    int devices = 1;
    ce_wave_device handle = {0};
    WAVEFORMATEX format = {};
    DWORD volume = 0xFFFFFFFF;
    std::deque<queued_header> queue;
    uint64_t tail = 0;  // timed: stream position at which the queue ends
    std::vector<uint8_t> captured;
    sdl_sound sdl;
} wave;

constexpr size_t ring_size = 1 << 17;  // about 3 s of 8-bit mono at 44100 Hz

bool playing_through_sdl() {
    return g.which == backend::sdl || wave.use_sdl;
}

// ALSA's library writes its own lines on stderr while SDL looks for a
// sound card on a machine that has none; the program says so itself, once.
void quiet_alsa_handler(const char *, int, const char *, int, const char *, ...) {}
void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void *alsa = dlopen("libasound.so.2", RTLD_LAZY);
    if (!alsa) return;
    using handler = void (*)(const char *, int, const char *, int, const char *, ...);
    auto set_handler = reinterpret_cast<int (*)(handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(quiet_alsa_handler);
}

// SDL's sound, started once; without an output device it is stopped again
// at once (its device watch would otherwise poll for cards every second).
bool sound_tried = false, sound_up = false;
bool sdl_sound_up() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    if (sound_tried) return sound_up;
    sound_tried = true;
    quiet_alsa();
    sdl_keep_signals();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // -1: the driver cannot list its devices, but may still open the default.
    if (SDL_GetNumAudioDevices(0) == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sound_up = true;
    return true;
}

// Timed playing: the stream position the clock has reached.
uint64_t clock_position() {
    return now_ms() * uint64_t(wave.format.nAvgBytesPerSec ? wave.format.nAvgBytesPerSec : 44100) /
           1000;
}

void finish(queued_header &q) {
    q.header->dwFlags = (q.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (wave.capture && g.which == backend::headless)
        wave.captured.insert(wave.captured.end(), q.samples.begin(), q.samples.end());
}

void sdl_callback(void *, Uint8 *stream, int length) {
    sdl_sound &s = wave.sdl;
    uint64_t r = s.read.load(std::memory_order_relaxed);
    uint64_t w = s.write.load(std::memory_order_acquire);
    size_t available = size_t(w - r);
    size_t n = std::min(size_t(length), available);
    if (s.eight_bit == 0) n &= ~size_t(1);
    uint32_t left = s.volume.load(std::memory_order_relaxed) & 0xFFFF;
    int32_t scale = left == 0xFFFF ? 65536 : int32_t(left);
    for (size_t i = 0; i < n; i++) stream[i] = s.ring[(r + i) % ring_size];
    if (s.eight_bit) {
        for (size_t i = 0; i < n; i++)
            stream[i] = uint8_t(128 + (((int32_t(stream[i]) - 128) * scale) >> 16));
        if (n) s.last[0] = stream[n - 1];
        // Ran dry: hold the last level, which keeps the output from clicking.
        memset(stream + n, s.last[0], size_t(length) - n);
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) {
            int16_t v;
            memcpy(&v, stream + i, 2);
            v = int16_t((int32_t(v) * scale) >> 16);
            memcpy(stream + i, &v, 2);
        }
        memset(stream + n, 0, size_t(length) - n);
    }
    s.read.store(r + n, std::memory_order_release);
}

MMRESULT open_sdl(const WAVEFORMATEX &format) {
    if (!sdl_sound_up()) return MMSYSERR_NODRIVER;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = int(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(format.nChannels);
    want.samples = 512;
    want.callback = sdl_callback;
    wave.sdl.ring.assign(ring_size, 0);
    wave.sdl.read = 0;
    wave.sdl.write = 0;
    wave.sdl.eight_bit = format.wBitsPerSample == 8;
    wave.sdl.last[0] = 0x80;
    wave.sdl.volume = wave.volume;
    wave.sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!wave.sdl.device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_up = false;
        return MMSYSERR_NODRIVER;
    }
    SDL_PauseAudioDevice(wave.sdl.device, 0);
    return MMSYSERR_NOERROR;
}

void close_sdl() {
    if (wave.sdl.device) SDL_CloseAudioDevice(wave.sdl.device);
    wave.sdl.device = 0;
}

bool valid(HWAVEOUT device) {
    return wave.open && device == &wave.handle;
}

}  // namespace

void wave_reset() {
    wave.open = false;
    wave.instant = false;
    wave.use_sdl = false;
    wave.capture = true;
    wave.devices = 1;
    wave.volume = 0xFFFFFFFF;
    wave.queue.clear();
    wave.tail = 0;
    wave.captured.clear();
}

void wave_shutdown() {
    close_sdl();
    wave.open = false;
    wave.queue.clear();
}

int wave_start_sdl_sound() {
    if (!sdl_sound_up()) return 1;
    wave.use_sdl = true;
    return 0;
}

// Marks every header that has been played.
void wave_service() {
    if (!wave.open || wave.queue.empty()) return;
    uint64_t position = playing_through_sdl() && wave.sdl.device
                            ? wave.sdl.read.load(std::memory_order_acquire)
                            : clock_position();
    while (!wave.queue.empty() && wave.queue.front().end <= position) {
        finish(wave.queue.front());
        wave.queue.pop_front();
    }
}

uint64_t wave_next_done_ms() {
    if (!wave.open || wave.queue.empty()) return UINT64_MAX;
    if (playing_through_sdl() && wave.sdl.device) return 0;  // the device's own pace
    // clock_position() reaches end at the first ms with ms x rate / 1000 >= end.
    const uint64_t rate = wave.format.nAvgBytesPerSec ? wave.format.nAvgBytesPerSec : 44100;
    return (wave.queue.front().end * 1000 + rate - 1) / rate;
}

}  // namespace plat

using namespace plat;

UINT waveOutGetNumDevs(void) {
    service();
    if (playing_through_sdl()) return sdl_sound_up() ? 1 : 0;
    return UINT(wave.devices);
}

MMRESULT waveOutOpen(HWAVEOUT *device, UINT device_id, const WAVEFORMATEX *format, DWORD_PTR,
                     DWORD_PTR, DWORD flags) {
    service();
    if (!device || !format) return MMSYSERR_INVALPARAM;
    if (flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    if (waveOutGetNumDevs() == 0) return MMSYSERR_NODRIVER;
    if (device_id != 0 && device_id != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (wave.open) return MMSYSERR_ALLOCATED;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nSamplesPerSec < 8000 || format->nSamplesPerSec > 96000)
        return WAVERR_BADFORMAT;
    wave.format = *format;
    wave.format.nBlockAlign = WORD(format->nChannels * format->wBitsPerSample / 8);
    wave.format.nAvgBytesPerSec = format->nSamplesPerSec * wave.format.nBlockAlign;
    if (playing_through_sdl()) {
        MMRESULT r = open_sdl(wave.format);
        if (r != MMSYSERR_NOERROR) return r;
    }
    wave.queue.clear();
    wave.tail = 0;
    wave.open = true;
    *device = &wave.handle;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD *volume) {
    if (!volume) return MMSYSERR_INVALPARAM;
    if (device && !valid(device)) return MMSYSERR_INVALHANDLE;
    *volume = wave.volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
    if (device && !valid(device)) return MMSYSERR_INVALHANDLE;
    wave.volume = volume;
    wave.sdl.volume = volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR *header, UINT) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR *header, UINT) {
    service();
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR *header, UINT) {
    service();
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    size_t length = header->dwBufferLength - header->dwBufferLength % wave.format.nBlockAlign;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(header->lpData);
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queued_header q;
    q.header = header;
    // A copy for the capture, which takes the samples when the header is
    // done (by then the program may have refilled the buffer); none is made
    // while nothing is captured.
    const bool kept = wave.capture && g.which == backend::headless;
    if (kept) q.samples.assign(data, data + length);
    if (wave.instant) {
        finish(q);
        return MMSYSERR_NOERROR;
    }
    if (playing_through_sdl() && wave.sdl.device) {
        sdl_sound &s = wave.sdl;
        uint64_t w = s.write.load(std::memory_order_relaxed);
        size_t done = 0;
        while (done < length) {
            size_t room = ring_size - size_t(w - s.read.load(std::memory_order_acquire));
            if (room == 0) {
                SDL_Delay(1);
                continue;
            }
            size_t n = std::min(room, length - done);
            for (size_t i = 0; i < n; i++) s.ring[(w + i) % ring_size] = data[done + i];
            w += n;
            done += n;
            s.write.store(w, std::memory_order_release);
        }
        q.end = w;
    } else {
        uint64_t start = std::max(clock_position(), wave.tail);
        q.end = start + length;
        wave.tail = q.end;
    }
    wave.queue.push_back(std::move(q));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (wave.sdl.device) {
        SDL_LockAudioDevice(wave.sdl.device);
        wave.sdl.read.store(wave.sdl.write.load());
        SDL_UnlockAudioDevice(wave.sdl.device);
    }
    // Headers that were never played are done, without their samples.
    for (queued_header &q : wave.queue)
        q.header->dwFlags = (q.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    wave.queue.clear();
    wave.tail = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    service();
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!wave.queue.empty()) return WAVERR_STILLPLAYING;
    close_sdl();
    wave.open = false;
    return MMSYSERR_NOERROR;
}

// --- Headless controls ------------------------------------------------------

void headless_wave_instant(int instant) {
    wave.instant = instant != 0;
}
void headless_wave_capture(int capture) {
    wave.capture = capture != 0;
}
void headless_wave_devices(int count) {
    wave.devices = count < 0 ? 0 : count;
}

const uint8_t *headless_wave_samples(size_t *count) {
    service();
    if (count) *count = wave.captured.size();
    return wave.captured.data();
}

void headless_wave_clear(void) {
    wave.captured.clear();
}

int headless_wave_queued(void) {
    service();
    return int(wave.queue.size());
}

DWORD headless_wave_volume(void) {
    return wave.volume;
}

int headless_write_wav(const char *host_path) {
    service();
    FILE *f = host_path ? fopen(host_path, "wb") : nullptr;
    if (!f) return 1;
    uint32_t rate = wave.format.nSamplesPerSec ? wave.format.nSamplesPerSec : 44100;
    uint16_t channels = wave.format.nChannels ? wave.format.nChannels : 1;
    uint16_t bits = wave.format.wBitsPerSample ? wave.format.wBitsPerSample : 8;
    uint16_t align = uint16_t(channels * bits / 8);
    uint32_t bytes = uint32_t(wave.captured.size());
    uint8_t header[44];
    auto put16 = [&](int at, uint16_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    };
    memcpy(header, "RIFF", 4);
    put32(4, 36 + bytes);
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, WAVE_FORMAT_PCM);
    put16(22, channels);
    put32(24, rate);
    put32(28, rate * align);
    put16(32, align);
    put16(34, bits);
    memcpy(header + 36, "data", 4);
    put32(40, bytes);
    bool ok = fwrite(header, 1, 44, f) == 44 &&
              fwrite(wave.captured.data(), 1, wave.captured.size(), f) == wave.captured.size();
    if (fclose(f) != 0) ok = false;
    return ok ? 0 : 1;
}
