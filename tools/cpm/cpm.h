// CP/M 2.2 as a program on a bare Z80 sees it: the 64 KB memory with page
// zero, the BDOS entry and the program at 0x0100; the two console calls the
// runner serves; the command line; the closing line. Processor-neutral:
// spindlewick-cpm runs it on our processor and the z80ex comparison harness
// on that library, and both run a program the same way, T-state for T-state.
//
// The memory as a program finds it:
//   0x0000  D3 00     OUT (0x00),A   warm boot: a jump to 0 ends the run
//   0x0005  C3 00 FE  JP 0xFE00      the BDOS entry; (0x0006) is the top of
//                                    the TPA, where programs put their stack
//   0x0100  the .com file            the TPA, up to 0xFDFD
//   0xFDFE  00 00                    the return address to warm boot that the
//                                    CCP leaves on the stack (SP = 0xFDFE)
//   0xFE00  D3 05 C9  OUT (0x05),A; RET   the BDOS trap
// Both traps are port writes: the processor's port hook passes them to
// cpm_port_write, which serves the call or ends the run.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t cpm_warm_boot = 0x0000;
constexpr uint16_t cpm_bdos_entry = 0x0005;
constexpr uint16_t cpm_tpa_start = 0x0100;  // where a .com loads and starts
constexpr uint16_t cpm_stack = 0xFDFE;      // the starting SP; the TPA ends below it
constexpr uint16_t cpm_bdos_trap = 0xFE00;
constexpr uint8_t cpm_warm_boot_port = 0x00;
constexpr uint8_t cpm_bdos_port = 0x05;
// The trap's OUT (n),A that follows a jump to 0 is not the program's work:
// the count stops with the instruction that jumped.
constexpr uint32_t cpm_warm_boot_trap_tstates = 11;
constexpr size_t cpm_largest_program = cpm_stack - cpm_tpa_start;

// The BDOS functions served (the function number is in C).
constexpr uint8_t bdos_system_reset = 0;    // ends the run as a warm boot does
constexpr uint8_t bdos_console_output = 2;  // the character in E
constexpr uint8_t bdos_print_string = 9;    // the string at DE, ending in '$'

// What the program's name in messages is ("spindlewick-cpm").
extern const char *cpm_program_name;

struct cpm_options {
    std::string file;
    uint64_t max_tstates = UINT64_MAX;  // --max-tstates N
};

// FILE.com [--max-tstates N]. 0; -1 after --help printed the usage; 1 after
// a message on stderr.
int cpm_parse_options(int argc, char **argv, cpm_options &options);

// Lays out the 64 KB image above with the program read from `path`. 0, or 1
// after a message (the file is missing, unreadable or too big for the TPA).
int cpm_load(const std::string &path, uint8_t *memory);

// What a port write meant.
enum cpm_port_result {
    cpm_go_on,     // not a trap, or a BDOS call served: run on
    cpm_finished,  // warm boot: the program is done
    cpm_failed,    // a call the runner cannot serve (already reported)
};

// A port write with the processor's PC (just past the OUT's operand, or at
// most two bytes before) and the registers a BDOS call reads.
cpm_port_result cpm_port_write(uint16_t port, uint16_t pc, uint8_t c, uint16_t de,
                               const uint8_t *memory);

// The processor stopped in the HALT at `address`, which no interrupt will
// end here.
void cpm_report_halt(uint16_t address);

// The CPU time this process has used, in seconds.
double cpm_process_seconds();

// The closing line on stderr: "cpm: <T-states> T-states in <seconds> s".
void cpm_print_summary(uint64_t tstates, double seconds);

// A message on stderr behind the program's name. Returns 1.
int cpm_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
