// A machine-code program for the 128K's AY chip, loaded and called by the
// runner (--load, --call) in the benchmarks and tests that need AY sound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

// Sets the AY's fourteen registers from a table, then spins:
//   8000 F3        DI
//   8001 21 20 80  LD HL,0x8020   ; register, value pairs
//   8004 1E 0E     LD E,14
//   8006 01 FD FF  LD BC,0xFFFD   ; register select
//   8009 7E        LD A,(HL)
//   800A ED 79     OUT (C),A
//   800C 23        INC HL
//   800D 06 BF     LD B,0xBF      ; register data, 0xBFFD
//   800F 7E        LD A,(HL)
//   8010 ED 79     OUT (C),A
//   8012 23        INC HL
//   8013 1D        DEC E
//   8014 20 F0     JR NZ,0x8006
//   8016 18 FE     JR $
inline std::vector<uint8_t> ay_program() {
    static const uint8_t routine[] = {0xF3, 0x21, 0x20, 0x80, 0x1E, 0x0E, 0x01, 0xFD,
                                      0xFF, 0x7E, 0xED, 0x79, 0x23, 0x06, 0xBF, 0x7E,
                                      0xED, 0x79, 0x23, 0x1D, 0x20, 0xF0, 0x18, 0xFE};
    // The routine, then zeros up to the table at 0x8020.
    std::vector<uint8_t> code(0x20, 0);
    std::copy(std::begin(routine), std::end(routine), code.begin());
    // Tones A, B, C at periods 0x0FE, 0x17F, 0x050; noise period 15 on A;
    // A on the envelope (shape 14, a triangle), B and C at fixed levels.
    const uint8_t registers[14] = {0xFE, 0x00, 0x7F, 0x01, 0x50, 0x00, 0x0F,
                                   0x30, 0x10, 0x0C, 0x0A, 0x00, 0x10, 0x0E};
    for (int r = 0; r < 14; r++) {
        code.push_back(static_cast<uint8_t>(r));
        code.push_back(registers[r]);
    }
    return code;
}
