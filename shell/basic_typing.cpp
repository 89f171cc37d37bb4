// Typing BASIC as people write it: a listing with its keywords spelled out
// (pasted, or given to the runner's --type) typed into the Spectrum key by
// key, and the 48K's keyword entry made forgiving for PC typists.
//
// The 48K's editor (and the 48 BASIC of the later models) takes each
// keyword from one key: in K mode (the start of a statement) a letter is the
// keyword printed on it, SYMBOL SHIFT gives the red keywords, the extended
// mode (CAPS SHIFT with SYMBOL SHIFT) the green ones above the keys and,
// with SYMBOL SHIFT, the red ones below. A spelled-out keyword is typed as
// that combination, and the spaces round it are left to the ROM, which
// lists every keyword with its own. The 128's editor reads keywords letter
// by letter, so there the text is typed as it stands.
#include <cctype>
#include <cstring>
#include <deque>
#include <string>

#include "framework/framework.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "shell/shell.h"
#include "shell/utf8.h"
#include "z80/z80.h"

namespace {

constexpr int caps = key_caps_shift;
constexpr int symbol = key_symbol_shift;
constexpr int none = -1;

// How a keyword is typed on the 48K.
enum keyword_entry { k_mode, symbol_key, extended, extended_symbol };

struct basic_keyword {
    const char *spelling;
    keyword_entry entry;
    char key;
};

// clang-format off
// Longer spellings first where one starts another (GO TO before GO, DEF FN
// before FN, INKEY$ before IN, VAL$ before VAL).
constexpr basic_keyword keywords[] = {
    {"RANDOMIZE", k_mode, 't'}, {"CONTINUE", k_mode, 'c'}, {"RESTORE", extended, 's'},
    {"INVERSE", extended_symbol, 'm'}, {"SCREEN$", extended_symbol, 'k'},
    {"CLOSE #", extended_symbol, '5'}, {"OPEN #", extended_symbol, '4'},
    {"DEF FN", extended_symbol, '1'}, {"GO SUB", k_mode, 'h'}, {"GO TO", k_mode, 'g'},
    {"GOSUB", k_mode, 'h'}, {"GOTO", k_mode, 'g'}, {"INKEY$", extended, 'n'},
    {"BORDER", k_mode, 'b'}, {"BRIGHT", extended_symbol, 'b'}, {"CIRCLE", extended_symbol, 'h'},
    {"FORMAT", extended_symbol, '0'}, {"LPRINT", extended, 'c'}, {"RETURN", k_mode, 'y'},
    {"VERIFY", extended_symbol, 'r'}, {"CLEAR", k_mode, 'x'}, {"ERASE", extended_symbol, '7'},
    {"FLASH", extended_symbol, 'v'}, {"INPUT", k_mode, 'i'}, {"LLIST", extended, 'v'},
    {"MERGE", extended_symbol, 't'}, {"PAPER", extended_symbol, 'c'}, {"PAUSE", k_mode, 'm'},
    {"POINT", extended_symbol, '8'}, {"PRINT", k_mode, 'p'}, {"ATTR", extended_symbol, 'l'},
    {"BEEP", extended_symbol, 'z'}, {"CHR$", extended, 'u'}, {"CODE", extended, 'i'},
    {"COPY", k_mode, 'z'}, {"DATA", extended, 'd'}, {"DRAW", k_mode, 'w'},
    {"LINE", extended_symbol, '3'}, {"LIST", k_mode, 'k'}, {"LOAD", k_mode, 'j'},
    {"MOVE", extended_symbol, '6'}, {"NEXT", k_mode, 'n'}, {"OVER", extended_symbol, 'n'},
    {"PEEK", extended, 'o'}, {"PLOT", k_mode, 'q'}, {"POKE", k_mode, 'o'},
    {"READ", extended, 'a'}, {"SAVE", k_mode, 's'}, {"STEP", symbol_key, 'd'},
    {"STOP", symbol_key, 'a'}, {"STR$", extended, 'y'}, {"THEN", symbol_key, 'g'},
    {"VAL$", extended_symbol, 'j'}, {"CONT", k_mode, 'c'}, {"RAND", k_mode, 't'},
    {"ABS", extended, 'g'}, {"ACS", extended_symbol, 'w'}, {"AND", symbol_key, 'y'},
    {"ASN", extended_symbol, 'q'}, {"ATN", extended_symbol, 'e'}, {"BIN", extended, 'b'},
    {"CAT", extended_symbol, '9'}, {"CLS", k_mode, 'v'}, {"COS", extended, 'w'},
    {"DIM", k_mode, 'd'}, {"EXP", extended, 'x'}, {"FOR", k_mode, 'f'},
    {"INK", extended_symbol, 'x'}, {"INT", extended, 'r'}, {"LEN", extended, 'k'},
    {"LET", k_mode, 'l'}, {"NEW", k_mode, 'a'}, {"NOT", symbol_key, 's'},
    {"OUT", extended_symbol, 'o'}, {"REM", k_mode, 'e'}, {"RND", extended, 't'},
    {"RUN", k_mode, 'r'}, {"SGN", extended, 'f'}, {"SIN", extended, 'q'},
    {"SQR", extended, 'h'}, {"TAB", extended, 'p'}, {"TAN", extended, 'e'},
    {"USR", extended, 'l'}, {"VAL", extended, 'j'}, {"AT", symbol_key, 'i'},
    {"FN", extended_symbol, '2'}, {"IF", k_mode, 'u'}, {"IN", extended_symbol, 'i'},
    {"LN", extended, 'z'}, {"OR", symbol_key, 'u'}, {"PI", extended, 'm'},
    {"TO", symbol_key, 'f'},
    {"<=", symbol_key, 'q'}, {">=", symbol_key, 'e'}, {"<>", symbol_key, 'w'},
};
// clang-format on

// One step of typing: the keys pressed together.
struct typing_step {
    int keys[3];
};
constexpr typing_step extended_mode_step = {{caps, symbol, none}};

// Frames a step's keys stay down, the gap before the next step (a key
// pressed again needs five scans without it, which free the ROM's record of
// it), and the wait after ENTER while the ROM takes the line and lists the
// program.
constexpr uint32_t hold_frames = 2;
constexpr uint32_t gap_frames = 2;
constexpr uint32_t same_key_gap_frames = 6;
constexpr uint32_t after_enter_frames = 30;
// The 128's editor checks and lays out the line at every key, and after
// ENTER tokenises it and redraws the screen.
constexpr uint32_t slow_hold_frames = 3;
constexpr uint32_t slow_gap_frames = 4;
constexpr uint32_t slow_after_enter_frames = 60;

// MODE, the editor's system variable: 1 in the extended mode.
constexpr uint16_t sysvar_mode = 0x5C41;
constexpr uint8_t mode_extended = 1;

struct typing_state {
    std::deque<typing_step> steps;
    bool down = false;
    typing_step current{};
    bool starting = false;     // no step of this text has gone down yet
    bool slow_editor = false;  // the 128's editor, which takes longer over each key
    uint32_t frames = 0;       // frames counted by typing_frame
    uint32_t changed_at = 0;   // when the current step went down, or the last went up
    int last_main_key = none;  // of the step that went up last
};
typing_state typing;

int main_key(const typing_step &s) {
    for (int k : s.keys)
        if (k != none && k != caps && k != symbol) return k;
    return none;
}

// A character that makes a keyword spelled right after it part of a name.
bool joins_a_name(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '$';
}

// The keyword spelled at text[i], or null. A spelling made of letters must
// stand as a word of its own (TOTAL is no TO); digits may follow it
// (GOTO10).
const basic_keyword *keyword_at(const std::string &text, size_t i) {
    if (i > 0 && std::isalpha(static_cast<unsigned char>(text[i])) && joins_a_name(text[i - 1]))
        return nullptr;
    for (const basic_keyword &k : keywords) {
        const size_t n = std::strlen(k.spelling);
        if (text.size() - i < n) continue;
        bool same = true;
        for (size_t j = 0; j < n && same; j++)
            same = std::toupper(static_cast<unsigned char>(text[i + j])) == k.spelling[j];
        if (!same) continue;
        const char last = k.spelling[n - 1];
        if (std::isalpha(static_cast<unsigned char>(last)) && i + n < text.size() &&
            std::isalpha(static_cast<unsigned char>(text[i + n])))
            continue;
        return &k;
    }
    return nullptr;
}

void add_keyword(const basic_keyword &k) {
    switch (k.entry) {
        case k_mode: typing.steps.push_back({{k.key, none, none}}); break;
        case symbol_key: typing.steps.push_back({{symbol, k.key, none}}); break;
        case extended:
            typing.steps.push_back(extended_mode_step);
            typing.steps.push_back({{k.key, none, none}});
            break;
        case extended_symbol:
            typing.steps.push_back(extended_mode_step);
            typing.steps.push_back({{symbol, k.key, none}});
            break;
    }
}

void add_character(char32_t c) {
    if (c == U'\n') {
        typing.steps.push_back({{key_enter, none, none}});
        return;
    }
    int keys[3];
    bool needs_extended = false;
    if (!pc_keyboard_character_keys(c, keys, needs_extended)) return;  // not on the keyboard
    if (needs_extended) typing.steps.push_back(extended_mode_step);
    typing.steps.push_back({{keys[0], keys[1], keys[2]}});
}

// The characters of a listing to type: a tab is a space, and a carriage
// return (of a text with Windows line ends) is dropped.
std::u32string listing_characters(const char *utf8) {
    std::u32string out;
    for (char32_t c : utf8_decode(utf8))
        if (c != U'\r') out.push_back(c == U'\t' ? U' ' : c);
    return out;
}

// One line of a listing, for the 48K's editor.
void add_line_48(const std::string &line) {
    size_t i = 0;
    // The line number, without the spaces round it.
    while (i < line.size() && line[i] == ' ') i++;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        add_character(static_cast<unsigned char>(line[i++]));
    bool in_string = false;
    bool after_keyword = true;  // spaces after the number are the ROM's too
    while (i < line.size()) {
        const char c = line[i];
        if (in_string) {
            add_character(static_cast<unsigned char>(c));
            if (c == '"') in_string = false;
            i++;
            continue;
        }
        if (c == '"') {
            in_string = true;
            after_keyword = false;
            add_character('"');
            i++;
            continue;
        }
        if (const basic_keyword *k = keyword_at(line, i)) {
            add_keyword(*k);
            i += std::strlen(k->spelling);
            if (std::strcmp(k->spelling, "REM") == 0) {
                // A remark is kept as it was written.
                while (i < line.size() && line[i] == ' ') i++;
                for (; i < line.size(); i++) add_character(static_cast<unsigned char>(line[i]));
                return;
            }
            after_keyword = true;
            continue;
        }
        if (c == ' ') {
            // A space before a keyword or after one is the ROM's own.
            size_t next = i;
            while (next < line.size() && line[next] == ' ') next++;
            const bool before_keyword = next < line.size() && keyword_at(line, next) != nullptr;
            if (!after_keyword && !before_keyword)
                for (size_t s = i; s < next; s++) add_character(' ');
            i = next;
            continue;
        }
        after_keyword = false;
        add_character(static_cast<unsigned char>(c));
        i++;
    }
}

// Whether the editor at work takes keywords from single keys: the 48K, or
// a later model locked into 48 BASIC (its last ROM paged in for good).
bool keyword_keys_editor() {
    if (machine_current == nullptr) return false;
    if (machine_current->type == machine_type_48k) return true;
    return machine_state.paging_locked && machine_state.rom_page == machine_current->rom_count - 1;
}

}  // namespace

bool editor_takes_keyword_keys() {
    return keyword_keys_editor();
}

int type_text(const char *utf8) {
    if (utf8 == nullptr) return 0;
    const std::u32string text = listing_characters(utf8);
    const size_t before = typing.steps.size();
    typing.slow_editor = !keyword_keys_editor();
    if (typing.slow_editor) {
        for (char32_t c : text) add_character(c);
    } else {
        // Line by line; a line's text is ASCII apart from its strings.
        std::string line;
        for (char32_t c : text) {
            if (c == U'\n') {
                add_line_48(line);
                add_character(U'\n');
                line.clear();
            } else if (c < 0x80) {
                line.push_back(static_cast<char>(c));
            } else {
                // A character the keyboard has beyond ASCII (the pound and
                // copyright signs) goes in as it stands.
                add_line_48(line);
                line.clear();
                add_character(c);
            }
        }
        add_line_48(line);
    }
    if (typing.steps.size() != before) {
        program_at_stake = true;
        if (before == 0 && !typing.down) typing.starting = true;
    }
    return static_cast<int>(typing.steps.size() - before);
}

bool typing_busy() {
    return typing.down || !typing.steps.empty();
}

void typing_cancel() {
    if (typing.down)
        for (int k : typing.current.keys)
            if (k != none) key_release(k);
    typing = {};
}

void typing_frame() {
    typing.frames++;
    const uint32_t since = typing.frames - typing.changed_at;
    if (typing.down) {
        if (since < (typing.slow_editor ? slow_hold_frames : hold_frames)) {
            // Pressed again each frame: the joystick's user keys may have let
            // go of the same key.
            for (int k : typing.current.keys)
                if (k != none) key_press(k);
            return;
        }
        for (int k : typing.current.keys)
            if (k != none) key_release(k);
        typing.down = false;
        typing.last_main_key = main_key(typing.current);
        typing.changed_at = typing.frames;
        return;
    }
    if (typing.steps.empty()) return;
    if (typing.starting) {
        // Ctrl+Shift+V holds CAPS SHIFT and SYMBOL SHIFT, the extended mode's
        // keys: the text starts once they are up, out of the extended mode.
        if (is_key_down(VK_SHIFT) || is_key_down(VK_CONTROL)) return;
        typing.starting = false;
        if (machine_read_byte(sysvar_mode) == mode_extended)
            typing.steps.push_front(extended_mode_step);
    }
    const typing_step &next = typing.steps.front();
    uint32_t gap = typing.slow_editor ? slow_gap_frames : gap_frames;
    if (typing.last_main_key == key_enter)
        gap = typing.slow_editor ? slow_after_enter_frames : after_enter_frames;
    else if (main_key(next) == typing.last_main_key)
        gap = same_key_gap_frames;
    if (since < gap) return;
    typing.current = next;
    typing.steps.pop_front();
    for (int k : typing.current.keys)
        if (k != none) key_press(k);
    typing.down = true;
    typing.changed_at = typing.frames;
}

int paste_clipboard() {
    std::string text = platform_clipboard_text();
    if (text.empty()) {
        status_show("NOTHING TO PASTE");
        return 1;
    }
    return type_text(text.c_str()) > 0 ? 0 : 1;
}

const char *keyword_rest_for_key(int letter) {
    for (const basic_keyword &k : keywords)
        if (k.entry == k_mode && k.key == letter) return k.spelling + 1;
    return nullptr;
}
