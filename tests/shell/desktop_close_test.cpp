// The desktop's close button over a disk the machine wrote to: the window
// stays and asks, as EXIT does; CANCEL keeps the program running (a later
// close asks again), NO ends it with the file as it was, YES with the disk
// written to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "platform/headless.h"
#include "shell/shell.h"
#include "tests/shell/whole_program.h"

namespace {

std::string disk_path() {
    return (std::filesystem::temp_directory_path() /
            ("sw_close_" + std::to_string(getpid()) + ".dsk"))
        .string();
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DesktopClose : public whole_program_test {
   protected:
    void TearDown() override {
        std::filesystem::remove(disk_path());
        whole_program_test::TearDown();
    }
    // The splash ended, then a blank disk in the +3's drive A: and a sector
    // of it changed, as a SAVE leaves it.
    void start_with_written_disk() {
        std::filesystem::remove(disk_path());
        headless_key_press(50, vk_splash_key, 40);
        at(500, [] {
            ASSERT_EQ(disk_file_insert(0, disk_path().c_str(), true), 0);
            disk_system.drives[0].image.tracks[1].sectors[0].data[0] = 0x5A;
            disk_system.drives[0].changed = true;
        });
    }
    std::vector<uint8_t> blank = dsk_write(dsk_blank_plus3());
};

TEST_F(DesktopClose, AWrittenDiskIsAskedAboutAndCancelKeepsTheProgram) {
    start_with_written_disk();
    headless_close(1000);
    at(1100, [] {
        EXPECT_EQ(menu_state, menu_state_disk_question);
        EXPECT_EQ(quit_requested, 0);
        disk_question_answer(disk_answer_cancel);
    });
    at(1500, [this] {
        EXPECT_FALSE(window_closed()) << "the program runs on";
        EXPECT_TRUE(disk_file_unsaved());
        EXPECT_EQ(file_bytes(disk_path()), blank);
    });
    headless_close(2000);  // asked again
    at(2100, [] {
        EXPECT_EQ(menu_state, menu_state_disk_question);
        disk_question_answer(disk_answer_no);
    });
    run_program();
    EXPECT_EQ(file_bytes(disk_path()), blank) << "NO: the file as it was";
}

TEST_F(DesktopClose, YesWritesTheDiskAndEnds) {
    start_with_written_disk();
    headless_close(1000);
    at(1100, [] { disk_question_answer(disk_answer_yes); });
    run_program();
    EXPECT_NE(file_bytes(disk_path()), blank);
    EXPECT_FALSE(disk_file_unsaved());
}

}  // namespace
