// The wave output: ten queued buffers on waveOut polled once per frame, the
// SOUND levels and the mute button, and the pacing that keeps the emulation
// at 50 frames per second.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "framework/framework.h"
#include "frontend/frontend.h"
#include "frontend/tape_loading.h"
#include "media/media.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "video/video.h"

// --- Wave output state -------------------------------------------------------
int sound_output_state;
uint32_t saved_volume;
int frames_since_present;
bool show_statistics;

namespace {

constexpr int frame_bytes_8bit = sound_frame_samples;  // 882 bytes, one frame
constexpr int frame_ms = 20;

// waveOutSetVolume values (low word left, high word right) of the levels.
constexpr DWORD volume_maximum = 0xF000F000;
constexpr DWORD volume_medium = 0x50005000;
constexpr DWORD volume_minimum = 0x10001000;

// The sound icon in icon_image (off form at column 0, on at column 14) and its
// place on the keyboard panel.
constexpr int icon_width = 14;
constexpr int icon_height = 12;
constexpr int icon_left = 225;
constexpr int icon_top = 302;

HWAVEOUT wave_handle;
UINT wave_device;
WAVEHDR wave_buffers[wave_buffer_count];
uint8_t wave_data[wave_buffer_count][frame_bytes_8bit];
uint8_t silence_frame[frame_bytes_8bit];
uint8_t pending_frame[frame_bytes_8bit];
int pending;

// The largest values seen over about 100 frames, for the statistics line.
struct frame_statistics_record {
    uint32_t before_update;  // timer_elapsed before the screen redraw
    uint32_t after_update;   // ... after it
    uint32_t after_audio;    // ... after queuing (after presenting, without sound)
    int lines;               // lines redrawn in one frame
    int queued;              // buffers queued from one frame
    int calls;
};
frame_statistics_record frame_statistics;
frame_statistics_record silent_statistics;

void record_max(uint32_t &slot, uint32_t value) {
    if (value > slot) slot = value;
}

void draw_number(int value, int x) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    draw_text(text, x, 1, 0xFFFF);
}

void draw_statistics(int left, int middle, int right) {
    if (!show_statistics) return;
    fill_rect(0, 0, 100, 10, 0);
    draw_number(left, 1);
    draw_number(right, 80);
    draw_number(middle, 40);
}

// Waits until the timer has run ms since its mark, keeping the window
// answering. The bulk of the wait is one sleep and only its last
// milliseconds poll the messages: polling all through it would wake the
// program a thousand times a second for nothing.
void wait_for_timer(uint32_t ms) {
    constexpr uint32_t polled_ms = 2;
    for (;;) {
        const uint32_t elapsed = timer_elapsed();
        if (elapsed >= ms) break;
        if (ms - elapsed > polled_ms) Sleep(ms - elapsed - polled_ms);
        present_and_pump(false, 0);
    }
}

int current_speed() {
    return emulator_settings.speed;
}

// FAST LOAD: while the program reads a playing tape, frames run with no wait
// and no sound; the picture (with the tape's progress) is shown every
// fast_present_ms of real time, and the window's messages are taken every
// few frames so that it keeps answering.
constexpr uint32_t fast_present_ms = 40;
constexpr int fast_pump_frames = 8;
bool was_fast = false;

// True when the frame ran unpaced (the caller then neither queues its sound
// nor waits); after the last such frame, the wave queue is refilled with
// silence, so that real time resumes with the queue full and no stale frame
// repeated in it.
bool fast_load_step() {
    if (!tape_loading_frame()) {
        if (was_fast) {
            was_fast = false;
            if (sound_output_state == sound_output_on) audio_feed_silence();
            pending = 0;
            frames_since_present = 0;
            timer_start();
        }
        return false;
    }
    static int frames_since_pump = 0;
    if (!was_fast) {
        was_fast = true;
        timer_start();
    }
    if (timer_elapsed() >= fast_present_ms) {
        present_and_pump(true, 320);
        timer_start();
        frames_since_pump = 0;
    } else if (++frames_since_pump >= fast_pump_frames) {
        present_and_pump(false, 0);
        frames_since_pump = 0;
    }
    return true;
}

}  // namespace

int audio_start(int *rate, int *stereo) {
    (void)rate;
    (void)stereo;
    sound_output_state = audio_open() == 0 ? sound_output_on : sound_output_off;
    return 0;
}

int audio_stop() {
    return audio_close();
}

int audio_open() {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sound_rate;
    format.nAvgBytesPerSec = sound_rate;
    format.nBlockAlign = 1;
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
        header.dwBufferLength = frame_bytes_8bit;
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
        draw_sound_icon(0);
        present_and_pump(true, 320);
    } else if (sound_output_state == sound_output_muted) {
        sound_output_state = sound_output_on;
        draw_sound_icon(1);
        present_and_pump(true, 320);
    }
    return 0;
}

int draw_sound_icon(int on) {
    int source_column = on ? icon_width : 0;
    for (int y = 0; y < icon_height; ++y) {
        memcpy(&back_buffer[(icon_top + y) * back_buffer_width + icon_left],
               &icon_image[y * icon_image_size + source_column], icon_width * sizeof(uint16_t));
    }
    return 0;
}

int audio_output_frame(const uint8_t *samples, int count) {
    (void)count;  // always one frame of 882 bytes
    frame_statistics_record &stats = frame_statistics;
    if (tape_playing) SystemIdleTimerReset();  // no suspend during a tape load

    record_max(stats.before_update, timer_elapsed());
    int lines = redraw_dirty_lines();
    if (lines > stats.lines) stats.lines = lines;
    record_max(stats.after_update, timer_elapsed());
    if (fast_load_step()) return 0;
    draw_statistics(stats.queued, static_cast<int>(stats.after_audio), stats.lines);

    int speed = current_speed();
    if (++frames_since_present >= speed) present_and_pump(true, 320);

    // Every finished buffer is refilled, so after the queue has run dry the
    // same frame goes out several times. A frame that found no free buffer
    // waits in pending_frame and goes into the next one that finishes.
    int queued = 0;
    if (sound_output_state == sound_output_on) {
        for (int i = 0; i < wave_buffer_count; ++i) {
            WAVEHDR &header = wave_buffers[i];
            if (!(header.dwFlags & WHDR_DONE)) continue;
            if (pending) {
                memcpy(wave_data[i], pending_frame, frame_bytes_8bit);
                waveOutWrite(wave_handle, &header, sizeof header);
                pending = 0;
            } else {
                memcpy(wave_data[i], samples, frame_bytes_8bit);
                waveOutWrite(wave_handle, &header, sizeof header);
                ++queued;
            }
        }
        if (queued == 0) {
            memcpy(pending_frame, samples, frame_bytes_8bit);
            pending = 1;
        } else {
            pending = 0;
        }
    } else {
        memcpy(pending_frame, samples, frame_bytes_8bit);
        pending = 1;
    }

    record_max(stats.after_audio, timer_elapsed());
    if (queued > stats.queued) stats.queued = queued;
    if (stats.calls++ > 100) stats = {};

    if (frames_since_present >= speed) {
        frames_since_present = 0;
        wait_for_timer(static_cast<uint32_t>(speed * frame_ms));
        timer_start();
    }
    return 0;
}

int audio_pace_silent_frame() {
    frame_statistics_record &stats = silent_statistics;
    record_max(stats.before_update, timer_elapsed());
    redraw_dirty_lines();
    record_max(stats.after_update, timer_elapsed());
    if (fast_load_step()) return 0;
    draw_statistics(static_cast<int>(stats.before_update), static_cast<int>(stats.after_update),
                    static_cast<int>(stats.after_audio));
    present_and_pump(true, 320);
    record_max(stats.after_audio, timer_elapsed());
    if (stats.calls++ > 100) stats = {};
    wait_for_timer(frame_ms);
    timer_start();
    return 0;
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
