// Replacing a file whole: the bytes go to a temporary file beside it, which
// is flushed to the disk and then renamed over the old file, and the folder
// is flushed after the rename. A crash or a kill at any moment leaves the
// old file or the new one, never half of either; what a failure leaves
// behind is at most the temporary of a process that was killed, which the
// next save to that folder clears.
//
// Temporaries are named ".spindlewick-PID-XXXXXX.tmp": short whatever the
// file's own name (so a name near the host's limit still saves), unique (the
// XXXXXX is made by mkstemps, which never opens a file that exists), and
// recognisable, so that those of processes no longer running are removed.
// Earlier versions named them "NAME.tmp", "NAME.tmp1", ...; those of the
// file being saved are removed too.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace plat {

namespace {

constexpr const char *temporary_prefix = ".spindlewick-";
constexpr const char *temporary_suffix = ".tmp";
constexpr int link_limit = 40;  // as the host's own path lookup allows

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path leads to through its symbolic links (people keep their
// settings as links into managed folders, and a save must change the file
// the link names, not replace the link). A dangling link leads to the file
// it would name.
}  // namespace

std::string resolve_links(std::string path) {
    for (int step = 0; step < link_limit; step++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return path;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return path;
}

namespace {

bool all_digits(const std::string &text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// ".spindlewick-PID-XXXXXX.tmp" of a process that no longer runs.
bool stale_temporary(const std::string &entry) {
    const size_t prefix = strlen(temporary_prefix), suffix = strlen(temporary_suffix);
    if (entry.size() <= prefix + suffix || entry.compare(0, prefix, temporary_prefix) != 0 ||
        entry.compare(entry.size() - suffix, suffix, temporary_suffix) != 0)
        return false;
    const std::string middle = entry.substr(prefix, entry.size() - prefix - suffix);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || !all_digits(middle.substr(0, dash))) return false;
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    if (pid <= 0 || pid == long(getpid())) return false;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// "NAME.tmp" and "NAME.tmpN": the older naming, for this file's name.
bool old_temporary(const std::string &entry, const std::string &name) {
    const std::string stem = name + temporary_suffix;
    return entry.compare(0, stem.size(), stem) == 0 && all_digits(entry.substr(stem.size()));
}

void clear_stale_temporaries(const std::string &folder, const std::string &name) {
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string entry = e->d_name;
        if (!old_temporary(entry, name) && !stale_temporary(entry)) continue;
        struct stat st;
        const std::string path = folder + "/" + entry;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(d);
}

bool write_all(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

int fail(int failure, int error, const std::string &temporary) {
    if (!temporary.empty()) unlink(temporary.c_str());
    errno = error;
    return failure;
}

}  // namespace

int replace_host_file(const std::string &path, const void *data, size_t size, unsigned mode) {
    const std::string target = resolve_links(path);
    const std::string folder = folder_of(target), name = name_of(target);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        // A folder, a FIFO or a device under the name is not ours to replace.
        if (S_ISDIR(st.st_mode)) return fail(ce_replace_folder, EISDIR, "");
        if (!S_ISREG(st.st_mode)) return fail(ce_replace_not_file, EINVAL, "");
        mode = st.st_mode & 07777;  // the file keeps its permissions
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > size_t(name_max > 0 ? name_max : NAME_MAX))
        return fail(ce_replace_name_too_long, ENAMETOOLONG, "");

    clear_stale_temporaries(folder, name);
    std::string temporary =
        folder + "/" + temporary_prefix + std::to_string(getpid()) + "-XXXXXX" + temporary_suffix;
    const int fd = mkstemps(temporary.data(), int(strlen(temporary_suffix)));
    if (fd < 0) return fail(ce_replace_open, errno, "");
    if (!write_all(fd, data, size) || fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        return fail(ce_replace_write, error, temporary);
    }
    if (fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        return fail(ce_replace_close, error, temporary);
    }
    if (close(fd) != 0) return fail(ce_replace_close, errno, temporary);
    if (rename(temporary.c_str(), target.c_str()) != 0)
        return fail(ce_replace_rename, errno, temporary);
    // The rename is a change of the folder: flushed too, so that after a
    // crash the name leads to the new file.
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
    return ce_replace_done;
}

}  // namespace plat

int ce_replace_file(const char *path, const void *data, size_t size) {
    if (!path) return plat::fail(ce_replace_open, EINVAL, "");
    return plat::replace_host_file(plat::host_path(path), data, size, 0666);
}
