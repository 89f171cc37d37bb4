// The busy program (busy_machine.asm) for the tests that run it: its bytes,
// and the machine started on it. MEDIA_TEST_BINARIES names the folder the
// build assembles it into.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "media/media.h"
#include "platform/platform.h"
#include "video/video.h"
#include "z80/z80.h"

constexpr uint16_t busy_machine_start = 0x8000;
constexpr uint16_t busy_machine_ay_flag = 0x5B00;  // the program reads here whether there is an AY

inline std::vector<uint8_t> busy_machine_program() {
    std::ifstream in(std::string(MEDIA_TEST_BINARIES) + "/busy_machine.bin", std::ios::binary);
    if (!in) throw std::runtime_error("busy_machine.bin is missing");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The core (started once, headless), reset as `model` with RAM as it was,
// the program in at 0x8000, told whether there is an AY, PC on its start.
inline void busy_machine_run_on(int model) {
    static bool started = false;
    if (!started) {
        platform_use_headless();
        if (core_start(true) != 0) throw std::runtime_error("the ROM images are missing");
        started = true;
    }
    core_reset(model);
    const std::vector<uint8_t> code = busy_machine_program();
    for (size_t i = 0; i < code.size(); ++i)
        machine_write_byte(static_cast<uint16_t>(busy_machine_start + i), code[i]);
    machine_write_byte(busy_machine_ay_flag, machine_current->ay_present ? 1 : 0);
    z80_registers.pc = busy_machine_start;
    picture_resync();
}
