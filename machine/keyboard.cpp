// The keyboard matrix: eight half-rows of five keys, each half-row read when
// its address line A8 + i is low during an IN from the ULA. A clear bit is a
// key held down.
#include "machine/machine.h"

uint8_t key_matrix[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint8_t ula_input_bits = 0xFF;
uint8_t keys_held_over[8];

// The keys in matrix order: half-row, then bit 0 (outermost key) to bit 4.
const key_map_entry key_map[key_map_size] = {
    // half-row 0, port 0xFEFE: CAPS SHIFT Z X C V
    {key_caps_shift, 0, 0},
    {'z', 0, 1},
    {'x', 0, 2},
    {'c', 0, 3},
    {'v', 0, 4},
    // half-row 1, port 0xFDFE: A S D F G
    {'a', 1, 0},
    {'s', 1, 1},
    {'d', 1, 2},
    {'f', 1, 3},
    {'g', 1, 4},
    // half-row 2, port 0xFBFE: Q W E R T
    {'q', 2, 0},
    {'w', 2, 1},
    {'e', 2, 2},
    {'r', 2, 3},
    {'t', 2, 4},
    // half-row 3, port 0xF7FE: 1 2 3 4 5
    {'1', 3, 0},
    {'2', 3, 1},
    {'3', 3, 2},
    {'4', 3, 3},
    {'5', 3, 4},
    // half-row 4, port 0xEFFE: 0 9 8 7 6
    {'0', 4, 0},
    {'9', 4, 1},
    {'8', 4, 2},
    {'7', 4, 3},
    {'6', 4, 4},
    // half-row 5, port 0xDFFE: P O I U Y
    {'p', 5, 0},
    {'o', 5, 1},
    {'i', 5, 2},
    {'u', 5, 3},
    {'y', 5, 4},
    // half-row 6, port 0xBFFE: ENTER L K J H
    {key_enter, 6, 0},
    {'l', 6, 1},
    {'k', 6, 2},
    {'j', 6, 3},
    {'h', 6, 4},
    // half-row 7, port 0x7FFE: SPACE SYMBOL SHIFT M N B
    {' ', 7, 0},
    {key_symbol_shift, 7, 1},
    {'m', 7, 2},
    {'n', 7, 3},
    {'b', 7, 4},
};

int keyboard_init() {
    ula_input_bits = 0xFF;
    for (uint8_t &half_row : key_matrix) half_row = 0xFF;
    for (uint8_t &half_row : keys_held_over) half_row = 0;
    return 0;
}

uint8_t keyboard_read(uint8_t high_byte) {
    uint8_t value = ula_input_bits;
    for (int i = 0; i < 8; i++) {
        // A held-over key stays unseen until it has been let go (its matrix
        // bit set again); pressed afresh after that, it reads as any key.
        keys_held_over[i] &= static_cast<uint8_t>(~key_matrix[i]);
        if (!(high_byte & (1 << i))) value &= key_matrix[i] | keys_held_over[i];
    }
    return value;
}

void keyboard_hold_over() {
    for (int i = 0; i < 8; i++) keys_held_over[i] = static_cast<uint8_t>(~key_matrix[i] & 0x1F);
}

namespace {

const key_map_entry *key_find(int code) {
    if (code == 0) return nullptr;
    for (const key_map_entry &key : key_map)
        if (key.code == code) return &key;
    return nullptr;
}

}  // namespace

int key_press(int code) {
    if (const key_map_entry *key = key_find(code)) key_matrix[key->half_row] &= ~(1 << key->bit);
    return 0;
}

int key_release(int code) {
    if (const key_map_entry *key = key_find(code)) key_matrix[key->half_row] |= 1 << key->bit;
    return 0;
}
