// The few POSIX calls of the headless backend's sources that mingw-w64
// lacks, for the headless runner on Windows. Seen first by every source of
// that build; the calls themselves are in posix.cpp.
#pragma once

#ifdef __cplusplus
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

// readlink of "/proc/self/exe": the executable's path; -1 for anything else.
ssize_t readlink(const char *path, char *buffer, size_t size);
// The absolute form of a path that exists (forward slashes), or null.
char *realpath(const char *path, char *resolved);
inline int lstat(const char *path, struct stat *st) {
    return stat(path, st);
}
inline int mkdir(const char *path, int) {
    return _mkdir(path);
}
inline int fsync(int fd) {
    return _commit(fd);
}
int setenv(const char *name, const char *value, int overwrite);
#endif
