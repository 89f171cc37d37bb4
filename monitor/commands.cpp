// The monitor's commands: each takes the words of its line and answers in
// text. A command that cannot be carried out says why and changes nothing.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "monitor/monitor.h"
#include "monitor/monitor_internal.h"
#include "platform/file_calls.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

using namespace monitor;

namespace {

using words = std::vector<std::string>;

// A failure: the message travels up as the command's answer.
struct refusal {
    std::string message;
};

std::string hex4(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    return text;
}

// A line onto a multi-line answer.
void add_line(std::string &text, const std::string &line) {
    if (!text.empty()) text += '\n';
    text += line;
}

// The cast matters because tolower is undefined for negative arguments, which bytes above 0x7F
// become where char is signed.
std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the value only if it parses and is no greater than limit, which is itself allowed.
// Callers narrow the result to bytes, addresses or int on the strength of that check; `what` only
// words the message.
uint32_t number(const std::string &text, uint32_t limit, const char *what) {
    uint32_t value = 0;
    if (!parse_number(text, value))
        throw refusal{std::string("bad ") + what + " `" + text +
                      "' (hexadecimal as 0x3E, $3E or 3Eh)"};
    if (value > limit) {
        char message[96];
        std::snprintf(message, sizeof message, "%s `%s' is above %u", what, text.c_str(), limit);
        throw refusal{message};
    }
    return value;
}

uint16_t address(const std::string &text) {
    return static_cast<uint16_t>(number(text, 0xFFFF, "address"));
}

// ADDR or ADDR-ADDR.
void range(const std::string &text, uint16_t &low, uint16_t &high) {
    // The search starts at the second character, so a dash in front is left to the number parser
    // instead of splitting off an empty low address.
    const size_t dash = text.find('-', 1);
    low = address(dash == std::string::npos ? text : text.substr(0, dash));
    high = dash == std::string::npos ? low : address(text.substr(dash + 1));
    if (high < low) throw refusal{"the range `" + text + "' ends before it starts"};
}

// The counts include the command word itself, so 1, 1 means a command without operands.
void need(const words &w, size_t least, size_t most, const char *usage) {
    if (w.size() < least || w.size() > most) throw refusal{std::string("usage: ") + usage};
}

// "A==3", "(9000)!=0", "HL>=$4000", with or without spaces.
condition parse_condition(const std::string &text) {
    condition c;
    c.present = true;
    // Cuts at the first operator character: "HL>=$4000" has at = 2 and value_at = 4, which gives
    // HL, ">=" and 0x4000. An operator in first place has no left side and is refused.
    const size_t at = text.find_first_of("=!<>");
    if (at == std::string::npos || at == 0) throw refusal{"bad condition `" + text + "'"};
    size_t value_at = at + 1;
    if (value_at < text.size() && text[value_at] == '=') value_at++;
    c.op = text.substr(at, value_at - at);
    // A single = is stored as ==, so c.op ends up as ==, !=, <, <=, > or >=.
    if (c.op == "=") c.op = "==";
    if (c.op == "!") throw refusal{"bad condition `" + text + "'"};
    const std::string left = text.substr(0, at);
    c.value = number(text.substr(value_at), 0xFFFFFFFF, "value");
    // left isn't empty here, because at is above 0. A lone "(" fails the second test, so the
    // length is at least 2 and size() - 2 can't wrap.
    if (left.front() == '(' && left.back() == ')') {
        c.address = address(left.substr(1, left.size() - 2));
    } else {
        uint32_t ignored;
        // The read only proves that the register exists; its value is dropped. describe takes an
        // empty register_name as the sign of a memory condition, so the name is set in this branch
        // alone.
        if (!register_get(left, ignored)) throw refusal{"no register `" + left + "'"};
        c.register_name = left;
    }
    return c;
}

// The options after a breakpoint's address: rom N, page N, if COND, count N.
void parse_options(const words &w, size_t from, breakpoint &b) {
    // k stands on an option's name; each branch leaves it on the last word it used, and the loop
    // steps to the next. An option given twice keeps the later value.
    for (size_t k = from; k < w.size(); k++) {
        const std::string option = lower(w[k]);
        if (option == "if") {
            // The condition's words are joined without their spaces, up to "count" or the end of
            // the line: `if HL >= $4000 count 3` parses "HL>=$4000" and then the count. rom and
            // page don't end a condition, so they have to stand before it.
            std::string text;
            while (k + 1 < w.size() && lower(w[k + 1]) != "count") text += w[++k];
            b.when = parse_condition(text);
            continue;
        }
        if (k + 1 >= w.size()) throw refusal{"`" + w[k] + "' wants a value"};
        if (option == "count") {
            b.count = static_cast<long>(number(w[++k], 1000000000, "count"));
            if (b.count == 0) throw refusal{"a count starts at 1"};
        } else if (option == "rom" && b.kind == break_kind::execute) {
            // Only execute breakpoints take rom and page; for the other kinds both fall through to
            // the unknown option. Values start at 0, and describe reads a negative one as not
            // given.
            b.rom = static_cast<int>(number(w[++k], 3, "ROM"));
        } else if (option == "page" && b.kind == break_kind::execute) {
            b.page = static_cast<int>(number(w[++k], 7, "page"));
        } else {
            throw refusal{"unknown option `" + w[k] + "'"};
        }
    }
}

std::string describe(const breakpoint &b) {
    std::string text = std::to_string(b.id) + " ";
    auto span = [&] {
        std::string text = hex4(b.low);
        if (b.high != b.low) text.append("-").append(hex4(b.high));
        return text;
    };
    switch (b.kind) {
        case break_kind::execute: text += "break " + span(); break;
        case break_kind::read: text += "watch read " + span(); break;
        case break_kind::write: text += "watch write " + span(); break;
        // For a port, low holds the mask and high the value, so they are printed as two numbers
        // and not as a span.
        case break_kind::port_in: text += "port in " + hex4(b.low) + " " + hex4(b.high); break;
        case break_kind::port_out: text += "port out " + hex4(b.low) + " " + hex4(b.high); break;
        case break_kind::interrupt: text += "break int"; break;
    }
    if (b.rom >= 0) text += " rom " + std::to_string(b.rom);
    if (b.page >= 0) text += " page " + std::to_string(b.page);
    if (b.when.present) {
        text += " if " + (b.when.register_name.empty() ? "(" + hex4(b.when.address) + ")"
                                                       : b.when.register_name);
        text += b.when.op + std::to_string(b.when.value);
    }
    if (b.count > 1) text += " count " + std::to_string(b.count);
    return text + " hits " + std::to_string(b.hits);
}

std::string add_breakpoint(breakpoint b, const words &w, size_t options_from) {
    // Options come first because they may throw: a refused breakpoint then uses up no number and
    // leaves the list as it was.
    parse_options(w, options_from, b);
    b.id = state.next_id++;
    state.breakpoints.push_back(b);
    // Called once the list holds its new content, as in command_delete; a command that edits the
    // list has to do the same.
    breakpoints_changed();
    return describe(b);
}

std::string command_break(const words &w) {
    need(w, 2, 12, "break ADDR[-ADDR] [rom N] [page N] [if COND] [count N], or break int");
    breakpoint b;
    if (lower(w[1]) == "int") {
        b.kind = break_kind::interrupt;
    } else {
        b.kind = break_kind::execute;
        range(w[1], b.low, b.high);
    }
    return add_breakpoint(b, w, 2);
}

std::string command_watch(const words &w) {
    need(w, 3, 12, "watch read|write ADDR[-ADDR] [if COND] [count N]");
    breakpoint b;
    const std::string kind = lower(w[1]);
    if (kind == "read") {
        b.kind = break_kind::read;
    } else if (kind == "write") {
        b.kind = break_kind::write;
    } else {
        throw refusal{"watch read or watch write, not `" + w[1] + "'"};
    }
    range(w[2], b.low, b.high);
    return add_breakpoint(b, w, 3);
}

std::string command_port(const words &w) {
    need(w, 4, 12, "port in|out MASK VALUE [if COND] [count N]");
    breakpoint b;
    const std::string kind = lower(w[1]);
    if (kind == "in") {
        b.kind = break_kind::port_in;
    } else if (kind == "out") {
        b.kind = break_kind::port_out;
    } else {
        throw refusal{"port in or port out, not `" + w[1] + "'"};
    }
    b.low = static_cast<uint16_t>(number(w[2], 0xFFFF, "mask"));
    b.high = static_cast<uint16_t>(number(w[3], 0xFFFF, "value"));
    // low is the mask. A port number masked with it has no bits outside it, so such a value could
    // match nothing: mask 00FF with value 01FE leaves 00FE, which differs.
    if ((b.high & b.low) != b.high) throw refusal{"the value has bits outside the mask"};
    return add_breakpoint(b, w, 4);
}

std::string command_delete(const words &w) {
    need(w, 1, 2, "delete N, or delete for all");
    // Clearing the list doesn't touch next_id, so breakpoints added later go on from the old
    // numbering.
    if (w.size() == 1 || lower(w[1]) == "all") {
        state.breakpoints.clear();
        breakpoints_changed();
        return "deleted all";
    }
    const uint32_t id = number(w[1], 0x7FFFFFFF, "breakpoint");
    for (auto it = state.breakpoints.begin(); it != state.breakpoints.end(); ++it) {
        if (static_cast<uint32_t>(it->id) != id) continue;
        state.breakpoints.erase(it);
        breakpoints_changed();
        return "deleted " + std::to_string(id);
    }
    throw refusal{"no breakpoint " + w[1]};
}

std::string command_list(const words &w) {
    need(w, 1, 1, "list");
    if (state.breakpoints.empty()) return "no breakpoints";
    std::string text;
    for (const breakpoint &b : state.breakpoints) add_line(text, describe(b));
    return text;
}

std::string command_step(const words &w) {
    need(w, 1, 2, "step [N]");
    run_limits limits;
    limits.steps = w.size() == 2 ? static_cast<long>(number(w[1], 100000000, "count")) : 1;
    if (limits.steps == 0) throw refusal{"step 0 steps nothing"};
    return run(limits);
}

std::string command_next(const words &w) {
    need(w, 1, 1, "next");
    run_limits limits;
    const z80_instruction in = instruction_at(z80_registers.pc);
    // CALL, RST, DJNZ and the repeating block instructions are run through to the instruction
    // behind them: a three-byte CALL at 8000 sets until_pc to 8003. Everything else takes a single
    // step, jumps and returns too, whose next instruction needn't be the one behind.
    if (in.flow == z80_flow::call || in.flow == z80_flow::repeats) {
        // On to the instruction after it, on this routine's stack: the
        // call's own return, not a pass through the same place deeper down.
        limits.until_pc = static_cast<uint16_t>(z80_registers.pc + in.length);
        limits.until_sp = z80_registers.sp;
    } else {
        limits.steps = 1;
    }
    return run(limits);
}

std::string command_finish(const words &w) {
    need(w, 1, 1, "finish");
    run_limits limits;
    limits.finish = true;
    limits.finish_sp = z80_registers.sp;
    return run(limits);
}

std::string command_continue(const words &w) {
    need(w, 1, 2, "continue [FRAMES]");
    run_limits limits;
    // A number of frames ends the run by itself. Without one the command goes ahead only if
    // monitor_needs_steps or run_has_end reports something that can stop it, since the answer
    // comes only when run returns.
    if (w.size() == 2) {
        limits.frames = static_cast<long>(number(w[1], 100000000, "frames"));
        if (limits.frames == 0) throw refusal{"continue 0 runs nothing"};
    } else if (!monitor_needs_steps() && !monitor_hooks.run_has_end) {
        throw refusal{
            "nothing would stop the machine: set a breakpoint or give a number of frames"};
    }
    return run(limits);
}

std::string command_tstates(const words &w) {
    need(w, 2, 2, "tstates N");
    run_limits limits;
    limits.tstates = number(w[1], 0xFFFFFFFF, "T-states");
    return run(limits);
}

std::string command_regs(const words &w) {
    need(w, 1, 1, "regs");
    return registers_line();
}

std::string command_set(const words &w) {
    need(w, 3, 3, "set REG VALUE");
    uint32_t ignored;
    if (!register_get(w[1], ignored)) throw refusal{"no register `" + w[1] + "'"};
    std::string error;
    if (!register_set(w[1], number(w[2], 0xFFFFFFFF, "value"), error)) throw refusal{error};
    return registers_line();
}

std::string command_mem(const words &w) {
    need(w, 2, 3, "mem ADDR [LEN]");
    const uint16_t start = address(w[1]);
    const uint32_t length = w.size() == 3 ? number(w[2], 0x10000, "length") : 64;
    std::string text;
    for (uint32_t line = 0; line < length; line += 16) {
        // The casts here and at peek wrap the dump round the end of memory: 16 bytes from FFF8 are
        // FFF8 to FFFF and then 0000 to 0007.
        const uint16_t at = static_cast<uint16_t>(start + line);
        std::string hex, chars;
        for (uint32_t k = 0; k < 16 && line + k < length; k++) {
            const uint8_t b = peek(static_cast<uint16_t>(at + k));
            char cell[4];
            std::snprintf(cell, sizeof cell, "%02X ", b);
            hex += cell;
            chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        char row[128];
        // A full row has 16 cells of 3 characters, hence 48; the padding keeps the text column in
        // place when the last row is short.
        std::snprintf(row, sizeof row, "%04X  %-48s %s", at, hex.c_str(), chars.c_str());
        add_line(text, row);
    }
    return text;
}

// Whether address lies in a bank that holds ROM now (its writes go nowhere).
bool in_rom(uint16_t a) {
    // The top two address bits pick one of four 16K banks, so 0x8000 lies in bank 2. A negative
    // page stands for no RAM there.
    return machine_bank_ram_page(a >> 14) < 0;
}

std::string command_poke(const words &w) {
    need(w, 3, 258, "poke ADDR VALUE [VALUE...]");
    const uint16_t start = address(w[1]);
    // The values are all parsed before the first write, so a bad one in the middle leaves memory
    // alone. The limit of 258 words allows 256 of them.
    std::vector<uint8_t> bytes;
    for (size_t k = 2; k < w.size(); k++)
        bytes.push_back(static_cast<uint8_t>(number(w[k], 0xFF, "byte")));
    // A pass of its own, ahead of the writes: a block that runs from RAM into ROM is refused
    // whole. Addresses wrap, so a second byte poked from FFFF is checked at 0000.
    for (size_t k = 0; k < bytes.size(); k++) {
        const uint16_t at = static_cast<uint16_t>(start + k);
        if (in_rom(at)) throw refusal{hex4(at) + " is ROM: nothing written"};
    }
    for (size_t k = 0; k < bytes.size(); k++)
        machine_write_byte(static_cast<uint16_t>(start + k), bytes[k]);
    return command_mem({"mem", w[1], std::to_string(bytes.size())});
}

std::string command_dis(const words &w) {
    need(w, 1, 3, "dis [ADDR] [N]");
    uint16_t at = w.size() >= 2 ? address(w[1]) : z80_registers.pc;
    const uint32_t count = w.size() == 3 ? number(w[2], 10000, "count") : 8;
    std::string text;
    for (uint32_t k = 0; k < count; k++) {
        add_line(text, instruction_line(at));
        at = static_cast<uint16_t>(at + instruction_at(at).length);
    }
    return text;
}

std::string command_find(const words &w) {
    need(w, 2, 66, "find BYTE [BYTE...]");
    std::vector<uint8_t> bytes;
    for (size_t k = 1; k < w.size(); k++)
        bytes.push_back(static_cast<uint8_t>(number(w[k], 0xFF, "byte")));
    std::string found;
    int count = 0;
    constexpr int shown = 32;
    // The bound keeps a match from wrapping past FFFF: three bytes are last tried at FFFD. Since a
    // moves by one, overlapping matches count, so 00 00 is found twice in three zero bytes.
    for (uint32_t a = 0; a + bytes.size() <= 0x10000; a++) {
        size_t k = 0;
        while (k < bytes.size() && peek(static_cast<uint16_t>(a + k)) == bytes[k]) k++;
        if (k != bytes.size()) continue;
        if (count++ < shown) found.append(found.empty() ? "" : " ").append(hex4(a));
    }
    if (count == 0) return "not found";
    if (count > shown) found += " (" + std::to_string(count) + " in all)";
    return found;
}

std::string command_load(const words &w) {
    need(w, 3, 3, "load FILE ADDR");
    const uint16_t start = address(w[2]);
    // Through the file access the program installs for the core.
    uint8_t *content = nullptr;
    size_t size = 0;
    if (core_hooks.read_file(w[1].c_str(), &content, &size) != 0)
        throw refusal{"can't read `" + w[1] + "'"};
    // Copied and freed at once, so the refusals below have no buffer to release.
    std::vector<uint8_t> bytes(content, content + size);
    std::free(content);
    // The sum is wider than 16 bits and doesn't wrap. A block may end on FFFF itself: 0x4000 bytes
    // at C000 come to exactly 0x10000.
    if (start + bytes.size() > 0x10000)
        throw refusal{"`" + w[1] + "' (" + std::to_string(bytes.size()) + " bytes) runs past FFFF"};
    for (size_t k = 0; k < bytes.size(); k++) {
        const uint16_t at = static_cast<uint16_t>(start + k);
        if (in_rom(at)) throw refusal{hex4(at) + " is ROM: nothing loaded"};
    }
    for (size_t k = 0; k < bytes.size(); k++)
        machine_write_byte(static_cast<uint16_t>(start + k), bytes[k]);
    return "loaded " + std::to_string(bytes.size()) + " bytes at " + hex4(start);
}

// The formats a name says that a block of raw bytes is not.
bool names_another_format(const std::string &path) {
    static const char *const extensions[] = {".z80", ".sna", ".szx", ".tap", ".tzx", ".png",
                                             ".wav", ".dsk", ".gz",  ".zip", ".bz2", ".txt"};
    const std::string name = lower(path);
    for (const char *e : extensions) {
        const size_t n = std::strlen(e);
        // The length test guards the subtraction, which would wrap for a name shorter than the
        // extension. The path is in lower case by now, so GAME.SNA matches .sna.
        if (name.size() >= n && name.compare(name.size() - n, n, e) == 0) return true;
    }
    return false;
}

std::string command_save(const words &w) {
    need(w, 4, 4, "save FILE ADDR LEN");
    const uint16_t start = address(w[2]);
    const uint32_t length = number(w[3], 0x10000, "length");
    if (length == 0) throw refusal{"nothing to save"};
    if (start + length > 0x10000) throw refusal{"the block runs past FFFF"};
    if (names_another_format(w[1]))
        throw refusal{"`" + w[1] + "' names another format; save writes raw bytes (.bin)"};
    std::vector<uint8_t> bytes(length);
    for (uint32_t k = 0; k < length; k++) bytes[k] = peek(static_cast<uint16_t>(start + k));
    if (ce_replace_file(w[1].c_str(), bytes.data(), bytes.size()) != ce_replace_done)
        throw refusal{"can't write `" + w[1] + "'"};
    return "saved " + std::to_string(length) + " bytes from " + hex4(start) + " to " + w[1];
}

std::string command_symbols(const words &w) {
    need(w, 2, 2, "symbols FILE");
    std::string error;
    const int count = load_symbols(w[1], error);
    // A negative count signals failure, with the reason in error; 0 symbols is a normal answer.
    if (count < 0) throw refusal{error};
    return std::to_string(count) + " symbols from " + w[1];
}

std::string command_ula(const words &w) {
    need(w, 1, 1, "ula");
    if (machine_current == nullptr) throw refusal{"no machine"};
    const machine_info &m = *machine_current;
    const uint32_t t = cpu_tstates;
    char text[256];
    std::snprintf(text, sizeof text, "T=%u line=%u column=%u frame=%u border=%d", t, t / m.line,
                  t % m.line, frame_count, border_colour);
    std::string line = text;
    // The paper line the beam draws now, counted from the ULA's first fetch.
    if (t >= m.paper_fetch_start && (t - m.paper_fetch_start) / m.line < 192)
        line += " paper=" + std::to_string((t - m.paper_fetch_start) / m.line);
    const machine_state_record &p = machine_state;
    if (m.type == machine_type_48k) return line + " paging=none";
    std::snprintf(text, sizeof text, " rom=%d bank3=%d screen=%d locked=%d 7FFD=%02X", p.rom_page,
                  p.ram_page, p.screen_page, p.paging_locked ? 1 : 0, p.last_7ffd);
    line += text;
    if (m.type == machine_type_plus3) {
        std::snprintf(text, sizeof text, " 1FFD=%02X special=%d", p.last_1ffd,
                      p.special_paging ? p.special_config : -1);
        line += text;
    }
    return line;
}

std::string command_trace(const words &w) {
    need(w, 2, 3, "trace FILE [N], or trace off");
    if (lower(w[1]) == "off") {
        if (!state.trace.active && !state.trace.armed_at)
            throw refusal{"no trace is being written"};
        const std::string path = state.trace.path;
        if (!monitor_trace_close()) throw refusal{"writing the trace `" + path + "' failed"};
        return "trace " + path + " closed";
    }
    if (state.trace.file != nullptr) throw refusal{"a trace is being written already"};
    const long count =
        w.size() == 3 ? static_cast<long>(number(w[2], 1000000000, "count")) : 1000000;
    if (count == 0) throw refusal{"a trace of 0 instructions is no trace"};
    // The file is opened before tracing starts, so a path that can't be written leaves no trace
    // running.
    if (!monitor_trace_open(w[1], count)) throw refusal{"can't write `" + w[1] + "'"};
    monitor_trace_start();
    return "tracing " + std::to_string(count) + " instructions to " + w[1];
}

std::string command_help(const words &) {
    // This text is kept by hand beside the commands table; a new command needs an entry in both.
    return "break ADDR[-ADDR] [rom N] [page N] [if COND] [count N] | break int | "
           "watch read|write ADDR[-ADDR] | port in|out MASK VALUE | delete [N] | list | "
           "step [N] | next | finish | continue [FRAMES] | tstates N | regs | set REG VALUE | "
           "mem ADDR [LEN] | poke ADDR VALUE... | dis [ADDR] [N] | find BYTES | load FILE ADDR | "
           "save FILE ADDR LEN | symbols FILE | ula | trace FILE [N] | trace off | quit";
}

std::string command_quit(const words &w) {
    need(w, 1, 1, "quit");
    // Only raises a flag; the machine and the trace are left as they are. The caller finds out
    // through monitor_quit_requested.
    state.quit = true;
    return "";
}

struct command_entry {
    const char *name;
    std::string (*run)(const words &);
};

// A command can be reached only through its entry here. Names are compared whole with the lowered
// word, so they must be in lower case and abbreviations aren't recognised.
const command_entry commands[] = {
    {"break", command_break},     {"watch", command_watch},   {"port", command_port},
    {"delete", command_delete},   {"list", command_list},     {"step", command_step},
    {"next", command_next},       {"finish", command_finish}, {"continue", command_continue},
    {"tstates", command_tstates}, {"regs", command_regs},     {"set", command_set},
    {"mem", command_mem},         {"poke", command_poke},     {"dis", command_dis},
    {"find", command_find},       {"load", command_load},     {"save", command_save},
    {"symbols", command_symbols}, {"ula", command_ula},       {"trace", command_trace},
    {"help", command_help},       {"quit", command_quit},
};

}  // namespace

std::string monitor_command(const std::string &line) {
    words w;
    std::istringstream in(line);
    // Words are split at white space and there is no quoting, so a file name with a space in it
    // comes out as two words.
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') return "";
    const std::string name = lower(w[0]);
    for (const command_entry &c : commands) {
        if (name != c.name) continue;
        // Only refusal is caught, which is what turns a throw deep in the parsing helpers into an
        // answer; other exceptions pass through to the caller.
        try {
            std::string answer = c.run(w);
            return answer.empty() ? answer : answer + "\n";
        } catch (const refusal &r) {
            return "error: " + r.message + "\n";
        }
    }
    return "error: unknown command `" + w[0] + "' (help lists them)\n";
}

bool monitor_quit_requested() {
    return state.quit;
}

void monitor_quit_forget() {
    state.quit = false;
}

void monitor_reset() {
    // Has to come before the assignment, which overwrites the record that holds the open file.
    // Breakpoints, the numbering and the quit flag go back to their initial values with it.
    monitor_trace_close();
    state = state_record{};
}
