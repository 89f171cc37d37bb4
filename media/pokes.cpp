// .pok files: the known cheats ("trainers") for a program, each a list of
// pokes that the user turns on and off.
//
// The text, a line each: "N" and a trainer's name starts a trainer; "M" and
// "Z" are its pokes, "Z" the last of them: bank, address, value and the
// original value, in decimal. Bank 8 (bit 3 set) is the memory as it is
// mapped, 0 to 7 a 128K RAM page; value 256 is one the user gives. "Y"
// ends the file.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

std::vector<pok_trainer> pok_trainers;

namespace {
constexpr size_t most_trainers = 1000;
constexpr size_t most_pokes = 1000;
constexpr uint8_t bank_unpaged = 0x08;  // bit 3: the address as the memory is mapped

// Reads an unsigned decimal number after spaces; false at the line's end
// or on anything else.
bool read_number(const char *&p, const char *end, long high, long &value) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    long v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > high) return false;
    }
    value = v;
    return true;
}

void say(std::string &problem, int line, const char *what) {
    char text[128];
    std::snprintf(text, sizeof text, "line %d: %s", line, what);
    problem = text;
}

// Where a poke lands: a byte of a RAM page, or null for the memory as
// mapped (then the address is used with the machine's own read and write).
uint8_t *poke_place(const pok_poke &poke) {
    if ((poke.bank & bank_unpaged) || machine_current->type == machine_type_48k) return nullptr;
    return ram_pages + (poke.bank & 0x07) * ram_page_size + (poke.address & 0x3FFF);
}

uint8_t read_poke(const pok_poke &poke) {
    const uint8_t *place = poke_place(poke);
    return place != nullptr ? *place : machine_read_byte(poke.address);
}

void write_poke(const pok_poke &poke, uint8_t value) {
    if (uint8_t *place = poke_place(poke)) {
        *place = value;
        picture_resync();  // it may be the screen page
    } else {
        machine_write_byte(poke.address, value);  // a ROM address keeps its byte
    }
}
}  // namespace

int pok_parse(const uint8_t *bytes, size_t size, std::vector<pok_trainer> &trainers,
              std::string &problem) {
    trainers.clear();
    const char *p = reinterpret_cast<const char *>(bytes);
    const char *file_end = p + size;
    bool in_trainer = false;  // after N, before its Z
    bool ended = false;
    for (int line = 1; p < file_end && !ended; ++line) {
        const char *end = static_cast<const char *>(std::memchr(p, '\n', file_end - p));
        if (end == nullptr) end = file_end;
        const char *next = end < file_end ? end + 1 : end;
        if (end > p && end[-1] == '\r') --end;
        if (p == end) {  // blank lines are passed over
            p = next;
            continue;
        }
        const char kind = *p++;
        if (kind == 'N') {
            if (in_trainer) return say(problem, line, "a trainer starts before the last ended"), 1;
            if (trainers.size() == most_trainers)
                return say(problem, line, "more than 1000 trainers"), 1;
            pok_trainer t;
            t.name.assign(p, end);
            trainers.push_back(t);
            in_trainer = true;
        } else if (kind == 'M' || kind == 'Z') {
            if (!in_trainer) return say(problem, line, "a poke outside a trainer"), 1;
            long bank = 0, address = 0, value = 0, original = 0;
            if (!read_number(p, end, 0xFF, bank) || !read_number(p, end, 0xFFFF, address) ||
                !read_number(p, end, 0x100, value) || !read_number(p, end, 0xFF, original))
                return say(problem, line, "a poke wants bank, address, value and original"), 1;
            pok_trainer &t = trainers.back();
            if (t.pokes.size() == most_pokes)
                return say(problem, line, "more than 1000 pokes in a trainer"), 1;
            t.pokes.push_back({static_cast<uint8_t>(bank), static_cast<uint16_t>(address),
                               static_cast<uint16_t>(value), static_cast<uint8_t>(original)});
            if (kind == 'Z') in_trainer = false;
        } else if (kind == 'Y') {
            if (in_trainer) return say(problem, line, "the file ends inside a trainer"), 1;
            ended = true;
        } else {
            return say(problem, line, "a line starts with none of N, M, Z and Y"), 1;
        }
        p = next;
    }
    if (!ended) {
        problem = "the file has no end (a line \"Y\")";
        return 1;
    }
    if (trainers.empty()) {
        problem = "it holds no trainers";
        return 1;
    }
    return 0;
}

int pok_load_bytes(const uint8_t *bytes, size_t size, const char *name) {
    std::vector<pok_trainer> trainers;
    std::string problem;
    if (pok_parse(bytes, size, trainers, problem) != 0) {
        std::fprintf(stderr, "%s: can't read the pokes in `%s': %s\n", program_name, name,
                     problem.c_str());
        return 1;
    }
    pok_clear();
    pok_trainers = trainers;
    return 0;
}

bool pok_asks_value(const pok_trainer &trainer) {
    for (const pok_poke &poke : trainer.pokes)
        if (poke.value > 0xFF) return true;
    return false;
}

int pok_set(size_t index, bool on, int value) {
    if (index >= pok_trainers.size()) return 1;
    pok_trainer &t = pok_trainers[index];
    if (on == t.active) return 0;
    if (on) {
        if (pok_asks_value(t) && (value < 0 || value > 0xFF)) return 1;
        // What each byte held, to be put back when it is turned off.
        t.before.clear();
        for (const pok_poke &poke : t.pokes) t.before.push_back(read_poke(poke));
        for (const pok_poke &poke : t.pokes)
            write_poke(poke, static_cast<uint8_t>(poke.value > 0xFF ? value : poke.value));
    } else {
        // In reverse, so that a byte poked twice gets its first value back.
        for (size_t i = t.pokes.size(); i-- > 0;) write_poke(t.pokes[i], t.before[i]);
    }
    t.active = on;
    return 0;
}

void pok_clear() {
    pok_trainers.clear();
}
