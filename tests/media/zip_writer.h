// Zip archives for the tests that open them: each member stored or deflated,
// with its checksum, local headers first and the central directory after,
// as an archiver writes them; and the little-endian words zip and .tap
// files are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void put16(std::vector<uint8_t> &b, uint32_t v);
void put32(std::vector<uint8_t> &b, uint32_t v);

struct zip_member {
    std::string name;
    std::vector<uint8_t> data;
    bool deflate = true;
};

// A member's local header is 30 bytes and its name, its entry in the
// directory 46 bytes and its name; the directory's end record is 22 bytes.
std::vector<uint8_t> make_zip(const std::vector<zip_member> &members);
