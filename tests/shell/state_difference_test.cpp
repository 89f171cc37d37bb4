// A state packed against the next one and unpacked from it gives the state
// back, whatever the two lengths and wherever they differ; bytes that do
// not fit the length are refused.
#include "shell/state_difference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
using bytes = std::vector<uint8_t>;

bytes counting(size_t size, uint8_t from) {
    bytes b(size);
    for (size_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>(from + i * 7);
    return b;
}

struct pair_case {
    const char *name;
    bytes older;
    bytes newer;
};

bytes with(bytes b, std::initializer_list<size_t> at) {
    for (size_t i : at) b[i] ^= 0x5A;
    return b;
}

}  // namespace

TEST(state_difference, unpacking_gives_the_older_state_back) {
    const bytes base = counting(141, 3);  // 17 whole words and a tail of 5
    const std::vector<pair_case> cases = {
        {"the same", base, base},
        {"the first byte", with(base, {0}), base},
        {"the last byte of a word", with(base, {7}), base},
        {"words far apart", with(base, {8, 9, 80, 135}), base},
        {"the last whole word", with(base, {129, 135}), base},
        {"the tail", with(base, {136, 140}), base},
        {"every byte", counting(141, 200), base},
        {"older 3 longer", counting(144, 3), base},
        {"older 20 longer", with(counting(161, 3), {2, 150}), base},
        {"newer 5 longer", base, with(counting(146, 3), {10})},
        {"newer 20 longer", with(base, {140}), counting(161, 9)},
        {"older empty", {}, base},
        {"newer empty", base, {}},
        {"less than a word", {1, 2, 3}, {1, 9}},
    };
    for (const pair_case &c : cases) {
        bytes packed;
        const size_t length =
            pack_difference(c.older.data(), c.older.size(), c.newer.data(), c.newer.size(), packed);
        bytes state = c.newer;
        ASSERT_TRUE(unpack_difference(state, c.older.size(), packed.data(), length)) << c.name;
        EXPECT_EQ(state, c.older) << c.name;
    }
}

TEST(state_difference, equal_words_cost_nothing_and_a_changed_byte_its_word) {
    const bytes base = counting(4096, 1);
    bytes packed;
    EXPECT_EQ(pack_difference(base.data(), base.size(), base.data(), base.size(), packed), 0u);
    const bytes one = with(base, {2000});
    // Two counts (the run before it takes two bytes) and the word.
    EXPECT_EQ(pack_difference(one.data(), one.size(), base.data(), base.size(), packed), 11u);
}

TEST(state_difference, bytes_that_do_not_fit_the_length_are_refused) {
    const std::vector<bytes> damaged = {
        {0x10, 0x04, 1, 2, 3, 4},  // 16 equal, 4 stored: past a length of 16
        {0x00, 0x08, 1, 2},        // 8 stored, 2 there
        {0x80},                    // a count cut short
    };
    for (const bytes &packed : damaged) {
        bytes state(16, 0);
        EXPECT_FALSE(unpack_difference(state, 16, packed.data(), packed.size()));
    }
}
