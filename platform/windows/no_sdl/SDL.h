// The headless runner on Windows has no SDL: the SDL calls of the headless
// backend's sound (its real-time mode) resolve to these, which report that
// no sound can start, so the runner paces to real time without sound.
#pragma once

#include <cstdint>
#include <cstring>

typedef uint8_t Uint8;
typedef uint16_t Uint16;
typedef uint32_t Uint32;
typedef Uint32 SDL_AudioDeviceID;
typedef Uint16 SDL_AudioFormat;
typedef void (*SDL_AudioCallback)(void *userdata, Uint8 *stream, int len);

struct SDL_AudioSpec {
    int freq;
    SDL_AudioFormat format;
    Uint8 channels;
    Uint8 silence;
    Uint16 samples;
    Uint16 padding;
    Uint32 size;
    SDL_AudioCallback callback;
    void *userdata;
};

constexpr Uint32 SDL_INIT_AUDIO = 0x10;
constexpr SDL_AudioFormat AUDIO_U8 = 0x0008;
constexpr SDL_AudioFormat AUDIO_S16LSB = 0x8010;
#define SDL_zero(x) std::memset(&(x), 0, sizeof(x))

inline Uint32 SDL_WasInit(Uint32) {
    return 0;
}
inline int SDL_InitSubSystem(Uint32) {
    return -1;
}
inline void SDL_QuitSubSystem(Uint32) {}
inline int SDL_GetNumAudioDevices(int) {
    return 0;
}
inline const char *SDL_GetError(void) {
    return "this build has no sound output";
}
inline SDL_AudioDeviceID SDL_OpenAudioDevice(const char *, int, const SDL_AudioSpec *,
                                             SDL_AudioSpec *, int) {
    return 0;
}
inline void SDL_PauseAudioDevice(SDL_AudioDeviceID, int) {}
inline void SDL_CloseAudioDevice(SDL_AudioDeviceID) {}
inline void SDL_LockAudioDevice(SDL_AudioDeviceID) {}
inline void SDL_UnlockAudioDevice(SDL_AudioDeviceID) {}
inline void SDL_Delay(Uint32) {}
