// Time, path and whole-file helpers of the toolkit layer, on real files in a
// temporary directory.
#include "platform/utility.h"
#include "platform/utility_testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so the CR LF pairs written by the code under test are compared
// byte for byte.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode with truncation, so each case starts from exactly the given bytes with no newline
// translation.
void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own temporary directory, which QTemporaryDir removes with its contents when
// the fixture is destroyed.
class Files : public ::testing::Test {
  protected:
    // Stops the test before any file work if the temporary directory could not be created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Only builds the path; the file is created later, if at all, by the test.
    fs::path Path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }

    QTemporaryDir dir_;
};

// Each case runs through both the C-string and the string_view overloads. The buffer is first
// filled with '#', so a changed byte at index size shows a write past the given size.
TEST(Texts, CopyBoundedCutsToTheBufferAndTellsWhetherTheWholeTextFit) {
    struct Case {
        const char* text;
        std::size_t size;
        bool fits;
        const char* expected;
    };
    // The size counts the terminating zero. "Line Ok!" has 8 characters, so size 9 fits, while
    // size 8 keeps 7 characters and reports false. With size 5, "Gr" plus one two-byte sequence
    // plus the zero fills it exactly. With size 4 that sequence would be cut, so only "Gr" stays.
    // A three-byte sequence in size 3 leaves nothing. A null text counts as empty and fits.
    const Case cases[] = {
        {"Line Ok!", 72, true, "Line Ok!"},
        {"Line Ok!", 9, true, "Line Ok!"}, // exactly fits with its zero
        {"Line Ok!", 8, false, "Line Ok"},
        {"Line Ok!", 1, false, ""},
        {"", 1, true, ""},
        {nullptr, 4, true, ""},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         5, false, "Gr\xC3\xB6"}, // never half a UTF-8 character
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         4, false, "Gr"},
        {"\xE2\x82\xAC", 3, false, ""},
    };
    for (const Case& c : cases) {
        // A null pointer cannot be streamed into a failure message, so a placeholder is printed
        // instead.
        const std::string shown = c.text != nullptr ? c.text : "(null)";
        // The check at index size must stay inside this array, so no case size may exceed 79.
        char out[80];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(CopyBounded(out, c.size, c.text), c.fits) << shown << " in " << c.size;
        EXPECT_STREQ(out, c.expected) << shown << " in " << c.size;
        EXPECT_EQ(out[c.size], '#') << "nothing written past the size";

        std::memset(out, '#', sizeof out);
        // A null text becomes an empty view, so both overloads share one expected result.
        const std::string_view view = c.text != nullptr ? c.text : "";
        EXPECT_EQ(CopyBounded(out, c.size, view), c.fits) << shown << " in " << c.size;
        EXPECT_STREQ(out, c.expected) << shown << " in " << c.size;
        EXPECT_EQ(out[c.size], '#') << "nothing written past the size";
    }

    // Size 0 leaves no room even for the terminator, so the call reports false and leaves the
    // buffer as it was. A null destination also reports false.
    char untouched[4] = "abc";
    EXPECT_FALSE(CopyBounded(untouched, 0, "x"));
    EXPECT_STREQ(untouched, "abc") << "nothing written for size 0";
    EXPECT_FALSE(CopyBounded(nullptr, 8, "x"));

    // A fixed-size buffer passes its own size; a text without its zero in
    // reach is read no further than the buffer holds.
    char status[8];
    // The array overload takes its size from the buffer: 8 bytes keep 7 characters plus the zero.
    EXPECT_FALSE(CopyBounded(status, "Echo Check - Line Ok!"));
    EXPECT_STREQ(status, "Echo Ch");
    // The source has no terminator. Only 4 bytes are read, so 3 are kept plus the zero, and the
    // call reports false because the fourth byte did not fit.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    char small[4];
    EXPECT_FALSE(CopyBounded(small, sizeof small, unterminated));
    EXPECT_STREQ(small, "abc");
    EXPECT_TRUE(CopyBounded(status, std::string("tiny")));
    EXPECT_STREQ(status, "tiny");
    // An empty view fits and leaves only the terminator.
    EXPECT_TRUE(CopyBounded(status, std::string_view()));
    EXPECT_STREQ(status, "");
}

TEST(Paths, MakePathnameJoinsWithOneSeparatorAndNeverOverflows) {
    struct Case {
        const char* directory;
        const char* file;
        std::size_t size;
        int result;
        const char* expected;
    };
    // "/ab/cd" is 6 characters plus the zero, so it fits in 7. "/ab/cde" needs 8, one byte too
    // many, so the call returns -1 and leaves an empty string. A trailing separator is not
    // doubled, and an empty directory yields the bare file name.
    const Case cases[] = {
        {"/opt/mx12", "KVorRecord.dat", 260, 0, "/opt/mx12/KVorRecord.dat"},
        {"/opt/mx12/", "a.cfg", 260, 0, "/opt/mx12/a.cfg"},
        {"", "MX12para.cfg", 260, 0, "MX12para.cfg"},
        {"/ab", "cd", 7, 0, "/ab/cd"}, // exactly fits with its zero
        {"/ab", "cde", 7, -1, ""},     // one byte too long
        {"/ab", "cd", 1, -1, ""},
    };
    for (const Case& c : cases) {
        // The byte at index size must lie inside this buffer, so every case size has to stay no
        // larger than MAX_PATHNAME_LEN.
        char out[MAX_PATHNAME_LEN + 1];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(MakePathname(c.directory, c.file, out, c.size), c.result)
            << c.directory << c.file;
        EXPECT_STREQ(out, c.expected) << c.directory << c.file;
        EXPECT_EQ(out[c.size], '#') << "nothing written past the size";
    }
    char out[8] = "keep";
    // Only the sign is checked for a null directory or a zero size.
    EXPECT_LT(MakePathname(nullptr, "x", out, sizeof out), 0);
    EXPECT_LT(MakePathname("/a", "b", out, 0), 0);
    EXPECT_EQ(StringLength("K-VOR"), 5);
    EXPECT_EQ(StringLength(""), 0);
    // A null pointer counts as length 0 rather than failing.
    EXPECT_EQ(StringLength(nullptr), 0);
}

TEST(Paths, ProjectDirIsTheExecutablesDirectoryWithoutTrailingSeparator) {
    char dir[MAX_PATHNAME_LEN];
    ASSERT_EQ(GetProjectDir(dir, sizeof dir), 0);
    // Compares against the resolved /proc/self/exe link, which ties this test to Linux.
    EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_NE(dir[std::strlen(dir) - 1], '/');
    char small[4] = "xyz";
    // A buffer too small for the directory gets an empty string, not a cut-off path.
    EXPECT_LT(GetProjectDir(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(Files, ArrayToFileWritesRightAlignedFieldsAndCrLfLines) {
    struct Case {
        std::vector<std::uint32_t> values;
        int perLine;
        char separator;
        int width;
        const char* expected;
    };
    // Width pads on the left with spaces, and width 0 adds no padding. A value wider than its
    // field is written whole. CR LF follows every perLine values and also ends a shorter last
    // line. An empty array leaves the file empty.
    const Case cases[] = {
        {{0, 1, 65535}, 1, '\t', 5, "    0\r\n    1\r\n65535\r\n"},
        {{1, 2, 3, 4}, 4, '\t', 0, "1\t2\t3\t4\r\n"},
        {{1, 2, 3, 4, 5}, 2, ',', 3, "  1,  2\r\n  3,  4\r\n  5\r\n"},
        {{4294967295u}, 1, ' ', 2, "4294967295\r\n"}, // wider than its field
        {{}, 1, ' ', 0, ""},
    };
    for (const Case& c : cases) {
        const fs::path path = Path("array.txt");
        // Old contents are written first, so each expected result also shows that Create truncates
        // the file.
        WriteAll(path, "old contents\r\n");
        ASSERT_EQ(ArrayToFile(path.c_str(), c.values.data(), static_cast<int>(c.values.size()),
                              c.perLine, c.separator, c.width, FileMode::Create),
                  0);
        EXPECT_EQ(ReadAll(path), c.expected);
    }
    const fs::path path = Path("append.txt");
    const std::uint32_t first[] = {5};
    const std::uint32_t second[] = {0, 0, 0, 0};
    // Eight bytes are written with no terminator, so the appended numbers continue on the same
    // line.
    ASSERT_EQ(WriteBytesToFile(path.c_str(), "header: ", 8, FileMode::Create), 0);
    ASSERT_EQ(ArrayToFile(path.c_str(), first, 1, 1, '\t', 0, FileMode::Append), 0);
    ASSERT_EQ(ArrayToFile(path.c_str(), second, 4, 4, '\t', 0, FileMode::Append), 0);
    EXPECT_EQ(ReadAll(path), "header: 5\r\n0\t0\t0\t0\r\n");

    // The parent directory does not exist, so opening fails with ENOENT, and LastFileError returns
    // the system's text for that code.
    const std::string unwritable = (Path("no-such-dir") / "x.txt").string();
    EXPECT_LT(ArrayToFile(unwritable.c_str(), first, 1, 1, ' ', 0, FileMode::Create), 0);
    EXPECT_STREQ(LastFileError(), std::strerror(ENOENT)) << "the system's reason";
    EXPECT_LT(WriteBytesToFile(unwritable.c_str(), "x", 1, FileMode::Append), 0);
    // A perLine of 0 is rejected with a negative result.
    EXPECT_LT(ArrayToFile(path.c_str(), first, 1, 0, ' ', 0, FileMode::Create), 0);
}

TEST_F(Files, FileToArrayReadsUnsignedNumbersUntilTextOrTheEnd) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> expected;
    };
    // Reading stops at the first token that is not a whole unsigned number: "12abc" and "-5" yield
    // nothing. 4294967295 is the largest 32-bit value and is accepted, while one more stops the
    // read before anything is stored.
    const Case cases[] = {
        {"1 2\r\n3\t4\n", {1, 2, 3, 4}},
        {"    0\r\n65535\r\n", {0, 65535}},
        {"0    \r\n17   \r\n", {0, 17}}, // blanks after the value
        {"7 x 8", {7}},
        {"12abc 5", {}},
        {"-5 6", {}},
        {"4294967295 1", {4294967295u, 1}},
        {"4294967296 1", {}},
        {"99999999999999999999999 1", {}},
        {"", {}},
        {"1 2 3 4 5 6", {1, 2, 3, 4}}, // no more than asked for
    };
    for (const Case& c : cases) {
        const fs::path path = Path("numbers.txt");
        WriteAll(path, c.text);
        // Five slots with a count of 4: the fifth keeps 111 unless something writes past the
        // count. A negative n is clamped to 0 before building the vector.
        std::uint32_t values[5] = {111, 111, 111, 111, 111};
        const int n = FileToArray(path.c_str(), values, 4);
        EXPECT_EQ(std::vector<std::uint32_t>(values, values + std::max(n, 0)), c.expected)
            << c.text;
        EXPECT_EQ(values[4], 111u) << "nothing written past count: " << c.text;
    }
    std::uint32_t v[1];
    EXPECT_LT(FileToArray(Path("missing.txt").c_str(), v, 1), 0);

    // What ArrayToFile writes reads back.
    std::vector<std::uint32_t> written(32);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The largest value is 31 * 2047 = 63457, which fits the five-column field, so every value
        // comes back padded but unchanged.
        written[i] = static_cast<std::uint32_t>(i * 2047);
    }
    const fs::path path = Path("para.cfg");
    ASSERT_EQ(ArrayToFile(path.c_str(), written.data(), 32, 1, '\t', 5, FileMode::Create), 0);
    std::vector<std::uint32_t> read(32);
    EXPECT_EQ(FileToArray(path.c_str(), read.data(), 32), 32);
    EXPECT_EQ(read, written);
}

TEST_F(Files, DeleteFileRemovesFilesOnly) {
    const fs::path file = Path("old.dat");
    WriteAll(file, "x");
    // Removes regular files. A second delete fails with ENOENT, and a directory is refused with
    // EISDIR and left in place.
    EXPECT_EQ(CVI_DeleteFile(file.c_str()), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_LT(CVI_DeleteFile(file.c_str()), 0) << "already gone";
    EXPECT_STREQ(LastFileError(), std::strerror(ENOENT));
    const fs::path dir = Path("sub");
    fs::create_directory(dir);
    EXPECT_LT(CVI_DeleteFile(dir.c_str()), 0);
    EXPECT_STREQ(LastFileError(), std::strerror(EISDIR));
    EXPECT_TRUE(fs::exists(dir));
    EXPECT_LT(CVI_DeleteFile(""), 0);
}

// A global, so the test can move the fake time between calls.
double g_fakeSeconds = 0;
double FakeClock() {
    return g_fakeSeconds;
}

TEST(Time, TimerIsMonotonicAndItsSourceCanBeReplaced) {
    const double a = Timer();
    const double b = Timer();
    EXPECT_GE(b, a);

    // 65535.75 is exact in a double, so the equality checks hold exactly.
    g_fakeSeconds = 65535.75;
    SetTimerSource(FakeClock);
    EXPECT_EQ(Timer(), 65535.75);
    g_fakeSeconds = 70000.0;
    EXPECT_EQ(Timer(), 70000.0);
    // A null source brings back the real clock, which continues past b, so later tests see real
    // time.
    SetTimerSource(nullptr);
    const double c = Timer();
    EXPECT_GE(c, b);
    EXPECT_LT(c - b, 10.0) << "the real clock again";
}

TEST(Time, DelayPausesWithoutProcessingEvents) {
    bool ran = false;
    // A zero-delay timer only queues an event; Delay must not run it, and processEvents afterwards
    // does.
    QTimer::singleShot(0, [&ran] { ran = true; });
    const double start = Timer();
    Delay(0.05);
    EXPECT_GE(Timer() - start, 0.05);
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    const double before = Timer();
    // Negative and NaN delays return at once; both together take under 0.05 s.
    Delay(-1.0);
    Delay(std::nan(""));
    EXPECT_LT(Timer() - before, 0.05);
}

} // namespace
