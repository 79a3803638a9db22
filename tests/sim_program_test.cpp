// The mx12sim program: options, a pseudo-terminal served under a fixed link
// name, the frame log file, a clean end on SIGTERM and after a hang-up.

#include "sim/frame.h"
#include "sim/raw_port.h"
#include "support/child_process.h"
#include "support/net_servers.h"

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

// mx12sim started with the given options.
class Program : public ChildProcess {
  public:
    explicit Program(const std::vector<std::string>& options)
        : ChildProcess(programPath().string(), options) {}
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
    for (const char* word : {"--device",
                             "--link",
                             "--pacing",
                             "--no-pacing",
                             "--answer-delay",
                             "--fault",
                             "--log",
                             "--quiet",
                             "--firmware",
                             "--help",
                             "--timing-log",
                             "silent",
                             "delay=",
                             "short=",
                             "extra=",
                             "wrongack",
                             "garbage=",
                             "silent-after=",
                             "hangup",
                             "all",
                             "ORD_DATA64",
                             "--listen",
                             "--listen-rfc2217",
                             "--kick-old",
                             "--server-fault",
                             "refuse",
                             "no-control-answer",
                             "slow="})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(SimProgram, RefusesBadOptions) {
    for (std::vector<std::string> options :
         {std::vector<std::string>{"--bogus"},
          {"--fault", "5:nonsense"},
          {"--fault", "x:silent"},
          {"--fault", "5:short=-1"},
          {"--answer-delay"},
          {"--answer-delay", "soon"},
          {"--firmware", std::string(37, 'x')},
          {"--device", "/dev/null", "--link", "x"},
          {"--listen", "4001"},
          {"--listen", "[::1:0"},
          {"--listen", "::1:0"},
          {"--listen", "127.0.0.1:65536"},
          {"--listen", "127.0.0.1:0", "--device", "/dev/null"},
          {"--kick-old"},
          {"--listen", "127.0.0.1:0", "--server-fault", "refuse"},
          {"--listen-rfc2217", "127.0.0.1:0", "--server-fault", "slow=never"}}) {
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

namespace {

// Reads from a connected socket until `count` bytes have come or 2 s passed.
Bytes readSocket(int fd, std::size_t count) {
    Bytes got;
    for (int i = 0; i < 200 && got.size() < count; ++i) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 10) > 0) {
            std::uint8_t buf[256];
            const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    }
    return got;
}

bool writeSocket(int fd, const Bytes& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int portOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

} // namespace

TEST_F(SimProgram, ServesATcpPortClientAfterClientKeepingItsState) {
    Program p({"--listen", "127.0.0.1:0", "--no-pacing", "--quiet"});
    const std::string url = p.firstLine(5);
    ASSERT_EQ(url.rfind("socket://127.0.0.1:", 0), 0u) << url;
    const Words record{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    {
        const int fd = ConnectTcp(portOf(url));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeSocket(fd, request(ORD_ECHO, {0, 500})));
        EXPECT_EQ(readSocket(fd, 36), request(ORD_ECHO, {0x00AA, 500}));
        ASSERT_TRUE(writeSocket(fd, request(ORD_SETRAM, record)));
        close(fd);
    }
    // The next client finds the controller as the last one left it.
    const int fd = ConnectTcp(portOf(url));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeSocket(fd, request(ORD_GETRAM, {0})));
    EXPECT_EQ(readSocket(fd, 36), request(ORD_GETRAM, record));
    // One client at a time: another is turned away, saying why.
    const int other = ConnectTcp(portOf(url));
    const Bytes refused = readSocket(other, 64);
    EXPECT_EQ(std::string(refused.begin(), refused.end()), "Port already in use\r\n");
    close(other);
    close(fd);
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(5), 0);
}

// The simulator's own telnet server, seen from a client that speaks the
// protocol by hand: it asks for the com-port option and binary mode, answers
// the settings with the values it took, and doubles 0xFF both ways.
TEST_F(SimProgram, SpeaksTelnetWithTheComPortOption) {
    Program p({"--listen-rfc2217", "127.0.0.1:0", "--no-pacing", "--quiet"});
    const std::string url = p.firstLine(5);
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
    const int fd = ConnectTcp(portOf(url));
    ASSERT_GE(fd, 0);
    const Bytes greeting = readSocket(fd, 15);
    EXPECT_EQ(greeting, (Bytes{255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 251, 3, 255, 253, 24}));
    // Yes to the com-port option and binary mode, no to the terminal type,
    // then 9600 baud and a purge.
    ASSERT_TRUE(
        writeSocket(fd, {255, 251, 44, 255,  251,  0,   255, 253, 0,   255, 252, 24, 255, 250, 44,
                         1,   0,   0,  0x25, 0x80, 255, 240, 255, 250, 44,  12,  3,  255, 240}));
    EXPECT_EQ(readSocket(fd, 20), (Bytes{255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240, 255, 250,
                                         44, 112, 3, 255, 240}));
    // A record of 0xFF bytes goes in doubled and comes back doubled.
    const Words ff{0, 0xFFFF, 0xFF00, 0x00FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto doubled = [](const Bytes& bytes) {
        Bytes out;
        for (std::uint8_t b : bytes) {
            out.push_back(b);
            if (b == 0xFF)
                out.push_back(0xFF);
        }
        return out;
    };
    ASSERT_TRUE(writeSocket(fd, doubled(request(ORD_SETRAM, ff))));
    ASSERT_TRUE(writeSocket(fd, request(ORD_GETRAM, {0})));
    const Bytes answer = doubled(request(ORD_GETRAM, ff));
    EXPECT_EQ(readSocket(fd, answer.size()), answer);
    close(fd);
}

TEST_F(SimProgram, EndsAfterAHangUpFaultClosesTheConnection) {
    Program p({"--listen", "127.0.0.1:0", "--quiet", "--fault", "all:hangup"});
    const std::string url = p.firstLine(5);
    const int fd = ConnectTcp(portOf(url));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeSocket(fd, request(ORD_LIVE)));
    EXPECT_TRUE(readSocket(fd, 36).empty()) << "closed without an answer";
    EXPECT_EQ(p.waitExit(5), 0);
    close(fd);
}
