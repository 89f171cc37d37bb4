// spindlewick-make-tape: writes the demo tape, a BASIC program that loads
// and starts a piece of machine code, as a .tap file:
//
//   spindlewick-make-tape PROGRAM.bas CODE.bin ADDRESS OUT.tap
//
// The BASIC text is tokenised as the Spectrum stores a program: each line
// as its number (high byte first), its length, its bytes and ENTER (0x0D);
// keywords as their one-byte tokens, spaces outside strings left out (LIST
// puts them back), and every number followed by 0x0E and its five-byte
// form. The program starts itself at its first line; the code follows in a
// CODE block for ADDRESS. Each block is a header and a data block, as SAVE
// writes them.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tokens 0xA5 to 0xFF in order.
const char *const keywords[] = {
    "RND",     "INKEY$", "PI",     "FN",       "POINT",     "SCREEN$", "ATTR",   "AT",
    "TAB",     "VAL$",   "CODE",   "VAL",      "LEN",       "SIN",     "COS",    "TAN",
    "ASN",     "ACS",    "ATN",    "LN",       "EXP",       "INT",     "SQR",    "SGN",
    "ABS",     "PEEK",   "IN",     "USR",      "STR$",      "CHR$",    "NOT",    "BIN",
    "OR",      "AND",    "<=",     ">=",       "<>",        "LINE",    "THEN",   "TO",
    "STEP",    "DEF FN", "CAT",    "FORMAT",   "MOVE",      "ERASE",   "OPEN #", "CLOSE #",
    "MERGE",   "VERIFY", "BEEP",   "CIRCLE",   "INK",       "PAPER",   "FLASH",  "BRIGHT",
    "INVERSE", "OVER",   "OUT",    "LPRINT",   "LLIST",     "STOP",    "READ",   "DATA",
    "RESTORE", "NEW",    "BORDER", "CONTINUE", "DIM",       "REM",     "FOR",    "GO TO",
    "GO SUB",  "INPUT",  "LOAD",   "LIST",     "LET",       "PAUSE",   "NEXT",   "POKE",
    "PRINT",   "PLOT",   "RUN",    "SAVE",     "RANDOMIZE", "IF",      "CLS",    "DRAW",
    "CLEAR",   "RETURN", "COPY",
};
constexpr int first_token = 0xA5;
constexpr int token_rem = 0xEA;
constexpr uint8_t number_marker = 0x0E;
constexpr uint8_t enter = 0x0D;

int fail(const char *format, const char *detail, int line = 0) {
    std::fprintf(stderr, "spindlewick-make-tape: ");
    std::fprintf(stderr, format, detail, line);
    std::fprintf(stderr, "\n");
    return 1;
}

bool letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The token of the longest keyword at text[i], or 0. A keyword made of
// letters stands alone: no letter right before it or right after it.
int keyword_at(const std::string &text, size_t i, size_t &length) {
    int best = 0;
    length = 0;
    for (int k = 0; k < int(sizeof keywords / sizeof keywords[0]); k++) {
        const size_t n = std::strlen(keywords[k]);
        if (n <= length || text.size() - i < n) continue;
        bool same = true;
        for (size_t j = 0; j < n && same; j++)
            same = std::toupper(static_cast<unsigned char>(text[i + j])) == keywords[k][j];
        if (!same) continue;
        const bool alphabetic = letter(keywords[k][0]);
        if (alphabetic && i > 0 && letter(text[i - 1])) continue;
        if (alphabetic && letter(keywords[k][n - 1]) && i + n < text.size() && letter(text[i + n]))
            continue;
        best = first_token + k;
        length = n;
    }
    return best;
}

// One line of text ("10 PRINT 1") as stored; false on a line it cannot take.
bool tokenise_line(const std::string &source, int source_line, std::vector<uint8_t> &program,
                   int &number) {
    size_t i = 0;
    while (i < source.size() && std::isdigit(static_cast<unsigned char>(source[i]))) i++;
    if (i == 0) return fail("line %d has no line number", "", source_line) == 0;
    number = std::atoi(source.substr(0, i).c_str());
    if (number < 1 || number > 9999)
        return fail("line %d: number out of 1-9999", "", source_line) == 0;

    std::vector<uint8_t> body;
    bool in_string = false;
    bool rem = false;
    while (i < source.size()) {
        const char c = source[i];
        if (rem || in_string) {
            if (c == '"') in_string = false;
            body.push_back(static_cast<uint8_t>(c));
            i++;
            continue;
        }
        if (c == ' ') {
            i++;
            continue;
        }
        if (c == '"') {
            in_string = true;
            body.push_back('"');
            i++;
            continue;
        }
        size_t length = 0;
        if (const int token = keyword_at(source, i, length)) {
            body.push_back(static_cast<uint8_t>(token));
            rem = token == token_rem;
            i += length;
            continue;
        }
        const bool starts_number =
            std::isdigit(static_cast<unsigned char>(c)) &&
            !(i > 0 && std::isalnum(static_cast<unsigned char>(source[i - 1])));
        if (starts_number) {
            size_t end = i;
            while (end < source.size() && std::isdigit(static_cast<unsigned char>(source[end])))
                end++;
            const long value = std::atol(source.substr(i, end - i).c_str());
            if (value > 0xFFFF) return fail("line %d: a number above 65535", "", source_line) == 0;
            body.insert(body.end(), source.begin() + long(i), source.begin() + long(end));
            // The five-byte form of a small integer: 0, sign 0, low, high, 0.
            const uint8_t form[6] = {number_marker,       0, 0, uint8_t(value & 0xFF),
                                     uint8_t(value >> 8), 0};
            body.insert(body.end(), form, form + 6);
            i = end;
            continue;
        }
        body.push_back(static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c))));
        i++;
    }
    body.push_back(enter);
    program.push_back(static_cast<uint8_t>(number >> 8));
    program.push_back(static_cast<uint8_t>(number & 0xFF));
    program.push_back(static_cast<uint8_t>(body.size() & 0xFF));
    program.push_back(static_cast<uint8_t>(body.size() >> 8));
    program.insert(program.end(), body.begin(), body.end());
    return true;
}

// One .tap block: its length, the flag byte, the bytes and their checksum.
void add_block(std::vector<uint8_t> &tape, uint8_t flag, const std::vector<uint8_t> &bytes) {
    const size_t length = bytes.size() + 2;
    tape.push_back(static_cast<uint8_t>(length & 0xFF));
    tape.push_back(static_cast<uint8_t>(length >> 8));
    uint8_t checksum = flag;
    tape.push_back(flag);
    for (uint8_t b : bytes) {
        tape.push_back(b);
        checksum ^= b;
    }
    tape.push_back(checksum);
}

// A header block: type (0 program, 3 code), ten-character name, data length
// and the two parameters (program: start line and program length; code:
// address and 32768).
void add_header(std::vector<uint8_t> &tape, uint8_t type, const char *name, size_t length,
                unsigned first, unsigned second) {
    std::vector<uint8_t> header(17, ' ');
    header[0] = type;
    for (size_t i = 0; i < 10 && name[i]; i++) header[1 + i] = static_cast<uint8_t>(name[i]);
    const unsigned words[3] = {unsigned(length), first, second};
    for (int w = 0; w < 3; w++) {
        header[11 + 2 * w] = static_cast<uint8_t>(words[w] & 0xFF);
        header[12 + 2 * w] = static_cast<uint8_t>(words[w] >> 8);
    }
    add_block(tape, 0x00, header);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: spindlewick-make-tape PROGRAM.bas CODE.bin ADDRESS OUT.tap\n");
        return 2;
    }
    std::ifstream basic(argv[1]);
    if (!basic) return fail("can't read `%s'", argv[1]);
    std::ifstream code_file(argv[2], std::ios::binary);
    if (!code_file) return fail("can't read `%s'", argv[2]);
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(code_file)),
                                    std::istreambuf_iterator<char>());
    const long address = std::strtol(argv[3], nullptr, 0);
    if (address < 0x4000 || address + long(code.size()) > 0x10000)
        return fail("the code does not fit at `%s'", argv[3]);

    std::vector<uint8_t> program;
    std::string text;
    int first_line = -1;
    int previous = 0;
    for (int n = 1; std::getline(basic, text); n++) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(' ') == std::string::npos) continue;
        int number = 0;
        if (!tokenise_line(text, n, program, number)) return 1;
        if (number <= previous) return fail("line %d: line numbers must go up", "", n);
        previous = number;
        if (first_line < 0) first_line = number;
    }
    if (first_line < 0) return fail("`%s' holds no program", argv[1]);

    std::vector<uint8_t> tape;
    add_header(tape, 0, "demo", program.size(), unsigned(first_line), unsigned(program.size()));
    add_block(tape, 0xFF, program);
    add_header(tape, 3, "democode", code.size(), unsigned(address), 0x8000);
    add_block(tape, 0xFF, code);

    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(tape.data()), long(tape.size()));
    if (!out.flush()) return fail("can't write `%s'", argv[4]);
    return 0;
}
