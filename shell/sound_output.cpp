// The wave output: ten queued buffers on waveOut polled once per frame, the
// SOUND levels and the mute button.
#include "shell/sound_output.h"

#include <cstdio>
#include <cstring>

#include "platform/program_name.h"
#include "platform/wince.h"

// --- Wave output state -------------------------------------------------------
int sound_output_state;
uint32_t saved_volume;
namespace {
int audio_channels = 1;  // what the device is open for
}  // namespace

namespace {
void no_icon(int) {}
}  // namespace

void (*sound_icon_changed)(int on) = no_icon;

namespace {

// One frame: 882 bytes mono, 1764 in stereo; the buffers hold the larger.
constexpr int frame_bytes_8bit = sound_frame_samples * 2;
int frame_bytes = sound_frame_samples;

// waveOutSetVolume values (low word left, high word right) of the levels.
constexpr DWORD volume_maximum = 0xF000F000;
constexpr DWORD volume_medium = 0x50005000;
constexpr DWORD volume_minimum = 0x10001000;

HWAVEOUT wave_handle;
UINT wave_device;
WAVEHDR wave_buffers[wave_buffer_count];
uint8_t wave_data[wave_buffer_count][frame_bytes_8bit];
uint8_t silence_frame[frame_bytes_8bit];
uint8_t pending_frame[frame_bytes_8bit];
int pending;

}  // namespace

int audio_start() {
    // As many channels as the synthesis makes: two while the AY plays in
    // stereo.
    audio_channels = sound_channels == 2 ? 2 : 1;
    sound_output_state = audio_open() == 0 ? sound_output_on : sound_output_off;
    return 0;
}

int audio_stop() {
    return audio_close();
}

int audio_restart() {
    audio_stop();
    return audio_start();
}

int audio_open() {
    frame_bytes = sound_frame_samples * audio_channels;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(audio_channels);
    format.nSamplesPerSec = sound_rate;
    format.nAvgBytesPerSec = sound_rate * audio_channels;
    format.nBlockAlign = static_cast<WORD>(audio_channels);
    format.wBitsPerSample = 8;
    format.cbSize = 0;

    MMRESULT result = MMSYSERR_NODRIVER;  // no device at all
    UINT devices = waveOutGetNumDevs();
    for (wave_device = 0; wave_device < devices; ++wave_device) {
        result = waveOutOpen(&wave_handle, wave_device, &format, 0, 0, CALLBACK_NULL);
        if (result == MMSYSERR_NOERROR) break;
    }
    if (result != MMSYSERR_NOERROR) {
        wave_handle = nullptr;  // no device: the later calls find no handle
        // Said once: the program runs on, paced by the timer, silent.
        static bool said = false;
        if (!said) std::fprintf(stderr, "%s: no sound device; running silent\n", program_name);
        said = true;
        return static_cast<int>(result);
    }

    DWORD volume = 0;
    result = waveOutGetVolume(wave_handle, &volume);
    if (result != MMSYSERR_NOERROR) return static_cast<int>(result);
    saved_volume = volume;

    for (int i = 0; i < wave_buffer_count; ++i) {
        WAVEHDR &header = wave_buffers[i];
        memset(&header, 0, sizeof header);
        memset(wave_data[i], audio_silence, frame_bytes_8bit);
        header.lpData = reinterpret_cast<LPSTR>(wave_data[i]);
        header.dwBufferLength = static_cast<DWORD>(frame_bytes);
        result = waveOutPrepareHeader(wave_handle, &header, sizeof header);
        if (result != MMSYSERR_NOERROR) return static_cast<int>(result);
    }
    // 200 ms of silence to start with.
    for (WAVEHDR &header : wave_buffers) {
        result = waveOutWrite(wave_handle, &header, sizeof header);
        if (result != MMSYSERR_NOERROR) return static_cast<int>(result);
    }
    memset(silence_frame, audio_silence, frame_bytes_8bit);
    return 0;
}

int audio_close() {
    if (wave_handle == nullptr) return 0;  // never opened, or closed already
    waveOutReset(wave_handle);
    waveOutSetVolume(wave_handle, saved_volume);
    for (WAVEHDR &header : wave_buffers)
        waveOutUnprepareHeader(wave_handle, &header, sizeof header);
    waveOutClose(wave_handle);
    wave_handle = nullptr;
    return 0;
}

int audio_set_level(int level) {
    switch (level) {
        case sound_level_auto: waveOutSetVolume(wave_handle, saved_volume); break;
        case sound_level_maximum: waveOutSetVolume(wave_handle, volume_maximum); break;
        case sound_level_medium: waveOutSetVolume(wave_handle, volume_medium); break;
        case sound_level_minimum: waveOutSetVolume(wave_handle, volume_minimum); break;
        default: sound_output_state = sound_output_off; return 0;
    }
    // Any audible level lifts a mute; without a device the sound stays off
    // (and its icon shows it).
    sound_output_state = wave_handle != nullptr ? sound_output_on : sound_output_off;
    return 0;
}

int toggle_sound(int x, int y, int column, int row) {
    (void)x;
    (void)y;
    (void)column;
    (void)row;
    if (sound_output_state == sound_output_on) {
        sound_output_state = sound_output_muted;
        sound_icon_changed(0);
    } else if (sound_output_state == sound_output_muted) {
        sound_output_state = sound_output_on;
        sound_icon_changed(1);
    }
    return 0;
}

int audio_output_frame(const uint8_t *samples, int count) {
    (void)count;  // always one frame
    // Every finished buffer is refilled, so after the queue has run dry the
    // same frame goes out several times. A frame that found no free buffer
    // waits in pending_frame and goes into the next one that finishes.
    int queued = 0;
    if (sound_output_state == sound_output_on) {
        for (int i = 0; i < wave_buffer_count; ++i) {
            WAVEHDR &header = wave_buffers[i];
            if (!(header.dwFlags & WHDR_DONE)) continue;
            if (pending) {
                memcpy(wave_data[i], pending_frame, frame_bytes);
                waveOutWrite(wave_handle, &header, sizeof header);
                pending = 0;
            } else {
                memcpy(wave_data[i], samples, frame_bytes);
                waveOutWrite(wave_handle, &header, sizeof header);
                ++queued;
            }
        }
        if (queued == 0) {
            memcpy(pending_frame, samples, frame_bytes);
            pending = 1;
        } else {
            pending = 0;
        }
    } else {
        memcpy(pending_frame, samples, frame_bytes);
        pending = 1;
    }
    return queued;
}

const uint8_t *audio_silent_frame() {
    if (silence_frame[0] != audio_silence) memset(silence_frame, audio_silence, frame_bytes_8bit);
    return silence_frame;
}

int audio_feed_silence() {
    for (int i = 0; i < wave_buffer_count; ++i) {
        WAVEHDR &header = wave_buffers[i];
        if (!(header.dwFlags & WHDR_DONE)) continue;
        memcpy(wave_data[i], silence_frame, frame_bytes_8bit);
        waveOutWrite(wave_handle, &header, sizeof header);
    }
    return 0;
}
