// File slots: five open files at most, paths in the handheld's form, the
// one-megabyte limit, and only regular files; and the ROM images found in
// their three places through them.
#include "shell/file_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

class file_slot_test : public ::testing::Test {
   protected:
    fs::path scratch;
    void SetUp() override {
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
        for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 7);
        out << bytes;
        return path.string();
    }
    // The whole open-count-read-close order; size is -1 when it fails.
    long read_whole(std::string path) {
        int slot = file_slot_open(path.data());
        if (slot < 0) return -2;
        size_t size = 0;
        uint8_t *buffer = file_slot_read_all(slot, &size);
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
    fs::current_path(home);
    EXPECT_GE(slot, 0);
    EXPECT_STREQ(path, "roms\\48.rom");
    size_t size = 0;
    file_slot_size(slot, &size);
    EXPECT_EQ(size, 100u);
    file_slot_close(slot);
}

TEST_F(file_slot_test, size_limit) {
    EXPECT_EQ(read_whole(make("limit.bin", 1048575)), 1048575);
    // Refused at the open, from the size.
    EXPECT_EQ(read_whole(make("over.bin", 1048576)), -2);
    EXPECT_EQ(file_slot_failure, file_failure_too_large);
    EXPECT_EQ(read_whole(make("far.bin", 1048576 + 5000)), -2);
    EXPECT_EQ(file_slot_failure, file_failure_too_large);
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

// Whatever is not a regular file is refused at the open, at once and with
// its reason: nothing waits for a FIFO's writer or reads /dev/zero for ever.
TEST_F(file_slot_test, only_regular_files_are_opened) {
    fs::create_directories(scratch / "folder.tap");
    std::string fifo = (scratch / "fifo.tap").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], "\x13\x00", 2), 2);
    struct refused_case {
        std::string path;
        int failure;
    } cases[] = {
        {(scratch / "folder.tap").string(), file_failure_folder},
        {fifo, file_failure_special},  // no writer: a blocking open would wait for ever
        {"/dev/zero", file_failure_special},
        {"/proc/self/fd/" + std::to_string(pipe_ends[0]), file_failure_special},
        {(scratch / "missing.tap").string(), file_failure_missing},
        {(scratch / std::string(5000, 'n')).string(), file_failure_name_too_long},
    };
    for (refused_case &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file_slot_open(c.path.data()), -1);
        EXPECT_EQ(file_slot_failure, c.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// A file far past the limit (sparse: it takes no disk) is refused from its
// size, before any of it is read.
TEST_F(file_slot_test, a_huge_file_is_refused_without_reading_it) {
    std::string path = (scratch / "huge.tap").string();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{20} << 30), 0);
    close(fd);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file_slot_open(path.data()), -1);
    EXPECT_EQ(file_slot_failure, file_failure_too_large);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The buffer holds what was read, and its length is the count read: a file
// that changes length between the open and the read gives its new content.
TEST_F(file_slot_test, the_length_is_what_was_read) {
    const std::string path = make("changing.bin", 200000);
    std::string slot_path = path;
    int slot = file_slot_open(slot_path.data());
    ASSERT_GE(slot, 0);
    size_t opened = 0;
    file_slot_size(slot, &opened);
    EXPECT_EQ(opened, 200000u);
    fs::resize_file(path, 70000);
    size_t size = 0;
    uint8_t *buffer = file_slot_read_all(slot, &size);
    file_slot_close(slot);
    ASSERT_NE(buffer, file_read_failed);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(buffer[69999], static_cast<uint8_t>(69999 * 7));
    file_buffer_free(buffer, size);
}

// ROM lookup in its three places, from a scratch folder as working
// directory, with the real images copied in where each case wants them.
class rom_lookup_test : public ::testing::Test {
   protected:
    fs::path home;
    fs::path scratch;
    void SetUp() override {
        core_hooks_reset();
        core_files_install();  // the program's own ROM search
        event_init();
        home = fs::current_path();
        scratch = fs::temp_directory_path() / ("sw_rom_lookup_" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "roms");
        fs::create_directories(scratch / "program");
        fs::current_path(scratch);
        program_folder[0] = '\0';
    }
    void TearDown() override {
        machine_table_end();
        event_end();
        fs::current_path(home);
        fs::remove_all(scratch);
        core_hooks_reset();
    }
    void place(const char *name, const fs::path &folder) {
        fs::copy_file(home / name, folder / name, fs::copy_options::overwrite_existing);
    }
    void place_all_but(const char *missing) {
        for (const char *name : {"48.rom", "128-0.rom", "128-1.rom", "plus2-0.rom", "plus2-1.rom",
                                 "plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"})
            if (std::strcmp(name, missing) != 0) place(name, scratch);
    }
};

TEST_F(rom_lookup_test, a_missing_rom_stops_the_table_after_the_ones_before_it) {
    place_all_but("plus3-2.rom");
    testing::internal::CaptureStderr();
    EXPECT_NE(machine_table_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "spindlewick: couldn't find ROM `plus3-2.rom'\n");
    ASSERT_EQ(machine_count, 4);
    EXPECT_NE(machine_table[0]->roms[0], nullptr);
    EXPECT_NE(machine_table[2]->roms[1], nullptr);
    EXPECT_NE(machine_table[3]->roms[0], nullptr);
    EXPECT_NE(machine_table[3]->roms[1], nullptr);
    EXPECT_EQ(machine_table[3]->roms[2], nullptr);
    EXPECT_EQ(machine_table[3]->roms[3], nullptr);
    EXPECT_EQ(machine_table[3]->port_table, nullptr);  // set only when all ROMs are in
}

TEST_F(rom_lookup_test, found_in_the_roms_folder_and_in_the_program_folder) {
    place_all_but("48.rom");
    fs::remove(scratch / "128-0.rom");
    place("48.rom", scratch / "roms");
    place("128-0.rom", scratch / "program");
    std::snprintf(program_folder, sizeof program_folder, "%s", (scratch / "program").c_str());
    ASSERT_EQ(machine_table_init(), 0);
    EXPECT_EQ(machine_count, 5);
    std::ifstream rom(home / "48.rom", std::ios::binary);
    std::vector<char> bytes(0x4000);
    rom.read(bytes.data(), 0x4000);
    EXPECT_EQ(std::memcmp(machine_table[0]->roms[0], bytes.data(), 0x4000), 0);
}

TEST_F(rom_lookup_test, a_rom_file_of_the_wrong_size_is_refused) {
    struct bad_rom {
        size_t size;
        const char *message;
    };
    const bad_rom cases[] = {
        {0, "spindlewick: ROM `128-1.rom' is 0 bytes long"},
        {16383, "spindlewick: ROM `128-1.rom' is 16383 bytes long"},
        {1048576, "spindlewick: `128-1.rom' is too large (1048576 bytes"},
    };
    place_all_but("128-1.rom");
    for (const bad_rom &c : cases) {
        SCOPED_TRACE(c.size);
        {
            std::ofstream rom(scratch / "128-1.rom", std::ios::binary | std::ios::trunc);
            std::string bytes(c.size, '\x11');
            rom << bytes;
        }
        testing::internal::CaptureStderr();
        EXPECT_NE(machine_table_init(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(machine_count, 2);  // the 128K failed; nothing after it was built
        EXPECT_EQ(machine_table[1]->roms[1], nullptr);
        machine_table_end();
    }
}
