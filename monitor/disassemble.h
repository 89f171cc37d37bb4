// The Z80 disassembler: every opcode of every prefix, documented and not,
// with its length and its T-states on an uncontended bus.
//
// Use: disassemble(bytes, address) with the (up to) four bytes at address;
// the result says how many of them the instruction takes. A DD or FD prefix
// that the next byte does not use is an instruction of its own here, as it
// is for the processor: one byte, 4 T-states, written "DEFB $DD".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the monitor's `next` and `finish` need to know of an instruction.
enum class z80_flow : uint8_t {
    plain,    // runs on to the next instruction (or jumps, without coming back)
    call,     // CALL, CALL cc, RST: comes back to the next instruction
    repeats,  // DJNZ, LDIR and the other repeating block instructions
    returns,  // RET, RET cc, RETI, RETN
};

struct z80_instruction {
    int length = 1;         // bytes, 1 to 4
    int tstates = 4;        // not taken, or the last pass of a repeat
    int tstates_taken = 0;  // a taken branch or a repeating pass; 0: always tstates
    z80_flow flow = z80_flow::plain;
    std::string text;  // "LD A,(IX+$05)"
};

// A name for an address, or "" for none: labels in the operands.
using z80_label_lookup = std::function<std::string(uint16_t address)>;

z80_instruction disassemble(const uint8_t bytes[4], uint16_t address,
                            const z80_label_lookup &label = nullptr);

// "$1234", or the label's name.
std::string z80_word_text(uint16_t value, const z80_label_lookup &label = nullptr);
