// The serial layer on real pseudo-terminals: the test holds the master side
// and plays the device; the layer opens the slave side as port 1, named by
// MX12_COM1.
#include "platform/rs232.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Uses the steady clock, so a change to the wall clock cannot stretch or shrink the time-outs and
// elapsed-time checks below; the result is in fractional seconds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 36-byte frame: sync word 0x0055, an order word, then distinct payload
// bytes, so that a lost, doubled or reordered byte shows.
std::string frame(int order) {
    // Worked example: frame(5) begins 00 55 00 05 and then carries 32 payload bytes, 36 in all.
    // Only the low byte of the order word is set, so orders are kept below 256.
    std::string bytes = {'\x00', '\x55', '\x00', static_cast<char>(order)};
    for (int i = 0; i < 32; ++i) {
        // The payload runs from 0x60 to 0x7F and never contains 0x55. For small orders, the event
        // character 0x55 that installRecorder uses by default therefore appears only once in a
        // frame, in the sync word.
        bytes += static_cast<char>(0x60 + i);
    }
    return bytes;
}

// What the receive callback saw, one entry per call.
struct Delivery {
    // The port number the layer passed to the callback.
    int port;
    // The event bits as delivered, compared against the LWRS_* values.
    int events;
    int waiting;      // GetInQLen when the callback was called
    std::string read; // what it took with ComRd
};

struct Recorder {
    int readCount = 36; // bytes the callback reads on LWRS_RECEIVE; 0 reads nothing
    // Entries are kept in call order, so tests can check both how many calls came and which came
    // last.
    std::vector<Delivery> calls;
    // Runs after the entry is stored, so it can quit an event loop or close the port and the call
    // is still counted.
    std::function<void()> afterCall;
};

// Matches the layer's callback signature. data is the Recorder that installRecorder hands over.
void recordingCallback(int port, int events, void* data) {
    auto& recorder = *static_cast<Recorder*>(data);
    // waiting is read before any ComRd, so it shows what the layer held when it called back.
    Delivery delivery{port, events, GetInQLen(port), {}};
    // Only receive events read anything. Entries for LWRS_RXFLAG or LWRS_TXEMPTY alone keep an
    // empty read.
    if ((events & LWRS_RECEIVE) != 0 && recorder.readCount > 0) {
        std::string buffer(static_cast<std::size_t>(recorder.readCount), '\0');
        const int got = ComRd(port, buffer.data(), recorder.readCount);
        // A short count keeps only the bytes actually taken. A zero or negative result, an error
        // code, leaves read empty.
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        delivery.read = buffer;
    }
    recorder.calls.push_back(delivery);
    if (recorder.afterCall) {
        recorder.afterCall();
    }
}

// Runs event processing until pred() holds or the time is up.
bool processEventsUntil(const std::function<bool()>& pred, double seconds) {
    const auto start = Clock::now();
    // pred is checked before any events run, so a condition that already holds returns true
    // without processing anything.
    while (!pred()) {
        if (secondsSince(start) > seconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents returns at once when nothing is pending, so the 1 ms sleep keeps this loop
        // from spinning a core.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void processEventsFor(double seconds) {
    // The predicate never holds, so this always runs for the full time. The false result carries
    // no meaning and is dropped.
    processEventsUntil([] { return false; }, seconds);
}

// Blocks in a Qt event loop, as the program's main loop does.
void runEventLoopFor(double seconds) {
    QEventLoop loop;
    // The timer belongs to the loop, and the milliseconds are truncated: 0.2 seconds gives 200 ms.
    // Unlike processEventsFor, exec blocks until something wakes it.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds this process has used.
double cpuSeconds() {
    timespec now{};
    // Counts CPU time for every thread of the process, so a busy loop anywhere in the layer shows
    // up.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One pseudo-terminal pair; the slave's path is the device.
struct Pty {
    // A value of -1 marks a side that is closed or was never opened.
    int master = -1;
    int slave = -1;
    std::string path;

    Pty() {
        char name[256] = {};
        // openpty writes the slave's path into name. On failure path stays empty, which SetUp and
        // the tests check before going on.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            // The master is made non-blocking, so the test's reads return at once when the layer
            // has sent nothing, instead of hanging the test.
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() {
        // The slave is closed before the master. Both helpers do nothing on an already closed
        // side, so explicit earlier calls are harmless.
        closeSlave();
        hangUp();
    }
    // Copying is deleted so that two objects never close the same descriptors.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void closeSlave() {
        if (slave >= 0) {
            close(slave);
            slave = -1;
        }
    }
    // The other side goes away, as a pulled adapter would.
    void hangUp() {
        // Once the master is closed, the layer's handle on the slave sees the line as hung up.
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }
};

// Before each test, port 1 is open on a fresh pseudo-terminal at 19200 baud, no parity, 8 data
// bits and 1 stop bit, with 4096-byte queues and no callback installed.
class PtyPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty_.path.empty()) << "openpty failed";
        // Overwrites any value left in the environment, so port 1 always names this test's slave.
        setenv("MX12_COM1", pty_.path.c_str(), 1);
        // An empty device name makes the layer take its device from MX12_COM1.
        ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 4096, 4096), 0);
        // Only the layer holds the slave from now on.
        pty_.closeSlave();
    }
    void TearDown() override {
        // CloseCom on a port that is already closed returns 0, so tests that closed port 1
        // themselves still tear down cleanly.
        CloseCom(1);
        unsetenv("MX12_COM1");
    }

    void sendFromDevice(const std::string& bytes) {
        // The master is non-blocking, so if the pseudo-terminal were full the write would come up
        // short and the assertion would fail at once. The tests send at most 100 bytes here.
        ASSERT_EQ(write(pty_.master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Collects bytes until count arrive or the time runs out, and returns whatever came, possibly
    // fewer. Callers compare whole strings, so a shortfall shows as a mismatch.
    std::string receiveAtDevice(std::size_t count, double seconds) {
        std::string got;
        const auto start = Clock::now();
        while (got.size() < count && secondsSince(start) < seconds) {
            pollfd entry{pty_.master, POLLIN, 0};
            // The 10 ms poll bounds each wait, so the deadline is checked at least that often.
            if (poll(&entry, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t n = read(pty_.master, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return got;
    }

    // Polls the queue length without processing events, as the program's
    // direct readers do.
    int waitForInQLen(int count, double seconds = 2.0) {
        const auto start = Clock::now();
        int waiting = GetInQLen(1);
        // Stops on a negative result and returns that error code, so the caller's expectation
        // prints it. Because no events are processed, any rise in the count shows that GetInQLen
        // itself pulls bytes from the driver.
        while (waiting >= 0 && waiting < count && secondsSince(start) < seconds) {
            std::this_thread::sleep_for(1ms);
            waiting = GetInQLen(1);
        }
        return waiting;
    }

    int installRecorder(int mask, int notifyCount = 36, int eventChar = 0x55) {
        // The defaults are a notify count of 36, one frame, and event character 0x55. Every call
        // goes to recorder_.
        return InstallComCallback(1, mask, notifyCount, eventChar, recordingCallback, &recorder_);
    }

    // TearDown runs before the fixture is destroyed, so the layer lets go of the slave before this
    // object closes the master.
    Pty pty_;
    Recorder recorder_;
};

// --- device names and opening ---------------------------------------------------

TEST(SerialDeviceName, FollowsEnvironmentElseDefault) {
    struct Case {
        int port;
        const char* environment; // nullptr: variable not set
        const char* expected;
    };
    // Worked cases: port 2 with the variable unset gives /dev/ttyS1, so port n falls back to
    // /dev/ttyS(n-1), and port 32 gives /dev/ttyS31. Port 5 with an empty value also falls back,
    // so an empty variable counts as unset.
    const Case cases[] = {
        {1, "/dev/pts/77", "/dev/pts/77"},
        {2, nullptr, "/dev/ttyS1"},
        {32, nullptr, "/dev/ttyS31"},
        {5, "", "/dev/ttyS4"},
    };
    for (const Case& c : cases) {
        const std::string variable = "MX12_COM" + std::to_string(c.port);
        if (c.environment != nullptr) {
            setenv(variable.c_str(), c.environment, 1);
        } else {
            unsetenv(variable.c_str());
        }
        // Filled in advance, so a call that writes nothing would show as "unchanged".
        char device[64] = "unchanged";
        EXPECT_EQ(GetComPortDevice(c.port, device, sizeof device), 0) << c.port;
        EXPECT_STREQ(device, c.expected) << c.port;
        // Unset after each case, so one case's value never reaches the next.
        unsetenv(variable.c_str());
    }
}

TEST(SerialDeviceName, BoundedCopyAndBadArguments) {
    unsetenv("MX12_COM2");
    // Six bytes hold five characters and the terminator. The fallback /dev/ttyS1 is cut to
    // "/dev/", which shows the copy is bounded by the size yet still terminated, and is reported
    // as success.
    char device[6] = "xxxxx";
    EXPECT_EQ(GetComPortDevice(2, device, sizeof device), 0);
    EXPECT_STREQ(device, "/dev/");
    // The port range is checked before the buffer, so bad ports give InvalidPortNum even though
    // the buffer is valid.
    for (int port : {0, -1, MAX_COM_PORT + 1}) {
        EXPECT_EQ(GetComPortDevice(port, device, sizeof device), InvalidPortNum) << port;
    }
    // A null buffer or a size of zero is refused, even on a valid port.
    EXPECT_EQ(GetComPortDevice(2, nullptr, 10), InvalidParameterErr);
    EXPECT_EQ(GetComPortDevice(2, device, 0), InvalidParameterErr);
}

TEST(SerialOpen, ResultCodes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string regularFile = dir.filePath("plain.txt").toStdString();
    FILE* file = fopen(regularFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not a terminal", file);
    fclose(file);
    const std::string directory = dir.path().toStdString();
    const std::string missing = dir.filePath("no-such-tty").toStdString();
    const std::string missingParent = dir.filePath("no-such-dir/tty").toStdString();
    Pty pty;
    ASSERT_FALSE(pty.path.empty());

    struct Case {
        const char* what;
        int port;
        std::string device;
        long baud;
        int parity;
        int dataBits;
        int stopBits;
        int inputQueue;
        int expected;
    };
    // A missing path or a missing parent directory gives NoPortFoundErr, while an existing path
    // that is not a terminal gives CannotOpenPortErr. Parameter errors are tested on a working
    // pseudo-terminal: 4 and 9 data bits, parity 3 and -1, and 0 and 3 stop bits are all refused,
    // while 8 data bits, parity 0 and 1 or 2 stop bits open.
    const Case cases[] = {
        {"port 0", 0, pty.path, 19200, 0, 8, 1, 4096, InvalidPortNum},
        {"port -1", -1, pty.path, 19200, 0, 8, 1, 4096, InvalidPortNum},
        {"port above the highest", MAX_COM_PORT + 1, pty.path, 19200, 0, 8, 1, 4096,
         InvalidPortNum},
        {"missing device", 3, missing, 19200, 0, 8, 1, 4096, NoPortFoundErr},
        {"missing directory", 3, missingParent, 19200, 0, 8, 1, 4096, NoPortFoundErr},
        {"regular file", 3, regularFile, 19200, 0, 8, 1, 4096, CannotOpenPortErr},
        {"directory", 3, directory, 19200, 0, 8, 1, 4096, CannotOpenPortErr},
        {"not a terminal", 3, "/dev/null", 19200, 0, 8, 1, 4096, CannotOpenPortErr},
        {"baud 0", 3, pty.path, 0, 0, 8, 1, 4096, InvalidParameterErr},
        {"negative baud", 3, pty.path, -19200, 0, 8, 1, 4096, InvalidParameterErr},
        {"parity 3", 3, pty.path, 19200, 3, 8, 1, 4096, InvalidParameterErr},
        {"parity -1", 3, pty.path, 19200, -1, 8, 1, 4096, InvalidParameterErr},
        {"4 data bits", 3, pty.path, 19200, 0, 4, 1, 4096, InvalidParameterErr},
        {"9 data bits", 3, pty.path, 19200, 0, 9, 1, 4096, InvalidParameterErr},
        {"0 stop bits", 3, pty.path, 19200, 0, 8, 0, 4096, InvalidParameterErr},
        {"3 stop bits", 3, pty.path, 19200, 0, 8, 3, 4096, InvalidParameterErr},
        {"negative queue", 3, pty.path, 19200, 0, 8, 1, -1, InvalidParameterErr},
        {"pseudo-terminal 19200 8N1", 3, pty.path, 19200, 0, 8, 1, 4096, 0},
        {"pseudo-terminal 9600 8N2", 3, pty.path, 9600, 0, 8, 2, 4096, 0},
    };
    for (const Case& c : cases) {
        // Ports below 1 have no variable to set. Their cases must fail on the port number alone.
        if (c.port >= 1) {
            setenv(("MX12_COM" + std::to_string(c.port)).c_str(), c.device.c_str(), 1);
        }
        EXPECT_EQ(
            OpenComConfig(c.port, "", c.baud, c.parity, c.dataBits, c.stopBits, c.inputQueue, 4096),
            c.expected)
            << c.what;
        // Port 3 is closed after every case, including failed opens, so a successful open never
        // turns the next case into a reopen. Both success cases open the same pseudo-terminal in
        // turn.
        CloseCom(3);
    }
    unsetenv("MX12_COM3");
}

TEST(SerialOpen, DeviceNameArgumentOverridesThePortsDevice) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    setenv("MX12_COM4", "/nonexistent/tty", 1);
    // MX12_COM4 names a path that does not exist, so success here means the explicit name was
    // used.
    EXPECT_EQ(OpenComConfig(4, pty.path.c_str(), 19200, 0, 8, 1, 4096, 4096), 0);
    pty.closeSlave();
    // A full write of 2 bytes shows that the port is really open on the pseudo-terminal.
    EXPECT_EQ(ComWrt(4, "ok", 2), 2);
    CloseCom(4);
    unsetenv("MX12_COM4");
}

TEST(SerialPort, CallsOnBadOrClosedPorts) {
    char buffer[8] = {};
    const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
        {"SetComTime", [](int port) { return SetComTime(port, 1.0); }},
        {"SetCTSMode", [](int port) { return SetCTSMode(port, 0); }},
        {"FlushInQ", [](int port) { return FlushInQ(port); }},
        {"FlushOutQ", [](int port) { return FlushOutQ(port); }},
        {"ComWrt", [](int port) { return ComWrt(port, "x", 1); }},
        {"ComRd", [&buffer](int port) { return ComRd(port, buffer, 1); }},
        {"GetInQLen", [](int port) { return GetInQLen(port); }},
        {"InstallComCallback",
         [](int port) { return InstallComCallback(port, LWRS_RECEIVE, 1, 0, nullptr, nullptr); }},
    };
    // For every call, the port range is checked before whether the port is open. Port 7 is in
    // range but never opened here, so it gives PortNotOpenErr.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(0), InvalidPortNum) << name;
        EXPECT_EQ(call(MAX_COM_PORT + 1), InvalidPortNum) << name;
        EXPECT_EQ(call(7), PortNotOpenErr) << name;
    }
    // Closing a port that is in range but not open succeeds, while port 0 is refused.
    EXPECT_EQ(CloseCom(7), 0);
    EXPECT_EQ(CloseCom(0), InvalidPortNum);
}

// --- transfers without an event loop ---------------------------------------------

TEST_F(PtyPort, WriteReachesTheLineWithoutEventLoop) {
    const std::string request = frame(5);
    // The full count comes back and reaches the line without any event processing.
    EXPECT_EQ(ComWrt(1, request.data(), 36), 36);
    EXPECT_EQ(receiveAtDevice(36, 2.0), request);
}

TEST_F(PtyPort, InputQueueCountsWithoutEventLoop) {
    const std::string answer = frame(2);
    sendFromDevice(answer.substr(0, 20));
    // GetInQLen alone moves bytes from the driver into the queue. The count follows the pieces:
    // 20, then 36.
    EXPECT_EQ(waitForInQLen(20), 20);
    sendFromDevice(answer.substr(20));
    EXPECT_EQ(waitForInQLen(36), 36);
    char buffer[36];
    ASSERT_EQ(ComRd(1, buffer, 36), 36);
    EXPECT_EQ(std::string(buffer, 36), answer);
    EXPECT_EQ(GetInQLen(1), 0);
}

TEST_F(PtyPort, ReadWaitsForPiecesWithinTheTimeOut) {
    ASSERT_EQ(SetComTime(1, 2.0), 0);
    const std::string answer = frame(4);
    // The second piece comes 100 ms after the first, well inside the 2-second time-out. The read
    // must wait for it rather than return 20.
    std::thread device([this, &answer] {
        EXPECT_EQ(write(pty_.master, answer.data(), 20), 20);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(write(pty_.master, answer.data() + 20, 16), 16);
    });
    char buffer[36];
    const int got = ComRd(1, buffer, 36);
    // The thread is joined before the assertions, so its expectations finish before the test can
    // stop.
    device.join();
    ASSERT_EQ(got, 36);
    EXPECT_EQ(std::string(buffer, 36), answer);
}

TEST_F(PtyPort, ReadReturnsShortCountAfterTimeOut) {
    ASSERT_EQ(SetComTime(1, 0.3), 0);
    sendFromDevice("0123456789");
    char buffer[36];
    const auto start = Clock::now();
    // Only 10 of the 36 bytes ever arrive. Elapsed time of at least 0.3 seconds shows the read
    // waited out the time-out; under 0.5 seconds bounds how far it overshoots.
    EXPECT_EQ(ComRd(1, buffer, 36), 10);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 0.5);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
}

TEST_F(PtyPort, ReadTakesOnlyWhatIsAsked) {
    const std::string bytes = frame(8) + "tail";
    sendFromDevice(bytes);
    EXPECT_EQ(waitForInQLen(40), 40);
    char buffer[40];
    ASSERT_EQ(ComRd(1, buffer, 36), 36);
    EXPECT_EQ(std::string(buffer, 36), bytes.substr(0, 36));
    // Of the 40 bytes queued, a read of 36 leaves exactly the 4 bytes of "tail".
    EXPECT_EQ(GetInQLen(1), 4);
    ASSERT_EQ(ComRd(1, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "tail");
}

TEST_F(PtyPort, WriteGivesUpAtTheTimeOutWhenTheLineIsFull) {
    ASSERT_EQ(SetComTime(1, 0.3), 0);
    // The device reads nothing, so the driver fills up long before this.
    const std::string flood(4 << 20, 'x');
    const auto start = Clock::now();
    const int written = ComWrt(1, flood.data(), static_cast<int>(flood.size()));
    const double elapsed = secondsSince(start);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(flood.size()));
    // 0.29 rather than 0.3 leaves room for timer granularity. The count must be partial, neither
    // zero nor everything.
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 0.6);
}

// What the driver could not take within the time-out waits in the output
// queue; the count ComWrt returns is exactly what reaches the line, whether
// event processing or a later serial call sends the rest.
TEST_F(PtyPort, WrittenCountReachesTheLineOnceThereIsRoom) {
    struct Case {
        const char* what;
        std::function<void()> pass; // one pass of the program while the device reads
    };
    const Case cases[] = {
        {"event processing", [] { QCoreApplication::processEvents(QEventLoop::AllEvents); }},
        {"GetInQLen, no event loop", [] { GetInQLen(1); }},
    };
    // The pattern repeats every 251 bytes, which does not divide the 4096-byte reads below, so a
    // lost, doubled or reordered block changes the compared bytes.
    std::string flood;
    for (int i = 0; i < (1 << 20); ++i) {
        flood += static_cast<char>(i % 251);
    }
    // With a read count of 0, the callback only records and never takes bytes from the queue.
    recorder_.readCount = 0;
    for (const Case& c : cases) {
        recorder_.calls.clear();
        // Only LWRS_TXEMPTY is watched, so the one expected call is the output queue running dry.
        ASSERT_EQ(installRecorder(LWRS_TXEMPTY), 0) << c.what;
        // The 0.1-second time-out makes ComWrt give up partway, leaving the rest waiting in the
        // output queue.
        ASSERT_EQ(SetComTime(1, 0.1), 0) << c.what;
        const int written = ComWrt(1, flood.data(), static_cast<int>(flood.size()));
        ASSERT_GT(written, 0) << c.what;
        ASSERT_LT(written, static_cast<int>(flood.size())) << c.what;

        std::string got;
        const auto start = Clock::now();
        // Reads up to one byte beyond the written count, so an extra byte would be seen. The
        // master is non-blocking, so read returns at once when nothing is there.
        while (secondsSince(start) < 3.0 && got.size() < static_cast<std::size_t>(written) + 1) {
            c.pass();
            char buffer[4096];
            const ssize_t n = read(pty_.master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            } else if (got.size() == static_cast<std::size_t>(written)) {
                break;
            }
        }
        // Nothing beyond the count follows.
        processEventsFor(0.1);
        // Gives any bytes beyond the count 0.1 seconds of events and 50 ms of reading to show up.
        got += receiveAtDevice(1, 0.05);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(written)) << c.what;
        EXPECT_TRUE(got == flood.substr(0, got.size())) << c.what << ": bytes lost or reordered";
        // In the GetInQLen case, the callback still needs event processing, which the final
        // processEventsFor provides. Exactly one output-empty call is expected per pass.
        ASSERT_EQ(recorder_.calls.size(), 1u) << c.what;
        EXPECT_EQ(recorder_.calls.front().events, LWRS_TXEMPTY) << c.what;
    }
}

TEST_F(PtyPort, FlushInQDiscardsWhatArrivedWithoutEventLoop) {
    sendFromDevice("first part");
    // GetInQLen pulls these 10 bytes into the layer's queue.
    EXPECT_EQ(waitForInQLen(10), 10);
    // These stay with the driver: nothing reads the port meanwhile.
    sendFromDevice("still in the driver");
    // Gives the pseudo-terminal time to carry the second batch to the slave before the flush.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(FlushInQ(1), 0);
    // The flush empties both the layer's queue and what still sat in the driver.
    EXPECT_EQ(GetInQLen(1), 0);
    sendFromDevice("fresh");
    EXPECT_EQ(waitForInQLen(5), 5);
    // The short time-out makes a 32-byte read return 5 quickly instead of waiting for the default
    // time-out.
    ASSERT_EQ(SetComTime(1, 0.1), 0);
    char buffer[32];
    ASSERT_EQ(ComRd(1, buffer, 32), 5);
    EXPECT_EQ(std::string(buffer, 5), "fresh");
}

TEST_F(PtyPort, FullInputQueueKeepsTheOldestBytes) {
    std::string bytes;
    // The bytes are 0 to 99, so the check can tell exactly which ones were kept.
    for (int i = 0; i < 100; ++i) {
        bytes += static_cast<char>(i);
    }
    // The overflow meets the queue through direct reads, or through the read
    // notifier when events are processed.
    for (const bool withEvents : {false, true}) {
        // Reopening the already open port with 64-byte queues starts each pass with an empty
        // queue.
        ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 64, 64), 0);
        ASSERT_EQ(SetComTime(1, 0.1), 0);
        sendFromDevice(bytes);
        std::this_thread::sleep_for(20ms);
        if (withEvents) {
            processEventsFor(0.05);
        }
        EXPECT_EQ(waitForInQLen(64), 64) << withEvents;
        EXPECT_EQ(GetInQLen(1), 64) << withEvents;
        char buffer[100];
        ASSERT_EQ(ComRd(1, buffer, 100), 64) << withEvents;
        EXPECT_EQ(std::string(buffer, 64), bytes.substr(0, 64)) << withEvents;
        // After the 64 kept bytes are read, the 36 that did not fit must be gone, not still
        // sitting in the driver.
        EXPECT_EQ(GetInQLen(1), 0) << withEvents << ": bytes that did not fit came in later";
    }
}

TEST_F(PtyPort, ReopeningAnOpenPortStartsAfresh) {
    // A notify count of 1 means the 3 bytes of "old" would be enough to trigger a call.
    ASSERT_EQ(installRecorder(LWRS_RECEIVE, 1), 0);
    sendFromDevice("old");
    EXPECT_EQ(waitForInQLen(3), 3);
    ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 4096, 4096), 0);
    // The reopen discards the queued bytes and the installed callback, so nothing is delivered
    // afterwards, even though bytes were pending.
    EXPECT_EQ(GetInQLen(1), 0);
    processEventsFor(0.05);
    EXPECT_TRUE(recorder_.calls.empty());
    const std::string request = frame(7);
    EXPECT_EQ(ComWrt(1, request.data(), 36), 36);
    EXPECT_EQ(receiveAtDevice(36, 2.0), request);
}

TEST_F(PtyPort, ArgumentChecks) {
    char buffer[4];
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    // Each case is refused with InvalidParameterErr. 0x0010 is not a known event bit. The notify
    // count must be at least 1 and no more than the 4096-byte input queue. The event character
    // must fit in a byte, so 256 is refused.
    const Case cases[] = {
        {"ComWrt negative count", [] { return ComWrt(1, "x", -1); }},
        {"ComWrt no buffer", [] { return ComWrt(1, nullptr, 1); }},
        {"ComRd negative count", [&buffer] { return ComRd(1, buffer, -1); }},
        {"ComRd no buffer", [] { return ComRd(1, nullptr, 1); }},
        {"SetComTime negative", [] { return SetComTime(1, -1.0); }},
        {"SetComTime not a number", [] { return SetComTime(1, std::nan("")); }},
        {"SetCTSMode 2", [] { return SetCTSMode(1, 2); }},
        {"callback unknown event bit", [this] { return installRecorder(0x0010); }},
        {"callback notify count 0", [this] { return installRecorder(LWRS_RECEIVE, 0); }},
        {"callback notify count above the queue",
         [this] { return installRecorder(LWRS_RECEIVE, 4097); }},
        {"callback event character 256", [this] { return installRecorder(LWRS_RXFLAG, 36, 256); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), InvalidParameterErr) << c.what;
    }
    EXPECT_EQ(SetCTSMode(1, 0), 0);
    // With a count of zero, a null buffer is accepted and 0 is returned, so a null buffer is
    // refused only when bytes are asked for.
    EXPECT_EQ(ComWrt(1, nullptr, 0), 0);
    EXPECT_EQ(ComRd(1, nullptr, 0), 0);
}

// --- the receive callback --------------------------------------------------------

TEST_F(PtyPort, ReceiveCallbackRunsOnlyInEventProcessing) {
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    const std::string first = frame(2);
    const std::string second = frame(3);
    sendFromDevice(first + second);
    // Both frames, 72 bytes, are queued without any event processing.
    EXPECT_EQ(waitForInQLen(72), 72);
    char buffer[36];
    ASSERT_EQ(ComRd(1, buffer, 36), 36);
    EXPECT_EQ(std::string(buffer, 36), first);
    // Neither GetInQLen nor ComRd runs the callback, even though 72 bytes arrived with the notify
    // count at 36.
    EXPECT_TRUE(recorder_.calls.empty()) << "called from inside GetInQLen or ComRd";

    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    const Delivery& delivery = recorder_.calls.front();
    EXPECT_EQ(delivery.port, 1);
    EXPECT_EQ(delivery.events, LWRS_RECEIVE);
    // The first frame was already read directly, so the callback sees only the second: 36 bytes
    // waiting.
    EXPECT_EQ(delivery.waiting, 36);
    EXPECT_EQ(delivery.read, second);
    processEventsFor(0.1);
    // Once the callback has emptied the queue, further event processing brings no second call.
    EXPECT_EQ(recorder_.calls.size(), 1u);
}

TEST_F(PtyPort, ReceiveCallbackWaitsForTheNotifyCount) {
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    const std::string answer = frame(8);
    sendFromDevice(answer.substr(0, 35));
    processEventsFor(0.1);
    // 35 bytes are one short of the notify count, so no call is made.
    EXPECT_TRUE(recorder_.calls.empty());
    sendFromDevice(answer.substr(35));
    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    EXPECT_EQ(recorder_.calls.front().read, answer);
}

// The line check's pattern: the answer is read directly while the callback
// stays installed and no events are processed; the callback must not get it.
TEST_F(PtyPort, DirectReadKeepsTheAnswerFromTheCallback) {
    // The echo frame contains 0x55, so LWRS_RXFLAG or LWRS_TXEMPTY calls may still come later.
    // Only the receive bit is checked.
    ASSERT_EQ(installRecorder(LWRS_RECEIVE | LWRS_RXFLAG | LWRS_TXEMPTY), 0);
    ASSERT_EQ(SetComTime(1, 2.0), 0);
    const std::string request = frame(5);
    ASSERT_EQ(ComWrt(1, request.data(), 36), 36);
    ASSERT_EQ(receiveAtDevice(36, 2.0), request);
    const std::string echo = frame(5);
    sendFromDevice(echo);
    // The echo has time to reach the slave, and no events run in the meantime.
    std::this_thread::sleep_for(50ms);
    char buffer[36];
    ASSERT_EQ(ComRd(1, buffer, 36), 36);
    EXPECT_EQ(std::string(buffer, 36), echo);
    processEventsFor(0.1);
    for (const Delivery& delivery : recorder_.calls) {
        EXPECT_EQ(delivery.events & LWRS_RECEIVE, 0);
    }
}

TEST_F(PtyPort, BytesLeftWaitingAreReportedAgainOnlyWhenMoreArrive) {
    // The callback reads nothing, so the 36 bytes stay in the queue after the first call.
    recorder_.readCount = 0;
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    sendFromDevice(frame(8));
    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    processEventsFor(0.1);
    // Bytes left in the queue do not trigger the callback again while nothing new arrives.
    EXPECT_EQ(recorder_.calls.size(), 1u);
    sendFromDevice("+");
    ASSERT_TRUE(processEventsUntil([this] { return recorder_.calls.size() == 2; }, 2.0));
    // One more byte brings a second call that reports 36 + 1 = 37 waiting.
    EXPECT_EQ(recorder_.calls[1].waiting, 37);
}

TEST_F(PtyPort, RemovedCallbackHearsNothing) {
    struct Removal {
        const char* what;
        int mask;
        ComCallback callback;
    };
    // A mask of 0 and a null callback both count as removing the callback.
    const Removal removals[] = {
        {"mask 0", 0, recordingCallback},
        {"no callback", LWRS_RECEIVE, nullptr},
    };
    for (const Removal& removal : removals) {
        recorder_.calls.clear();
        ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
        sendFromDevice(frame(2));
        // Seen without events: a check is now pending.
        EXPECT_EQ(waitForInQLen(36), 36) << removal.what;
        ASSERT_EQ(InstallComCallback(1, removal.mask, 36, 0x55, removal.callback, &recorder_), 0);
        processEventsFor(0.1);
        sendFromDevice(frame(3));
        processEventsFor(0.1);
        EXPECT_TRUE(recorder_.calls.empty()) << removal.what;
        // Flushed so the next removal starts with an empty queue.
        EXPECT_EQ(FlushInQ(1), 0);
    }
}

TEST_F(PtyPort, EventCharacterAndEmptyOutputEvents) {
    recorder_.readCount = 0;
    ASSERT_EQ(installRecorder(LWRS_RXFLAG | LWRS_TXEMPTY, 36, 0x55), 0);
    sendFromDevice("abc");
    processEventsFor(0.1);
    // "abc" contains no 0x55 and nothing was written, so neither watched event occurs.
    EXPECT_TRUE(recorder_.calls.empty()) << "no event character, no write";

    sendFromDevice("d\x55");
    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    // LWRS_RECEIVE is not in the mask, so the event character arrives alone.
    EXPECT_EQ(recorder_.calls.back().events, LWRS_RXFLAG);

    recorder_.calls.clear();
    ASSERT_EQ(ComWrt(1, "hello", 5), 5);
    // ComWrt never runs the callback itself. The output-empty event comes only through event
    // processing.
    EXPECT_TRUE(recorder_.calls.empty()) << "called from inside ComWrt";
    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    EXPECT_EQ(recorder_.calls.back().events, LWRS_TXEMPTY);
}

// Input that event processing delivers reaches the callback straight from
// QSerialPort's signal, and the callback may close the port there.
TEST_F(PtyPort, CallbackMayCloseThePort) {
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    recorder_.afterCall = [] { CloseCom(1); };
    const std::string answer = frame(8);
    // Two frames are sent, but the callback closes the port after reading the first. Exactly one
    // call shows that the second frame is never delivered.
    sendFromDevice(answer + answer);
    ASSERT_TRUE(processEventsUntil([this] { return !recorder_.calls.empty(); }, 2.0));
    processEventsFor(0.1);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls.front().read, answer);
    EXPECT_EQ(GetInQLen(1), PortNotOpenErr);

    recorder_.afterCall = nullptr;
    // Closing also dropped the callback, so it is installed again after the reopen.
    ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 4096, 4096), 0);
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    sendFromDevice(answer);
    ASSERT_TRUE(processEventsUntil([this] { return recorder_.calls.size() == 2; }, 2.0));
    EXPECT_EQ(recorder_.calls.back().read, answer) << "the reopened port delivers";
}

TEST_F(PtyPort, InputWakesABlockedEventWait) {
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    QEventLoop loop;
    recorder_.afterCall = [&loop] { loop.quit(); };
    // Nothing else would end the wait before this.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const std::string answer = frame(8);
    std::thread device([this, &answer] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(write(pty_.master, answer.data(), answer.size()),
                  static_cast<ssize_t>(answer.size()));
    });
    const auto start = Clock::now();
    loop.exec();
    const double elapsed = secondsSince(start);
    device.join();
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls.front().read, answer);
    // Under 1 second shows the arriving input ended the blocked wait, not the 5-second timer.
    EXPECT_LT(elapsed, 1.0);
}

// A direct read inside event processing can take bytes that the read notifier
// announced in the same pass; the notifier's read then finds nothing and
// QSerialPort judges the device by whatever errno was left behind. Delivery
// from the event loop must go on afterwards.
TEST_F(PtyPort, DirectReadsDuringEventProcessingKeepDeliveryGoing) {
    ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
    // Each errno left behind on its own: some of them made QSerialPort stop
    // watching the port, and a later case must not repair an earlier one.
    for (const int leftOver : {EAGAIN, EIO, 0}) {
        recorder_.calls.clear();
        sendFromDevice("abc");
        std::this_thread::sleep_for(10ms);
        // The queued call runs inside processEventsFor, in the same pass that announces "abc". It
        // takes the bytes first and then leaves errno set for the announcing read to find.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [leftOver] {
                GetInQLen(1);
                errno = leftOver;
            },
            Qt::QueuedConnection);
        processEventsFor(0.02);
        // Discards anything left from "abc", so the next frame arrives alone.
        ASSERT_EQ(FlushInQ(1), 0) << leftOver;
        EXPECT_TRUE(recorder_.calls.empty()) << leftOver;

        const std::string answer = frame(8);
        sendFromDevice(answer);
        QEventLoop loop;
        recorder_.afterCall = [&loop] { loop.quit(); };
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        // Ends either when the callback quits the loop or when 2 seconds pass. One call with the
        // whole frame is expected each time.
        loop.exec();
        recorder_.afterCall = nullptr;
        ASSERT_EQ(recorder_.calls.size(), 1u) << leftOver;
        EXPECT_EQ(recorder_.calls.front().read, answer) << leftOver;
    }
}

// --- a device that goes away -------------------------------------------------------

TEST_F(PtyPort, HangUpGivesErrorsAndNoHang) {
    struct Case {
        const char* what;
        std::function<int()> firstCall; // the call that meets the hang-up
    };
    char buffer[36];
    const Case cases[] = {
        {"ComWrt", [] { return ComWrt(1, "request", 7); }},
        {"ComRd", [&buffer] { return ComRd(1, buffer, 36); }},
        {"GetInQLen", [] { return GetInQLen(1); }},
        {"event processing",
         [] {
             processEventsFor(0.1);
             return GetInQLen(1);
         }},
    };
    for (const Case& c : cases) {
        // Each case uses its own pseudo-terminal, so the fixture's pty_ stays usable for the final
        // reopen.
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        setenv("MX12_COM1", pty.path.c_str(), 1);
        ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 4096, 4096), 0) << c.what;
        pty.closeSlave();
        // The 2-second time-out is longer than the 1-second limit below, so any call that waited
        // out its time-out would fail that check.
        ASSERT_EQ(SetComTime(1, 2.0), 0);
        ASSERT_EQ(installRecorder(LWRS_RECEIVE), 0);
        pty.hangUp();

        const auto start = Clock::now();
        // After the first call meets the hang-up, every later call on the port also gives
        // UnknownIOErr.
        EXPECT_EQ(c.firstCall(), UnknownIOErr) << c.what;
        EXPECT_EQ(ComWrt(1, "x", 1), UnknownIOErr) << c.what;
        EXPECT_EQ(ComRd(1, buffer, 36), UnknownIOErr) << c.what;
        EXPECT_EQ(GetInQLen(1), UnknownIOErr) << c.what;
        EXPECT_EQ(FlushInQ(1), UnknownIOErr) << c.what;
        EXPECT_LT(secondsSince(start), 1.0) << c.what << ": a call waited for its time-out";

        // Event processing must neither spin on the dead device nor call back.
        const double cpuBefore = cpuSeconds();
        runEventLoopFor(0.2);
        // 0.2 seconds in a blocked event loop may use under 0.1 seconds of CPU, so the layer must
        // not busy-poll the dead device.
        EXPECT_LT(cpuSeconds() - cpuBefore, 0.1) << c.what;
        EXPECT_TRUE(recorder_.calls.empty()) << c.what;

        EXPECT_EQ(CloseCom(1), 0) << c.what;
        // CloseCom succeeds even on a hung-up port, which then reads as not open.
        EXPECT_EQ(GetInQLen(1), PortNotOpenErr) << c.what;
    }

    // A new device on the same port works.
    setenv("MX12_COM1", pty_.path.c_str(), 1);
    // The fixture's slave was closed in SetUp, but the layer opens the path again by name, so the
    // fixture's pseudo-terminal serves as a fresh device here.
    ASSERT_EQ(OpenComConfig(1, "", 19200, 0, 8, 1, 4096, 4096), 0);
    const std::string request = frame(5);
    EXPECT_EQ(ComWrt(1, request.data(), 36), 36);
    EXPECT_EQ(receiveAtDevice(36, 2.0), request);
}

} // namespace
