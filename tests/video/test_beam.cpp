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
// The first fetch (bitmap 0x4000) at 14336 on the 48K and 14362 on the 128K
// models, one T-state after each one's first contended T-state.
TEST_F(BeamTest, TheFloatingBusShowsTheByteTheUlaFetches) {
    struct model_case {
        int type;
        uint32_t first_fetch;
        uint32_t line;
        uint32_t frame;
    };
    const model_case models[] = {{machine_type_48k, 14336, 224, 69888},
                                 {machine_type_128k, 14362, 228, 70908},
                                 {machine_type_plus2, 14362, 228, 70908},
                                 {machine_type_plus3, 14362, 228, 70908}};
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
