// Snapshots: .sna and .z80 files decoded by libspectrum and moved into the
// machine, and the running machine saved as .z80.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "machine/machine.h"
#include "media/library.h"
#include "media/media.h"
#include "video/video.h"
#include "z80/core_hooks.h"
#include "z80/z80.h"

namespace {
constexpr int snapshot_sna = 0;
constexpr int snapshot_z80 = 1;
constexpr int ay_register_count = 16;
constexpr uint16_t ula_port = 0x00FE;
constexpr uint16_t paging_port_128 = 0x7FFD;
constexpr uint16_t ay_select_port = 0xFFFD;
constexpr uint8_t border_bits = 0x07;  // ULA output bits 0-2: the border colour

// The record points at ram_pages while a save encodes it; the pointers are
// taken back before the record is freed, which would free the pages too.
void detach_pages(libspectrum_snap *snap) {
    for (int page = 0; page < ram_page_count; ++page)
        libspectrum_snap_set_pages(snap, page, nullptr);
}

bool snapshot_pages_missing(libspectrum_snap *snap) {
    const int machine = libspectrum_snap_machine(snap);
    if (machine == LIBSPECTRUM_MACHINE_48) {
        for (int page : {5, 2, 0})
            if (libspectrum_snap_pages(snap, page) == nullptr) return true;
    } else if (machine == LIBSPECTRUM_MACHINE_128) {
        for (int page = 0; page < ram_page_count; page++)
            if (libspectrum_snap_pages(snap, page) == nullptr) return true;
    }
    return false;  // other machines are refused when applied
}
}  // namespace

int snapshot_type_from_name(const char *path) {
    const size_t length = std::strlen(path);
    if (length >= 4 && compare_nocase(path + length - 4, ".sna", 4) == 0) return snapshot_sna;
    return snapshot_z80;
}

namespace {

// Decodes and applies a file's bytes, a buffer the call takes over (freed
// with std::free); the name chooses the format.
int snapshot_load_owned(uint8_t *bytes, size_t size, const char *path) {
    // Decoded whole before anything in the machine changes.
    const bool sna = snapshot_type_from_name(path) == snapshot_sna;
    const char *reader = sna ? "libspectrum_sna_read" : "libspectrum_z80_read";
    const char *refusal = nullptr;
    if (media_unpack(&bytes, &size, &refusal) != 0) {
        std::fprintf(stderr, "%s: Error from %s: %s\n", program_name, reader, refusal);
        std::free(bytes);
        return 1;
    }
    if (!sna && media_z80_header_short(bytes, size)) {
        std::fprintf(stderr, "%s: Error from libspectrum_z80_read: the header is incomplete\n",
                     program_name);
        std::free(bytes);
        return 1;
    }
    if (!sna && media_z80_pages_short(bytes, size)) {
        std::fprintf(stderr, "%s: Error from libspectrum_z80_read: a memory page is incomplete\n",
                     program_name);
        std::free(bytes);
        return 1;
    }
    if (!sna && media_z80_page_repeated(bytes, size)) {
        std::fprintf(stderr, "%s: Error from libspectrum_z80_read: a memory page appears twice\n",
                     program_name);
        std::free(bytes);
        return 1;
    }
    libspectrum_snap *snap = libspectrum_snap_alloc();
    const int result = libspectrum_snap_read(
        snap, bytes, size, sna ? LIBSPECTRUM_ID_SNAPSHOT_SNA : LIBSPECTRUM_ID_SNAPSHOT_Z80,
        nullptr);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: Error from %s: %s\n", program_name,
                     sna ? "libspectrum_sna_read" : "libspectrum_z80_read",
                     library_error_message(result));
        std::free(bytes);
        libspectrum_snap_free(snap);
        return 1;
    }
    std::free(bytes);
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
        std::fprintf(stderr, "%s: Error from %s: a memory page is missing\n", program_name,
                     sna ? "libspectrum_sna_read" : "libspectrum_z80_read");
        libspectrum_snap_free(snap);
        return 1;
    }

    const int applied = snapshot_apply(snap);
    const int freed = libspectrum_snap_free(snap);
    if (applied != 0) return applied;
    if (freed != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: Error from libspectrum_snap_destroy: %s\n", program_name,
                     library_error_message(freed));
        return 1;
    }
    return 0;
}

}  // namespace

int snapshot_load(const char *path) {
    if (media_library_init() != 0) return 1;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (media_read_whole_file(path, &bytes, &size) != 0) return 1;
    return snapshot_load_owned(bytes, size, path);
}

int snapshot_load_bytes(const uint8_t *data, size_t size, const char *name) {
    if (media_library_init() != 0) return 1;
    uint8_t *bytes = media_copy_bytes(data, size);
    if (bytes == nullptr) {
        std::fprintf(stderr, "%s: not enough memory to read `%s'\n", program_name, name);
        return 1;
    }
    return snapshot_load_owned(bytes, size, name);
}

int snapshot_apply(libspectrum_snap *snap) {
    int type;
    const int machine = libspectrum_snap_machine(snap);
    if (machine == LIBSPECTRUM_MACHINE_48) {
        type = machine_type_48k;
    } else if (machine == LIBSPECTRUM_MACHINE_128) {
        type = machine_type_128k;
    } else {
        // A snapshot of another model (the +2A and +3 among them, which the
        // .z80 format names): say which, rather than a number.
        const char *name = libspectrum_machine_name(static_cast<libspectrum_machine>(machine));
        if (name != nullptr && name[0] != '\0' && std::strcmp(name, "(unknown type)") != 0)
            std::fprintf(stderr,
                         "%s: this is a snapshot of the %s, which is not supported (only 48K "
                         "and 128K snapshots load)\n",
                         program_name, name);
        else
            std::fprintf(stderr, "%s: Unknown machine type %d\n", program_name, machine);
        return 1;
    }
    // Selecting resets the machine, restarts the frame and stops the tape.
    if (machine_select_type(type) != 0) {
        std::fprintf(stderr,
                     type == machine_type_48k ? "%s: 48K Spectrum unavailable\n"
                                              : "%s: 128K Spectrum unavailable\n",
                     program_name);
        return 1;
    }
    machine_current->reset();

    z80_register_file &r = z80_registers;
    r.halted = 0;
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
    r.r = libspectrum_snap_r(snap);
    r.sp = libspectrum_snap_sp(snap);
    r.pc = libspectrum_snap_pc(snap);
    r.iff1 = libspectrum_snap_iff1(snap) ? 1 : 0;
    r.iff2 = libspectrum_snap_iff2(snap) ? 1 : 0;
    r.im = libspectrum_snap_im(snap);

    ula_write(ula_port, libspectrum_snap_out_ula(snap));
    if (machine_current->type == machine_type_128k) {
        // Through the port, so that a set lock bit locks the paging again.
        spec128_write_7ffd(paging_port_128, libspectrum_snap_out_128_memoryport(snap));
        ay_register_select(ay_select_port, libspectrum_snap_out_ay_registerport(snap));
        for (int reg = 0; reg < ay_register_count; ++reg) {
            const uint8_t value = libspectrum_snap_ay_registers(snap, reg);
            machine_state.ay_registers[reg] = value;
            ay_change_log_add(reg, value, 0);  // in force from the frame's start
        }
    }
    cpu_tstates = libspectrum_snap_tstates(snap);
    // A 48K snapshot carries pages 5, 2 and 0; the others keep their bytes.
    for (int page = 0; page < ram_page_count; ++page) {
        const libspectrum_byte *bytes = libspectrum_snap_pages(snap, page);
        if (bytes) std::memcpy(ram_pages + page * ram_page_size, bytes, ram_page_size);
    }
    return 0;
}

int snapshot_fill(libspectrum_snap *snap) {
    const int type = machine_current->type;
    if (type == machine_type_48k) {
        libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_48);
    } else if (type == machine_type_128k) {
        libspectrum_snap_set_machine(snap, LIBSPECTRUM_MACHINE_128);
    } else {
        std::fprintf(stderr, "%s: Can't handle machine type %d in snapshots\n", program_name, type);
        return 1;
    }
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
    libspectrum_snap_set_r(snap, r.r);
    libspectrum_snap_set_sp(snap, r.sp);
    libspectrum_snap_set_pc(snap, r.pc);
    libspectrum_snap_set_iff1(snap, r.iff1);
    libspectrum_snap_set_iff2(snap, r.iff2);
    libspectrum_snap_set_im(snap, r.im);

    // The border colour only: the speaker and MIC bits are not kept.
    libspectrum_snap_set_out_ula(snap, border_colour & border_bits);
    if (type == machine_type_128k) {
        libspectrum_snap_set_out_128_memoryport(snap, machine_state.last_7ffd);
        libspectrum_snap_set_out_ay_registerport(snap,
                                                 static_cast<uint8_t>(machine_state.ay_selected));
        for (int reg = 0; reg < ay_register_count; ++reg) {
            libspectrum_snap_set_ay_registers(snap, reg, machine_state.ay_registers[reg]);
        }
    }
    libspectrum_snap_set_tstates(snap, cpu_tstates);
    // The pages themselves, not copies; the library writes what the format
    // of the machine needs.
    for (int page = 0; page < ram_page_count; ++page) {
        libspectrum_snap_set_pages(snap, page, ram_pages + page * ram_page_size);
    }
    return 0;
}

int snapshot_encode(uint8_t **bytes, size_t *size) {
    *bytes = nullptr;
    *size = 0;
    if (media_library_init() != 0) return 1;
    libspectrum_snap *snap = libspectrum_snap_alloc();
    if (snapshot_fill(snap) != 0) {
        libspectrum_snap_free(snap);
        return 1;
    }
    libspectrum_byte *buffer = nullptr;
    size_t length = 0;
    int out_flags = 0;
    const int result = libspectrum_snap_write(&buffer, &length, &out_flags, snap,
                                              LIBSPECTRUM_ID_SNAPSHOT_Z80, nullptr, 0);
    detach_pages(snap);
    libspectrum_snap_free(snap);
    if (result != LIBSPECTRUM_ERROR_NONE) {
        std::fprintf(stderr, "%s: error libspectrum_z80_write: %s\n", program_name,
                     library_error_message(result));
        libspectrum_free(buffer);
        return result;
    }
    // Handed over in a buffer of the C library's, whatever the library
    // allocates with.
    *bytes = media_copy_bytes(buffer, length);
    libspectrum_free(buffer);
    if (*bytes == nullptr) {
        std::fprintf(stderr, "%s: not enough memory to save the snapshot\n", program_name);
        return 1;
    }
    *size = length;
    return 0;
}

int snapshot_save(const char *path) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    const int encoded = snapshot_encode(&bytes, &size);
    if (encoded != 0) return encoded;
    // The host replaces the file only once every byte is written.
    const int written = core_hooks.write_file(path, bytes, size) != 0 ? 1 : 0;
    std::free(bytes);
    return written;
}
