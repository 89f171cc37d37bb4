// Numbers as people write them for the Z80, the symbols an assembler wrote,
// and the registers by name.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/machine.h"
#include "monitor/monitor_internal.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace monitor {

namespace {

std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool digits_in(const std::string &text, int base, uint32_t &value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            digit = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        } else {
            return false;
        }
        if (digit >= base) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (v > 0xFFFFFFFF) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

std::string trim(const std::string &text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

}  // namespace

bool parse_number(const std::string &text, uint32_t &value) {
    if (text.empty()) return false;
    if (auto found = state.symbols.find(text); found != state.symbols.end()) {
        value = found->second;
        return true;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return digits_in(text.substr(2), 16, value);
    if (text[0] == '$' || text[0] == '#') return digits_in(text.substr(1), 16, value);
    const char last = text.back();
    // 1234h; an assembler's rule: it starts with a digit (0FFh), so that a
    // name is never taken for a number.
    if ((last == 'h' || last == 'H') && std::isdigit(static_cast<unsigned char>(text[0])))
        return digits_in(text.substr(0, text.size() - 1), 16, value);
    return digits_in(text, 10, value);
}

std::string name_of(uint16_t address) {
    auto found = state.names.find(address);
    return found == state.names.end() ? std::string() : found->second;
}

z80_label_lookup label_lookup() {
    if (state.names.empty()) return nullptr;
    return [](uint16_t address) { return name_of(address); };
}

int load_symbols(const std::string &path, std::string &error) {
    // Through the file access the program installs for the core, as every
    // file the emulator reads: a regular file only, never a FIFO that would
    // hold the monitor.
    uint8_t *content = nullptr;
    size_t size = 0;
    if (core_hooks.read_file(path.c_str(), &content, &size) != 0) {
        error = "can't read `" + path + "'";
        return -1;
    }
    std::string text(reinterpret_cast<const char *>(content), size);
    std::free(content);

    std::map<std::string, uint16_t> found;
    size_t start = 0;
    int line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line_number++;
        if (size_t comment = line.find(';'); comment != std::string::npos) line.resize(comment);
        line = trim(line);
        if (line.empty()) continue;
        // NAME: EQU value, NAME EQU value, NAME = value
        std::string name, value;
        size_t split = line.find_first_of(" \t:=");
        if (split == std::string::npos) {
            error = path + ":" + std::to_string(line_number) + ": not a symbol line";
            return -1;
        }
        name = line.substr(0, split);
        std::string rest = trim(line.substr(split));
        if (!rest.empty() && rest[0] == ':') rest = trim(rest.substr(1));
        if (!rest.empty() && rest[0] == '=') {
            value = trim(rest.substr(1));
        } else if (upper(rest.substr(0, 3)) == "EQU" &&
                   (rest.size() == 3 || std::isspace(static_cast<unsigned char>(rest[3])))) {
            value = trim(rest.substr(3));
        } else {
            error = path + ":" + std::to_string(line_number) + ": not a symbol line";
            return -1;
        }
        // Some assemblers write more (a type, a segment) after the value.
        if (size_t space = value.find_first_of(" \t,"); space != std::string::npos)
            value.resize(space);
        uint32_t number = 0;
        if (name.empty() || !parse_number(value, number)) {
            error = path + ":" + std::to_string(line_number) + ": bad value `" + value + "'";
            return -1;
        }
        found[name] = static_cast<uint16_t>(number);
    }
    // Only a whole file is taken: a bad line leaves the symbols as they were.
    for (const auto &[name, address] : found) {
        state.symbols[name] = address;
        state.names.emplace(address, name);
    }
    return static_cast<int>(found.size());
}

// --- Registers --------------------------------------------------------------------

namespace {

struct register_entry {
    const char *name;
    int bits;  // 8, 16, 1 (a flip-flop), 2 (IM), 32 (T)
    uint8_t *byte;
    uint16_t *word;
};

// In the order `regs` prints them.
std::vector<register_entry> register_table() {
    z80_register_file &r = z80_registers;
    return {
        {"PC", 16, nullptr, &r.pc},
        {"SP", 16, nullptr, &r.sp},
        {"AF", 16, nullptr, &r.af.w},
        {"BC", 16, nullptr, &r.bc.w},
        {"DE", 16, nullptr, &r.de.w},
        {"HL", 16, nullptr, &r.hl.w},
        {"IX", 16, nullptr, &r.ix.w},
        {"IY", 16, nullptr, &r.iy.w},
        {"AF'", 16, nullptr, &r.af_alt.w},
        {"BC'", 16, nullptr, &r.bc_alt.w},
        {"DE'", 16, nullptr, &r.de_alt.w},
        {"HL'", 16, nullptr, &r.hl_alt.w},
        {"I", 8, &r.i, nullptr},
        {"R", 8, &r.r, nullptr},
        {"MEMPTR", 16, nullptr, &r.memptr},
        {"IFF1", 1, &r.iff1, nullptr},
        {"IFF2", 1, &r.iff2, nullptr},
        {"IM", 2, &r.im, nullptr},
        // Halves, which `regs` leaves to the pairs.
        {"A", 8, &r.af.h, nullptr},
        {"F", 8, &r.af.l, nullptr},
        {"B", 8, &r.bc.h, nullptr},
        {"C", 8, &r.bc.l, nullptr},
        {"D", 8, &r.de.h, nullptr},
        {"E", 8, &r.de.l, nullptr},
        {"H", 8, &r.hl.h, nullptr},
        {"L", 8, &r.hl.l, nullptr},
        {"IXH", 8, &r.ix.h, nullptr},
        {"IXL", 8, &r.ix.l, nullptr},
        {"IYH", 8, &r.iy.h, nullptr},
        {"IYL", 8, &r.iy.l, nullptr},
    };
}
constexpr int printed_registers = 18;

}  // namespace

bool register_get(const std::string &name, uint32_t &value) {
    const std::string wanted = upper(name);
    if (wanted == "T") {
        value = cpu_tstates;
        return true;
    }
    if (wanted == "WZ") return register_get("MEMPTR", value);
    for (const register_entry &e : register_table()) {
        if (wanted != e.name) continue;
        value = e.word ? *e.word : *e.byte;
        return true;
    }
    return false;
}

bool register_set(const std::string &name, uint32_t value, std::string &error) {
    const std::string wanted = upper(name);
    if (wanted == "T") {
        // Within the frame: the frame event comes at the frame's length.
        if (machine_current != nullptr && value >= machine_current->frame) {
            error = "T must be below the frame's " + std::to_string(machine_current->frame);
            return false;
        }
        cpu_tstates = value;
        return true;
    }
    if (wanted == "WZ") return register_set("MEMPTR", value, error);
    for (const register_entry &e : register_table()) {
        if (wanted != e.name) continue;
        const uint32_t limit = e.bits == 1 ? 1 : e.bits == 2 ? 2 : (1u << e.bits) - 1;
        if (value > limit) {
            char text[64];
            std::snprintf(text, sizeof text, "%s takes 0 to %u", e.name, limit);
            error = text;
            return false;
        }
        if (e.word) {
            *e.word = static_cast<uint16_t>(value);
        } else {
            *e.byte = static_cast<uint8_t>(value);
        }
        // A new I moves the contention of the cycles that put IR on the bus.
        if (wanted == "I") cpu_contention_ir_refresh();
        // A new PC is where the processor goes on: out of HALT, if in it.
        if (wanted == "PC") z80_registers.halted = 0;
        return true;
    }
    error = "no register `" + name + "'";
    return false;
}

std::string registers_line() {
    std::string line;
    const std::vector<register_entry> table = register_table();
    for (int k = 0; k < printed_registers; k++) {
        const register_entry &e = table[static_cast<size_t>(k)];
        char text[32];
        if (e.word) {
            std::snprintf(text, sizeof text, "%s=%04X ", e.name, *e.word);
        } else if (e.bits == 8) {
            std::snprintf(text, sizeof text, "%s=%02X ", e.name, *e.byte);
        } else {
            std::snprintf(text, sizeof text, "%s=%X ", e.name, *e.byte);
        }
        line += text;
    }
    // The T-state in the frame, in decimal as T-states are counted.
    line += "T=" + std::to_string(cpu_tstates);
    if (z80_registers.halted) line += " HALTED";
    return line;
}

}  // namespace monitor
