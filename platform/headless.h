// Controls of the headless backend, for tests and the command-line runner.
//
// The virtual clock: GetTickCount reads it; PeekMessageW finding no
// message moves it on by 1 ms (and GetMessageW waits by moving it to the
// next injected message), so a program that waits in its message pump runs
// as fast as the processor allows, through the same code as in real time.
// Injected messages and timed actions are held until the clock reaches
// their time; those of the same time keep the order they were injected in.
//
// The wave device: a header written at virtual time t plays for
// length / 44.1 ms after the header before it (or from t when the device
// is idle) and is done, and its samples captured, when the clock has passed
// its end. So ten queued 882-byte headers drain at one every 20 ms, as a
// real device would. In instant mode a header is done, and captured, as it
// is written.
//
// Real-time mode (the runner's --realtime): the clock is the host's
// monotonic clock, PeekMessageW finding no message waits 1 ms when the
// previous poll that found none was less than 1 ms before (so a polling
// loop runs at most once a millisecond, and a single poll does not wait),
// and the wave device either plays through SDL sound or, without sound,
// runs as above against the real clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gapi.h"
#include "platform/wince.h"

// --- Clock --------------------------------------------------------------

void headless_set_clock(DWORD ms);
DWORD headless_clock(void);
// Moves the clock on, running the actions and sound that fall due.
void headless_advance(DWORD ms);
// Real time (1) or virtual time (0); sound 1 plays through SDL sound.
// Returns 0, or 1 when SDL sound cannot start (the device then runs
// without it).
int headless_set_realtime(int realtime, int sound);

// --- Injected input -----------------------------------------------------
//
// Messages go to the first window of class "vexelbox" (or else the first
// window) that exists when they are delivered. Key codes are virtual-key
// codes; points are display coordinates (platform/gapi.h).

void headless_post(DWORD time, UINT message, WPARAM wparam, LPARAM lparam);
void headless_key_down(DWORD time, int vk);
void headless_key_up(DWORD time, int vk);
// Down at time, up hold_ms later.
void headless_key_press(DWORD time, int vk, DWORD hold_ms);
void headless_stylus_down(DWORD time, int x, int y);
void headless_stylus_up(DWORD time, int x, int y);
void headless_tap(DWORD time, int x, int y, DWORD hold_ms);
// WM_ACTIVATE with WA_ACTIVE (active 1) or WA_INACTIVE (0).
void headless_activate(DWORD time, int active);
// The desktop's close button pressed at time.
void headless_close(DWORD time);
// Calls action(context) from the message pump once the clock reaches time.
void headless_at(DWORD time, void (*action)(void *context), void *context);
// Messages and actions injected and not yet delivered.
size_t headless_pending(void);

// --- Display ------------------------------------------------------------

// The display memory (first byte and size; null while no display is open)
// and D, the address GXBeginDraw gives.
uint8_t *headless_display_memory(size_t *size);
void *headless_display_origin(void);
// GXBeginDraw and GXEndDraw calls since the display opened.
int headless_begin_draw_count(void);
int headless_end_draw_count(void);
// While set, GXBeginDraw returns null (a display that is not available).
void headless_withhold_display(int withhold);

// --- Wave device --------------------------------------------------------

void headless_wave_instant(int instant);
// Number of devices waveOutGetNumDevs reports (1; 0 for none).
void headless_wave_devices(int count);
// Whether played samples are kept (1 at start; the runner turns it off
// unless it writes a WAV file). Headers written while it is off are not
// kept even if it is turned on before they are done.
void headless_wave_capture(int capture);
// The samples played so far, in playing order, as written (the volume is
// not applied).
const uint8_t *headless_wave_samples(size_t *count);
void headless_wave_clear(void);
// Headers written and not yet done.
int headless_wave_queued(void);
// The device's volume (waveOutSetVolume), 0xFFFFFFFF at start.
DWORD headless_wave_volume(void);
// The captured samples as a WAV file (8-bit mono 44100 Hz); 0 on success.
int headless_write_wav(const char *host_path);

// --- Other services -----------------------------------------------------

// SystemIdleTimerReset calls so far.
int headless_idle_resets(void);
