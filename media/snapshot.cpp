// Snapshots: files of every format libspectrum reads decoded and moved into
// the machine, and the running machine saved in the format its name says.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "media/snapshot_formats.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {
constexpr int snapshot_sna = 0;
constexpr int snapshot_z80 = 1;
constexpr int ay_register_count = 16;
constexpr uint16_t ula_port = 0x00FE;
constexpr uint16_t paging_port_128 = 0x7FFD;
constexpr uint16_t paging_port_plus3 = 0x1FFD;
constexpr uint16_t ay_select_port = 0xFFFD;
constexpr uint8_t border_bits = 0x07;  // ULA output bits 0-2: the border colour

}  // namespace

// The record points at ram_pages while a save encodes it; the pointers are
// taken back before the record is freed, which would free the pages too.
void snap_release_pages(libspectrum_snap *snap) {
    for (int page = 0; page < ram_page_count; ++page)
        libspectrum_snap_set_pages(snap, page, nullptr);
}

namespace {
// The model a snapshot's machine loads on: the 48K, the 128K, the +2, the
// +2A and the +3; -1 for the rest.
int model_of_snap(int machine) {
    switch (machine) {
        case LIBSPECTRUM_MACHINE_48: return machine_type_48k;
        case LIBSPECTRUM_MACHINE_128: return machine_type_128k;
        case LIBSPECTRUM_MACHINE_PLUS2: return machine_type_plus2;
        case LIBSPECTRUM_MACHINE_PLUS2A: return machine_type_plus2a;
        case LIBSPECTRUM_MACHINE_PLUS3: return machine_type_plus3;
        default: return -1;
    }
}

// The paging ports' bytes as the paging stands: a reset puts the paging
// back at its start but keeps the last bytes written, so those would bring
// back the paging from before it.
uint8_t paging_7ffd_now() {
    const machine_state_record &m = machine_state;
    return static_cast<uint8_t>((m.ram_page & 0x07) | (m.screen_page == 7 ? 0x08 : 0) |
                                ((m.rom_page & 1) ? 0x10 : 0) | (m.paging_locked ? 0x20 : 0) |
                                (m.last_7ffd & 0xC0));
}
// 0x1FFD: the all-RAM map or the ROM's high bit, the motor, and the printer
// strobe as last written.
uint8_t paging_1ffd_now() {
    const machine_state_record &m = machine_state;
    const uint8_t map = m.special_paging ? static_cast<uint8_t>(0x01 | (m.special_config << 1))
                                         : static_cast<uint8_t>((m.rom_page & 2) << 1);
    return static_cast<uint8_t>(map | (disk_system.motor ? 0x08 : 0) | (m.last_1ffd & 0xF0));
}

// The last byte written to the ULA port as far as the machine keeps it:
// the border, and the speaker level (which the keyboard reads show on bit
// 6 too).
uint8_t ula_output() {
    return static_cast<uint8_t>((border_colour & border_bits) |
                                ((ula_input_bits & 0x40) ? 0x10 : 0));
}

bool snapshot_pages_missing(libspectrum_snap *snap) {
    const int model = model_of_snap(libspectrum_snap_machine(snap));
    if (model == machine_type_48k) {
        for (int page : {5, 2, 0})
            if (libspectrum_snap_pages(snap, page) == nullptr) return true;
    } else if (model >= 0) {
        for (int page = 0; page < ram_page_count; page++)
            if (libspectrum_snap_pages(snap, page) == nullptr) return true;
    }
    return false;  // other machines are refused when applied
}

// The text of a reader's failure for the formats whose messages name the
// file: what is wrong with it, in the user's words.
const char *snapshot_read_problem(int error) {
    switch (error) {
        case LIBSPECTRUM_ERROR_MEMORY: return "out of memory";
        case LIBSPECTRUM_ERROR_SIGNATURE: return "it is not a snapshot of this kind";
        case LIBSPECTRUM_ERROR_UNKNOWN: return "it is not a snapshot this program knows";
        default: return "the file is damaged or cut short";
    }
}
}  // namespace

bool snap_names_kempston(libspectrum_snap *snap) {
    const size_t count = libspectrum_snap_joystick_active_count(snap);
    for (size_t i = 0; i < count; i++)
        if (libspectrum_snap_joystick_list(snap, static_cast<int>(i)) ==
            LIBSPECTRUM_JOYSTICK_KEMPSTON)
            return true;
    return false;
}

int snapshot_type_from_name(const char *path) {
    const size_t length = std::strlen(path);
    if (length >= 4 && compare_nocase(path + length - 4, ".sna", 4) == 0) return snapshot_sna;
    return snapshot_z80;
}

int snapshot_load(const char *path) {
    if (media_library_init() != 0) return 1;
    // A zip archive gives its one snapshot (or the one named after a colon).
    std::vector<uint8_t> bytes;
    std::string name;
    if (media_read_for_open(path, media_snapshot, bytes, name) != 0) return 1;
    return snapshot_load_bytes(bytes.data(), bytes.size(), name.c_str());
}

int snapshot_load_bytes(const uint8_t *file_bytes, size_t file_size, const char *name) {
    if (media_library_init() != 0) return 1;
    const snapshot_format *format = snapshot_format_of(name);
    if (format == nullptr) format = snapshot_format_of(".z80");  // the reader of old
    // The reader's name for the older formats' messages; the newer ones
    // name the file.
    const bool sna = format->id == LIBSPECTRUM_ID_SNAPSHOT_SNA;
    const bool z80 = format->id == LIBSPECTRUM_ID_SNAPSHOT_Z80;
    std::string reader = sna   ? "Error from libspectrum_sna_read"
                         : z80 ? "Error from libspectrum_z80_read"
                               : std::string("can't load `") + name + "'";

    // A copy the unpacking may replace; decoded whole before anything in
    // the machine changes.
    size_t size = file_size;
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(size > 0 ? size : 1));
    if (bytes == nullptr) {
        std::fprintf(stderr, "%s: %s: out of memory\n", program_name, reader.c_str());
        return 1;
    }
    if (size > 0) std::memcpy(bytes, file_bytes, size);
    const char *refusal = nullptr;
    if (media_unpack(&bytes, &size, &refusal) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, reader.c_str(), refusal);
        std::free(bytes);
        return 1;
    }
    if (z80 && media_z80_header_short(bytes, size)) refusal = "the header is incomplete";
    if (z80 && refusal == nullptr && media_z80_pages_short(bytes, size))
        refusal = "a memory page is incomplete";
    if (z80 && refusal == nullptr && media_z80_page_repeated(bytes, size))
        refusal = "a memory page appears twice";
    if (format->id == LIBSPECTRUM_ID_SNAPSHOT_SP && refusal == nullptr)
        refusal = media_sp_prepare(bytes, size);
    if (format->id == LIBSPECTRUM_ID_SNAPSHOT_ZXS && refusal == nullptr)
        media_zxs_prepare(&bytes, &size, &refusal);
    if (format->id == LIBSPECTRUM_ID_SNAPSHOT_SZX && refusal == nullptr)
        refusal = media_szx_refusal(bytes, size);
    if (refusal != nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, reader.c_str(), refusal);
        std::free(bytes);
        return 1;
    }
    // This program's own .szx chunk is taken out before the library reads
    // the rest (it would report a chunk it does not know), and put into the
    // machine after it.
    szx_extra extra{};
    szx_machine_extra machine_extra;
    const bool szx = format->id == LIBSPECTRUM_ID_SNAPSHOT_SZX;
    if (szx && szx_own_take(bytes, &size, &extra, &machine_extra) != 0) {
        std::free(bytes);
        return 1;
    }
    libspectrum_snap *snap = libspectrum_snap_alloc();
    const int result = libspectrum_snap_read(snap, bytes, size, format->id, nullptr);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, reader.c_str(),
                     sna || z80 ? library_error_message(result) : snapshot_read_problem(result));
        std::free(bytes);
        libspectrum_snap_free(snap);
        return 1;
    }
    // The .sna format does not say which 128K machine it was taken on, and
    // libspectrum files every 128K .sna under the Pentagon; it is a 128K
    // snapshot.
    if (sna && libspectrum_snap_machine(snap) == LIBSPECTRUM_MACHINE_PENT) {
        libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_128);
    }
    // libspectrum 1.5 accepts a .z80 file that ends between its page blocks
    // and hands back the pages it found; loading it would mix the snapshot
    // with what the machine held. A 48K snapshot gives pages 5, 2 and 0, a
    // 128K one all eight.
    if (snapshot_pages_missing(snap)) {
        std::fprintf(stderr, "%s: %s: a memory page is missing\n", program_name, reader.c_str());
        std::free(bytes);
        libspectrum_snap_free(snap);
        return 1;
    }

    const int applied = snap_to_machine(snap);
    // What only this program writes into an .szx file, once the machine
    // holds the rest.
    if (applied == 0 && szx) szx_own_apply(extra, machine_extra, snap);
    std::free(bytes);
    const int freed = libspectrum_snap_free(snap);
    if (applied != 0) return applied;
    if (freed != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: Error from libspectrum_snap_destroy: %s\n", program_name,
                     library_error_message(freed));
        return 1;
    }
    return 0;
}

int snap_to_machine(libspectrum_snap *snap) {
    const int machine = libspectrum_snap_machine(snap);
    const int type = model_of_snap(machine);
    if (type < 0) {
        // A snapshot of another model (the Pentagon, the TC2068, ...): say
        // which, rather than a number.
        const char *name = libspectrum_machine_name(static_cast<libspectrum_machine>(machine));
        if (name != nullptr && name[0] != '\0' && std::strcmp(name, "(unknown type)") != 0)
            std::fprintf(stderr,
                         "%s: this is a snapshot of the %s, which is not supported (48K, 128K, "
                         "+2 and +3 snapshots load)\n",
                         program_name, name);
        else
            std::fprintf(stderr, "%s: Unknown machine type %d\n", program_name, machine);
        return 1;
    }
    // Selecting resets the machine, restarts the frame and stops the tape.
    if (machine_select_type(type) != 0) {
        static const char *const names[] = {"48K Spectrum", "128K Spectrum", "Spectrum +2",
                                            "Spectrum +3", "Spectrum +2A"};
        std::fprintf(stderr, "%s: %s unavailable\n", program_name, names[type]);
        return 1;
    }
    machine_current->reset();

    z80_register_file &r = z80_registers;
    r.halted = libspectrum_snap_halted(snap) ? 1 : 0;
    r.af.h = libspectrum_snap_a(snap);
    r.af.l = libspectrum_snap_f(snap);
    r.af_alt.h = libspectrum_snap_a_(snap);
    r.af_alt.l = libspectrum_snap_f_(snap);
    r.bc.w = libspectrum_snap_bc(snap);
    r.de.w = libspectrum_snap_de(snap);
    r.hl.w = libspectrum_snap_hl(snap);
    r.bc_alt.w = libspectrum_snap_bc_(snap);
    r.de_alt.w = libspectrum_snap_de_(snap);
    r.hl_alt.w = libspectrum_snap_hl_(snap);
    r.ix.w = libspectrum_snap_ix(snap);
    r.iy.w = libspectrum_snap_iy(snap);
    r.i = libspectrum_snap_i(snap);
    // All eight bits: bit 7 is the one LD R,A set, which the count never
    // changes.
    r.r = libspectrum_snap_r(snap);
    r.r_top_bit = static_cast<uint8_t>(r.r & 0x80);
    r.sp = libspectrum_snap_sp(snap);
    r.pc = libspectrum_snap_pc(snap);
    r.iff1 = libspectrum_snap_iff1(snap) ? 1 : 0;
    r.iff2 = libspectrum_snap_iff2(snap) ? 1 : 0;
    r.im = libspectrum_snap_im(snap);
    r.memptr = libspectrum_snap_memptr(snap);

    // The T-state first: the ULA's speaker level and the processor's marks
    // of time below are placed at it.
    cpu_tstates = libspectrum_snap_tstates(snap);
    // Q: F as the last instruction left it, when that instruction set F (the
    // latch reads as F only where that instruction ended, at PC).
    r.q_pc = libspectrum_snap_last_instruction_set_f(snap) ? r.pc : static_cast<uint16_t>(r.pc ^ 1);
    // EI just executed: no interrupt before the next instruction.
    r.after = libspectrum_snap_last_instruction_ei(snap) ? after_no_interrupt : 0;
    r.after_at = cpu_tstates;
    // The ULA holds INT for its pulse from the frame's start; a snapshot
    // taken inside the pulse resumes with the line still held.
    if (cpu_tstates < machine_current->interrupt_length)
        cpu_interrupt_line(machine_current->interrupt_length);

    ula_write(ula_port, libspectrum_snap_out_ula(snap));
    if (type != machine_type_48k) {
        // Through the ports, so that a set lock bit locks the paging again
        // (0x1FFD first: the lock in 0x7FFD would stop it).
        if (type == machine_type_plus3 || type == machine_type_plus2a)
            plus3_write_1ffd(paging_port_plus3, libspectrum_snap_out_plus3_memoryport(snap));
        spec128_write_7ffd(paging_port_128, libspectrum_snap_out_128_memoryport(snap));
        ay_register_select(ay_select_port, libspectrum_snap_out_ay_registerport(snap));
        for (int reg = 0; reg < ay_register_count; ++reg) {
            const uint8_t value = libspectrum_snap_ay_registers(snap, reg);
            machine_state.ay_registers[reg] = value;
            ay_change_log_add(reg, value, 0);  // in force from the frame's start
        }
    }
    // A 48K snapshot carries pages 5, 2 and 0; the others keep their bytes.
    for (int page = 0; page < ram_page_count; ++page) {
        const libspectrum_byte *bytes = libspectrum_snap_pages(snap, page);
        if (bytes) std::memcpy(ram_pages + page * ram_page_size, bytes, ram_page_size);
    }
    // A Kempston interface the snapshot names is attached; other formats
    // name a joystick of the user's choice, or none for want of a place.
    if (snap_names_kempston(snap)) machine_options.kempston = 1;
    picture_resync();  // the screen memory changed behind the ULA's back
    return 0;
}

int machine_to_snap(libspectrum_snap *snap) {
    static const libspectrum_machine machines[] = {
        LIBSPECTRUM_MACHINE_48, LIBSPECTRUM_MACHINE_128, LIBSPECTRUM_MACHINE_PLUS2,
        LIBSPECTRUM_MACHINE_PLUS3, LIBSPECTRUM_MACHINE_PLUS2A};
    const int type = machine_current->type;
    if (type < 0 || type > machine_type_plus2a) {
        std::fprintf(stderr, "%s: Can't handle machine type %d in snapshots\n", program_name, type);
        return 1;
    }
    libspectrum_snap_set_machine(snap, machines[type]);
    const z80_register_file &r = z80_registers;
    libspectrum_snap_set_a(snap, r.af.h);
    libspectrum_snap_set_f(snap, r.af.l);
    libspectrum_snap_set_a_(snap, r.af_alt.h);
    libspectrum_snap_set_f_(snap, r.af_alt.l);
    libspectrum_snap_set_bc(snap, r.bc.w);
    libspectrum_snap_set_de(snap, r.de.w);
    libspectrum_snap_set_hl(snap, r.hl.w);
    libspectrum_snap_set_bc_(snap, r.bc_alt.w);
    libspectrum_snap_set_de_(snap, r.de_alt.w);
    libspectrum_snap_set_hl_(snap, r.hl_alt.w);
    libspectrum_snap_set_ix(snap, r.ix.w);
    libspectrum_snap_set_iy(snap, r.iy.w);
    libspectrum_snap_set_i(snap, r.i);
    // R as LD A,R reads it: the count in bits 0-6, bit 7 as LD R,A left it.
    libspectrum_snap_set_r(snap,
                           static_cast<libspectrum_byte>((r.r & 0x7F) | (r.r_top_bit & 0x80)));
    libspectrum_snap_set_sp(snap, r.sp);
    libspectrum_snap_set_pc(snap, r.pc);
    libspectrum_snap_set_iff1(snap, r.iff1);
    libspectrum_snap_set_iff2(snap, r.iff2);
    libspectrum_snap_set_im(snap, r.im);
    libspectrum_snap_set_memptr(snap, r.memptr);
    libspectrum_snap_set_halted(snap, r.halted ? 1 : 0);
    libspectrum_snap_set_last_instruction_ei(
        snap, (r.after & after_no_interrupt) && r.after_at == cpu_tstates ? 1 : 0);
    libspectrum_snap_set_last_instruction_set_f(snap, r.q_pc == r.pc ? 1 : 0);

    // The border colour only: the speaker and MIC bits are not kept (the
    // .szx writer adds them, szx_extra).
    libspectrum_snap_set_out_ula(snap, border_colour & border_bits);
    if (type != machine_type_48k) {
        libspectrum_snap_set_out_128_memoryport(snap, paging_7ffd_now());
        libspectrum_snap_set_out_plus3_memoryport(snap, paging_1ffd_now());
        libspectrum_snap_set_out_ay_registerport(snap,
                                                 static_cast<uint8_t>(machine_state.ay_selected));
        for (int reg = 0; reg < ay_register_count; ++reg) {
            libspectrum_snap_set_ay_registers(snap, reg, machine_state.ay_registers[reg]);
        }
    }
    libspectrum_snap_set_tstates(snap, cpu_tstates);
    libspectrum_snap_set_joystick_active_count(snap, machine_options.kempston ? 1 : 0);
    if (machine_options.kempston) {
        libspectrum_snap_set_joystick_list(snap, 0, LIBSPECTRUM_JOYSTICK_KEMPSTON);
        libspectrum_snap_set_joystick_inputs(snap, 0, LIBSPECTRUM_JOYSTICK_INPUT_JOYSTICK_1);
    }
    // The pages themselves, not copies; the library writes what the format
    // of the machine needs.
    for (int page = 0; page < ram_page_count; ++page) {
        libspectrum_snap_set_pages(snap, page, ram_pages + page * ram_page_size);
    }
    return 0;
}

int snapshot_encode_as(const char *name, uint8_t **buffer, size_t *length) {
    *buffer = nullptr;
    *length = 0;
    if (media_library_init() != 0) return 1;
    const snapshot_format *format = snapshot_format_of(name);
    if (format == nullptr || !format->writable) {
        std::fprintf(stderr,
                     "%s: can't save `%s': snapshots are saved as .z80, .szx or .sna files\n",
                     program_name, name);
        return 1;
    }
    if (!(format->models & (1 << machine_current->type))) {
        static const char *const names[] = {"48K", "128K", "+2", "+3", "+2A"};
        std::fprintf(stderr,
                     "%s: can't save `%s': a %s file holds only the 48K and the 128K; save the "
                     "%s as .z80 or .szx\n",
                     program_name, name, format->extension, names[machine_current->type]);
        return 1;
    }
    // The 48K .sna keeps PC on the stack, in the two bytes below SP; with
    // those in the ROM (or SP wrapping round below 0x0002) there is nowhere
    // to keep it.
    const uint16_t sp = z80_registers.sp;
    if (format->id == LIBSPECTRUM_ID_SNAPSHOT_SNA && machine_current->type == machine_type_48k &&
        sp < 0x4002) {
        std::fprintf(stderr,
                     "%s: can't save `%s': a 48K .sna file keeps PC in the two bytes below SP, "
                     "and with SP %04X they are not in RAM; save it as .z80 or .szx\n",
                     program_name, name, sp);
        return 1;
    }
    libspectrum_snap *snap = libspectrum_snap_alloc();
    if (machine_to_snap(snap) != 0) {
        libspectrum_snap_free(snap);
        return 1;
    }
    const bool szx = format->id == LIBSPECTRUM_ID_SNAPSHOT_SZX;
    // The speaker and MIC levels too where the format keeps them whole.
    if (szx) libspectrum_snap_set_out_ula(snap, ula_output());
    libspectrum_byte *encoded = nullptr;
    size_t encoded_length = 0;
    int out_flags = 0;
    const int result =
        libspectrum_snap_write(&encoded, &encoded_length, &out_flags, snap, format->id, nullptr, 0);
    snap_release_pages(snap);
    libspectrum_snap_free(snap);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: error libspectrum_%s_write: %s\n", program_name,
                     format->extension + 1, library_error_message(result));
        libspectrum_free(encoded);
        return result;
    }
    if (szx && (szx_extra_append(&encoded, &encoded_length) != 0 ||
                szx_machine_append(&encoded, &encoded_length) != 0)) {
        std::fprintf(stderr, "%s: can't save `%s': out of memory\n", program_name, name);
        libspectrum_free(encoded);
        return 1;
    }
    // Handed over in a buffer of the C library's, whatever the library
    // allocates with.
    *buffer = media_copy_bytes(encoded, encoded_length);
    libspectrum_free(encoded);
    if (*buffer == nullptr) {
        std::fprintf(stderr, "%s: not enough memory to save the snapshot\n", program_name);
        return 1;
    }
    *length = encoded_length;
    return 0;
}

int snapshot_encode_state(std::vector<uint8_t> &state) {
    static std::vector<uint8_t> extra;  // its memory kept from call to call
    state.clear();
    if (media_library_init() != 0) return 1;
    libspectrum_snap *snap = libspectrum_snap_alloc();
    if (machine_to_snap(snap) != 0) {
        libspectrum_snap_free(snap);
        return 1;
    }
    libspectrum_snap_set_out_ula(snap, ula_output());
    // The pages go after the file as they are, in one copy: the library
    // would deflate them (most of what a compressed .szx costs), or, told
    // not to, still copy each three times into buffers of its own.
    snap_release_pages(snap);
    int out_flags = 0;
    libspectrum_byte *encoded = nullptr;
    size_t encoded_length = 0;
    const int result = libspectrum_snap_write(&encoded, &encoded_length, &out_flags, snap,
                                              LIBSPECTRUM_ID_SNAPSHOT_SZX, nullptr,
                                              LIBSPECTRUM_FLAG_SNAPSHOT_NO_COMPRESSION);
    libspectrum_snap_free(snap);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: error libspectrum_szx_write: %s\n", program_name,
                     library_error_message(result));
        libspectrum_free(encoded);
        return result;
    }
    szx_extra_chunk(extra);
    // The tape's place to the edge and the joystick's lines go in too. Not
    // while a disk is in a drive: that chunk holds the disk's whole image,
    // which each second would cost far more than the rest of the state; a
    // rewind there leaves the disks and their controller as they are.
    bool disk_in = false;
    for (const disk_drive &d : disk_system.drives) disk_in = disk_in || d.inserted;
    if (!disk_in) {
        libspectrum_byte *more = nullptr;
        size_t more_length = 0;
        if (szx_machine_append(&more, &more_length) == 0)
            extra.insert(extra.end(), more, more + more_length);
        libspectrum_free(more);
    }
    // The pages the model has (the 48K's three), then a byte with a bit
    // for each.
    const uint8_t pages = machine_current->type == machine_type_48k ? 0x25 : 0xFF;
    const size_t page_count = pages == 0xFF ? ram_page_count : 3;
    state.reserve(encoded_length + extra.size() + page_count * ram_page_size + 1);
    state.assign(encoded, encoded + encoded_length);
    libspectrum_free(encoded);
    state.insert(state.end(), extra.begin(), extra.end());
    for (int page = 0; page < ram_page_count; page++) {
        const uint8_t *from = ram_pages + page * ram_page_size;
        if (pages & (1 << page)) state.insert(state.end(), from, from + ram_page_size);
    }
    state.push_back(pages);
    return 0;
}

int snapshot_load_state(const uint8_t *bytes, size_t size) {
    const uint8_t pages = size > 0 ? bytes[size - 1] : 0;
    size_t count = 0;
    for (int page = 0; page < ram_page_count; page++) count += (pages >> page) & 1;
    if (size < 1 + count * ram_page_size) {
        std::fprintf(stderr, "%s: a machine state of %zu bytes is cut short\n", program_name, size);
        return 1;
    }
    // The .szx file whole: each page as its RAMP chunk (the id, the length,
    // the flags word 0 for a page stored as it is, the page's number).
    constexpr size_t ramp_length = 3 + ram_page_size;
    const size_t file_size = size - 1 - count * ram_page_size;
    std::vector<uint8_t> file;
    file.reserve(file_size + count * (8 + ramp_length));
    file.assign(bytes, bytes + file_size);
    const uint8_t *from = bytes + file_size;
    for (int page = 0; page < ram_page_count; page++) {
        if (!(pages & (1 << page))) continue;
        const uint8_t header[11] = {
            'R', 'A', 'M', 'P', ramp_length & 0xFF,        (ramp_length >> 8) & 0xFF,
            0,   0,   0,   0,   static_cast<uint8_t>(page)};
        file.insert(file.end(), header, header + sizeof header);
        file.insert(file.end(), from, from + ram_page_size);
        from += ram_page_size;
    }
    return snapshot_load_bytes(file.data(), file.size(), "state.szx");
}

int snapshot_encode(uint8_t **bytes, size_t *size) {
    return snapshot_encode_as(".z80", bytes, size);
}

int snapshot_save(const char *path) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    const int encoded = snapshot_encode_as(path, &bytes, &size);
    if (encoded != 0) return encoded;
    // The host replaces the file only once every byte is written.
    const int written = core_hooks.write_file(path, bytes, size) != 0 ? 1 : 0;
    std::free(bytes);
    return written;
}
