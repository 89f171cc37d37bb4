// A disk the machine wrote to is not thrown away, nor saved, behind the
// user's back: putting another disk in its drive, or EXIT, asks first; YES
// writes the image file, NO leaves the file as it was, CANCEL leaves the disk
// in with its writes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/disk.h"
#include "machine/machine.h"
#include "media/media.h"
#include "shell/shell.h"
#include "tests/frontend/front_end_fixture.h"

namespace {

class DiskQuestion : public FrontEnd {
   protected:
    void SetUp() override {
        FrontEnd::SetUp();
        blank = dsk_write(dsk_blank_plus3());
        std::filesystem::create_directory(path("Disks"));
        put_in_written_disk();
    }
    void TearDown() override {
        take_out();
        FrontEnd::TearDown();
    }

    // "first.dsk" in drive A: of the +3, as a SAVE leaves it: a sector's
    // bytes changed and the drive marked, its file still blank.
    void put_in_written_disk() {
        write_file("Disks/first.dsk", blank);
        write_file("Disks/second.dsk", blank);
        ASSERT_EQ(open_disk_file(path("Disks/first.dsk").c_str()), 0);
        ASSERT_EQ(machine_current->type, machine_type_plus3);
        disk_system.drives[0].image.tracks[1].sectors[0].data[0] = 0x5A;
        disk_system.drives[0].changed = true;
        quit_requested = 0;
        hot_spots_install(ui_mode_emulation, keep_current);
    }
    static void take_out() {
        disk_file_discard(0);
        disk_file_eject(0);
        quit_requested = 0;
    }

    std::vector<uint8_t> read_back(const std::string &relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool first_file_written() const { return read_back("Disks/first.dsk") != blank; }
    static bool first_disk_in() {
        return std::string(disk_file_name(0)).find("first.dsk") != std::string::npos;
    }
    static void answer(int which) {
        static const int middles[] = {115, 148, 194};  // YES, NO, CANCEL
        tap(middles[which], 60 + 45);
    }

    std::vector<uint8_t> blank;
};

TEST_F(DiskQuestion, AnotherDiskInTheDriveAsksAndDoesAsAnswered) {
    struct Case {
        const char *label;
        int answer;
        bool written, first_still_in;
    };
    const Case cases[] = {
        {"YES", disk_answer_yes, true, false},
        {"NO", disk_answer_no, false, false},
        {"CANCEL", disk_answer_cancel, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put_in_written_disk();
        // From the disk browser, the second name.
        tap(80, 300);
        tap(60, menu_y(disks_line));
        tap(60, list_y(1));
        ASSERT_EQ(ui_mode, ui_mode_menu);
        ASSERT_EQ(menu_state, menu_state_disk_question);
        EXPECT_EQ(text_at(100, 60 + 16, 15, 0), "save changes to");
        EXPECT_EQ(text_at(100, 60 + 26, 10, 0), "first.dsk?");
        EXPECT_TRUE(first_disk_in()) << "nothing happens before the answer";
        answer(c.answer);
        EXPECT_NE(menu_state, menu_state_disk_question);
        EXPECT_EQ(first_file_written(), c.written);
        EXPECT_EQ(first_disk_in(), c.first_still_in);
        EXPECT_EQ(disk_system.drives[0].changed, c.first_still_in);
        if (c.first_still_in) {
            EXPECT_EQ(disk_system.drives[0].image.tracks[1].sectors[0].data[0], 0x5A);
        }
        take_out();
    }
}

TEST_F(DiskQuestion, ExitAsksAndOnlyYesWritesTheFile) {
    struct Case {
        const char *label;
        int answer;
        bool quits, written;
    };
    const Case cases[] = {
        {"YES", disk_answer_yes, true, true},
        {"NO", disk_answer_no, true, false},
        {"CANCEL", disk_answer_cancel, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put_in_written_disk();
        tap(80, 300);
        tap(60, menu_y(exit_line));
        ASSERT_EQ(menu_state, menu_state_disk_question);
        EXPECT_EQ(quit_requested, 0);
        answer(c.answer);
        EXPECT_EQ(quit_requested != 0, c.quits);
        EXPECT_EQ(first_file_written(), c.written);
        // What the shutdown saves: nothing after NO, the disk after CANCEL
        // only once it is asked again.
        EXPECT_EQ(disk_file_unsaved(), c.answer == disk_answer_cancel);
        take_out();
    }
}

TEST_F(DiskQuestion, TheKeyboardAnswersAndAnUnwrittenDiskGoesWithoutAQuestion) {
    // A dropped file, N typed on the PC keyboard.
    EXPECT_EQ(open_media_file(path("Disks/second.dsk").c_str()), 0);
    ASSERT_EQ(menu_state, menu_state_disk_question);
    name_dialog_type('n');
    EXPECT_FALSE(first_disk_in());
    EXPECT_FALSE(first_file_written());

    // The second disk has no writes: the first goes back in at once.
    EXPECT_EQ(open_media_file(path("Disks/first.dsk").c_str()), 0);
    EXPECT_NE(menu_state, menu_state_disk_question);
    EXPECT_TRUE(first_disk_in());
}

}  // namespace
