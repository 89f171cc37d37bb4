// The processor on the real models' memory maps: its own reads and writes
// (through the bank tables, without the hooks) land in the pages the paging
// names, ROM stays as it is, only stores into the displayed page reach the
// screen tracking, and a paging port write takes effect for the very next
// access.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

uint8_t *page(int p) {
    return ram_pages + p * ram_page_size;
}

class ProcessorMemoryTest : public machine_suite {
   protected:
    // Selects a model, puts the code at 0x8000 (page 2 on every model, and
    // page 6, which the +3's all-RAM configurations put there) with a JR $
    // after it, runs the processor up to the frame's end and returns the
    // bytes the screen tracking marked meanwhile, once the ULA has fetched
    // the frame.
    int run(int type, std::vector<uint8_t> code) {
        EXPECT_EQ(machine_select_type(type), 0);
        code.push_back(0x18);  // JR $
        code.push_back(0xFE);
        std::copy(code.begin(), code.end(), page(2));
        std::copy(code.begin(), code.end(), page(6));
        z80_registers.pc = 0x8000;
        std::fill(std::begin(dirty_lines), std::end(dirty_lines), 0u);
        cpu_run();
        screen_frame_fetched();
        return marked_bytes();
    }
};

TEST_F(ProcessorMemoryTest, RomWritesAreDroppedAndReadsSeeTheRom) {
    for (int type : {machine_type_48k, machine_type_128k, machine_type_plus3}) {
        SCOPED_TRACE(type);
        page(2)[0x1000] = 0;
        // LD A,55h; LD (1234h),A; LD A,(1234h); LD (9000h),A
        int marks = run(type, {0x3E, 0x55, 0x32, 0x34, 0x12, 0x3A, 0x34, 0x12, 0x32, 0x00, 0x90});
        const uint8_t rom_byte = machine_current->roms[0][0x1234];
        EXPECT_EQ(machine_current->roms[0][0x1234], rom_byte);
        EXPECT_NE(rom_byte, 0x55);
        EXPECT_EQ(page(2)[0x1000], rom_byte);
        EXPECT_EQ(machine_read_byte(0x1234), rom_byte);
        EXPECT_EQ(marks, 0);
    }
}

TEST_F(ProcessorMemoryTest, The48KScreenIsMarkedBeforeTheStore) {
    page(5)[0x0000] = 0x00;
    page(5)[0x0001] = 0x3C;
    page(5)[0x1800] = 0x38;
    // LD A,3Ch; LD (4000h),A; LD (4001h),A (already 3Ch); LD (5800h),A;
    // LD (5B00h),A (past the screen); LD (0C000h),A
    int marks = run(machine_type_48k, {0x3E, 0x3C, 0x32, 0x00, 0x40, 0x32, 0x01, 0x40, 0x32, 0x00,
                                       0x58, 0x32, 0x00, 0x5B, 0x32, 0x00, 0xC0});
    EXPECT_EQ(marks, 8);  // the attribute's 8 bytes, the first also the bitmap byte
    EXPECT_EQ(dirty_lines[0], 1u);
    EXPECT_EQ(page(5)[0x0000], 0x3C);
    EXPECT_EQ(page(5)[0x1800], 0x3C);
    EXPECT_EQ(page(5)[0x1B00], 0x3C);
    EXPECT_EQ(page(0)[0x0000], 0x3C);
}

TEST_F(ProcessorMemoryTest, The128KPagingPortTakesEffectAtTheNextAccess) {
    page(7)[0x0123] = 0x00;
    page(5)[0x0123] = 0x00;
    page(6)[0x2000] = 0x66;
    // LD BC,7FFDh; LD A,0Fh (page 7 in bank 3, screen page 7); OUT (C),A;
    // LD A,42h; LD (0C123h),A; LD (4123h),A;
    // LD A,06h (page 6, screen 5); OUT (C),A; LD A,(0E000h); LD (9000h),A
    int marks = run(machine_type_128k,
                    {0x01, 0xFD, 0x7F, 0x3E, 0x0F, 0xED, 0x79, 0x3E, 0x42, 0x32, 0x23, 0xC1, 0x32,
                     0x23, 0x41, 0x3E, 0x06, 0xED, 0x79, 0x3A, 0x00, 0xE0, 0x32, 0x00, 0x90});
    EXPECT_EQ(page(7)[0x0123], 0x42);
    EXPECT_EQ(page(5)[0x0123], 0x42);
    EXPECT_EQ(page(2)[0x1000], 0x66);
    // Back to screen 5: the ULA fetches page 5 again, where the one byte
    // stored while page 7 showed differs from the picture.
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(dirty_lines[byte_line[0x0123]], 1u << byte_column[0x0123]);
    EXPECT_EQ(machine_state.screen_page, 5);
}

TEST_F(ProcessorMemoryTest, The128KShadowScreenIsMarkedThroughBank3Only) {
    ASSERT_EQ(machine_select_type(machine_type_128k), 0);
    machine_write_port(0x7FFD, 0x0F);  // page 7 in bank 3 and displayed
    page(7)[0x0010] = 0x00;
    page(5)[0x0010] = 0x00;
    // LD A,81h; LD (0C010h),A; LD (4010h),A; JR $
    std::vector<uint8_t> code = {0x3E, 0x81, 0x32, 0x10, 0xC0, 0x32, 0x10, 0x40, 0x18, 0xFE};
    std::copy(code.begin(), code.end(), page(2));
    z80_registers.pc = 0x8000;
    std::fill(std::begin(dirty_lines), std::end(dirty_lines), 0u);
    cpu_run();
    screen_frame_fetched();
    EXPECT_EQ(marked_bytes(), 1);
    EXPECT_EQ(dirty_lines[0], 1u << 16);
    EXPECT_EQ(page(7)[0x0010], 0x81);
    EXPECT_EQ(page(5)[0x0010], 0x81);
}

TEST_F(ProcessorMemoryTest, ThePlus3AllRamConfigurations) {
    page(4)[0x0010] = 0x00;
    page(7)[0x0010] = 0x00;
    page(6)[0x1000] = 0x00;
    page(5)[0x0010] = 0x00;
    // LD BC,1FFDh; LD A,07h (configuration 3: pages 4, 7, 6, 3); OUT (C),A;
    // LD (0010h),A; LD (4010h),A (page 7, not displayed);
    // LD A,03h (configuration 1: 4, 5, 6, 7); OUT (C),A; LD (4010h),A
    // (page 5, displayed); LD A,04h (ROM 2 back); OUT (C),A;
    // LD A,(0000h); LD (9000h),A
    int marks =
        run(machine_type_plus3, {0x01, 0xFD, 0x1F, 0x3E, 0x07, 0xED, 0x79, 0x32, 0x10, 0x00,
                                 0x32, 0x10, 0x40, 0x3E, 0x03, 0xED, 0x79, 0x32, 0x10, 0x40,
                                 0x3E, 0x04, 0xED, 0x79, 0x3A, 0x00, 0x00, 0x32, 0x00, 0x90});
    EXPECT_EQ(page(4)[0x0010], 0x07);
    EXPECT_EQ(page(7)[0x0010], 0x07);
    EXPECT_EQ(page(5)[0x0010], 0x03);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(page(2)[0x1000], machine_current->roms[2][0]);
    EXPECT_EQ(page(6)[0x1000], 0x00);
}

}  // namespace
