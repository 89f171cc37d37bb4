// The desktop's screenshots of the display into the user's pictures folder
// (the PNG files themselves are png_files.cpp's).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace plat {

namespace {

// Finds the user's pictures folder, makes it with its parents where needed and saves the display
// there under the first free number. The folder comes from the environment, then from
// user-dirs.dirs, then defaults to Pictures in the home folder. platform_save_screenshot runs
// these steps in order and returns 0, or 1 after a message on stderr.
std::string home_folder() {
    const char *home = getenv("HOME");
    return home && *home ? home : "/tmp";
}

// A line XDG_PICTURES_DIR="$HOME/Pictures" of user-dirs.dirs, as a path.
std::string pictures_from_user_dirs() {
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string file =
        (config && *config ? std::string(config) : home_folder() + "/.config") + "/user-dirs.dirs";
    FILE *f = fopen(file.c_str(), "r");
    if (!f) return "";
    std::string found;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        // The prefix is 17 characters long, so the value starts at p + 17.
        if (strncmp(p, "XDG_PICTURES_DIR=", 17) != 0) continue;
        std::string value = p + 17;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home_folder() + value.substr(5);
        // Only absolute paths count, and a later line overrides an earlier one.
        if (!value.empty() && value[0] == '/') found = value;
    }
    fclose(f);
    return found;
}

bool make_folders(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        // Runs one step past the end so that the last folder is made too: /a/b makes /a, then
        // /a/b.
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string pictures_folder() {
    const char *env = getenv("XDG_PICTURES_DIR");
    // An unset, empty or relative value falls through to the next source.
    if (env && *env == '/') return env;
    std::string from_file = pictures_from_user_dirs();
    if (!from_file.empty()) return from_file;
    return home_folder() + "/Pictures";
}

}  // namespace plat

using namespace plat;

int platform_save_screenshot(char *saved_path, size_t size) {
    std::string folder = pictures_folder();
    if (!make_folders(folder)) {
        fprintf(stderr, "spindlewick: cannot make the pictures folder %s: %s\n", folder.c_str(),
                strerror(errno));
        return 1;
    }
    std::string path;
    for (int n = 1; n < 100000; n++) {
        path = folder + "/spindlewick-" + std::to_string(n) + ".png";
        struct stat st;
        // Gaps are filled: with 1 and 3 taken, the picture becomes number 2.
        if (stat(path.c_str(), &st) != 0) break;
    }
    if (platform_screenshot(path.c_str()) != 0) {
        fprintf(stderr, "spindlewick: cannot write the screenshot %s\n", path.c_str());
        return 1;
    }
    printf("spindlewick: screenshot saved as %s\n", path.c_str());
    fflush(stdout);
    // The F12 key passes no buffer. A path too long for the buffer is cut but still ends in a
    // null.
    if (saved_path && size > 0) snprintf(saved_path, size, "%s", path.c_str());
    return 0;
}
