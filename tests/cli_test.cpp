// mx12ctl, the command-line program, run as a script runs it: the real
// program in a process of its own, without any display, against the
// simulated controller on a pseudo-terminal. What it printed, its exit
// status, the files it wrote and the frames the controller received are
// checked; and its files against those the window writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "sim/frame.h"
#include "support/ctl_process.h"
#include "support/sim_program_fixture.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

extern char** environ;

namespace {

using mx12sim::Fault;
using mx12sim::Words;

using Outcome = CtlOutcome;

// A parameter file as the window writes it, from two records.
QByteArray ParameterFile(const Words& a, const Words& b) {
    QByteArray text;
    for (const Words* record : {&a, &b}) {
        for (std::uint16_t w : *record) {
            text += QByteArray::number(w).rightJustified(5, ' ') + "\r\n";
        }
    }
    return text;
}

// Payload word i of an answer the controller wrote.
int AnswerWord(const mx12sim::FrameRecord& r, int i) {
    return r.answer[4 + 2 * i] << 8 | r.answer[5 + 2 * i];
}

std::vector<mx12sim::FrameRecord> LiveAnswers(const mx12sim::Simulator& sim) {
    std::vector<mx12sim::FrameRecord> answers;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == mx12sim::ORD_LIVE && r.answer.size() == 36) {
            answers.push_back(r);
        }
    }
    return answers;
}

std::vector<int> OrdersOf(const mx12sim::Simulator& sim) {
    std::vector<int> orders;
    for (const auto& r : sim.frameLog()) {
        orders.push_back(r.frame.order);
    }
    return orders;
}

// The recorder file's lines for the live answers the controller gave.
QByteArray RecorderLines(const std::vector<mx12sim::FrameRecord>& answers, std::size_t count) {
    QByteArray lines;
    for (std::size_t i = 0; i < count && i < answers.size(); ++i) {
        lines += QByteArray::number(AnswerWord(answers[i], 0)) + '\t' +
                 QByteArray::number(AnswerWord(answers[i], 1)) + '\t' +
                 QByteArray::number(AnswerWord(answers[i], 2)) + '\t' +
                 QByteArray::number(AnswerWord(answers[i], 3)) + "\r\n";
    }
    return lines;
}

// A record whose words differ from those of every other record built
// with another base: channel words (1 to 4 and 14) by channel, the common
// ones (which the controller keeps once for both channels) not.
Words Record(int channel, int base) {
    Words w{};
    w[0] = static_cast<std::uint16_t>(channel);
    for (int i = 1; i < 16; ++i) {
        const bool channelWord = i <= 4 || i == 14;
        w[i] = static_cast<std::uint16_t>(base + 10 * i + (channelWord ? 100 * channel : 0));
    }
    return w;
}

// A controller with records of its own in RAM and EEPROM, so that a record
// put in the wrong place shows.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (int channel = 0; channel < 2; ++channel) {
            sim.setRamRecord(channel, Record(channel, 1));
            sim.setEepromRecord(channel, Record(channel, 7));
        }
        device_ = QString::fromStdString(sim.devicePath());
    }

    Outcome Run(QStringList args) {
        args.prepend(device_);
        args.prepend("--device");
        return Ctl(args);
    }
    QString Path(const char* name) const { return dir_.filePath(name); }

    mx12sim::PtySimulator sim;
    QTemporaryDir dir_;
    QString device_;
};

TEST_F(Cli, TraceWritesEveryFrameOnTheWireAsTheLineLog) {
    const Outcome o = Run({"--trace", Path("trace.log"), "get", "ram", "-"});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    QList<QByteArray> lines = FileBytes(Path("trace.log")).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    lines.removeLast(); // after the last line end
    std::vector<QByteArray> frames;
    for (QByteArray line : lines) {
        ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
        const QList<QByteArray> fields = line.chopped(1).split(' ');
        ASSERT_GE(fields.size(), 3);
        if (fields[1] == "TX" || fields[1] == "RX") {
            QByteArray hex;
            for (int i = 2; i < fields.size() && fields[i] != "#"; ++i) {
                hex += fields[i];
            }
            frames.push_back(fields[1] + ' ' + QByteArray::fromHex(hex).toHex());
        }
    }
    // Two requests and their answers, as the controller saw and sent them.
    const auto log = sim.frameLog();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(frames[2 * i].startsWith("TX 00550002")) << frames[2 * i].toStdString();
        const QByteArray answer(reinterpret_cast<const char*>(log[i].answer.data()),
                                static_cast<qsizetype>(log[i].answer.size()));
        EXPECT_EQ(frames[2 * i + 1], "RX " + answer.toHex());
    }
    const Outcome unwritable = Run({"--trace", Path("no-dir/trace.log"), "info"});
    EXPECT_EQ(unwritable.exit, 3);
    EXPECT_TRUE(unwritable.err.startsWith("mx12ctl: trace file cannot be written: "));
}

TEST_F(Cli, InfoRunsTheConnectionSequenceAndPrintsTheFirmwareText) {
    sim.setFirmwareText("MX12 test firmware 7.3");
    const Outcome o = Run({"info"});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "MX12 test firmware 7.3\n");
    EXPECT_EQ(OrdersOf(sim), (std::vector<int>{mx12sim::ORD_ECHO, mx12sim::ORD_GETRAM,
                                               mx12sim::ORD_GETRAM, mx12sim::ORD_VERSION}));
}

TEST_F(Cli, GetWritesBothRecordsOfTheChosenMemory) {
    struct Case {
        const char* memory;
        bool eeprom;
    };
    for (const Case c : {Case{"ram", false}, Case{"eeprom", true}}) {
        SCOPED_TRACE(c.memory);
        const QByteArray expected = c.eeprom
                                        ? ParameterFile(sim.eepromRecord(0), sim.eepromRecord(1))
                                        : ParameterFile(sim.ramRecord(0), sim.ramRecord(1));
        // To standard output, and nothing else there.
        const Outcome toOut = Run({"get", c.memory, "-"});
        EXPECT_EQ(toOut.exit, 0) << toOut.err.toStdString();
        EXPECT_EQ(toOut.out, expected);
        // To a file.
        const Outcome toFile = Run({"get", c.memory, Path("got.cfg")});
        EXPECT_EQ(toFile.exit, 0) << toFile.err.toStdString();
        EXPECT_TRUE(toFile.out.isEmpty());
        EXPECT_EQ(FileBytes(Path("got.cfg")), expected);
    }
}

TEST_F(Cli, SendStoresTheFileAndVerifiesItByReadingBack) {
    const Words a = Record(0, 3000), b = Record(1, 3000);
    WriteFile(Path("good.cfg"), ParameterFile(a, b));
    const Outcome o = Run({"send", "eeprom", Path("good.cfg")});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_EQ(sim.eepromRecord(0), a);
    EXPECT_EQ(sim.eepromRecord(1), b);
    // The line check first, and the read-back asks the memory that was
    // written.
    EXPECT_EQ(OrdersOf(sim),
              (std::vector<int>{mx12sim::ORD_ECHO, mx12sim::ORD_SETEEPROM, mx12sim::ORD_SETEEPROM,
                                mx12sim::ORD_GETEEPROM, mx12sim::ORD_GETEEPROM}));

    sim.clearFrameLog();
    EXPECT_EQ(Run({"verify", "eeprom", Path("good.cfg")}).exit, 0);
    EXPECT_EQ(OrdersOf(sim), (std::vector<int>{mx12sim::ORD_GETEEPROM, mx12sim::ORD_GETEEPROM}));
    // RAM does not hold the file.
    EXPECT_EQ(Run({"verify", "ram", Path("good.cfg")}).exit, 1);

    sim.clearFrameLog();
    EXPECT_EQ(Run({"send", "ram", "--no-verify", Path("good.cfg")}).exit, 0);
    // The last frame may still be on the line when mx12ctl has ended.
    EXPECT_TRUE(sim.waitForFrames(3, 2.0));
    EXPECT_EQ(OrdersOf(sim),
              (std::vector<int>{mx12sim::ORD_ECHO, mx12sim::ORD_SETRAM, mx12sim::ORD_SETRAM}));
    EXPECT_EQ(sim.ramRecord(1), b);
}

TEST_F(Cli, AMemoryThatKeepsAnOldValueFailsTheVerifyNamingTheWord) {
    Words a = sim.eepromRecord(0), b = sim.eepromRecord(1);
    a[2] = 999; // refA
    b[11] = 2;  // trigmode, common: both records carry channel B's
    a[11] = 2;
    WriteFile(Path("new.cfg"), ParameterFile(a, b));
    Fault keepRef;
    keepRef.keepWord = 2;
    sim.setFault(mx12sim::ORD_SETEEPROM, keepRef);
    const Words oldA = sim.eepromRecord(0);

    const Outcome o = Run({"send", "eeprom", Path("new.cfg")});
    EXPECT_EQ(o.exit, 1);
    EXPECT_TRUE(o.out.isEmpty());
    const std::string err = o.err.toStdString();
    EXPECT_NE(err.find("channel A word 2 (refA): sent 999, read " + std::to_string(oldA[2])),
              std::string::npos)
        << err;
    // Only that word differs: the others are not named.
    EXPECT_EQ(err.find("word 11"), std::string::npos) << err;
    EXPECT_EQ(err.find("channel B word"), std::string::npos) << err;
    EXPECT_EQ(Run({"verify", "eeprom", Path("new.cfg")}).exit, 1);
}

TEST_F(Cli, ABadParameterFileIsRefusedBeforeAnythingIsSent) {
    QByteArray shortFile = ParameterFile(sim.ramRecord(0), sim.ramRecord(1));
    shortFile.truncate(7 * 20);
    QByteArray text = ParameterFile(sim.ramRecord(0), sim.ramRecord(1));
    text.replace(14, 5, "  abc");
    // A value no word can hold is never cut to fit and sent as another.
    QByteArray big = ParameterFile(sim.ramRecord(0), sim.ramRecord(1));
    big.replace(7 * 4, 5, "65536");
    struct Case {
        const char* name;
        QByteArray bytes; // empty: no file at all
        const char* reason;
    };
    const Case cases[] = {
        {"missing.cfg", {}, "No such file or directory"},
        {"short.cfg", shortFile, "only 20 of 32 numbers"},
        {"text.cfg", text, "line 3 is not a number"},
        {"big.cfg", big, "line 5 holds a number above 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.isEmpty()) {
            WriteFile(Path(c.name), c.bytes);
        }
        for (const char* command : {"send", "verify"}) {
            const Outcome o = Run({command, "ram", Path(c.name)});
            EXPECT_EQ(o.exit, 3);
            EXPECT_TRUE(o.out.isEmpty());
            const std::string expected =
                "mx12ctl: Parameter file not read: " + Path(c.name).toStdString() + ": " +
                c.reason + "\n";
            EXPECT_EQ(o.err.toStdString(), expected);
        }
    }
    EXPECT_TRUE(sim.frameLog().empty());
}

TEST_F(Cli, ALineThatFailsEndsWithStatusTwoAndTheWindowsWords) {
    Fault silent;
    silent.silent = true;
    sim.setFault(mx12sim::kAllCodes, silent);
    struct Case {
        QStringList args;
        const char* text;
    };
    const Case cases[] = {
        {{"info"}, "mx12ctl: Timeout < 36 Bytes\n"},
        {{"get", "ram", "-"}, "mx12ctl: channel A not read from RAM: Timeout-RS-232...\n"},
        {{"verify", "eeprom", "FILE"},
         "mx12ctl: channel A not read back from EEPROM: Timeout-RS-232...\n"},
        {{"teach"}, "mx12ctl: channel A not read from RAM: Timeout-RS-232...\n"},
        {{"live", "--count", "3"}, "mx12ctl: Timeout RS232-Line!\n"},
        {{"package", "norm-a", "-"}, "mx12ctl: channel A not read from RAM: Timeout-RS-232...\n"},
    };
    WriteFile(Path("file.cfg"), ParameterFile(sim.ramRecord(0), sim.ramRecord(1)));
    for (const Case& c : cases) {
        QStringList args = c.args;
        args.replaceInStrings("FILE", Path("file.cfg"));
        args.prepend("--quiet");
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = Run(args);
        EXPECT_EQ(o.exit, 2);
        // A live stream prints its column names before the first answer;
        // nothing else stands on standard output.
        EXPECT_TRUE(o.out.isEmpty() || c.args[0] == "live") << o.out.toStdString();
        EXPECT_FALSE(o.out.contains('\r'));
        EXPECT_EQ(o.err.toStdString(), c.text);
    }

    // Without the line check a send would say "Transmit para A OK!" to
    // nobody: it ends before anything is written.
    sim.clearFrameLog();
    const Outcome send = Run({"--quiet", "send", "ram", "--no-verify", Path("file.cfg")});
    EXPECT_EQ(send.exit, 2);
    EXPECT_EQ(send.err, "mx12ctl: Timeout < 36 Bytes\n");
    EXPECT_EQ(OrdersOf(sim), std::vector<int>{mx12sim::ORD_ECHO});

    const Outcome missing = Ctl({"--device", Path("no-such-device"), "get", "ram", "-"});
    EXPECT_EQ(missing.exit, 2);
    EXPECT_TRUE(missing.out.isEmpty());
    // Named as the operator gave it.
    EXPECT_EQ(missing.err, "mx12ctl: No serial port found " + Path("no-such-device").toUtf8() +
                               ": No such file or directory\n");
}

TEST_F(Cli, FilesThatCannotBeWrittenEndWithStatusThree) {
    const Outcome get = Run({"get", "ram", Path("no-dir/para.cfg")});
    EXPECT_EQ(get.exit, 3);
    EXPECT_TRUE(get.err.contains("Parameter file not written: " + Path("no-dir/para.cfg").toUtf8()))
        << get.err.toStdString();
    const Outcome record =
        Run({"record", "--interval", "0", "--samples", "3", Path("no-dir/rec.dat")});
    EXPECT_EQ(record.exit, 3);
    EXPECT_TRUE(
        record.err.contains("Recorder file cannot be written: " + Path("no-dir/rec.dat").toUtf8()))
        << record.err.toStdString();
    // Nothing was asked of the controller for a recording without a file.
    EXPECT_EQ(OrdersOf(sim), (std::vector<int>{mx12sim::ORD_GETRAM, mx12sim::ORD_GETRAM}));
}

// The program deletes only files it made itself: the user's files beside a
// file it replaces stay as they are, whatever their names.
TEST_F(Cli, AFileWrittenLeavesEveryFileBesideItAlone) {
    Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1; // a package of normalised values
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    struct Case {
        QStringList args;
        const char* file;
    };
    const Case cases[] = {
        {{"get", "ram", "FILE"}, "good.cfg"},
        {{"package", "norm-a", "FILE"}, "out.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QStringList neighbours = {".202412", ".BACKUP", ".Old123", ".aB3xQ9", ".tmp", "~"};
        for (const QString& suffix : neighbours) {
            WriteFile(Path(c.file) + suffix, "the user's own");
        }
        QStringList args = c.args;
        args.replaceInStrings("FILE", Path(c.file));
        const Outcome o = Run(args);
        EXPECT_EQ(o.exit, 0) << o.err.toStdString();
        EXPECT_FALSE(FileBytes(Path(c.file)).isEmpty());
        for (const QString& suffix : neighbours) {
            EXPECT_EQ(FileBytes(Path(c.file) + suffix), "the user's own") << suffix.toStdString();
        }
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(),
                  neighbours.size() + 1);
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
            QFile::remove(Path(name.toUtf8().constData()));
        }
    }
}

// A file name as long as the system allows (255 bytes) is written: the
// temporary file beside it needs no longer one.
TEST_F(Cli, FileNamesAsLongAsTheSystemAllowsAreWritten) {
    Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1;
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    for (const QStringList& args : {QStringList{"get", "ram"}, QStringList{"package", "norm-a"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const QString name = QString(251, 'n') + (args[0] == "get" ? ".cfg" : ".csv");
        const Outcome o = Run(args + QStringList{Path(name.toUtf8().constData())});
        EXPECT_EQ(o.exit, 0) << o.err.toStdString();
        EXPECT_FALSE(FileBytes(Path(name.toUtf8().constData())).isEmpty());
    }
}

// A recording in the file stays there until a controller answers for a new
// one: a port that does not open or a silent line leaves it as it was.
TEST_F(Cli, ARecordingIsReplacedOnlyOnceTheLineAnswers) {
    const QByteArray old = "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 1\r\n1\t2\t3\t4\r\n";
    WriteFile(Path("rec.dat"), old);
    const QStringList record = {"record", "--interval", "0", "--samples", "3", Path("rec.dat")};
    const Outcome noPort = Ctl(QStringList{"--device", Path("no-such-device")} + record);
    EXPECT_EQ(noPort.exit, 2);
    EXPECT_EQ(FileBytes(Path("rec.dat")), old);
    sim.setFault(mx12sim::kAllCodes, Fault{.silent = true});
    EXPECT_EQ(Run(record).exit, 2);
    EXPECT_EQ(FileBytes(Path("rec.dat")), old);
    sim.clearFaults();
    EXPECT_EQ(Run(record).exit, 0);
    EXPECT_TRUE(
        FileBytes(Path("rec.dat")).startsWith("K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n"));
}

// Text from the line reaches no terminal and no file with its control bytes:
// a firmware text holding escape sequences is shown plain everywhere.
TEST_F(Cli, TextFromTheLineIsShownWithoutItsControlBytes) {
    sim.setFirmwareText("MX12\x1b]0;owned\x07\x1b[2J\r\n\x9b"
                        "1m fw");
    const Outcome o = Run({"--trace", Path("trace.log"), "info"});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "MX12.]0;owned..[2J...1m fw\n");
    for (const QByteArray& shown : {o.out, o.err, FileBytes(Path("trace.log"))}) {
        for (char c : shown) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE((b >= 0x20 && b < 0x7F) || c == '\n' || c == '\r') << int{b};
        }
    }
    EXPECT_TRUE(o.err.contains("mx12ctl: MX12.]0;owned..[2J...1m fw\n")) << o.err.toStdString();
}

// A wrong command line is one line saying what is wrong and where to look,
// with status 64, wherever the mistake stands; nothing goes on the line.
TEST_F(Cli, AUsageErrorIsOneLineWithStatus64AndSendsNothing) {
    struct Case {
        QStringList args; // after --device and the simulator's device
        const char* why;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"fly"}, "unknown command fly"},
        {{"get", "ram"}, "get takes ram|eeprom and a file"},
        {{"get", "flash", "-"}, "the memory is ram or eeprom"},
        {{"send", "ram", "-"}, "the parameter file is read from a file, not from standard input"},
        {{"record", "--samples", "3", "x.dat"}, "record takes --interval S and --samples N"},
        {{"record", "--interval", "1", "--samples", "0", "x.dat"},
         "--samples takes a count from 1 to 65535"},
        {{"record", "--interval=1", "--samples=3", "-"},
         "the recorder file is a file, not standard output"},
        {{"live", "--count", "-2"}, "--count takes a whole number of answers from 1 on"},
        {{"live", "--count"}, "--count needs a value"},
        {{"live", "--format", "xml"}, "live: --format takes text, tsv or json"},
        {{"info", "--format=tsv"}, "info: --format takes text or json"},
        {{"package", "norm-q", "-"},
         "the graph source is 0 to 9 or norm-a norm-b norm-ab norm-t max-a max-b min-a min-b "
         "raw none"},
        {{"info", "extra"}, "info takes no arguments"},
        {{"--frobnicate", "info"}, "unknown option --frobnicate"},
        {{"info", "--frobnicate=3"}, "unknown option --frobnicate=3"},
        {{"info", "--quiet=yes"}, "--quiet takes no value"},
        {{"info", "--count", "3"}, "--count is an option of live, not of info"},
        {{"--no-verify", "get", "ram", "-"}, "--no-verify is an option of send, not of get"},
        // After "--" everything is an argument, an option's look or not.
        {{"--", "--quiet", "info"}, "unknown command --quiet"},
        {{"--port", "2", "info"}, "--port does not go with --device or --devices"},
        {{"ports"}, "ports lists every port: it takes no --device, --devices or --port"},
        // A second device: several devices would share standard output or
        // write one file over another.
        {{"--device", "b", "get", "ram", "-"},
         "get: several devices cannot share standard output: name a file with {name} in it, "
         "or use --format json"},
        {{"--device", "b", "package", "raw", "pkg.csv"},
         "package: several devices would write one file: put {name} in pkg.csv"},
        {{"--device", "b", "--trace", "t.log", "info"},
         "several devices would write one trace: put {name} in t.log"},
        {{"--device", "st=b", "--device=st=c", "info"},
         "two devices have the name st: name them, --device NAME=DEVICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exit, 64);
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_EQ(o.err.toStdString(),
                  std::string("mx12ctl: ") + c.why + " (see mx12ctl --help)\n");
    }
    // Without any device.
    struct Bare {
        QStringList args;
        const char* why;
    };
    for (const Bare& c :
         {Bare{{"--port", "0", "info"}, "--port takes a port number from 1 to 32, not \"0\""},
          Bare{{"--port=33", "info"}, "--port takes a port number from 1 to 32, not \"33\""},
          Bare{{"info", "--device"}, "--device needs a value"},
          Bare{{"--device=", "info"}, "--device takes a serial device"}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Ctl(c.args);
        EXPECT_EQ(o.exit, 64);
        EXPECT_EQ(o.err.toStdString(),
                  std::string("mx12ctl: ") + c.why + " (see mx12ctl --help)\n");
    }
    EXPECT_TRUE(sim.frameLog().empty());
}

// The command line as people write it: options before or after the command,
// short and long, --option=value, "--" before a name that looks like an
// option, a device path relative to where the command runs.
TEST_F(Cli, OptionsStandAnywhereAndTakeTheirValueEitherWay) {
    sim.setFirmwareText("MX12 fw 9");
    ASSERT_TRUE(QDir(dir_.path()).mkpath("good"));
    ASSERT_TRUE(QFile::link(device_, Path("good/tty1")));
    const QString trace = Path("trace.log");
    struct Case {
        QStringList args;
        QByteArray out;
    };
    const Case cases[] = {
        {{"--device", device_, "info", "--quiet"}, "MX12 fw 9\n"},
        {{"info", "-q", "--device=" + device_}, "MX12 fw 9\n"},
        {{"--quiet", "--device", "good/tty1", "info"}, "MX12 fw 9\n"},
        {{"info", "--trace=" + trace, "--device=good/tty1", "-q"}, "MX12 fw 9\n"},
        {{"-q", "--device", device_, "--", "info"}, "MX12 fw 9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Ctl(c.args, 30000, dir_.path());
        EXPECT_EQ(o.exit, 0) << o.err.toStdString();
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
    EXPECT_TRUE(FileBytes(trace).contains(" TX ")) << "--trace=FILE wrote no trace";

    // A file whose name begins with '-', after "--".
    const Outcome odd =
        Ctl({"get", "--device=good/tty1", "-q", "ram", "--", "-odd.cfg"}, 30000, dir_.path());
    EXPECT_EQ(odd.exit, 0) << odd.err.toStdString();
    EXPECT_EQ(FileBytes(Path("-odd.cfg")), ParameterFile(sim.ramRecord(0), sim.ramRecord(1)));

    // Every command option in its = form.
    const Outcome live = Ctl({"live", "--count=2", "--format=tsv", "--device=" + device_, "-q"});
    EXPECT_EQ(live.exit, 0) << live.err.toStdString();
    EXPECT_EQ(live.out.count('\n'), 3) << live.out.toStdString();
    const Outcome record = Ctl({"record", Path("rec.dat"), "--samples=2", "--interval=0",
                                "--device=" + device_, "--quiet"});
    EXPECT_EQ(record.exit, 0) << record.err.toStdString();
    EXPECT_EQ(FileBytes(Path("rec.dat")).count('\n'), 3);

    // A relative path that leads nowhere is named as given.
    const Outcome missing = Ctl({"--device", "bad/tty1", "info"}, 30000, dir_.path());
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(missing.err, "mx12ctl: No serial port found bad/tty1: No such file or directory\n");

    const Outcome help = Ctl({"info", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.startsWith("usage: mx12ctl")) << help.out.toStdString();
    EXPECT_EQ(Ctl({"--version"}).out, "mx12ctl " MX12_VERSION "\n");
}

TEST_F(Cli, OrdersCarryChannelAsRecordAndReadBackAsTheWindowDoes) {
    struct Case {
        const char* command;
        std::vector<int> orders;
    };
    using namespace mx12sim;
    const Case cases[] = {
        {"teach", {ORD_GETRAM, ORD_GETRAM, ORD_TEACH, ORD_GETRAM, ORD_GETRAM}},
        {"reset", {ORD_GETRAM, ORD_GETRAM, ORD_RESET, ORD_GETRAM}},
        {"refresh", {ORD_GETRAM, ORD_GETRAM, ORD_REFRESH, ORD_GETRAM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sim.clearFrameLog();
        const Words ramA = sim.ramRecord(0);
        const Outcome o = Run({c.command});
        EXPECT_EQ(o.exit, 0) << o.err.toStdString();
        EXPECT_EQ(OrdersOf(sim), c.orders);
        // The order's payload is channel A's record as the controller holds it.
        const auto log = sim.frameLog();
        ASSERT_GE(log.size(), 3u);
        Words sent = log[2].frame.words;
        EXPECT_EQ(sent, ramA);
    }
    Fault silent;
    silent.silent = true;
    sim.setFault(mx12sim::ORD_TEACH, silent);
    const Outcome o = Run({"teach"});
    EXPECT_EQ(o.exit, 2);
    EXPECT_TRUE(o.err.endsWith("mx12ctl: Timeout RS-232!!\n")) << o.err.toStdString();
}

// The seconds since the start in a stream's time column: three decimals,
// never going back, within the run's length.
void ExpectTimes(const std::vector<QByteArray>& times, double longest) {
    double last = 0.0;
    for (const QByteArray& t : times) {
        const int point = t.indexOf('.');
        EXPECT_EQ(point, t.size() - 4) << t.toStdString();
        bool ok = false;
        const double seconds = t.toDouble(&ok);
        EXPECT_TRUE(ok) << t.toStdString();
        EXPECT_GE(seconds, last);
        EXPECT_LT(seconds, longest);
        last = seconds;
    }
}

TEST_F(Cli, LivePrintsOneLinePerAnswerWithTheAnswersValues) {
    const Outcome tsv = Run({"live", "--count", "4"});
    EXPECT_EQ(tsv.exit, 0) << tsv.err.toStdString();
    const QList<QByteArray> lines = tsv.out.split('\n');
    ASSERT_EQ(lines.size(), 6); // column names, four answers, the end
    EXPECT_TRUE(lines[0].startsWith("time\tvalNORMA\tvalNORMB\tadcCHA\tadcCHB\tAmax\t"));
    EXPECT_EQ(lines[0].split('\t').size(), 17);
    const auto answers = LiveAnswers(sim);
    ASSERT_GE(answers.size(), 4u);
    std::vector<QByteArray> times;
    for (int n = 0; n < 4; ++n) {
        const QList<QByteArray> fields = lines[n + 1].split('\t');
        ASSERT_EQ(fields.size(), 17);
        times.push_back(fields[0]);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fields[i + 1].toInt(), AnswerWord(answers[static_cast<std::size_t>(n)], i))
                << "answer " << n << " word " << i;
        }
    }
    ExpectTimes(times, 5.0);
    // The answers come at the line's pace: the first after one exchange,
    // each next one an exchange later.
    EXPECT_GT(times.back().toDouble(), times.front().toDouble());

    sim.clearFrameLog();
    const Outcome json = Run({"live", "--count", "2", "--format", "json"});
    EXPECT_EQ(json.exit, 0);
    const QList<QByteArray> objects = json.out.trimmed().split('\n');
    ASSERT_EQ(objects.size(), 2);
    const auto again = LiveAnswers(sim);
    ASSERT_GE(again.size(), 2u);
    std::vector<QByteArray> jsonTimes;
    for (int n = 0; n < 2; ++n) {
        const QJsonObject o = QJsonDocument::fromJson(objects[n]).object();
        ASSERT_EQ(o.size(), 17) << objects[n].toStdString();
        EXPECT_TRUE(objects[n].startsWith("{\"time\": ")) << objects[n].toStdString();
        jsonTimes.push_back(objects[n].mid(9, objects[n].indexOf(',') - 9));
        EXPECT_EQ(o["valNORMA"].toInt(), AnswerWord(again[static_cast<std::size_t>(n)], 0));
        EXPECT_EQ(o["reference"].toInt(), AnswerWord(again[static_cast<std::size_t>(n)], 15));
    }
    ExpectTimes(jsonTimes, 5.0);
}

TEST_F(Cli, RecordWritesTheWindowsRecorderFileOfTheAnswers) {
    const Outcome o = Run({"record", "--interval", "0", "--samples", "5", Path("rec.dat")});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    const QByteArray expected =
        "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n" + RecorderLines(LiveAnswers(sim), 5);
    EXPECT_EQ(FileBytes(Path("rec.dat")), expected);
}

// With a format, each sample also goes to standard output with its time;
// the file stays as the window writes it, byte for byte.
TEST_F(Cli, RecordWithAFormatShowsEachSampleWithItsTime) {
    for (const char* format : {"tsv", "json"}) {
        SCOPED_TRACE(format);
        sim.clearFrameLog();
        const Outcome o = Run(
            {"record", "--interval", "0", "--samples", "5", "--format", format, Path("rec.dat")});
        EXPECT_EQ(o.exit, 0) << o.err.toStdString();
        const QByteArray lines = RecorderLines(LiveAnswers(sim), 5);
        EXPECT_EQ(FileBytes(Path("rec.dat")),
                  "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n" + lines);
        QList<QByteArray> shown = o.out.split('\n');
        ASSERT_EQ(shown.takeLast(), "");
        const QList<QByteArray> recorded = lines.split('\n');
        std::vector<QByteArray> times;
        if (std::string(format) == "tsv") {
            ASSERT_EQ(shown.size(), 6);
            EXPECT_EQ(shown.takeFirst(), "time\tvalNORMA\tvalNORMB\tadcCHA\tadcCHB");
            for (int i = 0; i < 5; ++i) {
                const int tab = shown[i].indexOf('\t');
                times.push_back(shown[i].left(tab));
                EXPECT_EQ(shown[i].mid(tab + 1) + '\r', recorded[i]);
            }
        } else {
            ASSERT_EQ(shown.size(), 5);
            for (int i = 0; i < 5; ++i) {
                const QJsonObject s = QJsonDocument::fromJson(shown[i]).object();
                ASSERT_EQ(s.keys().size(), 5) << shown[i].toStdString();
                times.push_back(shown[i].mid(9, shown[i].indexOf(',') - 9));
                const QByteArray values = QByteArray::number(s["valNORMA"].toInt()) + '\t' +
                                          QByteArray::number(s["valNORMB"].toInt()) + '\t' +
                                          QByteArray::number(s["adcCHA"].toInt()) + '\t' +
                                          QByteArray::number(s["adcCHB"].toInt()) + '\r';
                EXPECT_EQ(values, recorded[i]);
            }
        }
        ExpectTimes(times, 5.0);
    }
}

TEST_F(Cli, PackageWritesTheSamplesWithTheirGuideLines) {
    // Trigger mode 1 keeps a package of normalised values.
    Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1;   // trigmode
    a[14] = 28;          // pretriggerA: the marker steps up at sample 100
    a[4] = 0xC000 | 300; // triglvlA: level 300
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    mx12sim::Package samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(200 + (i * 7) % 90);
    }
    sim.setPackage(0, samples);

    const Outcome o = Run({"package", "norm-a", "-"});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    const QList<QByteArray> rows = o.out.split('\n');
    ASSERT_EQ(rows.size(), 130);
    EXPECT_EQ(rows[0], "sample,data,maximum,minimum,marker,level\r");
    for (int i = 0; i < 128; ++i) {
        const QByteArray expected = QByteArray::number(i + 1) + ',' +
                                    QByteArray::number(samples[static_cast<std::size_t>(i)]) +
                                    ",289,200," + (i < 100 ? "0" : "1024") + ",300\r";
        EXPECT_EQ(rows[i + 1], expected);
    }

    // Trigger mode 3 keeps no package of normalised values: refused at once.
    a[11] = b[11] = 3;
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    const Outcome refused = Run({"--quiet", "package", "0", Path("p.csv")});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_EQ(refused.err, "mx12ctl: No valid DATA available for this source.\n");
    EXPECT_FALSE(QFile::exists(Path("p.csv")));
}

// The one JSON object a result command prints: one line, valid JSON.
QJsonObject JsonResult(const QByteArray& out) {
    EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
    EXPECT_TRUE(out.endsWith('\n'));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

QJsonArray JsonWords(const Words& w) {
    QJsonArray a;
    for (std::uint16_t v : w) {
        a.append(v);
    }
    return a;
}

// --format json: one object a device on standard output with the device,
// the command, its outcome and what it found; nothing else there, and no
// parameter file or CSV on standard output for "-".
TEST_F(Cli, FormatJsonGivesOneResultWithWhatTheCommandFound) {
    sim.setFirmwareText("MX12 \"7.3\" \\ fw");
    Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1; // trigger mode 1: a package of normalised values
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    mx12sim::Package samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(300 + i);
    }
    sim.setPackage(0, samples);
    Words newA = sim.eepromRecord(0);
    newA[2] = 999; // refA, which the controller will keep at its old value
    WriteFile(Path("new.cfg"), ParameterFile(newA, sim.eepromRecord(1)));
    const Words oldA = sim.eepromRecord(0);
    sim.setFault(mx12sim::ORD_SETEEPROM, Fault{.keepWord = 2});

    const QJsonArray ramA = JsonWords(a), ramB = JsonWords(b);
    const QJsonObject differsInRefA{
        {"channel", "A"}, {"word", 2}, {"name", "refA"}, {"sent", 999}, {"read", oldA[2]}};
    struct Case {
        QStringList args;
        int exit;
        QJsonObject found; // members of what the command found
    };
    const Case cases[] = {
        {{"info"},
         0,
         {{"firmware", "MX12 \"7.3\" \\ fw"}, {"records", QJsonObject{{"A", ramA}, {"B", ramB}}}}},
        {{"get", "eeprom", "-"},
         0,
         {{"records", QJsonObject{{"A", JsonWords(sim.eepromRecord(0))},
                                  {"B", JsonWords(sim.eepromRecord(1))}}}}},
        {{"send", "eeprom", Path("new.cfg")},
         1,
         {{"records", QJsonObject{{"A", JsonWords(oldA)}, {"B", JsonWords(sim.eepromRecord(1))}}},
          {"differences", QJsonArray{differsInRefA}}}},
        {{"verify", "eeprom", Path("new.cfg")},
         1,
         {{"records", QJsonObject{{"A", JsonWords(oldA)}, {"B", JsonWords(sim.eepromRecord(1))}}},
          {"differences", QJsonArray{differsInRefA}}}},
        {{"verify", "ram", Path("new.cfg")}, 1, {}}, // checked below: many words differ
        {{"package", "norm-a", "-"}, 0, {}},         // checked below
        // The orders' read-backs: teach reads both channels from RAM, reset
        // and refresh channel A only (checked below).
        {{"teach"}, 0, {}},
        {{"reset"}, 0, {}},
        {{"refresh"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Run(QStringList{"--format", "json"} + c.args);
        EXPECT_EQ(o.exit, c.exit) << o.err.toStdString();
        const QJsonObject r = JsonResult(o.out);
        EXPECT_EQ(r["device"].toString(), device_);
        EXPECT_EQ(r["name"].toString(), device_.section('/', -1));
        EXPECT_EQ(r["command"].toString(), c.args[0]);
        EXPECT_EQ(r["ok"].toBool(), c.exit == 0);
        EXPECT_EQ(r["exit"].toInt(), c.exit);
        EXPECT_FALSE(r["message"].toString().isEmpty());
        EXPECT_GT(r["seconds"].toDouble(), 0.0);
        EXPECT_LT(r["seconds"].toDouble(), 10.0);
        for (const QString& key : c.found.keys()) {
            EXPECT_EQ(r[key], c.found[key]) << key.toStdString();
        }
        const int readBack = c.args[0] == "teach"                             ? 2
                             : c.args[0] == "reset" || c.args[0] == "refresh" ? 1
                                                                              : 0;
        if (readBack > 0) {
            // What the controller holds after the order (teach takes a new
            // reference, reset copies EEPROM into RAM).
            QJsonObject records{{"A", JsonWords(sim.ramRecord(0))}};
            if (readBack == 2) {
                records["B"] = JsonWords(sim.ramRecord(1));
            }
            EXPECT_EQ(r["records"].toObject(), records);
            sim.setRamRecord(0, a);
            sim.setRamRecord(1, b);
        }
        if (c.args[0] == "send") {
            EXPECT_EQ(r["message"].toString(), "EEPROM differs from the file in 1 word");
        }
        if (c.args[0] == "verify" && c.args[1] == "ram") {
            EXPECT_GT(r["differences"].toArray().size(), 1);
        }
        if (c.args[0] == "package") {
            const QJsonArray rows = r["rows"].toArray();
            EXPECT_EQ(r["columns"],
                      (QJsonArray{"sample", "data", "maximum", "minimum", "marker", "level"}));
            ASSERT_EQ(rows.size(), 128);
            for (int i = 0; i < 128; ++i) {
                const QJsonArray row = rows[i].toArray();
                ASSERT_EQ(row.size(), 6);
                EXPECT_EQ(row[0].toInt(), i + 1);
                EXPECT_EQ(row[1].toInt(), samples[static_cast<std::size_t>(i)]);
                EXPECT_EQ(row[2].toInt(), 427);
                EXPECT_EQ(row[3].toInt(), 300);
            }
        }
    }

    // A failure: what was not found is not there.
    sim.setFault(mx12sim::kAllCodes, Fault{.silent = true});
    const Outcome silent = Run({"get", "ram", Path("got.cfg"), "--format=json", "-q"});
    EXPECT_EQ(silent.exit, 2);
    const QJsonObject r = JsonResult(silent.out);
    EXPECT_EQ(r["ok"].toBool(), false);
    EXPECT_EQ(r["exit"].toInt(), 2);
    EXPECT_EQ(r["message"].toString(), "channel A not read from RAM: Timeout-RS-232...");
    EXPECT_FALSE(r.contains("records"));
    EXPECT_FALSE(QFile::exists(Path("got.cfg")));
}

// Whatever bytes a text holds (a file name with quotes, backslashes,
// control bytes and bytes that are no UTF-8), the result is valid JSON and
// reaches the terminal without a control byte.
TEST_F(Cli, JsonResultsHoldEveryTextEscaped) {
    QProcess shell;
    shell.start("bash", {"-c",
                         "\"$0\" --device \"$1\" --format json get ram \"$2$(printf "
                         "'/no\\001dir \"q\" \\\\ \\377\\303(/p.cfg')\"",
                         BuildDir() + "/mx12ctl", device_, dir_.path()});
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 3);
    const QByteArray out = shell.readAllStandardOutput();
    const QJsonObject r = JsonResult(out);
    for (int i = 0; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << i << ": " << int{c};
    }
    EXPECT_TRUE(out.contains(R"(/no\u0001dir \"q\" \\ \ufffd\ufffd(/p.cfg)")) << out.toStdString();
    EXPECT_EQ(r["message"].toString(),
              "Parameter file not written: " + dir_.path() +
                  QString::fromUtf8("/no\u0001dir \"q\" \\ \uFFFD\uFFFD(/p.cfg: ") +
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// Runs mx12ctl with standard error on a terminal (the slave of a
// pseudo-terminal) and returns what the terminal showed.
std::string OnTerminal(const std::vector<std::string>& args, int exit = 0) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const std::string program = BuildDir().toStdString() + "/mx12ctl";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string shown;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) {
                break;
            }
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break; // the program has ended: the terminal is hung up
            }
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit) << shown;
    }
    close(master);
    return shown;
}

TEST_F(Cli, RecordAndPackageShowProgressOnATerminalOnly) {
    const std::string device = sim.devicePath();
    const std::string file = Path("rec.dat").toStdString();
    const std::string record =
        OnTerminal({"--device", device, "record", "--interval", "0", "--samples", "4", file});
    EXPECT_NE(record.find("recording [##############################] 4/4"), std::string::npos)
        << record;
    EXPECT_NE(record.find("\rrecording [.............................."), std::string::npos)
        << record;
    // The bar stands in for the status texts meanwhile (the line check's
    // text comes before it).
    EXPECT_EQ(record.find("Line Ok!", record.find("recording [")), std::string::npos) << record;

    const std::string package = OnTerminal({"--device", device, "package", "raw", "-"}, 2);
    EXPECT_EQ(package.find("package ["), std::string::npos) << "raw has no package: " << package;
    EXPECT_NE(package.find("No valid DATA available for this source."), std::string::npos);

    Words a = sim.ramRecord(0), b = sim.ramRecord(1);
    a[11] = b[11] = 1; // trigger mode 1: a package of normalised values
    sim.setRamRecord(0, a);
    sim.setRamRecord(1, b);
    const std::string fetched = OnTerminal({"--device", device, "package", "norm-b", "-"});
    EXPECT_NE(fetched.find("package [##############################] 8/8"), std::string::npos)
        << fetched;

    EXPECT_EQ(OnTerminal({"--quiet", "--device", device, "record", "--interval", "0", "--samples",
                          "2", file}),
              "");
    // Not a terminal: no bar, the status texts as lines.
    const Outcome piped = Run({"record", "--interval", "0", "--samples", "2", Path("rec.dat")});
    EXPECT_FALSE(piped.err.contains("recording [")) << piped.err.toStdString();
    EXPECT_TRUE(piped.err.contains("mx12ctl: Line Ok!\n")) << piped.err.toStdString();
}

TEST(CliProgram, StandsOnTheCoreWithoutQtGuiOrWidgets) {
    QProcess ldd;
    ldd.start("ldd", {BuildDir() + "/mx12ctl"});
    ASSERT_TRUE(ldd.waitForFinished(10000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Gui")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Widgets")) << libraries.toStdString();
}

// The window and mx12ctl against the same controller write the same files.
class CliAndWindow : public SimProgramTest {};

TEST_F(CliAndWindow, GetWritesTheBytesTheWindowsGetAndSendToFileWrite) {
    QTemporaryDir dir;
    Words a{}, b{};
    for (int i = 1; i < 16; ++i) {
        a[i] = static_cast<std::uint16_t>(i * 3 + 1);
        b[i] = static_cast<std::uint16_t>(i * 5 + 2);
    }
    b[0] = 1;
    sim.setEepromRecord(0, a);
    sim.setEepromRecord(1, b);
    StartWithController();

    // The window: Get from EEPROM, then Send to a parameter file.
    using namespace mx12;
    SetCtrlVal(panelHandle, PANEL_RBTEeprom, 1);
    CallCtrlCallback(panelHandle, PANEL_RBTEeprom, EVENT_VAL_CHANGED);
    CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT);
    SetCtrlVal(panelHandle, PANEL_RBTFile, 1);
    CallCtrlCallback(panelHandle, PANEL_RBTFile, EVENT_VAL_CHANGED);
    const QString windowFile = dir.filePath("window.cfg");
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, windowFile.toUtf8().constData());
    CallCtrlCallback(panelHandle, PANEL_BTNSend, EVENT_LEFT_CLICK);
    // The window lets the port go before mx12ctl takes it.
    ClosePort(com);

    const Outcome o =
        Ctl({"--device", QString::fromStdString(sim.devicePath()), "get", "eeprom", "-"});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_EQ(FileBytes(windowFile).size(), 224);
    EXPECT_EQ(o.out, FileBytes(windowFile));
}

TEST(WindowOptions, PortAndDeviceOnTheCommandLineHelpAndVersion) {
    const QString program = BuildDir() + "/KVORMX12TRGVV11x";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    struct Case {
        QStringList args;
        int exit;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "KVORMX12TRGVV11x " MX12_VERSION "\n", ""},
        {{"--help"}, 0, "usage: KVORMX12TRGVV11x", ""},
        {{"--port", "x"}, 64, "", "--port takes a port number from 1 to 32"},
        {{"--device"}, 64, "", "--device needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess window;
        window.setProcessEnvironment(env);
        window.start(program, c.args);
        ASSERT_TRUE(window.waitForFinished(10000));
        EXPECT_EQ(window.exitCode(), c.exit);
        EXPECT_TRUE(window.readAllStandardOutput().startsWith(c.out));
        EXPECT_TRUE(window.readAllStandardError().contains(c.err));
    }

    // --device: the connection sequence runs on that device, no variable set.
    mx12sim::PtySimulator sim;
    env.remove("MX12_COM1");
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(program, {"--device", QString::fromStdString(sim.devicePath())});
    EXPECT_TRUE(sim.waitForFrames(4, 10.0));
    window.kill();
    window.waitForFinished();
    EXPECT_EQ(OrdersOf(sim), (std::vector<int>{mx12sim::ORD_ECHO, mx12sim::ORD_GETRAM,
                                               mx12sim::ORD_GETRAM, mx12sim::ORD_VERSION}));
}

} // namespace
