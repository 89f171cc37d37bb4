// The desktop's screenshots of the display on Windows: into the user's
// Pictures folder (the system's known folder), as "spindlewick-N.png" with
// the first free N (the PNG files themselves are png_files.cpp's).
#include <cstdio>
#include <string>

#include "platform/windows/backend.h"
// After windows.h (backend.h): the known folders.
#include <shlobj.h>

namespace plat {

std::string pictures_folder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path) == S_OK)
        folder = utf8_from_wide(path);
    CoTaskMemFree(path);
    return folder;
}

}  // namespace plat

using namespace plat;

int platform_save_screenshot(char *saved_path, size_t size) {
    std::string folder = pictures_folder();
    if (folder.empty()) {
        fprintf(stderr, "spindlewick: the user has no pictures folder\n");
        return 1;
    }
    std::string path;
    for (int n = 1; n < 100000; n++) {
        path = folder + "\\spindlewick-" + std::to_string(n) + ".png";
        if (GetFileAttributesW(wide_from_utf8(path).c_str()) == INVALID_FILE_ATTRIBUTES) break;
    }
    if (platform_screenshot(path.c_str()) != 0) {
        fprintf(stderr, "spindlewick: cannot write the screenshot %s\n", path.c_str());
        return 1;
    }
    printf("spindlewick: screenshot saved as %s\n", path.c_str());
    fflush(stdout);
    if (saved_path && size > 0) snprintf(saved_path, size, "%s", path.c_str());
    return 0;
}
