// The headless runner on Windows loads no shared library by name (the
// sound library's quieting of the Linux sound card driver has nothing to
// quiet here): dlopen finds nothing.
#pragma once

constexpr int RTLD_LAZY = 1;

inline void *dlopen(const char *, int) {
    return nullptr;
}
inline void *dlsym(void *, const char *) {
    return nullptr;
}
