// The CP/M side of the runners: page zero, loading a .com file, the BDOS
// calls, the command line and the closing line.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/cpm/cpm.h"

namespace {

int usage() {
    return cpm_error("usage: %s FILE.com [--max-tstates N]", cpm_program_name);
}

// A whole decimal number, nothing else (no sign, no spaces).
bool parse_count(const char *text, uint64_t &value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

// True when the port write came from the trap instruction at `trap`: the
// processor's PC is then between the OUT's first byte and the byte after it.
bool from_trap(uint16_t pc, uint16_t trap) {
    return static_cast<uint16_t>(pc - trap) <= 2;
}

// BDOS 9: the bytes from DE up to the '$', which is not printed. A string
// with no '$' anywhere in memory would go round forever.
cpm_port_result print_string(uint16_t de, const uint8_t *memory) {
    uint16_t end = de;
    for (unsigned n = 0; memory[end] != '$'; n++, end++) {
        if (n == 0x10000) {
            cpm_error("BDOS function 9: no '$' ends the string at 0x%04X", de);
            return cpm_failed;
        }
    }
    if (end >= de) {
        std::fwrite(memory + de, 1, end - de, stdout);
    } else {  // the string runs over 0xFFFF to 0x0000
        std::fwrite(memory + de, 1, 0x10000 - de, stdout);
        std::fwrite(memory, 1, end, stdout);
    }
    return cpm_go_on;
}

}  // namespace

int cpm_error(const char *format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", cpm_program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return 1;
}

int cpm_parse_options(int argc, char **argv, cpm_options &options) {
    bool have_file = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--max-tstates") == 0) {
            if (i + 1 >= argc) return cpm_error("--max-tstates needs a number of T-states");
            if (!parse_count(argv[++i], options.max_tstates))
                return cpm_error("bad T-state count `%s'", argv[i]);
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("usage: %s FILE.com [--max-tstates N]\n", cpm_program_name);
            return -1;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            cpm_error("unknown option `%s'", arg);
            return usage();
        } else if (have_file) {
            cpm_error("one program at a time (`%s' and `%s')", options.file.c_str(), arg);
            return usage();
        } else {
            options.file = arg;
            have_file = true;
        }
    }
    if (!have_file) return usage();
    return 0;
}

int cpm_load(const std::string &path, uint8_t *memory) {
    std::memset(memory, 0, 0x10000);
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return cpm_error("cannot open %s: %s", path.c_str(), std::strerror(errno));
    // One byte more than fits tells a file that is too big.
    size_t length = std::fread(memory + cpm_tpa_start, 1, cpm_largest_program + 1, file);
    bool failed = std::ferror(file) != 0;
    int read_errno = errno;
    std::fclose(file);
    if (failed) return cpm_error("cannot read %s: %s", path.c_str(), std::strerror(read_errno));
    if (length > cpm_largest_program) {
        std::memset(memory, 0, 0x10000);
        return cpm_error("%s is too big for the TPA: at most %zu bytes (0x%04X to 0x%04X)",
                         path.c_str(), cpm_largest_program, cpm_tpa_start, cpm_stack - 1);
    }

    const uint8_t warm_boot[] = {0xD3, cpm_warm_boot_port};                         // OUT (0x00),A
    const uint8_t bdos_entry[] = {0xC3, cpm_bdos_trap & 0xFF, cpm_bdos_trap >> 8};  // JP 0xFE00
    const uint8_t bdos_trap[] = {0xD3, cpm_bdos_port, 0xC9};  // OUT (0x05),A; RET
    std::memcpy(memory + cpm_warm_boot, warm_boot, sizeof warm_boot);
    std::memcpy(memory + cpm_bdos_entry, bdos_entry, sizeof bdos_entry);
    std::memcpy(memory + cpm_bdos_trap, bdos_trap, sizeof bdos_trap);
    // The return address to warm boot at the stack's top stays 0x0000.
    return 0;
}

cpm_port_result cpm_port_write(uint16_t port, uint16_t pc, uint8_t c, uint16_t de,
                               const uint8_t *memory) {
    const uint8_t low = port & 0xFF;
    if (low == cpm_warm_boot_port && from_trap(pc, cpm_warm_boot)) return cpm_finished;
    if (low != cpm_bdos_port || !from_trap(pc, cpm_bdos_trap)) return cpm_go_on;
    switch (c) {
        case bdos_system_reset: return cpm_finished;
        case bdos_console_output: std::putchar(de & 0xFF); return cpm_go_on;
        case bdos_print_string: return print_string(de, memory);
        default:
            cpm_error("BDOS function %u is not served (only 0, 2 and 9 are)", c);
            return cpm_failed;
    }
}

void cpm_report_halt(uint16_t address) {
    cpm_error("HALT at 0x%04X: no interrupt comes to end it", address);
}

double cpm_process_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void cpm_print_summary(uint64_t tstates, double seconds) {
    std::fflush(stdout);
    std::fprintf(stderr, "cpm: %" PRIu64 " T-states in %.3f s\n", tstates, seconds);
}
