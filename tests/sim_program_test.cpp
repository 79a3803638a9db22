// The mx12sim program: options, a pseudo-terminal served under a fixed link
// name, its mode and group, records and firmware of its own, the frame log
// file, a clean end on SIGTERM and after a hang-up.

#include "sim/controller.h"
#include "sim/frame.h"
#include "sim/parameter_file.h"
#include "sim/raw_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts the built mx12sim program as a child process and checks it from outside. The tests cover
// its help, version and refusal of bad options and parameter files, the records and firmware text
// it serves, and the mode and group of its pseudo-terminal and link. They also cover its timing
// and line logs and how it ends. Program spawns it with posix_spawn under this process's environ,
// with stdout and stderr joined on one pipe. Tests read its first output line as the device path,
// talk over that path with RawPort, then signal it and collect the exit status. Each SimProgram
// test works in a temporary directory of its own.
extern char** environ;

using namespace mx12sim;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

fs::path programPath() {
    // MX12_BUILD_DIR, when set, names the directory that holds the program.
    if (const char* dir = std::getenv("MX12_BUILD_DIR"))
        return fs::path(dir) / "mx12sim";
    // Run by hand: the suites live in build/tests/, the program in build/.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "mx12sim";
}

Bytes request(std::uint16_t order, const Words& words = {}) {
    const FrameBytes f = encodeFrame({order, words});
    return {f.begin(), f.end()};
}

// mx12sim started with the given options; stdout and stderr are captured.
class Program {
  public:
    // If the pipe fails, the object has no process and no output descriptor. If the spawn fails,
    // pid_ stays -1 but the pipe remains, and it reads as ended at once.
    explicit Program(const std::vector<std::string>& options) {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> args{programPath().string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // args owns the strings and argv points into them, so args must outlive the posix_spawn
        // call.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdout and stderr both go to the write end, so messages and error lines arrive in one
        // stream.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so reads see end of file once the child has closed its
        // copies; rest() relies on this.
        close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        // A child still running is killed and reaped. waitExit sets pid_ to -1 once it has reaped
        // the child, so it is not signalled again.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Everything printed until the first line end, or "" after the time-out.
    std::string firstLine(double timeoutSeconds) {
        std::string line;
        char c;
        // Reads one byte at a time, so nothing past the line end leaves the pipe and rest() still
        // sees it. The time-out applies to each byte, and a line cut off by the time-out or by end
        // of file gives "".
        while (pollIn(timeoutSeconds) && read(out_, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return "";
    }
    // Everything printed from now until the program ends.
    std::string rest() {
        std::string text;
        char buf[512];
        ssize_t n;
        // Stops at end of file or after 5 s with no output.
        while (pollIn(5.0) && (n = read(out_, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
    // Exit status, or -1 when the program has not ended within the time-out.
    int waitExit(double timeoutSeconds) {
        // Checks every 10 ms, timeoutSeconds times 100 tries: 5 s means 500 tries. A death by
        // signal reads as 128 plus the signal number, so SIGKILL gives 137.
        for (int i = 0; i < timeoutSeconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    void signal(int sig) { kill(pid_, sig); }

  private:
    bool pollIn(double timeoutSeconds) {
        pollfd p{out_, POLLIN, 0};
        // Seconds become whole milliseconds, truncated: 0.0015 s waits 1 ms.
        return poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) > 0;
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

class SimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
        // The name holds the process id and the test name, so concurrent suites and tests never
        // share a directory.
        dir = fs::temp_directory_path() /
              ("mx12sim_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(SimProgram, HelpDocumentsEveryOption) {
    Program p({"--help"});
    const std::string help = p.rest();
    EXPECT_EQ(p.waitExit(5), 0);
    // Each option and fault word must appear somewhere in the help text; their order is not
    // checked.
    for (const char* word :
         {"--device", "--link",   "--pacing",   "--no-pacing", "--answer-delay", "--fault",
          "--log",    "--quiet",  "--firmware", "--help",      "--timing-log",   "silent",
          "delay=",   "short=",   "extra=",     "wrongack",    "garbage=",       "silent-after=",
          "hangup",   "all",      "ORD_DATA64", "--mode",      "--group",        "--ram",
          "--eeprom", "--version"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(SimProgram, VersionNamesTheProgram) {
    Program p({"--version"});
    // MX12_VERSION is a string macro joined with the literals at compile time; the whole output
    // must be exactly this one line.
    EXPECT_EQ(p.rest(), "mx12sim " MX12_VERSION "\n");
    EXPECT_EQ(p.waitExit(5), 0);
}

TEST_F(SimProgram, RefusesBadOptions) {
    const std::string badValue = "bad option or value";
    const std::string badFirmware = "--firmware takes at most 36 printable ASCII characters";
    const std::string badMode = "--mode takes an octal mode from 0 to 0777";
    const std::string notADevice = "--mode and --group only go with a pseudo-terminal";
    // The firmware cases are 37 characters, control characters, a non-ASCII byte sequence and a
    // line break. The mode cases are a non-octal 999, 01000 above 0777, a negative value and
    // letters.
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"--bogus"}, badValue},
        {{"--fault", "5:nonsense"}, badValue},
        {{"--fault", "x:silent"}, badValue},
        {{"--fault", "5:short=-1"}, badValue},
        {{"--answer-delay"}, badValue},
        {{"--answer-delay", "soon"}, badValue},
        {{"--firmware", std::string(37, 'x')}, badFirmware},
        {{"--firmware", "FW\x1b]0;owned\x07"}, badFirmware},
        {{"--firmware", "caf\xc3\xa9"}, badFirmware},
        {{"--firmware", "line\nbreak"}, badFirmware},
        {{"--device", "/dev/null", "--link", "x"}, "--link only goes with a pseudo-terminal"},
        {{"--mode", "999"}, badMode},
        {{"--mode", "01000"}, badMode},
        {{"--mode", "-1"}, badMode},
        {{"--mode", "rw"}, badMode},
        {{"--mode"}, badValue},
        {{"--group", "no-such-group-mx12"}, "--group: no group \"no-such-group-mx12\""},
        {{"--device", "/dev/null", "--group", "0"}, notADevice},
        {{"--device", "/dev/null", "--mode", "0660"}, notADevice},
        {{"--ram"}, badValue},
    };
    // Every refusal must exit with status 2 and explain itself in exactly one line. c.options[0]
    // names the case in failure messages.
    for (const auto& c : cases) {
        Program p(c.options);
        const std::string said = p.rest();
        EXPECT_EQ(p.waitExit(5), 2) << c.options[0];
        EXPECT_NE(said.find(c.said), std::string::npos) << c.options[0] << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte; the temporary stream is flushed and closed at the
    // end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

// Records as the program writes its parameter file: each word right-aligned
// in 5 characters, lines ended by CR LF.
std::string programFile(const Records& records) {
    std::string text;
    char line[16];
    for (const Words& r : records)
        for (std::uint16_t w : r) {
            // Each word becomes its decimal value right-aligned in 5 columns, so 500 gives "
            // 500\r\n". Sixteen bytes hold the widest line, 65535 with CR LF and the terminating
            // NUL.
            std::snprintf(line, sizeof line, "%5u\r\n", static_cast<unsigned>(w));
            text += line;
        }
    return text;
}

// The words of the answer to a request for a record of `channel`.
Words askRecord(RawPort& port, std::uint16_t order, std::uint16_t channel) {
    // An answer shorter than a frame within 2 s yields Words{}, all zero, which matches none of
    // the records used here.
    port.write(request(order, {channel}));
    const Bytes answer = port.read(kFrameBytes, 2.0);
    return answer.size() == kFrameBytes ? decodeFrame(answer.data()).words : Words{};
}

} // namespace

// Each simulator of a training line can differ: its records from parameter
// files, a firmware text of its own.
TEST_F(SimProgram, StartsWithTheRecordsAndFirmwareItIsGiven) {
    // Word 0 of each record is its channel number, 0 and 1.
    const Records ram = {Words{0, 700, 400, 90, 0x4000 | 350, 15, 1, 60, 2, 1, 0, 1, 0, 1, 40, 5},
                         Words{1, 320, 700, 60, 0x8000 | 650, 15, 1, 60, 2, 1, 0, 1, 0, 1, 12, 5}};
    const Records eeprom = {Words{0, 65535, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                            Words{1, 100, 200, 300, 400, 3, 4, 5, 6, 7, 8, 9, 10, 11, 500, 13}};
    writeFile(dir / "ram.cfg", programFile(ram));
    // As an editor may leave it: a byte-order mark, blanks on either side,
    // LF line ends, empty lines, and word 0 not the channel number.
    std::string edited = "\xEF\xBB\xBF";
    for (const Words& r : eeprom)
        for (std::size_t w = 0; w < kWords; ++w)
            edited += "\t" + std::to_string(w == 0 ? 9 : r[w]) + (w % 4 == 0 ? "  \n\n" : "\n");
    writeFile(dir / "eeprom.cfg", edited);
    std::string firmware = "Station 7 ~ MX12 V2.01 [sim]!";
    // Padded with '#' to the full kFirmwareBytes, so the version answer must be exactly these
    // bytes.
    firmware.resize(kFirmwareBytes, '#');

    Program p({"--quiet", "--no-pacing", "--ram", (dir / "ram.cfg").string(), "--eeprom",
               (dir / "eeprom.cfg").string(), "--firmware", firmware});
    // An empty path means the program printed no line within 5 s.
    const std::string path = p.firstLine(5);
    ASSERT_FALSE(path.empty());
    RawPort port(path);
    ASSERT_TRUE(port.isOpen());
    for (std::uint16_t channel : {0, 1}) {
        EXPECT_EQ(askRecord(port, ORD_GETRAM, channel), ram[channel]) << channel;
        EXPECT_EQ(askRecord(port, ORD_GETEEPROM, channel), eeprom[channel]) << channel;
    }
    port.write(request(ORD_VERSION));
    EXPECT_EQ(port.read(kFirmwareBytes, 2.0), Bytes(firmware.begin(), firmware.end()));

    // The data packages are those of the RAM records it starts with.
    Controller expected;
    expected.setRam(0, ram[0]);
    expected.setRam(1, ram[1]);
    // Builds from the RAM records just set the packages that the running program must serve.
    expected.capturePackages();
    for (std::uint16_t source : {0, 1, 4}) {
        // Each checked source must differ from a default controller's package; otherwise a match
        // would not show that the given records were used.
        ASSERT_NE(expected.package(source), Controller().package(source)) << source;
        Package got{};
        for (std::uint16_t index = 0; index < kPackageSamples; index += kWords) {
            // Each request asks for kWords samples starting at index of this source's package,
            // laid out like the codec test's {112, 5}.
            port.write(request(ORD_DATABLOCK, {index, source}));
            const Bytes answer = port.read(kFrameBytes, 2.0);
            ASSERT_EQ(answer.size(), kFrameBytes);
            const Words samples = decodeFrame(answer.data()).words;
            std::copy(samples.begin(), samples.end(), got.begin() + index);
        }
        EXPECT_EQ(got, expected.package(source)) << "source " << source;
    }
}

// A parameter file it cannot use stops it before it serves anything, with
// one line saying which file and why.
TEST_F(SimProgram, RefusesAParameterFileItCannotUse) {
    auto numbers = [](int count) {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += std::to_string(i) + "\r\n";
        return text;
    };
    enum Kind { Text, Directory, Fifo, Missing };
    const struct {
        const char* name;
        Kind kind;
        std::string text;
        std::string reason;
    } cases[] = {
        {"a word above 65535", Text, numbers(4) + "65536\r\n" + numbers(27),
         "line 5 holds a number above 65535"},
        {"a word above 32 bits", Text, numbers(31) + "4294967296\r\n",
         "line 32 holds a number above 65535"},
        {"a negative word", Text, "-1\n" + numbers(31), "line 1 is not a number from 0 to 65535"},
        {"text after a number, empty lines counted", Text,
         numbers(2) + "\n12 apples\n" + numbers(29), "line 4 is not a number from 0 to 65535"},
        {"a control sequence", Text, numbers(6) + "\x1b[2J\n" + numbers(25),
         "line 7 is not a number from 0 to 65535"},
        {"one word too few", Text, numbers(31), "only 31 of 32 numbers"},
        {"one word too many", Text, numbers(33),
         "line 33 is one number more than the 32 of two records"},
        {"empty", Text, "", "only 0 of 32 numbers"},
        {"no parameter file's size", Text, numbers(32) + std::string(5000, ' '),
         "larger than 4096 bytes"},
        {"a directory", Directory, "", "not a regular file"},
        {"a FIFO without a writer", Fifo, "", "not a regular file"},
        {"missing", Missing, "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "bad.cfg";
        // Removes whatever the previous case left at the path, whether file, directory or FIFO;
        // the missing case then leaves nothing there.
        fs::remove_all(file);
        if (c.kind == Text) {
            writeFile(file, c.text);
        } else if (c.kind == Directory) {
            fs::create_directory(file);
        } else if (c.kind == Fifo) {
            // No one opens the FIFO for writing, and the expected reason names only its type.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        for (const char* option : {"--ram", "--eeprom"}) {
            Program p({option, file.string()});
            // The whole output must be this one line, naming the option, the path and the reason.
            EXPECT_EQ(p.rest(), "mx12sim: " + std::string(option) + " " + file.string() + ": " +
                                    c.reason + "\n")
                << c.name;
            EXPECT_EQ(p.waitExit(5), 2) << c.name;
        }
    }
}

namespace {

// Opens path for reading and writing as the user nobody with `group` as its
// only group (the process must be root to become nobody): 0 opened, 1
// refused, 2 could not become that user.
int openAsNobody(const std::string& path, gid_t group) {
    // Only the child changes identity, so the test process keeps root for later cases.
    const pid_t pid = fork();
    if (pid == 0) {
        const gid_t groups[] = {group};
        // setgroups and setgid must come before setuid, because once the user is nobody the group
        // calls are no longer permitted.
        if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(65534) != 0)
            _exit(2);
        // O_NONBLOCK keeps the open from waiting on the terminal, and O_NOCTTY keeps it from
        // becoming the child's controlling terminal. Only the open's result is reported.
        _exit(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork, or a child that did not exit normally, counts as 2.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 2;
    return WEXITSTATUS(status);
}

} // namespace

// A simulator started by one user for a line that others use: its group's
// members open the pseudo-terminal, others do not.
TEST_F(SimProgram, GivesThePseudoTerminalAndItsLinkAModeAndGroup) {
    const bool root = geteuid() == 0;
    // Root gives it any group; another user one of its own.
    const group* dialout = getgrnam("dialout");
    // Without a dialout group, root uses gid 4242, which may have no name; hence the numeric
    // fallback for groupName.
    const gid_t member = root ? (dialout ? dialout->gr_gid : 4242) : getegid();
    const group* named = getgrgid(member);
    const std::string groupName = named ? named->gr_name : std::to_string(member);
    const gid_t outsider = 65534;
    // With --group alone the pseudo-terminal gets mode 0660. --mode 0600 shuts out even the group,
    // and 666 lets anyone open it.
    const struct {
        std::vector<std::string> options;
        int mode; // -1: as the system makes it
        bool memberOpens;
        bool outsiderOpens;
    } cases[] = {
        {{}, -1, false, false},
        {{"--group", groupName}, 0660, true, false},
        {{"--group", std::to_string(member), "--mode", "0600"}, 0600, false, false},
        {{"--mode", "666"}, 0666, true, true},
    };
    const fs::path link = dir / "com1";
    for (const auto& c : cases) {
        // A case is named by the value of its first option.
        const std::string name = c.options.empty() ? "no options" : c.options[1];
        std::vector<std::string> options = {"--quiet", "--link", link.string()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Program p(options);
        const std::string path = p.firstLine(5);
        ASSERT_FALSE(path.empty()) << name;
        struct stat pty {};
        struct stat ln {};
        ASSERT_EQ(stat(path.c_str(), &pty), 0) << name;
        // lstat reads the link itself, not the pseudo-terminal it points to, so the link's group
        // is checked on its own.
        ASSERT_EQ(lstat(link.c_str(), &ln), 0) << name;
        if (c.mode >= 0) {
            EXPECT_EQ(pty.st_mode & 07777, static_cast<mode_t>(c.mode)) << name;
        }
        if (!c.options.empty() && c.options[0] == "--group") {
            EXPECT_EQ(pty.st_gid, member) << name;
            EXPECT_EQ(ln.st_gid, member) << name;
        }
        // Opening as another user needs root; other runs check only mode and group.
        if (root) {
            EXPECT_EQ(openAsNobody(path, member), c.memberOpens ? 0 : 1) << name;
            EXPECT_EQ(openAsNobody(path, outsider), c.outsiderOpens ? 0 : 1) << name;
        }
        // SIGTERM must end it with status 0.
        p.signal(SIGTERM);
        EXPECT_EQ(p.waitExit(5), 0) << name;
    }
}

TEST_F(SimProgram, ServesALinkedPseudoTerminalAndLogsFrames) {
    const fs::path link = dir / "mx12";
    const fs::path log = dir / "timing.log";
    const fs::path lineLog = dir / "line.log";
    // The fault 4:silent silences order 4, ORD_GETEEPROM, as the log lines below show.
    Program p({"--link", link.string(), "--timing-log", log.string(), "--log", lineLog.string(),
               "--no-pacing", "--fault", "4:silent", "--firmware", "TEST FW"});
    const std::string path = p.firstLine(5);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::read_symlink(link), path);

    {
        RawPort port(link.string());
        ASSERT_TRUE(port.isOpen());
        ASSERT_TRUE(port.write(request(ORD_ECHO, {0, 500})));
        EXPECT_EQ(port.read(36, 2.0), request(ORD_ECHO, {0x00AA, 500}));
        ASSERT_TRUE(port.write(request(ORD_GETEEPROM, {1})));
        EXPECT_TRUE(port.readUntilQuiet(0.2, 1.0).empty());
        ASSERT_TRUE(port.write(request(ORD_VERSION)));
        const Bytes text = port.read(36, 2.0);
        ASSERT_EQ(text.size(), 36u);
        // The text is padded with zero bytes, so reading it as a C string stops right after TEST
        // FW.
        EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "TEST FW");
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(5), 0);
    // symlink_status does not follow the link, so even a dangling link would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed at exit";

    std::ifstream in(log);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#"))
            continue;
        std::vector<std::string> fields;
        std::size_t pos = 0;
        // Splits on every tab; the text after the last tab becomes the final field.
        for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
            fields.push_back(line.substr(pos, tab - pos));
        fields.push_back(line.substr(pos));
        rows.push_back(fields);
    }
    // One row per request: the echo, the silenced EEPROM read and the version request.
    ASSERT_EQ(rows.size(), 3u);
    // Columns: first byte, complete, answer first, answer last, answer
    // length, written, order, words 0 to 15.
    for (const auto& r : rows)
        ASSERT_EQ(r.size(), 23u);
    EXPECT_EQ(rows[0][6], "5");
    EXPECT_EQ(rows[0][8], "500");
    EXPECT_EQ(rows[0][5], "36");
    EXPECT_LE(std::stod(rows[0][1]), std::stod(rows[0][2]));
    EXPECT_EQ(rows[1][6], "4");
    EXPECT_EQ(rows[1][7], "1");
    EXPECT_EQ(rows[1][2], "-") << "a silent answer has no write times";
    EXPECT_EQ(rows[1][4], "0");
    EXPECT_EQ(rows[2][6], "7");

    // The line log: the program's format, directions as the PC sees them,
    // the silent request without an answer line.
    std::ifstream lines(lineLog);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        // Lines end in CR LF; getline leaves the CR, which is removed here.
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        // The time: seconds with six decimals.
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos);
        // Six decimals put the point 7 characters before the blank: in "12.345678 TX" the blank is
        // at 9 and the point at 2.
        EXPECT_EQ(line.find('.'), blank - 7) << line;
        got.push_back(line.substr(blank + 1));
    }
    const std::string zeros28 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                " 00 00 00 00 00 00";
    const std::string zeros29 = zeros28 + " 00";
    // TX lines are requests as the PC sends them and RX lines are answers. The silenced request
    // has no RX line, and each line ends with the order and a note after #.
    const std::vector<std::string> expected = {
        "TX 00 55 00 05 00 00 01 F4" + zeros28 + " # 5 ORD_ECHO",
        "RX 00 55 00 05 00 AA 01 F4" + zeros28 + " # 5 ORD_ECHO acknowledged",
        "TX 00 55 00 04 00 01 00 00" + zeros28 + " # 4 ORD_GETEEPROM channel B",
        "TX 00 55 00 07 00 00 00 00" + zeros28 + " # 7 ORD_VERSION",
        "RX 54 45 53 54 20 46 57" + zeros29 + " # firmware text \"TEST FW\"",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(SimProgram, EndsAfterAHangUpFault) {
    // all:hangup makes any order hang up the line, after which the program ends on its own.
    Program p({"--quiet", "--fault", "all:hangup"});
    const std::string path = p.firstLine(5);
    ASSERT_FALSE(path.empty());
    RawPort port(path);
    ASSERT_TRUE(port.isOpen());
    ASSERT_TRUE(port.write(request(ORD_LIVE)));
    EXPECT_TRUE(port.waitHangUp(2.0));
    EXPECT_EQ(p.waitExit(5), 0);
    EXPECT_EQ(p.rest(), "") << "--quiet prints nothing more";
}

TEST_F(SimProgram, ServesASerialDevice) {
    // The other end of a pseudo-terminal stands in for a null-modem cable.
    int master = -1;
    // The test keeps the master side and passes the slave path as --device, so the program serves
    // an existing terminal instead of creating one.
    ASSERT_GE(master = posix_openpt(O_RDWR | O_NOCTTY), 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    Program p({"--device", slave, "--no-pacing"});
    // With --device the first line is the given path itself.
    EXPECT_EQ(p.firstLine(5), slave);
    const Bytes echo = request(ORD_ECHO, {0, 500});
    ASSERT_EQ(write(master, echo.data(), echo.size()), 36);
    Bytes got;
    // Up to 200 polls of 10 ms each, 2 s in all, until the 36 answer bytes are in.
    for (int i = 0; i < 200 && got.size() < 36; ++i) {
        pollfd pf{master, POLLIN, 0};
        if (poll(&pf, 1, 10) > 0) {
            std::uint8_t buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
    }
    EXPECT_EQ(got, request(ORD_ECHO, {0x00AA, 500}));
    // SIGINT, like SIGTERM, must end the program with status 0.
    p.signal(SIGINT);
    EXPECT_EQ(p.waitExit(5), 0);
    close(master);
}
