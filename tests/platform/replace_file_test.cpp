// Replacing a file whole: stale temporaries cleared, names that cannot
// collide, symbolic links written through, and names that are not files'
// left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A process id that no process has: a child's, once it has ended.
pid_t ended_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

int replace(const fs::path &path, const std::string &text) {
    return ce_replace_file(path.c_str(), text.data(), text.size());
}

class ReplaceFile : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        char name[] = "/tmp/sw-replace-XXXXXX";
        folder = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// A save killed midway used to leave NAME.tmp, NAME.tmp1, ...; after 100 of
// them every save to that name failed. Now those, and the temporaries of
// processes that have ended, are cleared; a running process's and other
// names' files are kept.
TEST_F(ReplaceFile, StaleTemporariesAreClearedAndNeverBlockASave) {
    write_file(folder / "game.z80", "old");
    write_file(folder / "game.z80.tmp", "stale");
    for (int i = 1; i < 120; i++) write_file(folder / ("game.z80.tmp" + std::to_string(i)), "s");
    const std::string dead = ".spindlewick-" + std::to_string(ended_pid());
    for (int i = 0; i < 120; i++)
        write_file(folder / (dead + "-a" + std::to_string(i) + ".tmp"), "s");
    const std::string running = ".spindlewick-" + std::to_string(getppid()) + "-Q1w2e3.tmp";
    const std::set<std::string> kept = {"game.z80", running, "other.z80.tmp", "game.z80.tmpx",
                                        "game.z80.bak"};
    for (const std::string &name : kept)
        if (name != "game.z80") write_file(folder / name, "mine");

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(replace(folder / "game.z80", "new"), ce_replace_done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(read_file(folder / "game.z80"), "new");
    EXPECT_EQ(names_in(folder), kept);
}

// Two temporaries in one folder at once never share a name: the second
// save is not refused because the first one's temporary exists.
TEST_F(ReplaceFile, TemporaryNamesAreUniqueAndLeaveNothingBehind) {
    write_file(folder / (".spindlewick-" + std::to_string(getpid()) + "-XXXXXX.tmp"), "mine");
    for (int i = 0; i < 5; i++) ASSERT_EQ(replace(folder / "a.z80", std::string(i, 'a')), 0);
    EXPECT_EQ(read_file(folder / "a.z80"), "aaaa");
    EXPECT_EQ(names_in(folder).size(), 2u) << "a.z80 and the file already there";
}

// Dot-files are often links into a managed folder: the file the link names
// is rewritten and the link stays, also through a chain of links and when
// the target does not exist yet.
TEST_F(ReplaceFile, ASymbolicLinkIsWrittenThroughToItsTarget) {
    fs::create_directories(folder / "managed");
    write_file(folder / "managed" / "registry", "old");
    fs::permissions(folder / "managed" / "registry", fs::perms(0640));
    fs::create_symlink("managed/registry", folder / "link");
    fs::create_symlink(folder / "link", folder / "chain");
    fs::create_symlink("managed/later", folder / "dangling");
    ASSERT_EQ(replace(folder / "chain", "new"), 0);
    ASSERT_EQ(replace(folder / "dangling", "first"), 0);
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_TRUE(fs::is_symlink(folder / "chain"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_EQ(read_file(folder / "managed" / "registry"), "new");
    EXPECT_EQ(read_file(folder / "managed" / "later"), "first");
    EXPECT_EQ(fs::status(folder / "managed" / "registry").permissions(), fs::perms(0640))
        << "the file keeps its permissions";
    EXPECT_EQ(names_in(folder / "managed"), (std::set<std::string>{"later", "registry"}));
}

// A folder, a FIFO (with no reader: nothing may wait on it) or a device
// under the name is refused and left as it is; a name too long for the
// folder is refused saying so, and one just short of the limit saves, its
// temporary's name being short whatever the file's.
TEST_F(ReplaceFile, NamesThatAreNotFilesOrTooLongAreRefused) {
    fs::create_directories(folder / "x.z80");
    ASSERT_EQ(mkfifo((folder / "fifo.z80").c_str(), 0600), 0);
    const struct {
        fs::path path;
        int result;
    } cases[] = {
        {folder / "x.z80", ce_replace_folder},
        {folder / "fifo.z80", ce_replace_not_file},
        {"/dev/null", ce_replace_not_file},
        {folder / (std::string(300, 'n') + ".z80"), ce_replace_name_too_long},
        {folder / "missing" / "a.z80", ce_replace_open},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string().substr(0, 80));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(replace(c.path, "new"), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    EXPECT_TRUE(fs::is_directory(folder / "x.z80"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.z80"));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"x.z80", "fifo.z80"}));
    const std::string longest = std::string(251, 'l') + ".z80";
    EXPECT_EQ(replace(folder / longest, "saved"), ce_replace_done);
    EXPECT_EQ(read_file(folder / longest), "saved");
}

}  // namespace
