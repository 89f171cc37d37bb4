// Port input and output: every row of the current model's port table whose
// mask and value match the port number takes part in an access, so one IN can
// read several devices at once (their bytes are ANDed).
#include "audio/audio.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "video/video.h"
#include "z80/z80.h"

// The rows in decoding order. A row of mask 0 ends a table.
//   mask    value   device
//   0x0001  0x0000  ULA: A0 = 0 (0xFE)
//   0x00E0  0x0000  Kempston joystick: A5-A7 = 0 (0x1F)
//   0xC002  0xC000  AY register select: A15 = 1, A14 = 1, A1 = 0 (0xFFFD)
//   0xC002  0x8000  AY register data: A15 = 1, A14 = 0, A1 = 0 (0xBFFD)
//   0xC002  0x4000  128K paging: A15 = 0, A14 = 1, A1 = 0 (0x7FFD)
//   0xF002  0x1000  +3 paging: A15-A12 = 0001, A1 = 0 (0x1FFD)
//   0xF002  0x2000  +3 disk controller's main status: A15-A12 = 0010, A1 = 0 (0x2FFD)
//   0xF002  0x3000  +3 disk controller's data: A15-A12 = 0011, A1 = 0 (0x3FFD)
#define ULA_ROW \
    { 0x0001, 0x0000, ula_read, ula_write }
#define KEMPSTON_ROW \
    { 0x00E0, 0x0000, kempston_read, port_write_ignore }
#define AY_SELECT_ROW \
    { 0xC002, 0xC000, ay_register_read, ay_register_select }
#define AY_DATA_ROW \
    { 0xC002, 0x8000, port_read_none, ay_register_write }
#define PAGING_128_ROW \
    { 0xC002, 0x4000, port_read_none, spec128_write_7ffd }
#define PAGING_PLUS3_ROW \
    { 0xF002, 0x1000, port_read_none, plus3_write_1ffd }
#define FDC_STATUS_ROW \
    { 0xF002, 0x2000, fdc_read_status, port_write_ignore }
#define FDC_DATA_ROW \
    { 0xF002, 0x3000, fdc_read_data, fdc_write_data }
#define END_ROW \
    { 0x0000, 0x0000, nullptr, nullptr }

const port_handler spec48_port_table[] = {ULA_ROW, KEMPSTON_ROW, END_ROW};
const port_handler spec128_port_table[] = {ULA_ROW,     KEMPSTON_ROW,   AY_SELECT_ROW,
                                           AY_DATA_ROW, PAGING_128_ROW, END_ROW};
const port_handler plus2a_port_table[] = {
    ULA_ROW, KEMPSTON_ROW, AY_SELECT_ROW, AY_DATA_ROW, PAGING_128_ROW, PAGING_PLUS3_ROW, END_ROW};
const port_handler plus3_port_table[] = {ULA_ROW,        KEMPSTON_ROW,   AY_SELECT_ROW,
                                         AY_DATA_ROW,    PAGING_128_ROW, PAGING_PLUS3_ROW,
                                         FDC_STATUS_ROW, FDC_DATA_ROW,   END_ROW};

namespace {
// The +2A/+3 printer port's address decoding: A0 set, A1 clear, A12-A15
// clear (0x0FFD).
constexpr uint16_t plus3_printer_mask = 0xF003;
constexpr uint16_t plus3_printer_value = 0x0001;
constexpr uint8_t plus3_bus_bit = 0x01;  // the +2A/+3 bus reads with bit 0 set

// A port that no device answers (no row, only write-only ones, or the
// Kempston row without the interface attached) leaves the
// data bus to whatever drives it: the ULA's screen fetches (the floating
// bus) on the 48K, 128K and +2; on the +2A/+3 the gate array's fetches only
// through the printer port, and not once paging is locked.
// The processor takes the byte at the last T-state of its cycle.
uint8_t unanswered_read(uint16_t port) {
    switch (machine_current->floating_bus) {
        case floating_bus_ula: return ula_bus_value(cpu_port_sample_at(port, cpu_tstates));
        case floating_bus_plus3:
            if ((port & plus3_printer_mask) != plus3_printer_value || machine_state.paging_locked)
                return 0xFF;
            return ula_bus_value(cpu_port_sample_at(port, cpu_tstates)) | plus3_bus_bit;
        default: return 0xFF;
    }
}
}  // namespace

uint8_t machine_port_read(uint16_t port) {
    uint8_t result = 0xFF;
    bool answered = false;
    for (const port_handler *row = machine_current->port_table; row->mask != 0; row++) {
        if ((port & row->mask) != row->value || row->read == port_read_none) continue;
        // Without the interface plugged in nothing answers at its address.
        if (row->read == kempston_read && !machine_options.kempston) continue;
        result &= row->read(port);
        answered = true;
    }
    if (!answered) return unanswered_read(port);
    return result;
}

void machine_port_write(uint16_t port, uint8_t value) {
    for (const port_handler *row = machine_current->port_table; row->mask != 0; row++)
        if ((port & row->mask) == row->value) row->write(port, value);
}

int tape_ear_level;

namespace {
uint32_t tape_input_reads;
}  // namespace

uint32_t tape_input_reads_take() {
    const uint32_t reads = tape_input_reads;
    tape_input_reads = 0;
    return reads;
}

// The ULA read: the keyboard half-rows chosen by the high byte, with bit 6
// (EAR) inverted while the tape input is high.
uint8_t ula_read(uint16_t port) {
    uint8_t value = keyboard_read(port >> 8);
    ++tape_input_reads;
    if (tape_ear_level) value ^= 0x40;
    return value;
}

// The ULA write: bits 0-2 border colour, bit 4 speaker (EAR output), which
// also shows on bit 6 of keyboard reads. Bit 3 (MIC) is not emulated.
void ula_write(uint16_t, uint8_t value) {
    set_border_colour(value & 0x07);
    sound_set_level(sound_channel_speaker, value & 0x10);
    ula_input_bits = (value & 0x10) ? 0xFF : 0xBF;
}

uint8_t port_read_none(uint16_t) {
    return 0xFF;
}

// The Kempston interface answers on A5-A7 = 0 with its five lines (set =
// pressed); without it the bus stays pulled up.
uint8_t kempston_lines = 0;

uint8_t kempston_read(uint16_t) {
    return machine_options.kempston ? kempston_lines : 0xFF;
}

void port_write_ignore(uint16_t, uint8_t) {}

void ay_register_select(uint16_t, uint8_t value) {
    machine_state.ay_selected = value & 0x0F;
}

// Registers 14 and 15 are the chip's I/O ports A and B; while register 7
// (bits 6 and 7) sets them as inputs they read 0xFF, nothing being attached.
uint8_t ay_register_read(uint16_t) {
    int r = machine_state.ay_selected;
    if (r == 14 && !(machine_state.ay_registers[7] & 0x40)) return 0xFF;
    if (r == 15 && !(machine_state.ay_registers[7] & 0x80)) return 0xFF;
    return machine_state.ay_registers[r];
}

void ay_register_write(uint16_t, uint8_t value) {
    machine_state.ay_registers[machine_state.ay_selected] = value;
    ay_change_log_add(machine_state.ay_selected, value, cpu_tstates);
}
