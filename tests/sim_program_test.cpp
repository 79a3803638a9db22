// The mx12sim program: options, a pseudo-terminal served under a fixed link
// name, the frame log file, a clean end on SIGTERM and after a hang-up.

#include "sim/frame.h"
#include "sim/raw_port.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace mx12sim;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

fs::path programPath() {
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
    explicit Program(const std::vector<std::string>& options) {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> args{programPath().string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~Program() {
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
        while (pollIn(5.0) && (n = read(out_, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
    // Exit status, or -1 when the program has not ended within the time-out.
    int waitExit(double timeoutSeconds) {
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
        return poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) > 0;
    }
    pid_t pid_ = -1;
    int out_ = -1;
};

class SimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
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
    for (const char* word :
         {"--device", "--link",  "--pacing",   "--no-pacing", "--answer-delay", "--fault",
          "--log",    "--quiet", "--firmware", "--help",      "--timing-log",   "silent",
          "delay=",   "short=",  "extra=",     "wrongack",    "garbage=",       "silent-after=",
          "hangup",   "all",     "ORD_DATA64"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(SimProgram, RefusesBadOptions) {
    for (std::vector<std::string> options : {std::vector<std::string>{"--bogus"},
                                             {"--fault", "5:nonsense"},
                                             {"--fault", "x:silent"},
                                             {"--fault", "5:short=-1"},
                                             {"--answer-delay"},
                                             {"--answer-delay", "soon"},
                                             {"--firmware", std::string(37, 'x')},
                                             {"--device", "/dev/null", "--link", "x"}}) {
        Program p(options);
        EXPECT_EQ(p.waitExit(5), 2) << options[0];
    }
}

TEST_F(SimProgram, ServesALinkedPseudoTerminalAndLogsFrames) {
    const fs::path link = dir / "mx12";
    const fs::path log = dir / "timing.log";
    const fs::path lineLog = dir / "line.log";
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
        EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "TEST FW");
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(5), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed at exit";

    std::ifstream in(log);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#"))
            continue;
        std::vector<std::string> fields;
        std::size_t pos = 0;
        for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
            fields.push_back(line.substr(pos, tab - pos));
        fields.push_back(line.substr(pos));
        rows.push_back(fields);
    }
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
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        // The time: seconds with six decimals.
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos);
        EXPECT_EQ(line.find('.'), blank - 7) << line;
        got.push_back(line.substr(blank + 1));
    }
    const std::string zeros28 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                " 00 00 00 00 00 00";
    const std::string zeros29 = zeros28 + " 00";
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
    ASSERT_GE(master = posix_openpt(O_RDWR | O_NOCTTY), 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    Program p({"--device", slave, "--no-pacing"});
    EXPECT_EQ(p.firstLine(5), slave);
    const Bytes echo = request(ORD_ECHO, {0, 500});
    ASSERT_EQ(write(master, echo.data(), echo.size()), 36);
    Bytes got;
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
    p.signal(SIGINT);
    EXPECT_EQ(p.waitExit(5), 0);
    close(master);
}
