// What the keyboard matrix holds, read through the keyboard's wiring
// (key_map): for the tests of everything that presses Spectrum keys.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"

// Whether the key of that code is down (its bit clear); a code that is no
// key fails the test.
inline bool matrix_down(int code) {
    for (const key_map_entry &k : key_map)
        if (k.code == code) return (key_matrix[k.half_row] & (1 << k.bit)) == 0;
    ADD_FAILURE() << "no key " << code;
    return false;
}

// Every key down, as codes, in the order of key_map.
inline std::vector<int> keys_down() {
    std::vector<int> down;
    for (const key_map_entry &k : key_map)
        if ((key_matrix[k.half_row] & (1 << k.bit)) == 0) down.push_back(k.code);
    return down;
}
