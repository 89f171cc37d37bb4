// Handheld paths on the host: case-insensitive names, backslashes, file
// search patterns, the program file's path and the code-page conversions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace {

// mkdtemp fills in the X's in place, so the name must be a writable array and not a literal; the
// returned pointer is into that array, and the std::string copies it before the array goes away.
std::string make_temp_folder() {
    char name[] = "/tmp/sw-platform-XXXXXX";
    return mkdtemp(name);
}

// ASSERT_NE needs a function that returns void, and when it fails it leaves only this helper: the
// calling test or SetUp carries on.
void write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Reads from the stream's current position to its end in pieces of up to 256 bytes. The stream
// stays open; the caller closes it.
std::string read_stream(FILE *f) {
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

// The path comes in by value, so the caller keeps its own spelling with slashes for checks against
// the host's file system.
std::string backslashed(std::string path) {
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

// Each byte becomes one UTF-16 unit, which is right for ASCII only; the temporary folder and the
// test names are all ASCII.
std::u16string wide(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// The reverse of wide(), under the same limit: each unit is cut to a char, so only ASCII text
// survives. The text must be terminated.
std::string narrow(const WCHAR *s) {
    std::string r;
    while (*s) r += char(*s++);
    return r;
}

class PlatformPaths : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        root = make_temp_folder();
        mkdir((root + "/Roms").c_str(), 0755);
        mkdir((root + "/Tapes").c_str(), 0755);
        // A folder whose name matches *.sna, so that the searches can show that folders are listed
        // along with files.
        mkdir((root + "/Roms/Folder.sna").c_str(), 0755);
        write_file(root + "/Roms/Manic.SNA", "manic");
        write_file(root + "/Roms/jetpac.sna", "jetpac");
        write_file(root + "/Roms/Atic.Z80", "atic");
        write_file(root + "/Roms/notes.txt", "notes");
        write_file(root + "/Tapes/Horace.TZX", "horace");
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string root;
};

TEST_F(PlatformPaths, NamesResolveWithoutRegardToCase) {
    struct {
        const char *asked;
        const char *found;
    } cases[] = {
        {"/ROMS/MANIC.SNA", "/Roms/Manic.SNA"},
        {"/roms/Jetpac.SNA", "/Roms/jetpac.sna"},
        {"/TAPES/horace.tzx", "/Tapes/Horace.TZX"},
        {"/Roms/Atic.Z80", "/Roms/Atic.Z80"},
    };
    // Each name is asked for with backslashes and mostly in another case; the answer must be the
    // host's path, with forward slashes and the spelling on disk.
    for (auto &c : cases) {
        std::string asked = backslashed(root + c.asked);
        EXPECT_EQ(std::string(ce_host_path(asked.c_str())), root + c.found) << c.asked;
        FILE *f = ce_fopen(asked.c_str(), "rb");
        ASSERT_NE(f, nullptr) << c.asked;
        fclose(f);
    }
    std::string missing = backslashed(root + "/Roms/NOSUCH.SNA");
    EXPECT_EQ(ce_fopen(missing.c_str(), "rb"), nullptr);
}

TEST_F(PlatformPaths, RelativePathsAndBothSlashes) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    FILE *a = ce_fopen("roms\\MANIC.sna", "rb");
    FILE *b = ce_fopen("ROMS/manic.SNA", "rb");
    // The working folder belongs to the whole process, so it is put back before the assertions on
    // the streams: a failure there would otherwise leave later tests in a folder that TearDown
    // deletes. The two streams stay readable after the change.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(read_stream(a), "manic");
    EXPECT_EQ(read_stream(b), "manic");
    fclose(a);
    fclose(b);
}

TEST_F(PlatformPaths, WritingReplacesTheFileOfAnotherCaseAndCreatesNewNamesAsGiven) {
    std::string existing = backslashed(root + "/ROMS/manic.sna");
    FILE *f = ce_fopen(existing.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("saved", f);
    fclose(f);
    // Plain fopen with the original spelling goes round the lookup under test, so this shows that
    // the old file itself was rewritten.
    FILE *check = fopen((root + "/Roms/Manic.SNA").c_str(), "rb");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(read_stream(check), "saved");
    fclose(check);
    EXPECT_NE(access((root + "/Roms/manic.sna").c_str(), F_OK), 0) << "a second spelling appeared";

    std::string fresh = backslashed(root + "/roms/New Game.z80");
    f = ce_fopen(fresh.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The existing folder is matched as "Roms" though "roms" was asked for, while the new last
    // part keeps the case it was given.
    EXPECT_EQ(access((root + "/Roms/New Game.z80").c_str(), F_OK), 0);
}

// Lists every match in the order the search gives it, and checks on the way the error code that
// ends the search: one code when nothing matches at all, another when the matches run out.
// FindFirstFileW already delivers the first match, hence the do loop.
std::vector<std::string> find_all(const std::string &pattern) {
    std::vector<std::string> names;
    std::u16string p = wide(pattern);
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(p.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        return names;
    }
    // A folder, marked as the system marks it, with a "/" here.
    do
        names.push_back(narrow(data.cFileName) +
                        ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
}

// The results are compared as vectors, so order counts too: "Manic.SNA" comes before "jetpac.sna",
// as capitals sort before small letters in ASCII.
TEST_F(PlatformPaths, SearchPatternsFindFilesOfEitherCase) {
    std::string folder = backslashed(root) + "\\";
    using names = std::vector<std::string>;
    // Folders are listed as folders, as Windows lists them; names of other
    // extensions are not.
    EXPECT_EQ(find_all(folder + "Roms\\*.sna"), (names{"Folder.sna/", "Manic.SNA", "jetpac.sna"}));
    EXPECT_EQ(find_all(folder + "ROMS\\*.z80"), (names{"Atic.Z80"}));
    EXPECT_EQ(find_all(folder + "Tapes\\*.tap"), names{});
    EXPECT_EQ(find_all(folder + "Tapes\\*.tzx"), (names{"Horace.TZX"}));
    EXPECT_EQ(find_all(folder + "Roms\\?etpac.*"), (names{"jetpac.sna"}));
    // The folder and the four files that SetUp puts in Roms; entries for "." and ".." would make
    // the count 7.
    EXPECT_EQ(find_all(folder + "Roms\\*.*").size(), 5u);
    // A missing folder must end like a search without matches: find_all expects
    // ERROR_FILE_NOT_FOUND for both.
    EXPECT_EQ(find_all(folder + "Missing\\*.sna"), names{});
}

TEST_F(PlatformPaths, SearchReportsSizeAndRejectsUnknownHandles) {
    std::u16string p = wide(backslashed(root) + "\\Tapes\\*.tzx");
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(p.c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The size of the text "horace" that SetUp wrote.
    EXPECT_EQ(data.nFileSizeLow, 6u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(FindClose(h));
    // The first close ends the handle's life, so a second close and a further search on it must
    // both fail.
    EXPECT_FALSE(FindClose(h));
    EXPECT_FALSE(FindNextFileW(h, &data));
}

TEST_F(PlatformPaths, ModulePathNamesAFileInTheProgramFolder) {
    platform_set_program_folder(root.c_str());
    WCHAR buffer[261];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 261);
    std::string expected = backslashed(root) + "\\spindlewick";
    EXPECT_EQ(narrow(buffer), expected);
    // The returned length leaves out the terminator when the whole path fits.
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(std::string(platform_program_folder()), root);

    // Too small: truncated and terminated inside the buffer.
    WCHAR small[8];
    // Filled with a marker first, so that the zero found in the last place must have been written
    // by the call.
    for (WCHAR &c : small) c = u'#';
    // A truncated result returns the buffer's size: here 8, for 7 characters of the path and the
    // terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(small[7], 0);
    EXPECT_EQ(narrow(small), expected.substr(0, 7));

    // The folder part opens the program's own files.
    std::string folder = expected.substr(0, expected.rfind('\\') + 1);
    FILE *f = ce_fopen((folder + "ROMS\\JETPAC.SNA").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    platform_set_program_folder(nullptr);
}

TEST_F(PlatformPaths, ProgramFolderFromTheEnvironment) {
    setenv("SPINDLEWICK_HOME", root.c_str(), 1);
    // The variable takes effect through this call, so it is repeated after unsetenv to drop the
    // folder again before TearDown deletes it.
    platform_use_headless();
    EXPECT_EQ(std::string(platform_program_folder()), root);
    unsetenv("SPINDLEWICK_HOME");
    platform_use_headless();
    EXPECT_NE(std::string(platform_program_folder()), root);
}

TEST(PlatformCodePage, WideToNarrowConversions) {
    const WCHAR name[] = u"Caf\u00e9.sna";  // é is two bytes in UTF-8
    char out[32];
    // With a length of -1 the terminator is counted: 3 bytes for "Caf", 2 for é, 4 for ".sna" and
    // 1 make 10. A null buffer of size 0 only asks for that size.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr), 10);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, name, -1, out, sizeof out, nullptr, nullptr), 10);
    EXPECT_STREQ(out, "Caf\xc3\xa9.sna");
    // Without the terminator in the count, none is written.
    memset(out, '#', sizeof out);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, name, 3, out, sizeof out, nullptr, nullptr), 3);
    EXPECT_EQ(out[3], '#');

    // Too small a buffer: failure, and what is left is terminated whole
    // characters, never half of the two-byte é.
    struct {
        // Room for the terminator comes first. Size 5 could hold "Caf" and é exactly but not the
        // terminator, so é is dropped whole; size 6 holds all three, and size 1 the terminator
        // alone.
        int size;
        const char *left;
    } cases[] = {{4, "Caf"}, {5, "Caf"}, {6, "Caf\xc3\xa9"}, {1, ""}};
    for (auto &c : cases) {
        memset(out, '#', sizeof out);
        // Cleared so that the code read below must come from this call and not from the round
        // before.
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, name, -1, out, c.size, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_STREQ(out, c.left) << c.size;
        // The byte just after the stated size still holds the marker from memset; out has 32
        // bytes, so looking there stays within the array.
        EXPECT_EQ(out[c.size], '#') << "written past the buffer of " << c.size;
    }

    // wcstombs: terminated when room is left, not when the text fills it.
    EXPECT_EQ(ce_wcstombs(nullptr, name, 0), 9u);
    memset(out, '#', sizeof out);
    EXPECT_EQ(ce_wcstombs(out, name, 9), 9u);
    EXPECT_EQ(out[9], '#');
    EXPECT_EQ(ce_wcstombs(out, name, 10), 9u);
    EXPECT_EQ(out[9], 0);
    // 0xD800 is the first half of a surrogate pair with no second half after it, so it stands for
    // no character and the whole conversion fails.
    const WCHAR lone[] = {u'a', 0xD800, 0};
    EXPECT_EQ(ce_wcstombs(out, lone, sizeof out), size_t(-1));

    WCHAR back[32];
    // Counted in UTF-16 units, where é is one: 8 characters and the terminator make 9, against 10
    // bytes in the other direction.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Caf\xc3\xa9.sna", -1, back, 32), 9);
    EXPECT_EQ(ce_wcscmp(back, name), 0);
}

}  // namespace
