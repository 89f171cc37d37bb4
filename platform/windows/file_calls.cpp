// The file calls of platform/file_calls.h on Windows, through the
// wide-character calls (paths are UTF-8). A temporary beside the target,
// named ".spindlewick-PID-N.tmp" and created only where no file is, is
// flushed and moved over the target in one step (MoveFileExW with
// MOVEFILE_WRITE_THROUGH, which returns once the move is on the disk).
#include "platform/file_calls.h"

#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

// Of platform/internal.h, which the program's own sources see with the
// handheld's declarations rather than windows.h's.
namespace plat {
std::string resolve_links(std::string path);
int replace_host_file(const std::string &path, const void *data, size_t size, unsigned mode);
}  // namespace plat

namespace {

// With a count of -1 the call also counts the terminator, so "abc" gives n = 4 and the last resize
// trims the result to 3 characters. Text that cannot be converted gives n = 0 and ends as an empty
// string.
std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
    out.resize(out.size() - 1);
    return out;
}

// The part before the last separator of either kind: "saves\a.sna" gives "saves", a bare "a.sna"
// gives ".". For "\a.sna" the result is empty, and the backslash the caller appends makes it the
// root again.
std::wstring folder_of(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

int fail(int result, int error) {
    errno = error;
    return result;
}

}  // namespace

// A null return leaves the reason in *refusal and 0 in *size. On success *refusal still holds
// ce_file_missing, so only the returned stream tells whether the file opened.
FILE *ce_fopen_file(const char *path, uint64_t *size, int *refusal) {
    *size = 0;
    *refusal = ce_file_missing;
    if (!path) return nullptr;
    const std::wstring name = wide(path);
    struct _stat64 st;
    if (_wstat64(name.c_str(), &st) != 0) {
        *refusal = errno == ENAMETOOLONG ? ce_file_name_too_long : ce_file_missing;
        return nullptr;
    }
    if (st.st_mode & _S_IFDIR) {
        *refusal = ce_file_folder;
        return nullptr;
    }
    if (!(st.st_mode & _S_IFREG)) {
        *refusal = ce_file_special;
        return nullptr;
    }
    FILE *stream = _wfopen(name.c_str(), L"rb");
    if (!stream) {
        *refusal = ce_file_unreadable;
        return nullptr;
    }
    *size = uint64_t(st.st_size);
    return stream;
}

namespace plat {

// Windows keeps no symbolic links that the program's files use.
std::string resolve_links(std::string path) {
    return path;
}

// The last parameter, the mode, is ignored here. The target keeps its old content until the final
// move, so each earlier failure costs only the temporary.
int replace_host_file(const std::string &path, const void *data, size_t size, unsigned) {
    const std::wstring target = wide(path);
    struct _stat64 st;
    if (_wstat64(target.c_str(), &st) == 0) {
        if (st.st_mode & _S_IFDIR) return fail(ce_replace_folder, EISDIR);
        if (!(st.st_mode & _S_IFREG)) return fail(ce_replace_not_file, EINVAL);
    }
    const std::wstring folder = folder_of(target);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already in use, and only that error is worth another number; a
    // missing folder or denied access ends the loop at once.
    for (unsigned n = 0; n < 1000 && file == INVALID_HANDLE_VALUE; n++) {
        temporary = folder + L"\\.spindlewick-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount() + n) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return fail(GetLastError() == ERROR_FILENAME_EXCED_RANGE ? ce_replace_name_too_long
                                                                 : ce_replace_open,
                    ENOENT);
    const char *at = static_cast<const char *>(data);
    size_t left = size;
    bool written = true;
    while (written && left > 0) {
        DWORD done = 0;
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three writes.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : DWORD(left);
        // A write that succeeds with 0 bytes counts as a failure, otherwise the loop would never
        // end.
        written = WriteFile(file, at, chunk, &done, nullptr) && done > 0;
        at += done;
        left -= done;
    }
    // Flushing comes before the move, so the target's name never refers to data still waiting in
    // the cache. The handle is closed even after a failure, because the file was opened without
    // sharing and could not be deleted or moved while open.
    const bool flushed = written && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    if (!written || !flushed || !closed) {
        DeleteFileW(temporary.c_str());
        return fail(!written ? ce_replace_write : ce_replace_close, EIO);
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return fail(ce_replace_rename, EACCES);
    }
    return ce_replace_done;
}

}  // namespace plat

// A null path is refused here because building a std::string from it would be undefined.
int ce_replace_file(const char *path, const void *data, size_t size) {
    if (!path) return fail(ce_replace_open, EINVAL);
    return plat::replace_host_file(path, data, size, 0666);
}
