// Fast: any bytes as the names of the files in a folder, each taken as the
// browsers take a listed name (converted from the folder's wide form to the
// code page, inserted in the sorted list) and the path it opens built. No
// files, no drawing.
#include "tests/fuzz/fuzz_file_names.h"

#include "frontend/frontend.h"
#include "platform/wince.h"
#include "tests/fuzz/fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_core_start();
    file_list_clear();
    for (const std::string &name : fuzz_file_names(data, size)) {
        // As the folder listing gives the name, and as the browser turns it
        // back into the code page (a name that does not fit is left out).
        WCHAR wide[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH) == 0) continue;
        char narrow[MAX_PATH];
        if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) == 0)
            continue;
        file_list_insert(narrow);
    }
    for (file_entry *entry = file_list.head; entry != nullptr; entry = entry->next) {
        char path[program_path_size];
        if (build_program_path(path, "Tapes\\") == 0) append_program_path(path, entry->found_name);
    }
    file_list_clear();
    return 0;
}
