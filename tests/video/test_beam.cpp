// The ULA's fetches on the real models: what the floating bus shows at chosen
// T-states of a frame, and which stores the picture shows in which frame.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

uint8_t *screen_page() {
    return ram_pages + 5 * ram_page_size;
}

class BeamTest : public machine_suite {
   protected:
    void select(int type) {
        ASSERT_EQ(machine_select_type(type), 0);
        memset(screen_page(), 0, screen_size);
        screen_frame_fetched();
        screen_frame_fetched();
    }
    // A store by the processor at T-state `tstates` of the frame.
    void store_at(uint32_t tstates, uint16_t address, uint8_t value) {
        cpu_tstates = tstates;
        machine_write_byte(address, value);
    }
};

// Each 8 T-states of a paper line: bitmap, attribute, bitmap, attribute of
// two cells, then 4 T-states of 0xFF; 0xFF in the borders and the retrace.
// The first byte a port read samples (bitmap 0x4000) at 14338 on the 48K and
// 14364 on the 128K models, three T-states after each one's first contended
// T-state.
TEST_F(BeamTest, TheFloatingBusShowsTheByteTheUlaFetches) {
    struct model_case {
        int type;
        uint32_t first_fetch;
        uint32_t line;
        uint32_t frame;
    };
    const model_case models[] = {{machine_type_48k, 14338, 224, 69888},
                                 {machine_type_128k, 14364, 228, 70908},
                                 {machine_type_plus2, 14364, 228, 70908},
                                 {machine_type_plus3, 14364, 228, 70908}};
    struct fetch_case {
        int lines;       // whole lines after the first fetch
        int32_t offset;  // T-states after that line's first fetch
        uint8_t value;
    };
    const fetch_case cases[] = {
        {0, -1, 0xFF},    {0, 0, 0x11},     {0, 1, 0x21},   {0, 2, 0x12},     {0, 3, 0x22},
        {0, 4, 0xFF},     {0, 7, 0xFF},     {0, 8, 0x00},   {0, 120, 0x1E},   {0, 121, 0x2E},
        {0, 122, 0x1F},   {0, 123, 0x2F},   {0, 124, 0xFF}, {0, 128, 0xFF},   {1, -1, 0xFF},
        {1, 0, 0x31},     {1, 1, 0x21},     {8, 0, 0x41},   {8, 1, 0x00},     {191, 122, 0x51},
        {191, 123, 0x52}, {191, 124, 0xFF}, {192, 0, 0xFF}, {192, 122, 0xFF},
    };
    for (const model_case &m : models) {
        SCOPED_TRACE(testing::Message() << "model " << m.type);
        select(m.type);
        uint8_t *page = screen_page();
        page[0x0000] = 0x11;  // line 0: bitmap columns 0, 1, 30, 31
        page[0x0001] = 0x12;
        page[0x001E] = 0x1E;
        page[0x001F] = 0x1F;
        page[0x1800] = 0x21;  // attribute row 0: columns 0, 1, 30, 31
        page[0x1801] = 0x22;
        page[0x181E] = 0x2E;
        page[0x181F] = 0x2F;
        page[0x0100] = 0x31;  // line 1, column 0
        page[0x0020] = 0x41;  // line 8, column 0
        page[0x17FF] = 0x51;  // line 191, column 31
        page[0x1AFF] = 0x52;  // its attribute
        for (const fetch_case &c : cases) {
            uint32_t t = m.first_fetch + c.lines * m.line + c.offset;
            EXPECT_EQ(ula_bus_value(t), c.value) << "T-state " << t;
        }
        EXPECT_EQ(ula_bus_value(0), 0xFF);
        EXPECT_EQ(ula_bus_value(m.frame - 1), 0xFF);
    }
}

// IN A,(0xFF) run by the processor, started one T-state later each time
// across the first fetches of a paper line: the bus is sampled at the port
// cycle's last T-state, 10 T-states after the instruction starts (M1 4, the
// operand 3, the port cycle's first three). On the 48K a sample at 14338
// sees the bitmap byte of 0x4000, at 14339 the attribute of 0x5800, then the
// bitmap and attribute of the next cell and 0xFF for 4 T-states; the 128K
// and +2 show the same table 26 T-states later on their 228-T-state lines,
// the 48K with the late ULA one T-state later.
TEST_F(BeamTest, InAFfSweptAcrossALineSeesTheFetchAtItsLastTState) {
    struct model_case {
        int type;
        bool late;
        uint32_t first;  // the sample that sees the bitmap byte of 0x4000
        uint32_t line;
    };
    const model_case models[] = {{machine_type_48k, false, 14338, 224},
                                 {machine_type_48k, true, 14339, 224},
                                 {machine_type_128k, false, 14364, 228},
                                 {machine_type_plus2, false, 14364, 228}};
    // Expected by the sample's offset from the line's first fetch: the screen
    // offset fetched (bitmap, or attribute 0x1800 on), or -1 for 0xFF.
    const int line0[] = {-1,     0x0000, 0x1800, 0x0001, 0x1801, -1, -1, -1, -1,
                         0x0002, 0x1802, 0x0003, 0x1803, -1,     -1, -1, -1, 0x0004};
    const int line1[] = {-1, 0x0100, 0x1800, 0x0101, 0x1801, -1};
    const uint8_t in_a_ff[] = {0xDB, 0xFF};
    for (const model_case &m : models) {
        SCOPED_TRACE(testing::Message() << "model " << m.type << (m.late ? " late" : ""));
        ASSERT_EQ(machine_set_ula_late(m.late), 0);
        select(m.type);
        uint8_t *page = screen_page();
        for (int i = 0; i < 0x1B00; i++) page[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
        for (int n = 0; n < 2; n++)
            machine_write_byte(static_cast<uint16_t>(0x8000 + n), in_a_ff[n]);
        auto sampled = [&](uint32_t sample) {
            z80_registers.pc = 0x8000;
            z80_registers.af.h = 0x00;  // port 0x00FF: nothing answers, not contended
            z80_registers.iff1 = 0;
            cpu_tstates = sample - 10;
            const uint32_t pending = next_event_tstates;
            next_event_tstates = cpu_tstates + 1;
            cpu_run();
            next_event_tstates = pending;
            EXPECT_EQ(cpu_tstates, sample + 1);
            return z80_registers.af.h;
        };
        auto expected = [&](int offset) { return offset < 0 ? 0xFF : page[offset]; };
        for (size_t k = 0; k < std::size(line0); k++) {
            uint32_t t = m.first - 1 + static_cast<uint32_t>(k);
            EXPECT_EQ(sampled(t), expected(line0[k])) << "sample at " << t;
        }
        for (size_t k = 0; k < std::size(line1); k++) {
            uint32_t t = m.first + m.line - 1 + static_cast<uint32_t>(k);
            EXPECT_EQ(sampled(t), expected(line1[k])) << "sample at " << t;
        }
        // The line's last pair, then the right border.
        EXPECT_EQ(sampled(m.first + 123), page[0x181F]);
        EXPECT_EQ(sampled(m.first + 124), 0xFF);
    }
    ASSERT_EQ(machine_set_ula_late(0), 0);
}

// Snow: NOPs run from uncontended memory across eight paper lines, with I at
// 0x40 against I at 0x3F. Every NOP's refresh cycle (T3 and T4, 2 and 3
// T-states after the NOP starts) puts I and R on the address bus; with I in
// 0x40-0x7F a ULA fetch at either T-state reads the byte whose address has
// R in its low byte. So the picture differs from memory exactly in the cells
// whose fetch fell on a refresh, and shows the byte at the refresh's
// address there; with I at 0x3F (and on the +3 at 0x40) it is memory
// throughout. The next frame without the NOPs shows memory again.
TEST_F(BeamTest, SnowWhereTheRefreshMeetsTheUlasFetches) {
    struct model_case {
        int type;
        uint32_t first_fetch;  // the picture's first fetch of the paper
        uint32_t line;
        uint8_t i;
        bool snow;
    };
    const model_case models[] = {{machine_type_48k, 14336, 224, 0x40, true},
                                 {machine_type_48k, 14336, 224, 0x3F, false},
                                 {machine_type_48k, 14336, 224, 0x7F, true},
                                 {machine_type_128k, 14362, 228, 0x40, true},
                                 {machine_type_plus2, 14362, 228, 0x7F, true},
                                 {machine_type_plus3, 14362, 228, 0x40, false}};
    constexpr int lines = 8;
    for (const model_case &m : models) {
        SCOPED_TRACE(testing::Message() << "model " << m.type << " I " << std::hex << int(m.i));
        select(m.type);
        uint8_t *page = screen_page();
        for (int i = 0; i < 0x1B00; i++) page[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1);
        picture_resync();
        screen_frame_fetched();
        // NOPs at 0x8000 (uncontended on every model) to past line 7's end.
        const uint32_t start = m.first_fetch - 40;
        const uint32_t end = m.first_fetch + lines * m.line;
        const uint32_t nops = (end - start) / 4 + 1;
        for (uint32_t n = 0; n < nops + 1; n++)
            machine_write_byte(static_cast<uint16_t>(0x8000 + n), 0x00);
        z80_registers.pc = 0x8000;
        z80_registers.i = m.i;
        z80_registers.r = 0x05;
        z80_registers.r_top_bit = 0x80;
        z80_registers.iff1 = 0;
        cpu_tstates = start;
        const uint32_t pending = next_event_tstates;
        next_event_tstates = start + nops * 4 - 3;
        cpu_run();
        next_event_tstates = pending;
        ASSERT_EQ(cpu_tstates, start + nops * 4);
        screen_frame_fetched();

        // The expected picture, worked out NOP by NOP from the fetch timing.
        uint8_t bitmap[lines][32], attribute[lines][32];
        for (int y = 0; y < lines; y++) {
            for (int x = 0; x < 32; x++) {
                bitmap[y][x] = page[line_offset[y] + x];
                attribute[y][x] = page[line_attr_offset[y] + x];
            }
        }
        int snowed = 0;
        for (uint32_t n = 0; m.snow && n < nops; n++) {
            const uint8_t r = static_cast<uint8_t>(((0x05 + n) & 0x7F) | 0x80);
            for (uint32_t t = start + 4 * n + 2; t < start + 4 * n + 4; t++) {
                if (t < m.first_fetch) continue;
                const uint32_t y = (t - m.first_fetch) / m.line, x = (t - m.first_fetch) % m.line;
                if (y >= lines || x >= 128 || x % 8 >= 4) continue;
                const int column = static_cast<int>(x / 8 * 2 + x % 8 / 2);
                const bool attr = x % 2 == 1;
                const int own = (attr ? line_attr_offset[y] : line_offset[y]) + column;
                (attr ? attribute : bitmap)[y][column] = page[(own & 0xFF00) | r];
                snowed++;
            }
        }
        EXPECT_EQ(snowed > 100, m.snow);
        for (int y = 0; y < lines; y++) {
            for (int x = 0; x < 32; x++) {
                EXPECT_EQ(picture_bitmap[y][x], bitmap[y][x]) << "line " << y << " column " << x;
                EXPECT_EQ(picture_attribute[y][x], attribute[y][x])
                    << "line " << y << " column " << x;
            }
        }
        for (int y = lines; y < screen_lines; y++)
            ASSERT_EQ(picture_bitmap[y][0], page[line_offset[y]]) << "line " << y;
        screen_frame_fetched();  // a frame without refreshes there: memory again
        for (int y = 0; y < lines; y++) {
            for (int x = 0; x < 32; x++) {
                ASSERT_EQ(picture_bitmap[y][x], page[line_offset[y] + x]);
                ASSERT_EQ(picture_attribute[y][x], page[line_attr_offset[y] + x]);
            }
        }
    }
}

// A store the beam has not reached yet shows in this frame's picture; one
// behind the beam shows in the next. At one T-state the store comes before the
// fetch.
TEST_F(BeamTest, ThePictureShowsMemoryAsTheBeamPassed) {
    select(machine_type_48k);
    const uint32_t first = 14336, line = 224;
    // The beam at the start of line 10: row 0's attribute is behind it, row
    // 5's ahead.
    store_at(first + 10 * line, 0x5800, 0x10);
    store_at(first + 10 * line, 0x58A0, 0x20);
    // Line 20, 9 T-states in: bitmap 0-2 and attributes 0-1 fetched, the
    // attribute of column 2 fetched at this very T-state.
    const uint16_t line20 = static_cast<uint16_t>(0x4000 + line_offset[20]);
    store_at(first + 20 * line + 9, line20 + 2, 0x0F);
    store_at(first + 20 * line + 9, line20 + 3, 0xF0);
    store_at(first + 20 * line + 9, 0x5842, 0x30);  // row 2 (lines 16-23), column 2
    screen_frame_fetched();

    for (int y = 0; y < 8; ++y) EXPECT_EQ(picture_attribute[y][0], 0x00) << y;
    for (int y = 40; y < 48; ++y) EXPECT_EQ(picture_attribute[y][0], 0x20) << y;
    EXPECT_EQ(picture_bitmap[20][2], 0x00);
    EXPECT_EQ(picture_bitmap[20][3], 0xF0);
    for (int y = 16; y < 20; ++y) EXPECT_EQ(picture_attribute[y][2], 0x00) << y;
    for (int y = 20; y < 24; ++y) EXPECT_EQ(picture_attribute[y][2], 0x30) << y;
    EXPECT_EQ(picture_attribute[20][1], 0x00);

    // The next frame fetches everything anew.
    screen_frame_fetched();
    for (int y = 0; y < 8; ++y) EXPECT_EQ(picture_attribute[y][0], 0x10) << y;
    EXPECT_EQ(picture_bitmap[20][2], 0x0F);
    for (int y = 16; y < 24; ++y) EXPECT_EQ(picture_attribute[y][2], 0x30) << y;
}

// What changes in the picture is what the redraw draws: a store marks its
// byte when the ULA fetches it differently, not before; a store that is
// undone before the beam comes marks nothing.
TEST_F(BeamTest, DirtyMarksFollowThePicture) {
    select(machine_type_128k);
    const uint32_t first = 14362, line = 228;
    std::fill(std::begin(dirty_lines), std::end(dirty_lines), 0u);
    store_at(first + 100 * line, 0x5800, 0x47);       // behind the beam
    store_at(first + 100 * line, 0x5AE0, 0x47);       // row 23, ahead
    store_at(first + 100 * line + 50, 0x5AE0, 0x00);  // undone before line 184
    screen_frame_fetched();
    for (uint32_t word : dirty_lines) EXPECT_EQ(word, 0u);
    screen_frame_fetched();
    for (int y = 0; y < 8; ++y) EXPECT_EQ(dirty_lines[y], 1u) << y;
    EXPECT_EQ(dirty_lines[8], 0u);
    EXPECT_EQ(dirty_lines[184], 0u);
}

// Switching the displayed page on the 128K in the middle of the paper: the
// lines above come from the old page, the lines below from the new one.
TEST_F(BeamTest, ASwitchOfScreenMidFrameSplitsThePicture) {
    select(machine_type_128k);
    uint8_t *page7 = ram_pages + 7 * ram_page_size;
    memset(page7 + screen_bitmap_size, 0x28, screen_attribute_count);          // page 7: cyan paper
    memset(screen_page() + screen_bitmap_size, 0x10, screen_attribute_count);  // page 5: red
    picture_resync();
    screen_frame_fetched();
    cpu_tstates = 14362 + 96 * 228;  // the start of line 96
    machine_write_port(0x7FFD, 0x08);
    screen_frame_fetched();
    EXPECT_EQ(picture_attribute[95][0], 0x10);
    EXPECT_EQ(picture_attribute[96][0], 0x28);
    EXPECT_EQ(picture_attribute[191][31], 0x28);
    screen_frame_fetched();
    EXPECT_EQ(picture_attribute[0][0], 0x28);
    machine_write_port(0x7FFD, 0x00);
}

}  // namespace
