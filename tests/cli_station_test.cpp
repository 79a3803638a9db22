// A whole station from one mx12ctl command: eight simulated controllers on
// eight pseudo-terminals, some of them faulty, served at once by one call of
// the real program. What it printed (named lines, a summary, one JSON result
// a device), its exit status, the files it wrote and what each controller
// received are checked.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/pty_simulator.h"
#include "support/ctl_process.h"

namespace {

using mx12sim::Fault;
using mx12sim::Words;

// A row of the summary: name, device, result, exit status, seconds, message.
struct SummaryRow {
    QString name, device, result;
    int exit = -1;
    double seconds = -1;
    QString message;
};

// The summary at the end of standard error: its column names, then one row
// a device. Every line before it carries the name of a device in `names`.
std::vector<SummaryRow> Summary(const QByteArray& err, const QStringList& names) {
    QList<QByteArray> lines = err.split('\n');
    EXPECT_EQ(lines.takeLast(), "");
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("NAME ") && lines[i].contains(" DEVICE ")) {
            at = i;
        }
    }
    EXPECT_GE(at, 0) << err.toStdString();
    if (at < 0) {
        return {};
    }
    for (qsizetype i = 0; i < at; ++i) {
        bool named = false;
        for (const QString& name : names) {
            named = named || lines[i].startsWith("mx12ctl: " + name.toUtf8() + ": ");
        }
        EXPECT_TRUE(named) << "a line without its device's name: " << lines[i].toStdString();
    }
    static const QRegularExpression row(
        R"(^(\S+)\s+(\S+)\s+(done|differs|line failed|file failed|interrupted|failed)\s+)"
        R"((\d+)\s+(\d+\.\d{3})(?:\s+(.*))?$)");
    std::vector<SummaryRow> rows;
    for (qsizetype i = at + 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = row.match(QString::fromUtf8(lines[i]));
        EXPECT_TRUE(m.hasMatch()) << lines[i].toStdString();
        rows.push_back({m.captured(1), m.captured(2), m.captured(3), m.captured(4).toInt(),
                        m.captured(5).toDouble(), m.captured(6)});
    }
    return rows;
}

// The JSON results on standard output, by device name.
std::map<QString, QJsonObject> Results(const QByteArray& out) {
    std::map<QString, QJsonObject> results;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(results.count(o["name"].toString()), 0u) << line.toStdString();
        results[o["name"].toString()] = o;
    }
    return results;
}

// Eight controllers, st1 to st8, named in a device list.
class Station : public ::testing::Test {
  protected:
    static constexpr int kDevices = 8;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (int i = 0; i < kDevices; ++i) {
            sims_.push_back(std::make_unique<mx12sim::PtySimulator>());
            names_.append("st" + QString::number(i + 1));
        }
    }

    mx12sim::PtySimulator& Sim(int n) { return *sims_[static_cast<std::size_t>(n - 1)]; }
    QString Device(int n) { return QString::fromStdString(Sim(n).devicePath()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A device list of the controllers `order` (numbers 1 to 8), with
    // comments and blank lines as people write them.
    QString DeviceList(const std::vector<int>& order) {
        QByteArray text = "# the station's controllers\n\n";
        for (int n : order) {
            text += "st" + QByteArray::number(n) + "   " + Device(n).toUtf8() + "  # bay " +
                    QByteArray::number(n) + "\n";
        }
        WriteFile(Path("station.txt"), text);
        return Path("station.txt");
    }

    std::vector<std::unique_ptr<mx12sim::PtySimulator>> sims_;
    QStringList names_;
    QTemporaryDir dir_;
};

// The production engineer's script as one command a step: the golden file
// from one controller, sent with its read-back to all eight, 100 samples
// recorded from each, a package from each; st3 is silent and st6's EEPROM
// keeps an old word.
TEST_F(Station, AStationScriptRunsEightControllersFromOneCommandEach) {
    // The channel words (1 to 4 and 14) of each channel, and the common ones
    // the controller keeps once for both.
    Words goldenA = Sim(1).eepromRecord(0), goldenB = Sim(1).eepromRecord(1);
    for (int i = 1; i < 16; ++i) {
        const bool channelWord = i <= 4 || i == 14;
        goldenA[i] = static_cast<std::uint16_t>(3000 + i);
        goldenB[i] = static_cast<std::uint16_t>(channelWord ? 4000 + i : 3000 + i);
    }
    goldenA[11] = goldenB[11] = 1; // trigger mode 1
    Sim(1).setEepromRecord(0, goldenA);
    Sim(1).setEepromRecord(1, goldenB);
    for (int n = 1; n <= kDevices; ++n) {
        // Trigger mode 1 in RAM: each keeps a package of normalised values.
        Words a = Sim(n).ramRecord(0), b = Sim(n).ramRecord(1);
        a[11] = b[11] = 1;
        Sim(n).setRamRecord(0, a);
        Sim(n).setRamRecord(1, b);
    }
    Sim(3).setFault(mx12sim::kAllCodes, Fault{.silent = true});
    Sim(6).setFault(mx12sim::ORD_SETEEPROM, Fault{.keepWord = 2});
    const Words oldA6 = Sim(6).eepromRecord(0), oldB6 = Sim(6).eepromRecord(1);
    const QString list = DeviceList({1, 2, 3, 4, 5, 6, 7, 8});

    const CtlOutcome golden =
        Ctl({"--device", "st1=" + Device(1), "get", "eeprom", Path("golden.cfg")});
    ASSERT_EQ(golden.exit, 0) << golden.err.toStdString();

    // Send with read-back to all eight: the first failure in the list's
    // order decides the exit status (st3's), though st6 fails sooner.
    const CtlOutcome send =
        Ctl({"--devices", list, "--format", "json", "send", "eeprom", Path("golden.cfg")});
    EXPECT_EQ(send.exit, 2);
    const std::vector<SummaryRow> rows = Summary(send.err, names_);
    ASSERT_EQ(rows.size(), 8u) << send.err.toStdString();
    const std::map<QString, QJsonObject> results = Results(send.out);
    EXPECT_EQ(results.size(), 8u) << send.out.toStdString();
    for (int n = 1; n <= kDevices; ++n) {
        SCOPED_TRACE("st" + std::to_string(n));
        const SummaryRow& row = rows[static_cast<std::size_t>(n - 1)];
        const int exit = n == 3 ? 2 : n == 6 ? 1 : 0;
        EXPECT_EQ(row.name, names_[n - 1]);
        EXPECT_EQ(row.device, Device(n));
        EXPECT_EQ(row.result, n == 3 ? "line failed" : n == 6 ? "differs" : "done");
        EXPECT_EQ(row.exit, exit);
        EXPECT_GT(row.seconds, 0.0);
        EXPECT_LT(row.seconds, 10.0);
        const QJsonObject r = results.count(row.name) ? results.at(row.name) : QJsonObject();
        EXPECT_EQ(r["device"].toString(), Device(n));
        EXPECT_EQ(r["command"].toString(), "send");
        EXPECT_EQ(r["exit"].toInt(-1), exit);
        EXPECT_EQ(r["ok"].toBool(), exit == 0);
        EXPECT_EQ(r["message"].toString(), row.message);
        if (n != 3) {
            Words expectedA = goldenA, expectedB = goldenB;
            if (n == 6) {
                expectedA[2] = oldA6[2];
                expectedB[2] = oldB6[2];
            }
            EXPECT_EQ(Sim(n).eepromRecord(0), expectedA);
            EXPECT_EQ(Sim(n).eepromRecord(1), expectedB);
        }
    }
    EXPECT_EQ(rows[2].message, "Timeout < 36 Bytes");
    // Its worn cell keeps word 2 of each channel's record.
    EXPECT_EQ(rows[5].message, "EEPROM differs from the file in 2 words");
    EXPECT_EQ(results.at("st6")["differences"], (QJsonArray{QJsonObject{{"channel", "A"},
                                                                        {"word", 2},
                                                                        {"name", "refA"},
                                                                        {"sent", goldenA[2]},
                                                                        {"read", oldA6[2]}},
                                                            QJsonObject{{"channel", "B"},
                                                                        {"word", 2},
                                                                        {"name", "refB"},
                                                                        {"sent", goldenB[2]},
                                                                        {"read", oldB6[2]}}}));
    EXPECT_TRUE(send.err.contains("mx12ctl: st6: channel A word 2 (refA): sent 3002, read " +
                                  QByteArray::number(oldA6[2]) + "\n"))
        << send.err.toStdString();
    EXPECT_TRUE(send.err.contains("mx12ctl: st3: Timeout < 36 Bytes\n")) << send.err.toStdString();
    // Nothing but the line check went to the silent one.
    for (const auto& frame : Sim(3).frameLog()) {
        EXPECT_EQ(frame.frame.order, mx12sim::ORD_ECHO);
    }

    // 100 samples from each, a recorder file a device.
    const CtlOutcome record = Ctl({"--devices", list, "--quiet", "record", "--interval", "0",
                                   "--samples", "100", Path("rec-{name}.dat")});
    EXPECT_EQ(record.exit, 2);
    const std::vector<SummaryRow> recorded = Summary(record.err, names_);
    ASSERT_EQ(recorded.size(), 8u);
    for (int n = 1; n <= kDevices; ++n) {
        SCOPED_TRACE("st" + std::to_string(n));
        const QByteArray file = FileBytes(Path("rec-st" + QString::number(n) + ".dat"));
        EXPECT_EQ(recorded[static_cast<std::size_t>(n - 1)].exit, n == 3 ? 2 : 0);
        EXPECT_EQ(file.count('\n'), n == 3 ? 0 : 101);
        EXPECT_EQ(file.startsWith("K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 0\r\n"), n != 3);
    }

    // The package of each as CSV.
    const CtlOutcome package =
        Ctl({"--devices", list, "-q", "package", "norm-a", Path("pkg-{name}.csv")});
    EXPECT_EQ(package.exit, 2);
    for (int n = 1; n <= kDevices; ++n) {
        SCOPED_TRACE("st" + std::to_string(n));
        const QByteArray csv = FileBytes(Path("pkg-st" + QString::number(n) + ".csv"));
        EXPECT_EQ(csv.count('\n'), n == 3 ? 0 : 129);
        if (n != 3) {
            const mx12sim::Package samples = Sim(n).package(0);
            EXPECT_TRUE(csv.contains("\r\n1," + QByteArray::number(samples[0]) + ","));
        }
    }
    EXPECT_EQ(QDir(dir_.path()).entryList({"pkg-*"}, QDir::Files).size(), kDevices - 1);
}

// The first device in the order given that failed decides the exit status,
// whichever ended first; all done gives 0.
TEST_F(Station, TheExitStatusIsThatOfTheFirstDeviceInTheOrderGivenThatFailed) {
    Sim(1).setFault(mx12sim::kAllCodes, Fault{.silent = true});    // 2, after its time-out
    Sim(2).setFault(mx12sim::ORD_SETEEPROM, Fault{.keepWord = 3}); // 1, at once
    Words changed = Sim(3).eepromRecord(0);
    changed[3] = 777; // tolA
    QByteArray file;
    for (const Words& record : {changed, Sim(3).eepromRecord(1)}) {
        for (std::uint16_t w : record) {
            file += QByteArray::number(w) + "\r\n";
        }
    }
    WriteFile(Path("set.cfg"), file);
    struct Case {
        std::vector<int> order;
        int exit;
    };
    for (const Case& c : {Case{{1, 2, 3}, 2}, Case{{3, 2, 1}, 1}, Case{{3, 4}, 0}}) {
        QStringList args = {"-q"};
        std::string order;
        for (int n : c.order) {
            args << "--device"
                 << "st" + QString::number(n) + "=" + Device(n);
            order += std::to_string(n);
        }
        SCOPED_TRACE("order " + order);
        const CtlOutcome o = Ctl(args + QStringList{"send", "eeprom", Path("set.cfg")});
        EXPECT_EQ(o.exit, c.exit) << o.err.toStdString();
        // Quiet and all done: nothing to say.
        EXPECT_EQ(o.err.isEmpty(), c.exit == 0) << o.err.toStdString();
    }
}

// Devices named or not: a name of one's own, or the last part of the
// device's path; {name} in every file name; every line of a stream and of
// the text output carries the name.
TEST_F(Station, EveryDevicesOutputCarriesItsName) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("bay/left"));
    ASSERT_TRUE(QFile::link(Device(2), Path("bay/left/ttyUSB4")));
    for (int n : {1, 2}) {
        Sim(n).setFirmwareText("fw of " + std::to_string(n));
    }
    const QStringList devices = {"--device", "front=" + Device(1), "--device",
                                 Path("bay/left/ttyUSB4")};
    const CtlOutcome info = Ctl(devices + QStringList{"info", "--trace", Path("{name}.log")});
    EXPECT_EQ(info.exit, 0) << info.err.toStdString();
    QList<QByteArray> lines = info.out.split('\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{"", "front\tfw of 1", "ttyUSB4\tfw of 2"}));
    const std::vector<SummaryRow> rows = Summary(info.err, {"front", "ttyUSB4"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "ttyUSB4");
    EXPECT_EQ(rows[1].device, Path("bay/left/ttyUSB4"));
    EXPECT_EQ(rows[0].message, "fw of 1");
    for (const char* trace : {"front.log", "ttyUSB4.log"}) {
        EXPECT_TRUE(FileBytes(Path(trace)).contains(" TX ")) << trace;
    }

    // A live stream: its column names once, then the lines of both devices.
    const CtlOutcome live = Ctl(devices + QStringList{"live", "--count", "3", "-q"});
    EXPECT_EQ(live.exit, 0) << live.err.toStdString();
    QList<QByteArray> stream = live.out.split('\n');
    ASSERT_EQ(stream.size(), 8) << live.out.toStdString();
    EXPECT_TRUE(stream[0].startsWith("name\ttime\tvalNORMA\t"));
    std::map<QByteArray, int> perDevice;
    for (int i = 1; i < 7; ++i) {
        const QList<QByteArray> fields = stream[i].split('\t');
        EXPECT_EQ(fields.size(), 18) << stream[i].toStdString();
        ++perDevice[fields[0]];
    }
    EXPECT_EQ(perDevice, (std::map<QByteArray, int>{{"front", 3}, {"ttyUSB4", 3}}));

    // JSON lines of a stream carry the name too.
    const CtlOutcome json = Ctl(devices + QStringList{"live", "--count=1", "--format=json"});
    EXPECT_EQ(json.exit, 0);
    const std::map<QString, QJsonObject> objects = Results(json.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(objects.count("front") && objects.count("ttyUSB4"));
}

// A device list says which line is wrong; a list that cannot be read is a
// file not read. Nothing is started then.
TEST_F(Station, ABadDeviceListIsRefusedNamingItsLine) {
    const QString list = Path("list.txt");
    const QByteArray device = Device(1).toUtf8();
    struct Case {
        QByteArray text;
        QString why;
    };
    const Case cases[] = {
        {"st1\n", list + " line 1: a line is a name and a device"},
        {"# bays\nst1 " + device + "\nst2 " + device + " extra\n",
         list + " line 3: a line is a name and a device"},
        {"\nst/1 " + device + "\n", list + " line 2: \"st/1\" is no name (letters, digits, . _ -)"},
        {"# nothing yet\n\n", list + " names no device"},
        {"st1 " + device + "\nst1 " + Device(2).toUtf8() + "\n",
         "two devices have the name st1: name them, --device NAME=DEVICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        WriteFile(list, c.text);
        const CtlOutcome o = Ctl({"--devices", list, "info"});
        EXPECT_EQ(o.exit, 64);
        EXPECT_EQ(o.err, "mx12ctl: " + c.why.toUtf8() + " (see mx12ctl --help)\n");
    }
    const CtlOutcome missing = Ctl({"--devices", Path("none.txt"), "info"});
    EXPECT_EQ(missing.exit, 3);
    EXPECT_EQ(missing.err, "mx12ctl: device list not read: " + Path("none.txt").toUtf8() +
                               ": No such file or directory\n");
    EXPECT_TRUE(Sim(1).frameLog().empty());
    EXPECT_TRUE(Sim(2).frameLog().empty());
}

} // namespace
