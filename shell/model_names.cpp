/*
 * Turns a model's name into its machine type by searching a small fixed table; the match is exact
 * and case-sensitive, so "Plus2" gives -1.
 */
#include "shell/model_names.h"

#include <cstring>

#include "machine/machine.h"

int machine_type_named(const char *name) {
    static const struct {
        const char *name;
        int type;
    } models[] = {{"48", machine_type_48k},
                  {"128", machine_type_128k},
                  {"plus2", machine_type_plus2},
                  {"plus3", machine_type_plus3},
                  {"plus2a", machine_type_plus2a}};
    for (const auto &m : models)
        if (std::strcmp(name, m.name) == 0) return m.type;
    return -1;
}
