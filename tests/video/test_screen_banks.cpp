// Which processor stores reach the screen tracking: only those into the
// displayed page, through whichever bank it is mapped, on the real models.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/machine.h"
#include "tests/machine/machine_fixture.h"
#include "video/video.h"
#include "z80/z80.h"

namespace {

int marked_bytes() {
    int count = 0;
    for (uint32_t word : dirty_lines) count += __builtin_popcount(word);
    return count;
}

void clear_marks() {
    std::fill(std::begin(dirty_lines), std::end(dirty_lines), 0u);
}

class ScreenBankTest : public machine_suite {
   protected:
    void select(int type) {
        ASSERT_EQ(machine_select_type(type), 0);
        screen_frame_fetched();
        clear_marks();
    }
    // Stores a value the byte does not hold yet; returns the bytes marked
    // once the frame has been fetched.
    int store(uint16_t address) {
        clear_marks();
        machine_write_byte(address, static_cast<uint8_t>(machine_read_byte(address) ^ 0x81));
        screen_frame_fetched();
        return marked_bytes();
    }
};

TEST_F(ScreenBankTest, The48KMarksOnlyItsScreen) {
    select(machine_type_48k);
    EXPECT_EQ(store(0x4000), 1);
    EXPECT_EQ(dirty_lines[0], 1u);
    EXPECT_EQ(store(0x5AFF), 8);  // an attribute: its cell's 8 bytes
    EXPECT_EQ(store(0x5B00), 0);
    EXPECT_EQ(store(0x8000), 0);
    EXPECT_EQ(store(0xC000), 0);
    EXPECT_EQ(store(0x0000), 0);  // ROM
    // The same value again marks nothing.
    clear_marks();
    machine_write_byte(0x4100, machine_read_byte(0x4100));
    EXPECT_EQ(marked_bytes(), 0);
}

TEST_F(ScreenBankTest, The128KMarksTheDisplayedPageWhereverItIsMapped) {
    select(machine_type_128k);
    // Page 5 displayed and at 0x4000; page 7 in bank 3 is not displayed.
    machine_write_port(0x7FFD, 0x07);
    EXPECT_EQ(store(0x4000), 1);
    EXPECT_EQ(store(0xC000), 0);
    // Page 5 in bank 3 as well: stores through either bank are seen.
    machine_write_port(0x7FFD, 0x05);
    EXPECT_EQ(store(0xC020), 1);
    EXPECT_EQ(dirty_lines[8], 1u);
    EXPECT_EQ(store(0x4020), 1);
    // The shadow screen (page 7) displayed: bank 3 counts, bank 1 (page 5)
    // no longer does. From the switch on, the ULA fetches page 7.
    ram_pages[7 * ram_page_size + 0x0121] = static_cast<uint8_t>(~picture_bitmap[9][1]);
    ram_pages[7 * ram_page_size + 0x1AFF] = static_cast<uint8_t>(~picture_attribute[191][31]);
    clear_marks();
    machine_write_port(0x7FFD, 0x0F);
    screen_frame_fetched();
    EXPECT_EQ(picture_bitmap[9][1], ram_pages[7 * ram_page_size + 0x0121]);
    EXPECT_EQ(dirty_lines[9] & 2u, 2u);
    EXPECT_EQ(picture_attribute[191][31], ram_pages[7 * ram_page_size + 0x1AFF]);
    EXPECT_EQ(store(0xC000), 1);
    EXPECT_EQ(dirty_lines[0], 1u);
    EXPECT_EQ(store(0xD800), 8);
    EXPECT_EQ(store(0x4000), 0);
    EXPECT_EQ(store(0x8000), 0);
}

TEST_F(ScreenBankTest, ThePlus3MarksTheDisplayedPage) {
    select(machine_type_plus3);
    machine_write_port(0x7FFD, 0x07);
    EXPECT_EQ(store(0x4000), 1);
    EXPECT_EQ(store(0xC000), 0);
    machine_write_port(0x7FFD, 0x0F);
    EXPECT_EQ(store(0xC000), 1);
    EXPECT_EQ(store(0x4000), 0);
}

}  // namespace
