/*
 * Runs the emulated machine for the tests and builds the files they feed it. Frames advance by
 * alternating the CPU with the event queue; key presses go through that same loop, and the screen
 * is read back by matching its cells against the ROM font. Tape blocks are put together as byte
 * vectors, encoded by libspectrum and stored in a temporary folder. The machine is global state
 * that carries over between calls, so start_machine or boot_to_basic comes before frames, keys or
 * screen reads.
 */
#include "tests/media/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "machine/machine.h"
#include "media/media.h"
#include "shell/file_slots.h"
#include "video/video.h"
#include "z80/z80.h"

// run_frames adds to both and nothing here clears them, so a stretch is measured as the difference
// of two readings.
long frames_run = 0;
long tape_level_changes = 0;

namespace {
// Used twice per press, down and then up: 8 frames in all, so a repeated letter is seen as two
// presses.
constexpr int key_hold_frames = 4;
constexpr uint16_t rom_font = 0x3D00;  // the 48K ROM's character set, from ' '

void start_once() {
    static bool started = false;
    if (started) return;
    started = true;
    libspectrum_init();
    core_files_install();  // files read and saved as the program does
    if (core_start(false) != 0) throw std::runtime_error("the ROM images are missing");
}
}  // namespace

void start_machine(int machine_type) {
    start_once();
    core_reset(machine_type);
}

// Frames are counted by watching frame_count change as events run. The inner loop drains the
// events that are due, then the CPU goes on; a count of 0 runs nothing.
void run_frames(int frames) {
    for (int done = 0; done < frames;) {
        cpu_run();
        // The events one at a time, as event_dispatch runs them, counting the
        // level changes the tape's edges make.
        for (;;) {
            // The event and the level are noted before the event runs, because running it changes
            // both the head of the list and the level.
            const bool edge = event_list == &tape_edge_event;
            const int level = tape_ear_level;
            const uint32_t frame = frame_count;
            if (!event_run_next()) break;
            if (edge && tape_ear_level != level) ++tape_level_changes;
            // Only the outer loop tests done, so events still due after the last frame's end run
            // before this returns.
            if (frame_count != frame) {
                ++done;
                ++frames_run;
            }
        }
    }
}

void press(std::initializer_list<int> keys) {
    for (int key : keys) key_press(key);
    run_frames(key_hold_frames);
    for (int key : keys) key_release(key);
    run_frames(key_hold_frames);
}

// Each character is passed on as a key code with no shift added; "run" takes 3 x 8 = 24 frames.
void type_text(const std::string &text) {
    for (char c : text) press({c});
}

void boot_to_basic(int machine_type) {
    start_machine(machine_type);
    // A fixed wait of about three seconds of machine time. The models with a start menu are left
    // in that menu, not in BASIC.
    run_frames(150);
}

std::string screen_row(int row) {
    std::string text;
    for (int column = 0; column < 32; ++column) {
        char found = '?';
        // Tries the 96 codes 0x20-0x7F and stops at the first glyph whose eight lines all match. A
        // real '?' on the screen reads the same as an unknown cell.
        for (int c = 0x20; c < 0x80 && found == '?'; ++c) {
            bool same = true;
            for (int line = 0; line < 8 && same; ++line) {
                const int offset = ((row & 0x18) << 8) + ((row & 7) << 5) + (line << 8) + column;
                // The character set of the 48K BASIC ROM, the last ROM of
                // every model, whichever ROM is paged in.
                const uint8_t *basic_rom = machine_current->roms[machine_current->rom_count - 1];
                // Eight bytes per glyph: 'A' (0x41) starts at 0x3D00 + 0x21 * 8 = 0x3E08.
                const uint8_t glyph = basic_rom[rom_font + (c - 0x20) * 8 + line];
                same = machine_read_screen_byte(offset) == glyph;
            }
            if (same) found = static_cast<char>(c);
        }
        text += found;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string screen_text() {
    std::string text;
    for (int row = 0; row < 24; ++row) text += screen_row(row) + "\n";
    return text;
}

// Trailing spaces are cut from each row before joining, so two blank rows give just "|".
std::string report_text() {
    return screen_row(22) + "|" + screen_row(23);
}

machine_capture capture_machine() {
    machine_capture s;
    // The register file is taken as raw bytes, so a field added to it is compared without a change
    // here.
    const auto *r = reinterpret_cast<const uint8_t *>(&z80_registers);
    s.registers.assign(r, r + sizeof z80_registers);
    s.ram.assign(ram_pages, ram_pages + sizeof ram_pages);
    s.tstates = cpu_tstates;
    s.machine = machine_current;
    // The paging and AY fields are taken on every model, which suits comparing one machine before
    // and after a step.
    s.paging = {static_cast<uint8_t>(machine_state.paging_locked),
                static_cast<uint8_t>(machine_state.ram_page),
                static_cast<uint8_t>(machine_state.rom_page),
                static_cast<uint8_t>(machine_state.screen_page),
                machine_state.last_7ffd,
                machine_state.last_1ffd,
                static_cast<uint8_t>(machine_state.special_paging),
                static_cast<uint8_t>(machine_state.ay_selected)};
    s.paging.insert(s.paging.end(), machine_state.ay_registers, machine_state.ay_registers + 16);
    s.border = border_colour;
    return s;
}

bool operator==(const machine_capture &a, const machine_capture &b) {
    return a.registers == b.registers && a.ram == b.ram && a.tstates == b.tstates &&
           a.machine == b.machine && a.paging == b.paging && a.border == b.border;
}

// The checksum is the XOR of flag and payload: flag 0xFF with payload 1, 2 gives 0xFC.
bytes rom_block(uint8_t flag, const bytes &payload, bool good_checksum) {
    bytes block{flag};
    uint8_t checksum = flag;
    for (uint8_t b : payload) {
        block.push_back(b);
        checksum ^= b;
    }
    // XOR with a nonzero value can't give the same byte back, so the spoiled checksum is wrong for
    // every payload.
    block.push_back(good_checksum ? checksum : static_cast<uint8_t>(checksum ^ 0x55));
    return block;
}

bytes header_payload(uint8_t type, const std::string &name, uint16_t length, uint16_t param1,
                     uint16_t param2) {
    bytes h{type};
    // The name field is exactly ten bytes: longer names are cut, shorter ones padded with spaces.
    for (size_t i = 0; i < 10; ++i) h.push_back(i < name.size() ? name[i] : ' ');
    // Each word goes low byte first, so 0x8000 is stored as 00 80.
    for (uint16_t v : {length, param1, param2}) {
        h.push_back(v & 0xFF);
        h.push_back(v >> 8);
    }
    return h;
}

bytes basic_line(uint16_t number, const bytes &tokens) {
    // Line number high byte first, then the length (tokens and ENTER) low
    // byte first.
    const size_t length = tokens.size() + 1;
    bytes line(4 + length);
    line[0] = static_cast<uint8_t>(number >> 8);
    line[1] = static_cast<uint8_t>(number & 0xFF);
    line[2] = static_cast<uint8_t>(length & 0xFF);
    line[3] = static_cast<uint8_t>(length >> 8);
    std::copy(tokens.begin(), tokens.end(), line.begin() + 4);
    line.back() = 0x0D;
    return line;
}

// 300 becomes the digits "300", then 0E 00 00 2C 01 00.
bytes basic_number(uint16_t value) {
    const std::string digits = std::to_string(value);
    bytes b(digits.begin(), digits.end());
    // 0x0E, then the small-integer form: 0, sign byte, low, high, 0.
    b.insert(b.end(), {0x0E, 0x00, 0x00, static_cast<uint8_t>(value & 0xFF),
                       static_cast<uint8_t>(value >> 8), 0x00});
    return b;
}

std::string test_path(const std::string &name) {
    // One fresh folder per test program, removed with everything in it when
    // the program ends.
    struct test_folder {
        std::string path;
        test_folder() : path(testing::TempDir() + "spindlewick_media_XXXXXX") {
            // mkdtemp replaces the X's in place, so path holds the real folder name afterwards.
            if (!mkdtemp(path.data())) throw std::runtime_error("no test folder");
        }
        ~test_folder() {
            // The error_code overload keeps a failed removal from throwing out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // Made on the first call and shared by later ones, so the same name always gives the same
    // path.
    static const test_folder folder;
    return folder.path + "/" + name;
}

std::string write_file(const std::string &name, const bytes &content) {
    const std::string path = test_path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
    return path;
}

// A file that can't be opened reads as empty; assembled relies on this to notice a missing
// program.
bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string write_tape(const std::string &name, const std::vector<tape_block> &blocks,
                       libspectrum_id_t format) {
    libspectrum_tape *tape = libspectrum_tape_alloc();
    for (const tape_block &b : blocks) {
        libspectrum_tape_block *block = nullptr;
        auto copy_data = [&](libspectrum_tape_block *target) {
            // Allocated by libspectrum because the block takes the buffer over and frees it. An
            // empty block still gets one byte, with its length set to 0.
            auto *data = libspectrum_new(libspectrum_byte, b.data.size() ? b.data.size() : 1);
            if (!b.data.empty()) std::memcpy(data, b.data.data(), b.data.size());
            libspectrum_tape_block_set_data_length(target, b.data.size());
            libspectrum_tape_block_set_data(target, data);
        };
        switch (b.kind) {
            case tape_block::rom:
                block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
                copy_data(block);
                libspectrum_tape_block_set_pause(block, b.pause_ms);
                // The pause is given in both units; at 3500 T-states per millisecond, 1000 ms is
                // 3,500,000.
                libspectrum_tape_block_set_pause_tstates(block, b.pause_ms * 3500);
                break;
            case tape_block::turbo:
                block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
                copy_data(block);
                libspectrum_tape_block_set_pilot_length(block, b.pilot);
                libspectrum_tape_block_set_pilot_pulses(block, b.pilot_pulses);
                libspectrum_tape_block_set_sync1_length(block, b.sync1);
                libspectrum_tape_block_set_sync2_length(block, b.sync2);
                libspectrum_tape_block_set_bit0_length(block, b.bit0);
                libspectrum_tape_block_set_bit1_length(block, b.bit1);
                libspectrum_tape_block_set_bits_in_last_byte(block, 8);
                libspectrum_tape_block_set_pause(block, b.pause_ms);
                libspectrum_tape_block_set_pause_tstates(block, b.pause_ms * 3500);
                break;
            case tape_block::stop48:
                block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_STOP48);
                break;
            case tape_block::pause:
                block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PAUSE);
                libspectrum_tape_block_set_pause(block, b.pause_ms);
                libspectrum_tape_block_set_pause_tstates(block, b.pause_ms * 3500);
                break;
        }
        libspectrum_tape_append_block(tape, block);
    }
    // Starting from null and zero, the library allocates the output itself, so it is released with
    // libspectrum_free once copied.
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    if (libspectrum_tape_write(&buffer, &length, tape, format) != LIBSPECTRUM_ERROR_NONE) {
        throw std::runtime_error("libspectrum could not write the tape " + name);
    }
    const std::string path = write_file(name, bytes(buffer, buffer + length));
    libspectrum_free(buffer);
    // The appended blocks belong to the tape and go with it.
    libspectrum_tape_free(tape);
    return path;
}

bytes assembled(const std::string &name) {
    bytes b = read_file(std::string(MEDIA_TEST_BINARIES) + "/" + name);
    if (b.empty()) throw std::runtime_error("missing assembled program " + name);
    return b;
}

bytes gzip(const bytes &data) {
    // The 64 bytes leave room for the gzip wrapper, so that a single deflate call can finish the
    // stream.
    bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<uint8_t *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
