// The registry: values read back as written, persistence in the text file,
// the atomic rewrite and a damaged file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace {

// Runs the registry calls against one key and checks them from two sides: what the calls return
// and what text ends up in the file. The fixture starts a headless platform and makes a temporary
// folder; a test that needs persistence then names a registry file, opens the key, sets values and
// closes the key, since closing is what saves. Calling platform_use_headless and naming the same
// file again stands for a new start of the program, so a value seen after that must have come from
// the file. Messages about bad files are read by capturing stderr around the open and close.
const WCHAR key_path[] = u"Software\\Brannock\\Spindlewick";

// A file that cannot be opened gives the same empty string as an empty file. Binary mode and the
// counted append keep carriage returns, control bytes and NULs as they are, which the
// byte-for-byte comparisons need.
std::string read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

// The parent folder must exist already, as fopen makes none; hence the mkdir -p in the tests that
// plant a file. A failed ASSERT leaves only this function: the failure is recorded, but the
// calling test runs on.
void write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Creates the key when it is absent and opens it otherwise; disposition, when given, tells which.
// It uses EXPECT because ASSERT needs a void function, so after a failure the caller may get a
// null key. The caller closes the key.
HKEY open_key(DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                              nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
}

void set_dword(HKEY key, const WCHAR *name, DWORD value) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4),
              ERROR_SUCCESS);
}

// The value, or -1 when reading fails.
long long get_dword(HKEY key, const WCHAR *name) {
    // size goes in as the buffer's capacity and comes back as the value's length. The wide return
    // type keeps -1 apart from every DWORD: 0xFFFFFFFF comes back as 4294967295.
    DWORD value = 0, size = 4, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
        ERROR_SUCCESS)
        return -1;
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    return value;
}

class PlatformRegistry : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        // mkdtemp fills in the X's in place, so the name has to be a writable array, not a pointer
        // to a literal.
        char name[] = "/tmp/sw-registry-XXXXXX";
        folder = mkdtemp(name);
        // Only the outer folder exists at this point; the first save has to make
        // config/spindlewick itself.
        file = folder + "/config/spindlewick/registry";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string folder, file;
};

TEST_F(PlatformRegistry, ValuesReadBackAsWrittenAndMissingOnesFail) {
    DWORD disposition = 0;
    HKEY key = open_key(&disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(get_dword(key, u"Machine"), -1);
    DWORD value, size = 4;
    // get_dword turns any failure into -1, so the call is made directly here to see the exact
    // error code.
    EXPECT_EQ(RegQueryValueExW(key, u"Machine", nullptr, nullptr, reinterpret_cast<BYTE *>(&value),
                               &size),
              ERROR_FILE_NOT_FOUND);
    set_dword(key, u"Machine", 3);
    set_dword(key, u"Joystick_4", 0xFFFFFF20);  // a key byte, sign-extended
    EXPECT_EQ(get_dword(key, u"Machine"), 3);
    EXPECT_EQ(get_dword(key, u"MACHINE"), 3) << "value names ignore case";
    EXPECT_EQ(get_dword(key, u"Joystick_4"), 0xFFFFFF20);
    set_dword(key, u"Machine", 1);
    EXPECT_EQ(get_dword(key, u"Machine"), 1);

    // Too small a buffer, and a size query.
    size = 2;
    // With room for 2 bytes the call fails, yet size is raised to the 4 bytes needed, so a caller
    // can retry with a larger buffer.
    EXPECT_EQ(RegQueryValueExW(key, u"Machine", nullptr, nullptr, reinterpret_cast<BYTE *>(&value),
                               &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = 0;
    // A null data pointer makes this a size query: a capacity of 0 is then no error, and only size
    // is filled in.
    EXPECT_EQ(RegQueryValueExW(key, u"Machine", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_NE(RegCloseKey(key), ERROR_SUCCESS) << "a closed key is gone";

    HKEY again = open_key(&disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(get_dword(again, u"Machine"), 1);
    RegCloseKey(again);

    // A fresh headless start has an empty registry.
    platform_use_headless();
    HKEY fresh = open_key();
    EXPECT_EQ(get_dword(fresh, u"Machine"), -1);
    RegCloseKey(fresh);
}

TEST_F(PlatformRegistry, TheFileKeepsValuesAcrossStarts) {
    platform_set_registry_file(file.c_str());
    HKEY key = open_key();
    set_dword(key, u"Machine", 2);
    set_dword(key, u"Speed", 4);
    // This has to come before the close, which creates the file.
    EXPECT_EQ(access(file.c_str(), F_OK), -1) << "written only when the key closes";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    std::string text = read_file(file);
    EXPECT_NE(text.find("\"Machine\"=dword:00000002"), std::string::npos) << text;

    // Drops the values held in memory, so the reads below can succeed only by loading the file.
    platform_use_headless();
    platform_set_registry_file(file.c_str());
    key = open_key();
    EXPECT_EQ(get_dword(key, u"Machine"), 2);
    EXPECT_EQ(get_dword(key, u"Speed"), 4);
    EXPECT_EQ(get_dword(key, u"Sound"), -1);
    RegCloseKey(key);
}

TEST_F(PlatformRegistry, RewritingReplacesTheFileWhole) {
    platform_set_registry_file(file.c_str());
    HKEY key = open_key();
    set_dword(key, u"Machine", 1);
    RegCloseKey(key);
    std::string before = read_file(file);
    // A reader holding the old file keeps seeing the old file whole: the new
    // one is a different file renamed over it, not the old one rewritten.
    int old_fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    key = open_key();
    // The value must differ from the first one, or the old and new files would have the same text
    // and the last comparison would prove nothing.
    set_dword(key, u"Machine", 0);
    RegCloseKey(key);
    char buffer[512] = {};
    // Reads through the descriptor opened before the second save. Had the file been rewritten in
    // place, this would show the new text.
    ssize_t n = pread(old_fd, buffer, sizeof buffer - 1, 0);
    close(old_fd);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), before);
    EXPECT_NE(read_file(file), before);
    // No temporary file is left beside it.
    std::string command = "ls -A '" + folder + "/config/spindlewick' | grep -v '^registry$'";
    // grep -v exits with 0 only if it prints some name other than registry, so a nonzero status
    // means nothing else is there; ls -A includes dot-files.
    EXPECT_NE(system(command.c_str()), 0) << "leftover files";
}

TEST_F(PlatformRegistry, AFailedWriteReportsAnErrorAndKeepsTheValues) {
    // The folder cannot be made: its parent is a file.
    write_file(folder + "/blocked", "x");
    // A path that runs through a regular file fails for any user, root included, which removing
    // permissions would not ensure.
    std::string bad = folder + "/blocked/registry";
    platform_set_registry_file(bad.c_str());
    HKEY key = open_key();
    set_dword(key, u"Machine", 2);
    testing::internal::CaptureStderr();
    EXPECT_NE(RegCloseKey(key), ERROR_SUCCESS);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the registry file"), std::string::npos) << err;
    // The failed save must not discard the value: it is still readable in this run, though it
    // never reached the file.
    key = open_key();
    EXPECT_EQ(get_dword(key, u"Machine"), 2);
    RegCloseKey(key);
}

TEST_F(PlatformRegistry, ADamagedFileReadsAsEmptyIsReportedOnceAndIsKept) {
    std::string command = "mkdir -p '" + folder + "/config/spindlewick'";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string damaged =
        "[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n\"Machine\"=dword:00000002\n"
        "\"Speed\"=dword:0000\x01garbage\n";
    write_file(file, damaged);
    platform_set_registry_file(file.c_str());
    testing::internal::CaptureStderr();
    HKEY key = open_key();
    EXPECT_EQ(get_dword(key, u"Machine"), -1) << "nothing of a damaged file is trusted";
    RegCloseKey(key);
    // A second open and close, still under the same capture, gives a repeated message the chance
    // to appear.
    key = open_key();
    RegCloseKey(key);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("damaged (line 3)"), std::string::npos) << err;
    // Searches on from just past the first "damaged"; finding no second one proves a single
    // report.
    EXPECT_EQ(err.find("damaged", err.find("damaged") + 1), std::string::npos) << "reported twice";

    key = open_key();
    set_dword(key, u"Machine", 1);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Saving a new value must first set the damaged file aside, unchanged down to its control
    // byte.
    EXPECT_EQ(read_file(file + ".bad"), damaged);
    platform_use_headless();
    platform_set_registry_file(file.c_str());
    key = open_key();
    EXPECT_EQ(get_dword(key, u"Machine"), 1);
    RegCloseKey(key);
}

TEST_F(PlatformRegistry, ParsesEveryLineKindAndRejectsMalformedOnes) {
    std::string command = "mkdir -p '" + folder + "/config/spindlewick'";
    ASSERT_EQ(system(command.c_str()), 0);
    struct {
        const char *text;
        // True when the text must load silently and give Machine the value 10: dword:0000000a is
        // 10 in hex digits, and hex(4):0a,00,00,00 is the same number as bytes, lowest first.
        bool good;
    } cases[] = {
        {"; note\n\n[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\r\n\"Machine\"=dword:"
         "0000000a\r\n",
         true},
        {"[hkey_local_machine\\SOFTWARE\\brannock\\spindlewick]\n\"machine\"=hex(4):0a,00,00,00\n",
         true},
        {"\"Machine\"=dword:00000001\n", false},  // a value outside any key
        {"[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n\"Machine=dword:00000001\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n\"Machine\"=dword:1\n", false},
        {"[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n\"Machine\"=hex(4):0a,\n", false},
        {"[HKEY_LOCAL_MACHINE\\Software\n", false},
    };
    // Each case restarts the platform after writing its text, so neither values nor an earlier
    // damage report carry over from the case before.
    for (auto &c : cases) {
        write_file(file, c.text);
        platform_use_headless();
        platform_set_registry_file(file.c_str());
        testing::internal::CaptureStderr();
        HKEY key = open_key();
        long long v = get_dword(key, u"Machine");
        RegCloseKey(key);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.good) {
            EXPECT_EQ(v, 10) << c.text;
            EXPECT_EQ(err, "") << c.text;
        } else {
            EXPECT_EQ(v, -1) << c.text;
            EXPECT_NE(err.find("damaged"), std::string::npos) << c.text;
        }
    }
}

}  // namespace

namespace {

// What a registry file that is not a settings file gives: the defaults (no
// values), a message, and at once, however it reads.
struct unreadable_registry {
    // Not just for traces: the saving test compares it with "/dev/zero" to skip that entry.
    const char *label;
    // Sets up the object inside the given folder, where needed. The lambdas capture nothing, so
    // they convert to this plain function pointer.
    std::string (*make)(const std::string &folder);  // the path to use
    const char *message;
};

const unreadable_registry unreadable_registries[] = {
    {"/dev/zero", [](const std::string &) { return std::string("/dev/zero"); },
     "is a FIFO, device or socket, not a regular file"},
    {"a FIFO without a writer",
     [](const std::string &folder) {
         const std::string path = folder + "/fifo";
         // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
         // here.
         mkfifo(path.c_str(), 0600);
         return path;
     },
     "is a FIFO, device or socket, not a regular file"},
    {"a folder",
     [](const std::string &folder) {
         const std::string path = folder + "/folder";
         mkdir(path.c_str(), 0700);
         return path;
     },
     "is a folder, not a regular file"},
    {"over 64 KB",
     [](const std::string &folder) {
         const std::string path = folder + "/large";
         std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Brannock\\Spindlewick]\n";
         text += "\"Machine\"=dword:00000002\n";
         // 0x10001 is 65537, one byte over the limit. The padding is one long comment line after a
         // valid value, so size alone is the reason to refuse the file.
         text.resize(0x10001, ';');
         write_file(path, text);
         return path;
     },
     "is too large (65537 bytes; at most 65536 are read)"},
};

}  // namespace

TEST_F(PlatformRegistry, AFileThatIsNotASettingsFileGivesDefaultsAtOnce) {
    for (const unreadable_registry &c : unreadable_registries) {
        SCOPED_TRACE(c.label);
        const std::string path = c.make(folder);
        platform_use_headless();
        platform_set_registry_file(path.c_str());
        // The clock covers opening, reading and closing, so a wait in any of them counts towards
        // the two seconds.
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        HKEY key = open_key();
        EXPECT_EQ(get_dword(key, u"Machine"), -1);
        RegCloseKey(key);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_NE(err.find("spindlewick: the registry file `" + path + "' " + c.message),
                  std::string::npos)
            << err;
    }
}

// Saving over what is not a regular file leaves it as it is and says so; an
// over-large file is kept aside as ".bad", as a damaged one is.
TEST_F(PlatformRegistry, SavingLeavesWhatIsNotAFileAndKeepsALargeFileAside) {
    for (const unreadable_registry &c : unreadable_registries) {
        if (std::string(c.label) == "/dev/zero") continue;  // not one to try writing to
        SCOPED_TRACE(c.label);
        const std::string path = c.make(folder);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        platform_use_headless();
        platform_set_registry_file(path.c_str());
        testing::internal::CaptureStderr();
        HKEY key = open_key();
        set_dword(key, u"Machine", 1);
        // Kept rather than checked at once, because the expected result depends on what kind of
        // object the path names.
        const LONG closed = RegCloseKey(key);
        const std::string err = testing::internal::GetCapturedStderr();
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // Only the over-large entry is a regular file: its save succeeds, with all 65537 old bytes
        // in ".bad" and a new file in its place.
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(closed, ERROR_SUCCESS) << err;
            EXPECT_EQ(read_file(path + ".bad").size(), 0x10001u);
            EXPECT_NE(read_file(path).find("\"Machine\"=dword:00000001"), std::string::npos);
        } else {
            EXPECT_NE(closed, ERROR_SUCCESS);
            EXPECT_EQ(after.st_mode, before.st_mode);
            // The same inode as before shows the object was not removed and recreated under its
            // name.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_NE(err.find("cannot write the registry file `" + path + "'"), std::string::npos)
                << err;
        }
    }
}

// A settings file kept as a symbolic link (into a managed dot-file folder)
// stays a link; the file it names gets the settings.
TEST_F(PlatformRegistry, ALinkedFileIsWrittenThroughTheLink) {
    const std::string managed = folder + "/dotfiles";
    ASSERT_EQ(mkdir(managed.c_str(), 0700), 0);
    write_file(managed + "/registry", "");
    const std::string link = folder + "/registry";
    // A relative target is resolved from the link's own folder, not the working directory, so this
    // names the file in dotfiles.
    ASSERT_EQ(symlink("dotfiles/registry", link.c_str()), 0);
    platform_set_registry_file(link.c_str());
    HKEY key = open_key();
    set_dword(key, u"Speed", 3);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. A save that renamed its new file
    // over the link's path would leave a regular file here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(managed + "/registry").find("\"Speed\"=dword:00000003"), std::string::npos);
}
