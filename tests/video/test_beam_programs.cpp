// Z80 programs (assembled with pasmo when the tests are built) that time
// themselves against the beam, run on the real ROMs: a floating-bus sync loop
// as games use it, and attribute stripes that only a picture taken as the
// beam passes shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/framework.h"
#include "machine/machine.h"
#include "tests/media/harness.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

constexpr uint16_t program_start = 0x8000;

// Boots the model, copies the program to 0x8000 and jumps there.
void start_program(int machine_type, const std::string &name) {
    boot_to_basic(machine_type);
    bytes program = assembled(name);
    ASSERT_FALSE(program.empty()) << name;
    for (size_t i = 0; i < program.size(); ++i)
        machine_write_byte(static_cast<uint16_t>(program_start + i), program[i]);
    z80_registers.pc = program_start;
    z80_registers.halted = 0;
}

// Every port read, with its T-state.
struct port_read {
    uint32_t tstates;
    uint16_t port;
    uint8_t value;
};
std::vector<port_read> port_reads;
port_read_hook port_read_next;
uint8_t recording_port_read(uint16_t port) {
    uint8_t value = port_read_next(port);
    port_reads.push_back({cpu_tstates, port, value});
    return value;
}

struct model_timing {
    int type;
    uint32_t first_sample;  // where a port read samples the paper's first byte
    uint32_t line;
};
const model_timing timings[] = {{machine_type_48k, 14338, 224},
                                {machine_type_128k, 14364, 228},
                                {machine_type_plus2, 14364, 228},
                                {machine_type_plus3, 14364, 228}};

class BeamPrograms : public testing::TestWithParam<model_timing> {};

// IN A,(C) on an unattached port until the sync colour of row 5 comes: the
// loop ends with that colour, on a read that falls on an attribute fetch of
// row 5 (lines 40-47), having read only bitmap bytes (0), other attributes
// and 0xFF before. On the +3 only the printer port's addresses show the
// fetches (with bit 0 set); through 0x00FF it reads 0xFF and the loop goes on.
TEST_P(BeamPrograms, AFloatingBusSyncLoopEndsOnItsRow) {
    const model_timing m = GetParam();
    const bool plus3 = m.type == machine_type_plus3;
    struct port_case {
        uint16_t port;
        bool floats;
    };
    const std::vector<port_case> ports =
        plus3 ? std::vector<port_case>{{0x00FF, false}, {0x0FFD, true}}
              : std::vector<port_case>{{0x00FF, true}, {0x0FFD, true}};
    for (const port_case &p : ports) {
        SCOPED_TRACE(testing::Message() << "port " << p.port);
        start_program(m.type, "floating_bus_sync.bin");
        machine_write_byte(0x8102, static_cast<uint8_t>(p.port));
        machine_write_byte(0x8103, static_cast<uint8_t>(p.port >> 8));
        port_read_next = machine_read_port;
        machine_read_port = recording_port_read;
        port_reads.clear();
        run_frames(5);
        machine_read_port = port_read_next;

        ASSERT_FALSE(port_reads.empty());
        if (!p.floats) {
            EXPECT_FALSE(z80_registers.halted && !z80_registers.iff1) << "the loop must not end";
            for (const port_read &read : port_reads) {
                if (read.port == p.port) {
                    ASSERT_EQ(read.value, 0xFF) << read.tstates;
                }
            }
            continue;
        }
        ASSERT_TRUE(z80_registers.halted && !z80_registers.iff1) << "the loop did not end";
        EXPECT_EQ(machine_read_byte(0x8100), 0x4F);
        const port_read &last = port_reads.back();
        EXPECT_EQ(last.value, 0x4F);
        EXPECT_EQ(last.port, p.port);
        // The ports are uncontended: the bus is sampled at the cycle's last
        // T-state, 3 after the hook sees it begin.
        ASSERT_GE(last.tstates + 3, m.first_sample);
        uint32_t since = last.tstates + 3 - m.first_sample;
        uint32_t line = since / m.line, offset = since % m.line;
        EXPECT_GE(line, 40u);
        EXPECT_LE(line, 47u);
        EXPECT_LT(offset, 128u);
        EXPECT_TRUE(offset % 8 == 1 || offset % 8 == 3) << "offset " << offset;
        // The +3 sets bit 0 of every fetch it shows.
        const uint8_t bitmap = plus3 ? 0x01 : 0x00, white = plus3 ? 0x39 : 0x38;
        size_t looped = 0;
        for (const port_read &read : port_reads) {
            if (read.port != p.port) continue;  // the interrupt's key scan
            ++looped;
            if (&read == &last) break;
            EXPECT_TRUE(read.value == bitmap || read.value == white || read.value == 0xFF)
                << "T-state " << read.tstates << " read " << int(read.value);
        }
        EXPECT_GT(looped, 100u);  // it waited through the top of the paper
    }
}

// The stripes program: the picture shows each row's colour as it was when the
// beam passed, while memory is all white paper by the frame's end; the
// redraw draws the picture.
TEST_P(BeamPrograms, StripesPaintedInStepWithTheBeamShow) {
    const model_timing m = GetParam();
    start_program(m.type, "beam_stripes.bin");
    run_frames(8);  // each frame's event completes its fetches

    for (int cell = 0; cell < screen_attribute_count; ++cell)
        ASSERT_EQ(machine_read_screen_byte(static_cast<uint16_t>(0x1800 + cell)), 0x38) << cell;
    for (int line = 0; line < screen_lines; ++line) {
        int row = line / 8;
        uint8_t expected = row < 12 ? (row % 2 ? 0x08 : 0x10)
                                    : (row % 2 ? 0x18 : 0x20);  // blue, red; magenta, green
        for (int column = 0; column < screen_columns; ++column)
            ASSERT_EQ(picture_attribute[line][column], expected) << "line " << line;
    }

    // Drawn: each row's paper colour, at the TV picture's pixel of paper line
    // 8r + 3, column 100.
    redraw_screen();
    screen_frame_fetched();
    // redraw_screen takes the picture from memory (all white now); the frame
    // as the beam drew it comes from running one more frame.
    run_frames(1);
    redraw_dirty_lines();
    for (int row = 0; row < 24; ++row) {
        int paper = row < 12 ? (row % 2 ? 1 : 2) : (row % 2 ? 3 : 4);
        int py = 8 * row + 3, px = 100;
        EXPECT_EQ(tv_picture[tv_paper_top + py][tv_paper_left + px], paper) << "row " << row;
    }
}

// Every write to the ULA port, with its T-state.
struct border_write {
    uint32_t tstates;
    uint8_t colour;
};
std::vector<border_write> border_writes;
port_write_hook port_write_next;
void recording_port_write(uint16_t port, uint8_t value) {
    if ((port & 0x01) == 0) border_writes.push_back({cpu_tstates, uint8_t(value & 0x07)});
    port_write_next(port, value);
}

// The border colour of TV line `line`, when the whole line's border shows
// one colour; -1 when it shows more than one.
int line_border(int line) {
    const uint8_t *row = tv_picture[line];
    const bool paper_line = line >= tv_paper_top && line < tv_paper_top + screen_lines;
    for (int x = 0; x < tv_width; ++x) {
        if (paper_line && x >= tv_paper_left && x < tv_paper_left + 256) continue;
        if (row[x] != row[0]) return -1;
    }
    return row[0];
}

// Bands the program draws by the T-states of its OUTs: the TV line on which
// each colour starts is the ULA line of the write, counted from the paper's
// first line at TV line 48 (its first fetch), and every line after it up to
// the next write shows that colour alone. A line that holds a change shows
// both colours, the old one left of it.
TEST_P(BeamPrograms, TheBorderShowsBandsWhereTheBeamWasAtEachWrite) {
    const model_timing m = GetParam();
    start_program(m.type, "border_bands.bin");
    run_frames(3);
    port_write_next = machine_write_port;
    machine_write_port = recording_port_write;
    border_writes.clear();
    run_frames(1);
    machine_write_port = port_write_next;
    redraw_dirty_lines();
    // The ROM's interrupt routine writes no border; the program four times.
    ASSERT_EQ(border_writes.size(), 4u);
    const uint8_t expected_colours[] = {2, 1, 4, 7};
    // The picture's first fetch is two T-states before the sample that
    // finds its byte on the bus.
    const uint32_t first_fetch = m.first_sample - 2;
    const uint32_t tv_top = first_fetch - tv_paper_top * m.line - tv_paper_left / 2;
    std::vector<int> first_line;
    for (size_t i = 0; i < border_writes.size(); ++i) {
        EXPECT_EQ(border_writes[i].colour, expected_colours[i]);
        ASSERT_GE(border_writes[i].tstates, tv_top);
        first_line.push_back(static_cast<int>((border_writes[i].tstates - tv_top) / m.line));
    }
    // The white of the frame before, above the first band.
    for (int line = 0; line < first_line[0]; ++line) ASSERT_EQ(line_border(line), 7) << line;
    for (size_t i = 0; i < first_line.size(); ++i) {
        const int end = i + 1 < first_line.size() ? first_line[i + 1] : tv_height;
        ASSERT_LT(first_line[i], end);
        for (int line = first_line[i] + 1; line < end; ++line)
            ASSERT_EQ(line_border(line), expected_colours[i]) << "band " << i << " line " << line;
        // The line of the change: the old colour at its left edge; the new
        // one at its right when the write came while the line was drawn (its
        // last 8 pixels show from 172 T-states into it), else from the next.
        const uint8_t *row = tv_picture[first_line[i]];
        const uint8_t before = i == 0 ? 7 : expected_colours[i - 1];
        const uint32_t into_line = (border_writes[i].tstates - tv_top) % m.line;
        EXPECT_EQ(row[tv_width - 1], into_line <= 172 ? expected_colours[i] : before)
            << "band " << i << ", " << into_line << " T-states into its line";
        EXPECT_EQ(row[0], into_line == 0 ? expected_colours[i] : before) << "band " << i;
    }
    // The paper is left alone.
    for (uint8_t colour : expected_colours) {
        if (colour == 7) continue;
        EXPECT_NE(tv_picture[tv_paper_top + 100][tv_paper_left + 100], colour);
    }
}

std::string model_name(const testing::TestParamInfo<model_timing> &info) {
    const char *names[] = {"spectrum48", "spectrum128", "plus2", "plus3"};
    return names[info.param.type];
}

INSTANTIATE_TEST_SUITE_P(Models, BeamPrograms, testing::ValuesIn(timings), model_name);

}  // namespace
