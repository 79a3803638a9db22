// mx12ctl as a shell runs it, with everything a shell and a user can do to
// a running command: Ctrl-C and SIGTERM in the middle of any wait, a reader
// that goes away, a kill, a second program on the same line under another
// name, a trace file that cannot be written, a line that garbles every
// answer. The real program in a process of its own, against the simulated
// controller on a paced pseudo-terminal.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/frame.h"
#include "sim/pty_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString Program() {
    return QString::fromLocal8Bit(qgetenv("MX12_BUILD_DIR")) + "/mx12ctl";
}

// mx12ctl running in the background, without any display.
class Running {
  public:
    explicit Running(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        process_.setProcessEnvironment(env);
        process_.start(Program(), args);
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~Running() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // Waits for the end; the seconds it took from now, or -1 after 10 s.
    double Finish() {
        const Clock::time_point start = Clock::now();
        if (!process_.waitForFinished(10000)) {
            ADD_FAILURE() << "mx12ctl did not end";
            return -1.0;
        }
        return SecondsSince(start);
    }
    int Exit() const {
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QByteArray Err() { return process_.readAllStandardError(); }
    QByteArray Out() { return process_.readAllStandardOutput(); }
    qint64 Pid() const { return process_.processId(); }
    QProcess& Process() { return process_; }

  private:
    QProcess process_;
};

struct Outcome {
    int exit = -1;
    QByteArray out, err;
};

Outcome Ctl(const QStringList& args) {
    Running r(args);
    r.Finish();
    return {r.Exit(), r.Out(), r.Err()};
}

// Whether the terminal at `path` is in exclusive mode: then every normal
// user's open of it fails with "Device or resource busy".
bool Exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return true;
    }
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

class CliUnderSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        device_ = QString::fromStdString(sim.devicePath());
    }
    QStringList On(QStringList args) const {
        args.prepend(device_);
        args.prepend("--device");
        return args;
    }
    QString Path(const char* name) const { return dir_.filePath(name); }
    // Waits until the controller has received `count` frames more than now.
    void AfterFrames(std::size_t count) {
        const std::size_t base = sim.frameLog().size();
        EXPECT_TRUE(sim.waitForFrames(base + count, 5.0));
    }

    mx12sim::PtySimulator sim;
    QTemporaryDir dir_;
    QString device_;
};

// Ctrl-C and SIGTERM end every command within a second with status 130,
// whether it waits for an answer that does not come or works through a
// long exchange, and what the interrupted waits would report is not told.
TEST_F(CliUnderSignals, StopSignalsEndEveryCommandWithinASecond) {
    struct Case {
        const char* name;
        QStringList args;
        bool silent;  // the controller does not answer
        double after; // seconds after the first frame
    };
    const Case cases[] = {
        {"get from a silent controller", {"get", "ram", "-"}, true, 0.3},
        {"info from a silent controller", {"info"}, true, 0.3},
        {"teach to a silent controller", {"teach"}, true, 0.3},
        {"a whole data package", {"package", "norm-a", "-"}, false, 0.5},
        {"a long recording", {"record", "--interval", "0", "--samples", "9999", "REC"}, false, 0.3},
        {"a live run with a count", {"live", "--count", "9999"}, false, 0.3},
    };
    mx12sim::Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1; // trigger mode 1: a package of normalised values
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    for (const Case& c : cases) {
        for (int number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + (number == SIGINT ? ", SIGINT" : ", SIGTERM"));
            if (c.silent) {
                sim.setFault(mx12sim::kAllCodes, mx12sim::Fault{.silent = true});
            }
            QStringList args = c.args;
            args.replaceInStrings("REC", Path("rec.dat"));
            Running r(On(args));
            AfterFrames(1);
            std::this_thread::sleep_for(std::chrono::duration<double>(c.after));
            r.Signal(number);
            const double took = r.Finish();
            sim.clearFaults();
            EXPECT_GE(took, 0.0);
            EXPECT_LT(took, 1.0);
            EXPECT_EQ(r.Exit(), 130);
            const QByteArray err = r.Err();
            EXPECT_TRUE(err.endsWith("mx12ctl: interrupted\n")) << err.toStdString();
            EXPECT_FALSE(err.contains("Timeout")) << err.toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

// A send interrupted between its two frames still sends the second: the
// controller never keeps half a parameter set.
TEST_F(CliUnderSignals, AnInterruptedSendFinishesTheParameterSetOnTheWire) {
    QByteArray text;
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < 16; ++i) {
            const int w = i == 0 ? channel : 4000 + 10 * i + channel;
            text += QByteArray::number(w).rightJustified(5, ' ') + "\r\n";
        }
    }
    QFile file(Path("set.cfg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    Running r(On({"send", "ram", Path("set.cfg")}));
    // The line check, then channel A's frame; the signal falls into the
    // 0.1 s pause before channel B's.
    AfterFrames(2);
    r.Signal(SIGINT);
    r.Finish();
    EXPECT_EQ(r.Exit(), 130);
    EXPECT_TRUE(sim.waitForFrames(3, 2.0));
    const auto log = sim.frameLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1].frame.order, mx12sim::ORD_SETRAM);
    EXPECT_EQ(log[2].frame.order, mx12sim::ORD_SETRAM);
    EXPECT_EQ(sim.ramRecord(1)[1], 4011);
}

// A live stream whose reader went away (mx12ctl live | head -1) ends at once
// and quietly, as a shell pipeline runs it.
TEST_F(CliUnderSignals, AReaderThatGoesAwayEndsALiveStreamQuietly) {
    QProcess shell;
    shell.start("bash",
                {"-c", "\"$0\" \"$@\" | head -n 2 > /dev/null; echo \"status ${PIPESTATUS[0]}\"",
                 Program(), "--device", device_, "--quiet", "live"});
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(shell.readAllStandardOutput(), "status 141\n");
    EXPECT_EQ(shell.readAllStandardError(), "");
    // It let the port go: not left in exclusive mode, and the next command
    // gets it.
    EXPECT_FALSE(Exclusive(sim.devicePath()));
    EXPECT_EQ(Ctl(On({"--quiet", "info"})).exit, 0);
}

// However a command ends, the line is left for the next one: not in the
// terminal's exclusive mode, which would refuse every normal user, and with
// nothing of an unfinished exchange waiting in front of the next command's
// first answer.
TEST_F(CliUnderSignals, TheNextCommandWorksHoweverTheLastOneEnded) {
    struct Case {
        const char* name;
        int signal;
        QStringList args;
    };
    const Case cases[] = {
        {"Ctrl-C during a live run", SIGINT, {"--quiet", "live"}},
        {"SIGTERM during a recording",
         SIGTERM,
         {"record", "--interval", "0", "--samples", "9999", "REC"}},
        {"a kill during a live run", SIGKILL, {"--quiet", "live"}},
        {"Ctrl-C during a data package", SIGINT, {"package", "norm-a", "-"}},
    };
    mx12sim::Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1;
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    for (const Case& c : cases) {
        // At different moments of the exchange in flight.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            QStringList args = c.args;
            args.replaceInStrings("REC", Path("rec.dat"));
            {
                Running r(On(args));
                AfterFrames(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(7 * round + 3));
                r.Signal(c.signal);
                r.Finish();
                // A live run without a count ends by Ctrl-C as it should.
                if (c.signal != SIGKILL) {
                    EXPECT_EQ(r.Exit(), c.args.contains("live") ? 0 : 130) << r.Err().toStdString();
                }
            }
            EXPECT_FALSE(Exclusive(sim.devicePath()));
            if (c.signal == SIGKILL) {
                // Nothing awaited the answer in flight: it has arrived by now.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const Outcome next = Ctl(On({"info"}));
            EXPECT_EQ(next.exit, 0) << next.err.toStdString();
            EXPECT_EQ(next.out, QByteArray::fromStdString(sim.firmwareText()) + "\n");
        }
    }
}

// One line, one user: a second program is refused whatever name of the
// device it uses, and is told who holds it.
TEST_F(CliUnderSignals, APortInUseIsRefusedUnderAnyOfItsNames) {
    const QString link = Path("by-id-link");
    ASSERT_TRUE(QFile::link(device_, link));
    struct Case {
        QString holder, second;
    };
    for (const Case& c : {Case{link, device_}, Case{device_, link}}) {
        SCOPED_TRACE((c.holder + " held, " + c.second + " asked").toStdString());
        Running holder({"--device", c.holder, "--quiet", "live"});
        ASSERT_TRUE(holder.Process().waitForReadyRead(5000));
        const std::size_t before = sim.frameLog().size();
        const Outcome second = Ctl({"--device", c.second, "get", "ram", "-"});
        EXPECT_EQ(second.exit, 2);
        EXPECT_TRUE(second.out.isEmpty());
        EXPECT_EQ(second.err.toStdString(), "mx12ctl: " + c.second.toStdString() +
                                                " is in use by process " +
                                                std::to_string(holder.Pid()) + "\n");
        // Nothing of the second program went over the line.
        for (std::size_t i = before; i < sim.frameLog().size(); ++i) {
            EXPECT_EQ(sim.frameLog()[i].frame.order, mx12sim::ORD_LIVE);
        }
        holder.Signal(SIGINT);
        holder.Finish();
        EXPECT_EQ(holder.Exit(), 0);
    }
}

// A trace that cannot be written never holds up the command: a FIFO that
// nobody reads is refused at once, a full disk is told once at the end.
TEST_F(CliUnderSignals, ATraceThatCannotBeWrittenNeverBlocks) {
    const QString fifo = Path("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const Clock::time_point start = Clock::now();
    const Outcome noReader = Ctl(On({"--trace", fifo, "info"}));
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(noReader.exit, 3);
    EXPECT_EQ(noReader.err.toStdString(), "mx12ctl: trace file cannot be written: " +
                                              fifo.toStdString() + ": a FIFO that nobody reads\n");
    EXPECT_TRUE(sim.frameLog().empty());

    const Outcome full = Ctl(On({"--trace", "/dev/full", "get", "ram", "-"}));
    EXPECT_EQ(full.exit, 3);
    EXPECT_EQ(full.out.size(), 224); // the parameter file is there all the same
    EXPECT_EQ(full.err.count("trace file not written in full: /dev/full: No space left on device"),
              1)
        << full.err.toStdString();
}

// A converter that puts three stray bytes in front of every answer: every
// answer comes out of step. A live run and a recording end by their
// time-out, say why, and tell of the lost answers at most once a second.
TEST_F(CliUnderSignals, AnswersAllOutOfStepEndARunWithoutAFlood) {
    sim.setFault(mx12sim::kAllCodes, mx12sim::Fault{.garbageBytes = 3});
    struct Case {
        QStringList args;
        double timeout;
    };
    const Case cases[] = {
        {{"live", "--count", "5"}, 2.0},
        {{"record", "--interval", "0", "--samples", "5", "REC"}, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QStringList args = c.args;
        args.replaceInStrings("REC", Path("rec.dat"));
        if (args[0] == "record") {
            // The line check would fail first: only the live answers are
            // garbled.
            sim.clearFaults();
            sim.setFault(mx12sim::ORD_LIVE, mx12sim::Fault{.garbageBytes = 3});
        }
        Running r(On(args));
        const double took = r.Finish();
        EXPECT_GT(took, c.timeout - 0.5);
        EXPECT_LT(took, c.timeout + 1.5);
        EXPECT_EQ(r.Exit(), 2);
        const QByteArray err = r.Err();
        EXPECT_LE(err.count('\n'), 6) << err.toStdString();
        EXPECT_TRUE(err.contains("all out of step: look at the line")) << err.toStdString();
    }
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(qint64 parent) {
    std::vector<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks, not ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

// Ctrl-C or SIGTERM to a station reaches the process of every device: all
// end within a second, each device says it was interrupted, and the station
// ends with 130 and its summary.
TEST(StationUnderSignals, AStopSignalReachesEveryDeviceAndEndsAllWithinASecond) {
    constexpr int kDevices = 4;
    std::vector<std::unique_ptr<mx12sim::PtySimulator>> sims;
    QStringList args;
    for (int i = 0; i < kDevices; ++i) {
        sims.push_back(std::make_unique<mx12sim::PtySimulator>());
        args << "--device" << QString("d%1=").arg(i + 1) + sims.back()->devicePath().c_str();
    }
    QTemporaryDir dir;
    args << "record"
         << "--interval"
         << "0"
         << "--samples"
         << "9999" << dir.filePath("{name}.dat");
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number == SIGINT ? "SIGINT" : "SIGTERM");
        Running station(args);
        for (const auto& sim : sims) {
            EXPECT_TRUE(sim->waitForFrames(sim->frameLog().size() + 3, 5.0));
        }
        const std::vector<pid_t> members = ChildrenOf(station.Pid());
        EXPECT_EQ(members.size(), static_cast<std::size_t>(kDevices));
        // Only the station gets the signal, as from kill or a service manager.
        station.Signal(number);
        const double took = station.Finish();
        EXPECT_GE(took, 0.0);
        EXPECT_LT(took, 1.0);
        EXPECT_EQ(station.Exit(), 130);
        const QByteArray err = station.Err();
        for (int i = 1; i <= kDevices; ++i) {
            const QByteArray name = "d" + QByteArray::number(i);
            EXPECT_TRUE(err.contains("mx12ctl: " + name + ": interrupted\n")) << err.toStdString();
            EXPECT_TRUE(err.contains("\n" + name + " ")) << err.toStdString();
        }
        EXPECT_EQ(err.count(" interrupted     130 "), kDevices) << err.toStdString();
        for (pid_t member : members) {
            EXPECT_EQ(::kill(member, 0), -1) << "process " << member << " still runs";
            EXPECT_EQ(errno, ESRCH);
        }
        // Nothing more goes to any controller.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::size_t> frames;
        for (const auto& sim : sims) {
            frames.push_back(sim->frameLog().size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (std::size_t i = 0; i < sims.size(); ++i) {
            EXPECT_EQ(sims[i]->frameLog().size(), frames[i]);
        }
    }
}

// A station's stream whose reader went away ends every device and the
// station quietly, as one mx12ctl would.
TEST(StationUnderSignals, AReaderThatGoesAwayEndsAStationsStreamQuietly) {
    mx12sim::PtySimulator one, two;
    const auto start = Clock::now();
    QProcess shell;
    shell.start("bash",
                {"-c", "\"$0\" \"$@\" | head -n 3 > /dev/null; echo \"status ${PIPESTATUS[0]}\"",
                 Program(), "--device", QString::fromStdString(one.devicePath()), "--device",
                 QString::fromStdString(two.devicePath()), "--quiet", "live"});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(shell.readAllStandardOutput(), "status 141\n");
    EXPECT_EQ(shell.readAllStandardError(), "");
    for (const auto* sim : {&one, &two}) {
        EXPECT_FALSE(Exclusive(sim->devicePath()));
        const std::size_t frames = sim->frameLog().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sim->frameLog().size(), frames) << "a device still runs";
    }
}

} // namespace
