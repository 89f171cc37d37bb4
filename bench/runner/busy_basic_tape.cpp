// Writes the tape that the runner's busy BASIC benchmark loads: one BASIC
// program, saved to start at its line 10, that keeps the processor, the
// screen and the beeper busy:
//   10 PRINT AT RND*20,RND*16;RND: BEEP .005,RND*24: GO TO 10
// Usage: busy-basic-tape FILE.tap
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Keyword tokens of the Spectrum's character set.
constexpr uint8_t token_rnd = 0xA5;
constexpr uint8_t token_at = 0xAC;
constexpr uint8_t token_beep = 0xD7;
constexpr uint8_t token_go_to = 0xEC;
constexpr uint8_t token_print = 0xF5;
constexpr uint8_t number_marker = 0x0E;  // the five-byte form follows the digits
constexpr uint8_t enter = 0x0D;

void add_text(bytes &out, const char *text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// A number as a program line holds it: the digits as typed, then the
// marker and the value in the ROM's five-byte form (a whole number from 0
// to 65535 as 00 00 low high 00; anything else as an exponent byte, 128 +
// the power of two, and four mantissa bytes with the sign in place of the
// always-set top bit).
void add_number(bytes &out, const char *text, double value) {
    add_text(out, text);
    out.push_back(number_marker);
    if (value >= 0 && value <= 0xFFFF && value == std::floor(value)) {
        const auto whole = static_cast<uint16_t>(value);
        out.insert(out.end(), {0x00, 0x00, static_cast<uint8_t>(whole & 0xFF),
                               static_cast<uint8_t>(whole >> 8), 0x00});
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // 0.5 <= mantissa < 1
    auto bits = static_cast<uint32_t>(std::ldexp(mantissa, 32));
    bits &= 0x7FFFFFFF;  // positive
    out.push_back(static_cast<uint8_t>(128 + exponent));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

bytes program() {
    bytes body = {token_print, token_at, token_rnd, '*'};
    add_number(body, "20", 20);
    body.insert(body.end(), {',', token_rnd, '*'});
    add_number(body, "16", 16);
    body.insert(body.end(), {';', token_rnd, ':', token_beep});
    add_number(body, ".005", 0.005);
    body.insert(body.end(), {',', token_rnd, '*'});
    add_number(body, "24", 24);
    body.insert(body.end(), {':', token_go_to});
    add_number(body, "10", 10);
    body.push_back(enter);
    // Line number big-endian, then the length of the rest little-endian.
    bytes line = {0x00, 10, static_cast<uint8_t>(body.size() & 0xFF),
                  static_cast<uint8_t>(body.size() >> 8)};
    line.insert(line.end(), body.begin(), body.end());
    return line;
}

// A block as a .tap holds it: length, flag, data, XOR checksum.
void add_block(bytes &tap, uint8_t flag, const bytes &data) {
    const size_t length = data.size() + 2;
    tap.insert(tap.end(), {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
    tap.push_back(flag);
    tap.insert(tap.end(), data.begin(), data.end());
    uint8_t checksum = flag;
    for (uint8_t b : data) checksum ^= b;
    tap.push_back(checksum);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: busy-basic-tape FILE.tap\n");
        return 2;
    }
    const bytes basic = program();
    const auto length = static_cast<uint16_t>(basic.size());
    // The header: type 0 (a program), a ten-character name, the length, the
    // line to start at, the length of the program without its variables.
    bytes header = {0x00};
    add_text(header, "busy      ");
    for (uint16_t v : {length, uint16_t{10}, length})
        header.insert(header.end(), {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)});
    bytes tap;
    add_block(tap, 0x00, header);
    add_block(tap, 0xFF, basic);

    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(tap.data(), 1, tap.size(), out) != tap.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
