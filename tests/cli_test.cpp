// mx12ctl, the command-line program, run as a script runs it: the real
// program in a process of its own, without any display, against the
// simulated controller on a pseudo-terminal. What it printed, its exit
// status, the files it wrote and the frames the controller received are
// checked; and its files against those the window writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "sim/frame.h"
#include "support/sim_program_fixture.h"
#include "platform/toolkit_testing.h"

extern char** environ;

namespace {

using mx12sim::Fault;
using mx12sim::Words;

struct Outcome {
    int exit = -1;
    QByteArray out;
    QByteArray err;
};

QString BuildDir() {
    return QString::fromLocal8Bit(qgetenv("MX12_BUILD_DIR"));
}

// Runs mx12ctl with `args` and no display of any kind.
Outcome Ctl(const QStringList& args, int timeoutMs = 30000) {
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    ctl.setProcessEnvironment(env);
    ctl.start(BuildDir() + "/mx12ctl", args);
    EXPECT_TRUE(ctl.waitForStarted(5000));
    if (!ctl.waitForFinished(timeoutMs)) {
        ctl.kill();
        ctl.waitForFinished();
        ADD_FAILURE() << "mx12ctl " << args.join(' ').toStdString() << " did not end";
        return {};
    }
    EXPECT_EQ(ctl.exitStatus(), QProcess::NormalExit);
    return {ctl.exitCode(), ctl.readAllStandardOutput(), ctl.readAllStandardError()};
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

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

TEST_F(Cli, UsageErrorsEndWithStatus64AndSendNothing) {
    const QStringList cases[] = {
        {},
        {"fly"},
        {"get", "ram"},
        {"get", "flash", "-"},
        {"send", "ram", "-"},
        {"record", "--samples", "3", "x.dat"},
        {"record", "--interval", "1", "--samples", "0", "x.dat"},
        {"live", "--count", "-2"},
        {"live", "--format", "xml"},
        {"package", "norm-q", "-"},
        {"--port", "0", "info"},
        {"--port", "33", "info"},
        {"info", "extra"},
        {"--frobnicate", "info"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = Run(args);
        EXPECT_EQ(o.exit, 64);
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_TRUE(o.err.contains("usage: mx12ctl")) << o.err.toStdString();
    }
    EXPECT_TRUE(sim.frameLog().empty());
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

TEST_F(Cli, LivePrintsOneLinePerAnswerWithTheAnswersValues) {
    const Outcome tsv = Run({"live", "--count", "4"});
    EXPECT_EQ(tsv.exit, 0) << tsv.err.toStdString();
    const QList<QByteArray> lines = tsv.out.split('\n');
    ASSERT_EQ(lines.size(), 6); // column names, four answers, the end
    EXPECT_TRUE(lines[0].startsWith("valNORMA\tvalNORMB\tadcCHA\tadcCHB\tAmax\t"));
    const auto answers = LiveAnswers(sim);
    ASSERT_GE(answers.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        const QList<QByteArray> fields = lines[n + 1].split('\t');
        ASSERT_EQ(fields.size(), 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fields[i].toInt(), AnswerWord(answers[static_cast<std::size_t>(n)], i))
                << "answer " << n << " word " << i;
        }
    }

    sim.clearFrameLog();
    const Outcome json = Run({"live", "--count", "2", "--format", "json"});
    EXPECT_EQ(json.exit, 0);
    const QList<QByteArray> objects = json.out.trimmed().split('\n');
    ASSERT_EQ(objects.size(), 2);
    const auto again = LiveAnswers(sim);
    ASSERT_GE(again.size(), 2u);
    EXPECT_TRUE(objects[1].startsWith(
        "{\"valNORMA\": " + QByteArray::number(AnswerWord(again[1], 0)) + ", "));
    EXPECT_TRUE(objects[1].endsWith(
        "\"reference\": " + QByteArray::number(AnswerWord(again[1], 15)) + "}"));
}

TEST_F(Cli, RecordWritesTheWindowsRecorderFileOfTheAnswers) {
    const Outcome o = Run({"record", "--interval", "0", "--samples", "5", Path("rec.dat")});
    EXPECT_EQ(o.exit, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    const QByteArray expected =
        "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n" + RecorderLines(LiveAnswers(sim), 5);
    EXPECT_EQ(FileBytes(Path("rec.dat")), expected);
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
