// File slots: five open files at most, paths in the handheld's form, the
// one-megabyte limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

// Exercises the file slots against real files in a scratch directory. make writes files with a
// known byte pattern, and read_whole takes one through open, size, read and close and reports the
// outcome as a single number. The tests then cover slot numbering, rewritten path separators, the
// size limit and case-blind lookup. The slots are shared by the whole process, so each test has to
// leave them closed for the next.
class file_slot_test : public ::testing::Test {
   protected:
    fs::path scratch;
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        scratch = fs::temp_directory_path() / ("sw_file_slots_" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "roms");
    }
    void TearDown() override {
        for (int slot = 0; slot < file_slot_count; slot++) file_slot_close(slot);
        fs::remove_all(scratch);
    }
    std::string make(const std::string &name, size_t size) {
        fs::path path = scratch / name;
        std::ofstream out(path, std::ios::binary);
        std::string bytes(size, '\0');
        // The byte at i is i * 7 modulo 256, so index 37 holds 259 - 256 = 3; read_whole
        // recomputes the same pattern.
        for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 7);
        out << bytes;
        return path.string();
    }
    // The whole open-count-read-close order; size is -1 when it fails.
    long read_whole(std::string path) {
        // Opening rewrites the text it is given, hence the path taken by value. Besides -1, the
        // result is -2 when no slot opens and -3 when the bytes differ from make's pattern.
        int slot = file_slot_open(path.data());
        if (slot < 0) return -2;
        size_t size = 0;
        file_slot_size(slot, &size);
        uint8_t *buffer = file_slot_read_all(slot);
        file_slot_close(slot);
        if (buffer == file_read_failed) return -1;
        bool same = true;
        for (size_t i = 0; i < size; i++) same = same && buffer[i] == static_cast<uint8_t>(i * 7);
        file_buffer_free(buffer, size);
        return same ? static_cast<long>(size) : -3;
    }
};

}  // namespace

TEST_F(file_slot_test, five_slots_then_no_more) {
    std::string path = make("a.bin", 10);
    for (int i = 0; i < 5; i++) {
        // A fresh copy for each open, because the call changes separators in place.
        std::string copy = path;
        EXPECT_EQ(file_slot_open(copy.data()), i);
    }
    std::string copy = path;
    EXPECT_EQ(file_slot_open(copy.data()), -1);
    EXPECT_EQ(file_slot_close(2), 0);
    EXPECT_EQ(file_slot_open(copy.data()), 2);  // the lowest free slot
    // Closing a free slot, or no slot at all, does nothing.
    EXPECT_EQ(file_slot_close(2), 0);
    EXPECT_EQ(file_slot_close(2), 0);
    EXPECT_EQ(file_slot_close(-1), 0);
    EXPECT_EQ(file_slot_close(5), 0);
    std::string missing = (scratch / "missing.bin").string();
    EXPECT_EQ(file_slot_open(missing.data()), -1);
}

TEST_F(file_slot_test, forward_slashes_become_backslashes_in_the_callers_text) {
    make("roms/48.rom", 100);
    fs::path home = fs::current_path();
    fs::current_path(scratch);
    char path[] = "roms/48.rom";
    int slot = file_slot_open(path);
    // Restored before the checks, since TearDown deletes the scratch directory.
    fs::current_path(home);
    EXPECT_GE(slot, 0);
    EXPECT_STREQ(path, "roms\\48.rom");
    size_t size = 0;
    file_slot_size(slot, &size);
    EXPECT_EQ(size, 100u);
    file_slot_close(slot);
}

TEST_F(file_slot_test, size_limit) {
    // 1048575 is 1024 * 1024 - 1, the largest size accepted; one byte more fails.
    EXPECT_EQ(read_whole(make("limit.bin", 1048575)), 1048575);
    EXPECT_EQ(read_whole(make("over.bin", 1048576)), -1);
    EXPECT_EQ(read_whole(make("far.bin", 1048576 + 5000)), -1);
    // An empty file is a successful read of 0 bytes, distinct from the failure value.
    EXPECT_EQ(read_whole(make("empty.bin", 0)), 0);
    EXPECT_EQ(read_whole(make("small.bin", 3)), 3);
}

// The handheld's file system ignores case: a ROM or tape named in another
// case than on disk still opens.
TEST_F(file_slot_test, names_match_whatever_their_case) {
    make("roms/Game.TAP", 12);
    std::string handheld = (scratch / "ROMS" / "game.tap").string();
    for (char &c : handheld)
        if (c == '/') c = '\\';
    EXPECT_EQ(read_whole(handheld), 12);
}
