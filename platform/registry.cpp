// The registry: keys of named values, in memory, optionally kept in a text
// file that is rewritten whole and atomically.
//
// The file:
//     ; comment
//     [HKEY_LOCAL_MACHINE\Software\Brannock\Spindlewick]
//     "Machine"=dword:00000000
//     "Other"=hex(3):01,ff
// Names are quoted, with \" and \\ for a quote and a backslash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal.h"

// Keeps registry keys and their values in memory, serves them through the Reg* calls and mirrors
// them in a text file once registry_use_file has named one. RegCreateKeyExW reads that file on
// first use and hands out handles, which hold only a lower-case path; the value calls look the
// path up in the key map each time. RegSetValueExW changes memory alone and marks it dirty, and
// RegCloseKey or registry_flush then writes the whole file. All of this works on the one shared
// reg object.
struct ce_registry_key {
    std::string path;  // lower case, "hkey_local_machine\software\..."
};

namespace plat {

namespace {

struct reg_value {
    // Spelt as first written; lookups compare it without regard to ASCII case. The empty name is
    // what a null name in the API calls maps to.
    std::string name;
    DWORD type;
    // Raw bytes as the caller gave them; a REG_DWORD is held as four bytes in the host's own
    // order.
    std::vector<uint8_t> data;
};

struct reg_key {
    std::string path;  // as first spelt
    std::vector<reg_value> values;
};

struct registry_state {
    std::map<std::string, reg_key> keys;  // by lower-case path
    // The HKEY given to a caller is the address of one of these objects. Each is allocated on its
    // own, so growing the vector leaves the addresses unchanged.
    std::vector<std::unique_ptr<ce_registry_key>> handles;
    std::string file;  // empty: memory only
    // Set when load is first tried, whether or not it succeeds, so a bad file is reported once and
    // not at each call.
    bool loaded = false;
    bool damaged = false;  // the file could not be read; keep it aside before rewriting
    // Memory holds value changes the file lacks. It is cleared only after a write that succeeded.
    bool dirty = false;
} reg;

// The predefined roots are constants with no entry in reg.handles, so they are told apart here
// before any handle lookup. The name becomes the first part of the path.
const char *root_name(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return nullptr;
}

// Only compares addresses and never looks inside key, so a value that is not an open handle simply
// gives null.
ce_registry_key *find_handle(HKEY key) {
    for (auto &h : reg.handles)
        if (h.get() == key) return h.get();
    return nullptr;
}

std::string quote(const std::string &s) {
    std::string r = "\"";
    for (char c : s) {
        // Only these two characters need escaping for unquote to find the true closing quote: a"b
        // is written as "a\"b".
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

// Reads a quoted name at line[*i]; false when malformed.
bool unquote(const std::string &line, size_t *i, std::string *out) {
    // On success *i is left just past the closing quote. For "Other"=hex(3):01,ff that is 7, the
    // index of the equals sign, which parse_file checks next.
    if (*i >= line.size() || line[*i] != '"') return false;
    out->clear();
    for (size_t k = *i + 1; k < line.size(); k++) {
        char c = line[k];
        if (c == '\\') {
            // The character after a backslash is taken literally, whatever it is; a backslash that
            // ends the line has nothing to escape and makes the name malformed.
            if (++k >= line.size()) return false;
            *out += line[k];
        } else if (c == '"') {
            *i = k + 1;
            return true;
        } else {
            *out += c;
        }
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts exactly the two forms serialise writes. On false, v may be partly filled and must be
// thrown away.
bool parse_value(const std::string &text, reg_value *v) {
    if (text.compare(0, 6, "dword:") == 0) {
        // Six characters of prefix and exactly eight hex digits, so the value always fits 32 bits:
        // dword:0000001f gives 31.
        if (text.size() != 14) return false;
        DWORD d = 0;
        for (size_t k = 6; k < 14; k++) {
            int h = hex_digit(text[k]);
            if (h < 0) return false;
            d = (d << 4) | DWORD(h);
        }
        v->type = REG_DWORD;
        v->data.resize(4);
        // Copied in host order, as serialise copies it back, so the text is the same number
        // whatever the byte order.
        memcpy(v->data.data(), &d, 4);
        return true;
    }
    if (text.compare(0, 4, "hex(") == 0) {
        size_t close = text.find("):");
        // close == 4 means "hex():", with no type number between the brackets.
        if (close == std::string::npos || close == 4) return false;
        DWORD type = 0;
        for (size_t k = 4; k < close; k++) {
            if (text[k] < '0' || text[k] > '9') return false;
            type = type * 10 + DWORD(text[k] - '0');
        }
        v->type = type;
        v->data.clear();
        // Skips the bracket and the colon. In hex(3):01,ff close is 5, so the bytes start at 7.
        // Nothing after the colon is a valid value with no data.
        size_t k = close + 2;
        while (k < text.size()) {
            if (k + 2 > text.size()) return false;
            int hi = hex_digit(text[k]), lo = hex_digit(text[k + 1]);
            if (hi < 0 || lo < 0) return false;
            v->data.push_back(uint8_t(hi * 16 + lo));
            k += 2;
            if (k < text.size()) {
                if (text[k] != ',') return false;
                k++;
                // A comma must be followed by another byte, so a line cut off after "01," is
                // refused rather than read as shorter data.
                if (k == text.size()) return false;
            }
        }
        return true;
    }
    return false;
}

// Returns the number of the first bad line, 0 when the text is good.
int parse_file(const std::string &text, std::map<std::string, reg_key> *keys) {
    // Points into the map, whose elements stay where they are as later headings add more.
    reg_key *current = nullptr;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // When the last line has no newline, this goes past the end of the text and stops the
        // loop.
        start = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) return number;
            std::string path = line.substr(1, line.size() - 2);
            // A heading that appears twice, even in another case, continues the same key; the
            // first spelling is the one kept.
            reg_key &k = (*keys)[lower_ascii(path)];
            if (k.path.empty()) k.path = path;
            current = &k;
            continue;
        }
        // A value before any heading belongs to no key, so the file counts as damaged.
        if (!current) return number;
        size_t i = 0;
        reg_value v;
        if (!unquote(line, &i, &v.name)) return number;
        if (i >= line.size() || line[i] != '=') return number;
        if (!parse_value(line.substr(i + 1), &v)) return number;
        // Of two lines with the same name the later one wins and takes the earlier one's place, so
        // a key never holds two values whose names differ only in case.
        bool replaced = false;
        for (auto &old : current->values)
            if (lower_ascii(old.name) == lower_ascii(v.name)) old = v, replaced = true;
        if (!replaced) current->values.push_back(v);
    }
    return 0;
}

// Settings are ten small values; a file past this is not one the program
// wrote (or /dev/zero by another name) and is not read.
constexpr size_t registry_file_limit = 0x10000;

void load() {
    if (reg.loaded) return;
    // Set before anything can fail; only registry_reset or registry_use_file allows another try.
    reg.loaded = true;
    if (reg.file.empty()) return;
    // Without waiting (a FIFO with no writer), and only a regular file.
    int fd = open(reg.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            fprintf(stderr, "spindlewick: cannot read the registry file `%s': %s; using defaults\n",
                    reg.file.c_str(), strerror(errno));
        return;  // no file yet: an empty registry
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr,
                "spindlewick: the registry file `%s' is %s, not a regular file; the settings "
                "are not read from it, and defaults are used\n",
                reg.file.c_str(), S_ISDIR(st.st_mode) ? "a folder" : "a FIFO, device or socket");
        close(fd);
        return;
    }
    std::string text;
    bool read_error = false;
    if (size_t(st.st_size) <= registry_file_limit) {
        char buffer[4096];
        // One byte past the limit tells a file that grew meanwhile.
        while (text.size() <= registry_file_limit) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal has lost nothing and is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) read_error = true;
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
    }
    close(fd);
    // Checks both the size reported at opening and the bytes really read. A file of exactly 65536
    // bytes passes; one byte more is refused.
    if (size_t(st.st_size) > registry_file_limit || text.size() > registry_file_limit) {
        fprintf(stderr,
                "spindlewick: the registry file `%s' is too large (%llu bytes; at most %zu are "
                "read); its values are ignored, defaults are used, and it is kept as `%s.bad' "
                "when the settings are next saved\n",
                reg.file.c_str(), static_cast<unsigned long long>(st.st_size), registry_file_limit,
                reg.file.c_str());
        reg.damaged = true;
        return;
    }
    // Parsed into a separate map, so a file that turns bad halfway leaves none of its values in
    // reg.keys.
    std::map<std::string, reg_key> keys;
    int bad_line = read_error ? 1 : parse_file(text, &keys);
    if (bad_line || text.find('\0') != std::string::npos) {
        fprintf(stderr,
                "spindlewick: the registry file `%s' is damaged (line %d); its values are "
                "ignored, and it is kept as `%s.bad' when the settings are next saved\n",
                reg.file.c_str(), bad_line ? bad_line : 1, reg.file.c_str());
        reg.damaged = true;
        return;
    }
    for (auto &k : keys) reg.keys[k.first] = k.second;
}

// Keys come out in the order of their lower-case paths and values in the order they were added, so
// unchanged contents give the same text. A key without values still gets its heading.
std::string serialise() {
    std::string out = "; Spindlewick registry, written by the program\n";
    for (auto &entry : reg.keys) {
        const reg_key &k = entry.second;
        out += "[" + k.path + "]\n";
        for (const reg_value &v : k.values) {
            out += quote(v.name) + "=";
            char buf[16];
            // A REG_DWORD loaded from the hex form may have another length; it then goes out as
            // hex again and keeps its bytes.
            if (v.type == REG_DWORD && v.data.size() == 4) {
                DWORD d;
                memcpy(&d, v.data.data(), 4);
                snprintf(buf, sizeof buf, "dword:%08x", unsigned(d));
                out += buf;
            } else {
                snprintf(buf, sizeof buf, "hex(%u):", unsigned(v.type));
                out += buf;
                for (size_t i = 0; i < v.data.size(); i++) {
                    snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
                    out += buf;
                }
            }
            out += "\n";
        }
    }
    return out;
}

// Makes the parents only, not the last part: /a/b/reg makes /a and /a/b. Results are ignored
// because most folders exist already, and a real failure shows when the file is written.
void make_folders(const std::string &file) {
    for (size_t i = 1; i < file.size(); i++) {
        if (file[i] != '/') continue;
        mkdir(file.substr(0, i).c_str(), 0700);
    }
}

// The whole registry into the file, through replace_host_file: a crash
// leaves the old file or the new one and never half of either, and a file
// kept as a symbolic link stays one (the file it names is rewritten).
bool write_file() {
    if (reg.file.empty()) return true;
    make_folders(reg.file);
    // Resolved here as well, so that the rename below moves the damaged file itself and not the
    // link leading to it.
    const std::string target = resolve_links(reg.file);
    if (reg.damaged) {
        std::string bad = target + ".bad";
        // Must come before the new file is written, which would otherwise destroy the damaged
        // contents. If it fails, nothing is written. A file that has vanished meanwhile leaves
        // nothing to keep.
        if (rename(target.c_str(), bad.c_str()) != 0 && errno != ENOENT) {
            fprintf(stderr, "spindlewick: cannot keep the damaged registry file as `%s': %s\n",
                    bad.c_str(), strerror(errno));
            return false;
        }
        // Cleared at once, so that a later save does not move a good file over the kept one.
        reg.damaged = false;
    }
    const std::string text = serialise();
    // Sets errno on failure, which the last message below relies on.
    const int result = replace_host_file(target, text.data(), text.size(), 0600);
    if (result == ce_replace_done) return true;
    if (result == ce_replace_folder || result == ce_replace_not_file)
        fprintf(stderr,
                "spindlewick: cannot write the registry file `%s': it is %s, not a regular "
                "file, and is left as it is\n",
                reg.file.c_str(),
                result == ce_replace_folder ? "a folder" : "a FIFO, device or socket");
    else
        fprintf(stderr, "spindlewick: cannot write the registry file `%s': %s\n", reg.file.c_str(),
                strerror(errno));
    return false;
}

// The pointer goes into k.values and is good only until a value is added to that key.
reg_value *find_value(reg_key &k, const std::string &name) {
    std::string lower = lower_ascii(name);
    for (auto &v : k.values)
        if (lower_ascii(v.name) == lower) return &v;
    return nullptr;
}

// Null for the predefined roots too, as they are not in the handle list: values are reached only
// through a handle from RegCreateKeyExW.
reg_key *key_of(HKEY key) {
    ce_registry_key *h = find_handle(key);
    if (!h) return nullptr;
    auto it = reg.keys.find(h->path);
    return it == reg.keys.end() ? nullptr : &it->second;
}

}  // namespace

// Frees the handles as well, so each HKEY given out earlier stops being valid. Unsaved changes are
// dropped.
void registry_reset() {
    reg.keys.clear();
    reg.handles.clear();
    reg.file.clear();
    reg.loaded = false;
    reg.damaged = false;
    reg.dirty = false;
}

// Only notes the path; the file is read at the next RegCreateKeyExW. Changes not yet saved are
// dropped, so flush first to keep them.
void registry_use_file(const std::string &path) {
    reg.keys.clear();
    reg.file = path;
    reg.loaded = false;
    reg.damaged = false;
    reg.dirty = false;
}

void registry_flush() {
    // A failed write leaves dirty set, so the next flush or close tries again.
    if (reg.dirty && write_file()) reg.dirty = false;
}

}  // namespace plat

using namespace plat;

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM, void *, HKEY *result,
                     DWORD *disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    service();
    load();
    std::string base;
    if (const char *root = root_name(key)) {
        base = root;
    } else if (ce_registry_key *h = find_handle(key)) {
        base = reg.keys[h->path].path;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    std::string path = base;
    if (sub_key) {
        std::string sub = to_utf8(std::u16string(sub_key));
        size_t start = 0;
        while (start < sub.size()) {
            size_t end = sub.find('\\', start);
            if (end == std::string::npos) end = sub.size();
            if (end > start) {
                path += '\\';
                path.append(sub, start, end - start);
            }
            start = end + 1;
        }
    }
    std::string lower = lower_ascii(path);
    bool existed = reg.keys.count(lower) != 0;
    if (!existed) reg.keys[lower].path = path;
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    // Each call makes its own handle, even for a key already open, and each needs its own
    // RegCloseKey.
    auto h = std::make_unique<ce_registry_key>();
    h->path = lower;
    *result = h.get();
    reg.handles.push_back(std::move(h));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD *, DWORD *type, BYTE *data, DWORD *size) {
    reg_key *k = key_of(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    reg_value *v = find_value(*k, name ? to_utf8(std::u16string(name)) : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD needed = DWORD(v->data.size());
    // Without a buffer this is a question about size: the caller gets the length needed and can
    // call again.
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // The buffer is left untouched and *size tells what is needed: a four-byte value with *size 2
    // gives ERROR_MORE_DATA and *size 4.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) memcpy(data, v->data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
    reg_key *k = key_of(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (size && !data) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
    std::string value_name = name ? to_utf8(std::u16string(name)) : "";
    reg_value *v = find_value(*k, value_name);
    if (!v) {
        // Adding may move the vector's contents, so v is taken again from the end.
        k->values.push_back({value_name, type, {}});
        v = &k->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    // Nothing reaches the file yet; several values can be set and saved together when the handle
    // is closed.
    reg.dirty = true;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (root_name(key)) return ERROR_SUCCESS;
    for (auto it = reg.handles.begin(); it != reg.handles.end(); ++it) {
        if (it->get() != key) continue;
        // The handle is gone even if the write below fails. The changes stay in memory and dirty,
        // for a later close or registry_flush to save.
        reg.handles.erase(it);
        if (reg.dirty) {
            if (!write_file()) return ERROR_WRITE_FAULT;
            reg.dirty = false;
        }
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_HANDLE;
}
