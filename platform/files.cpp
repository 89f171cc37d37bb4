// Handheld paths on the host: backslashes, and names that resolve without
// regard to case, as on the handheld's file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace plat {

namespace {

// Turns handheld paths into host paths and serves the file calls on top of them. host_path walks a
// path part by part, asking find_nocase for the real spelling of each, and the open, remove and
// search calls pass their paths through it. A search reads and sorts its whole result in
// FindFirstFileW, hands it out entry by entry through FindNextFileW, and lives in a shared list
// until FindClose.
bool equal_nocase(const std::string &a, const char *b) {
    size_t n = a.size();
    if (strlen(b) != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

std::string join(const std::string &folder, const std::string &name) {
    // An empty folder stands for the current one, so the name stays relative instead of gaining a
    // leading slash.
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The spelling of name inside folder: the name itself when it exists as
// given, else the first (in byte order) entry equal to it without regard to
// case, else empty.
std::string find_nocase(const std::string &folder, const std::string &name) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    if (lstat(join(folder, name).c_str(), &st) == 0) return name;
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return "";
    std::string best;
    while (dirent *e = readdir(d)) {
        // readdir promises no order; keeping the smallest name makes the choice the same on each
        // run when several differ only in case.
        if (equal_nocase(name, e->d_name) && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

}  // namespace

namespace {

bool ends_with(const std::string &text, const char *tail) {
    const size_t n = strlen(tail);
    return text.size() >= n && lower_ascii(text.substr(text.size() - n)) == tail;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// A picture or ROM image the program folder lacks, read from where an
// installed program keeps its own (the pictures) and where Debian keeps the
// ROMs: the program folder (the user's data folder once installed) first,
// so that a user's ROMs win. Nothing else is redirected, and nothing written
// is: a file that exists nowhere keeps its place in the program folder.
std::string installed_fallback(const std::string &path) {
    if (path.empty() || exists(path)) return path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.substr(0, slash) != program_folder()) return path;
    const std::string name = path.substr(slash + 1);
    const bool picture = ends_with(name, ".tga.gz");
    const bool rom = ends_with(name, ".rom");
    if (!picture && !rom) return path;
    const std::string &installed = installed_data_folder();
    if (installed.empty()) return path;  // not installed: the build folder has its own
    const std::string user = user_data_folder();
    if (rom && !user.empty() && exists(user + "/" + name)) return user + "/" + name;
    if (exists(installed + "/" + name)) return installed + "/" + name;
    if (rom && exists(std::string(debian_rom_folder) + "/" + name))
        return std::string(debian_rom_folder) + "/" + name;
    return path;
}

// The host path for a handheld path. Each existing folder and name is
// found without regard to case; the first part that does not exist, and
// everything after it, keeps the spelling given.
std::string host_path(const std::string &path) {
    std::string p = path;
    for (char &c : p)
        if (c == '\\') c = '/';
    if (p.empty()) return p;
    std::string current = p[0] == '/' ? "/" : "";
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (end > start) parts.push_back(p.substr(start, end - start));
        start = end + 1;
    }
    bool missing = false;
    for (const std::string &part : parts) {
        if (missing || part == "." || part == "..") {
            current = join(current, part);
            continue;
        }
        std::string found = find_nocase(current, part);
        if (found.empty()) {
            missing = true;
            found = part;
        }
        current = join(current, found);
    }
    if (p.size() > 1 && p.back() == '/') current += '/';
    return installed_fallback(current);
}

namespace {

// Wildcard match without regard to ASCII case: * any run, ? one byte.
bool match_pattern(const char *pattern, const char *name) {
    // star marks the pattern just after the latest *, resume the place in the name where that *
    // now ends. On a mismatch the * takes one more byte and matching restarts from there. "*.tga"
    // against "a.b.tga" fails at "b" after the first dot, then succeeds from the second.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        unsigned char pc = *pattern, nc = *name;
        if (pc >= 'A' && pc <= 'Z') pc += 'a' - 'A';
        if (nc >= 'A' && nc <= 'Z') nc += 'a' - 'A';
        if (pc == '*') {
            star = ++pattern;
            resume = name;
        } else if (pc == '?' || (pc && pc == nc)) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == 0;
}

struct found_file {
    std::string name;
    uint64_t size;
    time_t modified;
    bool read_only;
    bool folder;
};

struct search {
    std::vector<found_file> files;
    size_t next = 0;
};

// Owns the open searches. A handle is the search's own address, which the unique_ptr keeps steady
// while the vector grows or shrinks.
std::vector<std::unique_ptr<search>> searches;

void fill_find_data(const found_file &f, WIN32_FIND_DATAW *data) {
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = f.folder      ? FILE_ATTRIBUTE_DIRECTORY
                             : f.read_only ? FILE_ATTRIBUTE_READONLY
                                           : FILE_ATTRIBUTE_NORMAL;
    // FILETIME counts 100 ns steps from 1601.
    uint64_t t = (uint64_t(f.modified) + 11644473600ULL) * 10000000ULL;
    data->ftLastWriteTime = {DWORD(t), DWORD(t >> 32)};
    data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime;
    data->nFileSizeHigh = DWORD(f.size >> 32);
    data->nFileSizeLow = DWORD(f.size);
    std::u16string wide = to_utf16(f.name);
    size_t n = std::min(wide.size(), size_t(MAX_PATH - 1));
    std::copy(wide.begin(), wide.begin() + n, data->cFileName);
    data->cFileName[n] = 0;
}

}  // namespace

}  // namespace plat

using namespace plat;

FILE *ce_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    // Writing follows the same lookup: opening "SAVE.DAT" for writing replaces an existing
    // "save.dat" rather than adding a second file.
    return fopen(host_path(path).c_str(), mode);
}

#ifndef _WIN32  // platform/windows/file_calls.cpp on Windows
FILE *ce_fopen_file(const char *path, uint64_t *size, int *refusal) {
    *size = 0;
    *refusal = ce_file_missing;
    if (!path) return nullptr;
    const std::string host = host_path(path);
    // Non-blocking: opening a FIFO that has no writer would otherwise wait
    // for one for ever.
    int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            *refusal = ce_file_missing;
        else if (errno == EISDIR)
            *refusal = ce_file_folder;
        else if (errno == ENAMETOOLONG)
            *refusal = ce_file_name_too_long;
        else
            *refusal = ce_file_unreadable;
        return nullptr;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the file checked is the one that will be
    // read. Linux lets a folder be opened read-only, so folders are refused here.
    if (fstat(fd, &st) != 0) {
        // close may change errno, and the caller is to see the reason fstat failed.
        const int error = errno;
        *refusal = ce_file_unreadable;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *refusal = S_ISDIR(st.st_mode) ? ce_file_folder : ce_file_special;
        close(fd);
        return nullptr;
    }
    // A regular file never blocks; reads go back to the ordinary mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor; only when fdopen fails must it be closed by hand.
    FILE *stream = fdopen(fd, "rb");
    if (!stream) {
        *refusal = ce_file_unreadable;
        close(fd);
        return nullptr;
    }
    *size = uint64_t(st.st_size);
    return stream;
}
#endif

const char *ce_host_path(const char *path) {
    // The pointer returned holds until the same thread calls this again.
    thread_local std::string result;
    result = path ? host_path(path) : "";
    return result.c_str();
}

int ce_remove(const char *path) {
    return path ? remove(host_path(path).c_str()) : -1;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p = to_utf8(std::u16string(pattern));
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t slash = p.rfind('/');
    std::string folder, name_pattern;
    if (slash == std::string::npos) {
        name_pattern = p;
    } else {
        folder = slash == 0 ? "/" : host_path(p.substr(0, slash));
        name_pattern = p.substr(slash + 1);
    }
    // "*.*" is every name, with or without a dot.
    if (name_pattern == "*.*") name_pattern = "*";
    auto s = std::make_unique<search>();
    if (DIR *d = opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent *e = readdir(d)) {
            if (!match_pattern(name_pattern.c_str(), e->d_name)) continue;
            struct stat st;
            std::string full = folder.empty() ? e->d_name : join(folder, e->d_name);
            // Files and folders, as the system's search gives them; never the
            // folder itself or its parent.
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (stat(full.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                continue;
            const bool folder = S_ISDIR(st.st_mode);
            s->files.push_back({e->d_name, folder ? 0 : uint64_t(st.st_size), st.st_mtime,
                                (st.st_mode & S_IWUSR) == 0, folder});
        }
        closedir(d);
    }
    if (s->files.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(s->files.begin(), s->files.end(),
              [](const found_file &a, const found_file &b) { return a.name < b.name; });
    fill_find_data(s->files[0], data);
    s->next = 1;
    searches.push_back(std::move(s));
    return searches.back().get();
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW *data) {
    for (auto &s : searches) {
        // The handle is only compared, not dereferenced, so a closed or invalid one ends in
        // ERROR_INVALID_HANDLE.
        if (s.get() != handle) continue;
        if (s->next >= s->files.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        fill_find_data(s->files[s->next++], data);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL FindClose(HANDLE handle) {
    for (auto it = searches.begin(); it != searches.end(); ++it) {
        if (it->get() == handle) {
            // Frees the search and its list. erase invalidates the iterator, so the loop must end
            // at once.
            searches.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
