// The line tap and the line monitor against the simulated controller: every
// exchange shows the frames the simulator's own log shows, byte for byte and
// in order; each fault of the line shows as its marked entry; the saved log
// parses back; the monitor keeps at most its entry limit.
#include "support/sim_program_fixture.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/line_tap.h"
#include "monitor/line_monitor.h"
#include "monitor/line_store.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "sim/line_log.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "platform/toolkit_testing.h"

using namespace mx12;
namespace fs = std::filesystem;

namespace {

// Log lines without their time stamps.
std::string Untimed(const LineEntry& e) {
    char line[LINE_TEXT_LEN];
    FormatLineEntry(e, line, sizeof line);
    const std::string text = line;
    return text.substr(text.find(' ') + 1);
}

// What a listener of the tap was handed.
struct Tapped {
    std::vector<LineEntry> entries;
    static void Take(const LineEntry& e, void* data) {
        static_cast<Tapped*>(data)->entries.push_back(e);
    }
    std::vector<std::string> Lines(LineDir dir) const {
        std::vector<std::string> lines;
        for (const LineEntry& e : entries) {
            if (e.dir == dir) {
                lines.push_back(Untimed(e));
            }
        }
        return lines;
    }
    // The bytes read from the controller, kept or thrown away, in order.
    std::vector<std::uint8_t> BytesIn() const {
        std::vector<std::uint8_t> bytes;
        for (const LineEntry& e : entries) {
            if (e.dir == LineDir::Rx || e.dir == LineDir::Drop) {
                bytes.insert(bytes.end(), e.bytes, e.bytes + e.count);
            }
        }
        return bytes;
    }
};

class LineMonitor : public SimProgramTest {
  protected:
    void SetUp() override { ASSERT_EQ(AddLineListener(Tapped::Take, &tapped), 0); }
    void TearDown() override {
        RemoveLineListener(Tapped::Take, &tapped);
        SimProgramTest::TearDown();
    }

    // The simulator's own log of the frames since it was last cleared, in the
    // same format.
    std::vector<std::string> SimLines(LineDir dir) const {
        std::vector<std::string> lines;
        for (const auto& r : sim.frameLog()) {
            for (const LineEntry& e : mx12sim::lineEntries(r)) {
                if (e.dir == dir) {
                    lines.push_back(Untimed(e));
                }
            }
        }
        return lines;
    }
    std::vector<std::uint8_t> SimBytesOut() const {
        std::vector<std::uint8_t> bytes;
        for (const auto& r : sim.frameLog()) {
            bytes.insert(bytes.end(), r.answer.begin(), r.answer.begin() + r.written);
        }
        return bytes;
    }
    // Both ends saw the same frames, byte for byte and in order. Every byte
    // the controller wrote was read: as an answer, or thrown away and shown.
    void ExpectSameFrames() {
        ASSERT_TRUE(sim.waitForFrames(sim.frameLog().size(), 3.0));
        Delay(0.05);
        ProcessSystemEvents();
        EmptyQueues(com); // what came behind the last read shows as left over
        EXPECT_EQ(tapped.Lines(LineDir::Tx), SimLines(LineDir::Tx));
        EXPECT_EQ(tapped.BytesIn(), SimBytesOut());
        EXPECT_FALSE(SimLines(LineDir::Tx).empty());
    }
    void Restart() {
        sim.clearFrameLog();
        tapped.entries.clear();
    }

    Tapped tapped;
};

void StopAfter(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000),
                       [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
}

} // namespace

TEST_F(LineMonitor, ConnectionSequenceShowsTheFramesOfTheSimulatorsLog) {
    StartWithController();
    ExpectSameFrames();
    // Every answer is read whole and decoded as the simulator logs it.
    EXPECT_EQ(tapped.Lines(LineDir::Rx), SimLines(LineDir::Rx));
    EXPECT_TRUE(tapped.Lines(LineDir::Drop).empty());
    const std::vector<std::string> rx = tapped.Lines(LineDir::Rx);
    ASSERT_EQ(rx.size(), 4u);
    EXPECT_TRUE(rx[0].ends_with("# 5 ORD_ECHO acknowledged")) << rx[0];
    EXPECT_NE(rx[1].find("# 2 ORD_GETRAM channel A power="), std::string::npos) << rx[1];
    EXPECT_NE(rx[2].find("# 2 ORD_GETRAM channel B power="), std::string::npos) << rx[2];
    EXPECT_NE(rx[3].find("# firmware text \""), std::string::npos) << rx[3];
}

TEST_F(LineMonitor, ExchangesShowTheFramesOfTheSimulatorsLog) {
    StartWithController();
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"live run",
         [] {
             StopAfter(0.5);
             CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
         }},
        {"get", [] { PushGET(RAM, 1); }},
        {"data package", [] { CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT); }},
        {"recording",
         [] {
             const std::string file =
                 (fs::path(testing::TempDir()) / ("lm_record" + std::to_string(getpid()) + ".dat"))
                     .string();
             CopyBounded(recfile_name, file.c_str());
             SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 1);
             CallCtrlCallback(panelPopUp, POPUP_NEDITRecTime, EVENT_COMMIT);
             SetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, 1);
             CallCtrlCallback(panelPopUp, POPUP_NEDITRecSamples, EVENT_COMMIT);
             CallCtrlCallback(panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT);
             fs::remove(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delay(0.1);
        EmptyQueues(com);
        Restart();
        c.run();
        ExpectSameFrames();
        // The answers read whole decode as the simulator's log says.
        const std::vector<std::string> sim = SimLines(LineDir::Rx);
        for (const std::string& line : tapped.Lines(LineDir::Rx)) {
            EXPECT_NE(std::find(sim.begin(), sim.end(), line), sim.end()) << line;
        }
        EXPECT_GE(tapped.Lines(LineDir::Rx).size() + 1, sim.size());
    }
}

// Each fault of the simulated line hits a parameter read and shows as the
// entry that marks it, as the monitor's store marks it.
TEST_F(LineMonitor, EachFaultShowsAsItsMarkedEntry) {
    StartWithController();
    struct Case {
        const char* name;
        mx12sim::Fault fault;
        bool paced;
        unsigned mark; // a mark some entry carries
        LineDir dir;   // the entry's direction
    };
    const Case cases[] = {
        {"silence", {.silent = true}, true, MARK_TIMEOUT, LineDir::Note},
        {"short answer", {.shortBytes = 20}, true, MARK_TIMEOUT, LineDir::Note},
        {"stray byte", {.garbageBytes = 1}, true, MARK_OUT_OF_STEP, LineDir::Rx},
        {"garbage", {.garbageBytes = 12}, true, MARK_DISCARDED, LineDir::Drop},
        {"late answer", {.delay = 0.3}, true, MARK_SLOW, LineDir::Rx},
        {"extra bytes", {.extraBytes = 5}, false, MARK_DISCARDED, LineDir::Drop},
    };
    auto store = std::make_unique<LineStore>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setPacing(c.paced);
        Restart();
        store->Clear();
        sim.setFault(ORD_GETRAM, c.fault);
        PushGET(RAM, 0);
        sim.clearFault(ORD_GETRAM);
        // The next exchange throws away what the fault left behind.
        Delay(0.1);
        PushGET(RAM, 0);
        EXPECT_EQ(ret, 1);
        for (const LineEntry& e : tapped.entries) {
            store->Add(e);
        }
        bool found = false;
        for (std::uint64_t i = store->Oldest(); i < store->Total(); ++i) {
            const MonitorEntry& m = store->At(i);
            found = found || ((m.marks & c.mark) != 0 && m.line.dir == c.dir);
        }
        EXPECT_TRUE(found) << MarkWord(c.mark);
        // Every byte the controller wrote was shown.
        ExpectSameFrames();
    }
    sim.setPacing(true);

    // Answers passed on in pieces by a virtual line show as whole frames.
    sim.setPacing(false);
    sim.setPieces(4, 0.002);
    Restart();
    PushGET(RAM, 1);
    EXPECT_EQ(ret, 1);
    ASSERT_TRUE(sim.waitForFrames(1, 2.0));
    const std::vector<std::string> rx = tapped.Lines(LineDir::Rx);
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(rx, SimLines(LineDir::Rx));
    EXPECT_TRUE(tapped.Lines(LineDir::Drop).empty());
}

TEST_F(LineMonitor, ABlockAnswerOutOfStepIsShownAsSuch) {
    StartWithController();
    Restart();
    sim.setFault(ORD_DATABLOCK, {.garbageBytes = 3});
    CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "Answer out of step while reading data package!");
    auto store = std::make_unique<LineStore>();
    for (const LineEntry& e : tapped.entries) {
        store->Add(e);
    }
    ASSERT_GT(store->Total(), 0u);
    bool outOfStep = false;
    for (std::uint64_t i = store->Oldest(); i < store->Total(); ++i) {
        outOfStep = outOfStep || (store->At(i).marks & MARK_OUT_OF_STEP) != 0;
    }
    EXPECT_TRUE(outOfStep);
}

// The monitor window as the operator uses it: opened, a live run, saved.
TEST_F(LineMonitor, SavedLogParsesBack) {
    StartWithController();
    CallCtrlCallback(panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED); // still off
    EXPECT_EQ(LineMonitorEntries(), 0);
    SetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, 1);
    CallCtrlCallback(panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED);
    Restart();
    sim.setFault(ORD_LIVE, {.garbageBytes = 1, .silentAfter = -1});
    QTimer::singleShot(100, [this] { sim.clearFault(ORD_LIVE); });
    StopAfter(1.0);
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    Delay(0.15);
    ProcessSystemEvents();
    // Every entry of the tap, after the monitor's own note that it opened.
    const int kept = LineMonitorEntries();
    EXPECT_EQ(kept, static_cast<int>(tapped.entries.size()) + 1);
    EXPECT_GT(kept, 20);

    const fs::path file =
        fs::path(testing::TempDir()) / ("lm_saved" + std::to_string(getpid()) + ".log");
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, file.c_str());
    CallCtrlCallback(panelMonitor, MONITOR_BTNMonSave, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelMonitor, MONITOR_STRMonCount),
              std::to_string(kept) + " entries saved to " + file.string());

    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    double last = 0;
    int frames = 0;
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        std::istringstream fields(line);
        std::string time, dir;
        fields >> time >> dir;
        ASSERT_EQ(time.size() - time.find('.'), 7u) << line; // six decimals
        const double t = std::stod(time);
        EXPECT_GE(t, last) << line;
        last = t;
        ASSERT_TRUE(dir == "TX" || dir == "RX" || dir == "DROP" || dir == "NOTE") << line;
        if (dir != "NOTE") {
            int bytes = 0;
            std::string field;
            while (fields >> field && field != "#") {
                ASSERT_EQ(field.size(), 2u) << line;
                ++bytes;
            }
            EXPECT_EQ(field, "#") << line;
            const bool frame = dir == "TX" || line.find("# 8 ORD_LIVE") != std::string::npos;
            if (frame) {
                EXPECT_EQ(bytes, FRAME_LEN) << line;
                ++frames;
            }
        }
        lines.push_back(line);
    }
    fs::remove(file);
    ASSERT_EQ(lines.size(), tapped.entries.size() + 1);
    EXPECT_TRUE(lines[0].ends_with(" NOTE line monitor opened")) << lines[0];
    // Each line as the tap's log writes it, then the entry's marks, if any.
    static const std::regex marks(
        R"( \[[a-z ]+( [0-9]+\.[0-9] ms)?(, [a-z ]+( [0-9]+\.[0-9] ms)?)*\])");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        char expected[LINE_TEXT_LEN];
        FormatLineEntry(tapped.entries[i - 1], expected, sizeof expected);
        ASSERT_TRUE(lines[i].starts_with(expected)) << "line " << i << ": " << lines[i];
        const std::string rest = lines[i].substr(std::strlen(expected));
        EXPECT_TRUE(rest.empty() || std::regex_match(rest, marks)) << "line " << i << ": " << rest;
    }
    EXPECT_GT(frames, 10);
    // The fault at the start shows, with its mark, and the run said it came
    // right again.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find("NOTE answer out of step") != std::string::npos &&
                                      l.ends_with(" [out of step]");
                           }),
              lines.end());
    EXPECT_TRUE(CtrlText(panelHandle, PANEL_STATUS).starts_with("Line Ok! - "));

    // Hiding the live exchanges leaves only what is not one (the faulty
    // ones stay); closing the window stops the taking.
    RefreshLineMonitor();
    const int rows = LineMonitorRows();
    EXPECT_EQ(rows, kept);
    SetCtrlVal(panelMonitor, MONITOR_TOGMonHideLive, 1);
    CallCtrlCallback(panelMonitor, MONITOR_TOGMonHideLive, EVENT_VAL_CHANGED);
    EXPECT_LT(LineMonitorRows(), rows / 2);
    EXPECT_GT(LineMonitorRows(), 0);
    const QAbstractItemModel* model =
        qobject_cast<QTableView*>(ControlWidget(panelMonitor, MONITOR_TABLE))->model();
    ASSERT_EQ(model->rowCount(), LineMonitorRows());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString order = model->data(model->index(row, 2)).toString();
        const QString mark = model->data(model->index(row, 3)).toString();
        EXPECT_TRUE(order != "8 ORD_LIVE" || !mark.isEmpty()) << row;
    }
    CallPanelCallback(panelMonitor, EVENT_CLOSE);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_TOGBTNMonitor), 0);
    PushGET(RAM, 0);
    RefreshLineMonitor();
    EXPECT_EQ(LineMonitorEntries(), kept + 1) << "only its note that it closed";
}

TEST_F(LineMonitor, KeepsTheLastEntriesUpToItsLimit) {
    StartProgram();
    SetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, 1);
    CallCtrlCallback(panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED);
    constexpr int kNotes = MONITOR_ENTRIES + 5000;
    for (int i = 0; i < kNotes; ++i) {
        TapNote(LineWhat::PortOpened, i);
    }
    RefreshLineMonitor();
    EXPECT_EQ(LineMonitorEntries(), MONITOR_ENTRIES);
    EXPECT_EQ(LineMonitorRows(), MONITOR_ENTRIES);
    auto* table = qobject_cast<QTableView*>(ControlWidget(panelMonitor, MONITOR_TABLE));
    ASSERT_NE(table, nullptr);
    const QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), MONITOR_ENTRIES);
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), "port 5000 opened");
    EXPECT_EQ(model->data(model->index(MONITOR_ENTRIES - 1, 4)).toString(),
              QString("port %1 opened").arg(kNotes - 1));

    CallCtrlCallback(panelMonitor, MONITOR_BTNMonClear, EVENT_COMMIT);
    EXPECT_EQ(LineMonitorEntries(), 0);
    EXPECT_EQ(model->rowCount(), 0);
    // Paused, nothing is taken but the note that it paused.
    SetCtrlVal(panelMonitor, MONITOR_TOGMonPause, 1);
    CallCtrlCallback(panelMonitor, MONITOR_TOGMonPause, EVENT_VAL_CHANGED);
    TapNote(LineWhat::Timeout);
    RefreshLineMonitor();
    EXPECT_EQ(LineMonitorEntries(), 1);
    EXPECT_EQ(model->data(model->index(0, 4)).toString(),
              "line monitor paused: nothing is taken until Continue");
    char caption[32] = "";
    GetCtrlAttribute(panelMonitor, MONITOR_TOGMonPause, CtrlAttr::Caption, caption, sizeof caption);
    EXPECT_STREQ(caption, "Continue");
}

namespace {

void OpenMonitor() {
    SetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, 1);
    CallCtrlCallback(panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED);
}

void SetPaused(bool paused) {
    SetCtrlVal(panelMonitor, MONITOR_TOGMonPause, paused ? 1 : 0);
    CallCtrlCallback(panelMonitor, MONITOR_TOGMonPause, EVENT_VAL_CHANGED);
}

// The monitor's table as the operator reads it: each row's cells.
using Row = std::vector<std::string>;
std::vector<Row> TableRows() {
    RefreshLineMonitor();
    const QAbstractItemModel* model =
        qobject_cast<QTableView*>(ControlWidget(panelMonitor, MONITOR_TABLE))->model();
    std::vector<Row> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        Row row;
        for (int c = 0; c < model->columnCount(); ++c) {
            row.push_back(model->data(model->index(r, c)).toString().toStdString());
        }
        rows.push_back(row);
    }
    return rows;
}
enum { kTime, kDirection, kOrder, kMark, kDecoding, kTurnaround, kBytes };

// The monitor's Save..., read back: its lines without their line ends.
std::vector<std::string> SavedLog() {
    const fs::path file =
        fs::path(testing::TempDir()) / ("lm_log" + std::to_string(getpid()) + ".log");
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, file.c_str());
    CallCtrlCallback(panelMonitor, MONITOR_BTNMonSave, EVENT_COMMIT);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.substr(0, line.size() - 1));
    }
    fs::remove(file);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace

// A live answer cut short: at the run's time-out the monitor shows the bytes
// that came as a short answer, marked so, and the note says so; emptying the
// queue later shows them no second time.
TEST_F(LineMonitor, AShortAnswerShowsAsShortWithItsBytesAtItsTimeOut) {
    StartWithController();
    OpenMonitor();
    Restart();
    sim.setFault(ORD_LIVE, {.shortBytes = 20});
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 1) << "a time-out";
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
    ExpectSameFrames();

    const std::vector<Row> rows = TableRows();
    const auto note = std::find_if(rows.begin(), rows.end(), [](const Row& r) {
        return r[kDecoding] == "time-out: short answer (20 bytes came)";
    });
    ASSERT_NE(note, rows.end());
    EXPECT_EQ((*note)[kOrder], "8 ORD_LIVE");
    const Row& answer = *(note + 1);
    EXPECT_EQ(answer[kDirection], "controller \u2192 PC");
    EXPECT_EQ(answer[kMark], "short");
    EXPECT_EQ(answer[kDecoding], "short answer: 20 bytes");
    EXPECT_EQ(std::count(answer[kBytes].begin(), answer[kBytes].end(), ' '), 19);
    EXPECT_NEAR(std::stod(answer[kTime]), std::stod((*note)[kTime]), 0.01) << "at the time-out";
    for (const Row& r : rows) {
        EXPECT_NE(r[kDecoding], "left-over bytes") << "the short answer shown twice";
    }
    const std::vector<std::string> log = SavedLog();
    EXPECT_TRUE(Has(log, " NOTE time-out: short answer to 8 ORD_LIVE (20 bytes came) [time-out]"));
    EXPECT_TRUE(Has(log, "# short answer: 20 bytes [short"));
}

// Paused, the monitor takes nothing; after Continue no answer is paired with
// a request from before the pause, and the saved log says where the gap is.
TEST_F(LineMonitor, NoAnswerIsPairedWithARequestAcrossAPause) {
    StartWithController();
    OpenMonitor();
    QTimer::singleShot(300, [] { SetPaused(true); });
    QTimer::singleShot(1000, [] { SetPaused(false); });
    StopAfter(1.3);
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);

    const std::vector<Row> rows = TableRows();
    const auto continued = std::find_if(rows.begin(), rows.end(), [](const Row& r) {
        return r[kDecoding].starts_with("line monitor continued");
    });
    ASSERT_NE(continued, rows.end());
    ASSERT_NE(continued + 1, rows.end());
    for (auto r = continued; r != rows.end(); ++r) {
        EXPECT_NE((*r)[kMark], "slow") << (*r)[kTime] << " " << (*r)[kTurnaround];
    }
    const std::vector<std::string> log = SavedLog();
    EXPECT_TRUE(Has(log, " NOTE line monitor paused: nothing is taken until Continue"));
    EXPECT_TRUE(Has(log, " NOTE line monitor continued: "));
}

// A slow answer is marked so in the saved log, with its turnaround.
TEST_F(LineMonitor, TheSavedLogHoldsEveryMark) {
    StartWithController();
    OpenMonitor();
    sim.setFault(ORD_GETRAM, {.delay = 0.3});
    PushGET(RAM, 0);
    EXPECT_EQ(ret, 1);
    const std::vector<std::string> log = SavedLog();
    const auto slow = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.find(" RX 00 55 00 02 ") != std::string::npos;
    });
    ASSERT_NE(slow, log.end());
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(*slow, found, std::regex(R"( \[slow ([0-9]+\.[0-9]) ms\]$)"));
        return found;
    }();
    ASSERT_FALSE(m.empty()) << *slow;
    EXPECT_GT(std::stod(m[1]), 300.0);
    EXPECT_LT(std::stod(m[1]), 1500.0);
}

// The time column counts from when the monitor opened and runs forward across
// port changes; each opening of a port is a note naming it as the port
// selector does.
TEST_F(LineMonitor, TimeRunsForwardAcrossPortOpenings) {
    mx12sim::PtySimulator second;
    setenv("MX12_COM2", second.devicePath().c_str(), 1);
    StartWithController();
    OpenMonitor();
    for (int port : {2, 1}) {
        Delay(0.2);
        SetCtrlVal(panelHandle, PANEL_DropDCom, port);
        CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    }
    const std::vector<Row> rows = TableRows();
    ASSERT_GT(rows.size(), 8u);
    EXPECT_EQ(rows[0][kDecoding], "line monitor opened");
    EXPECT_EQ(rows[0][kTime], "0.0000");
    double last = 0;
    for (const Row& r : rows) {
        EXPECT_GE(std::stod(r[kTime]), last) << r[kDecoding];
        last = std::stod(r[kTime]);
    }
    EXPECT_GT(last, 0.4);
    const std::vector<std::string> opened = {"port COM2 (" + second.devicePath() + ") opened",
                                             "port COM1 (" + sim.devicePath() + ") opened"};
    std::vector<std::string> notes;
    for (const Row& r : rows) {
        if (r[kDecoding].ends_with(" opened") && r[kDecoding].starts_with("port ")) {
            notes.push_back(r[kDecoding]);
            EXPECT_EQ(r[kOrder], "");
        }
    }
    EXPECT_EQ(notes, opened);
}

// Each column but the decoding fits what it shows; the decoding takes the
// width that is left, and does not repeat the order beside it.
TEST_F(LineMonitor, TheDecodingTakesTheSpareWidthAndTheOthersFitTheirText) {
    StartWithController();
    OpenMonitor();
    StopAfter(0.3);
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    auto* table = qobject_cast<QTableView*>(ControlWidget(panelMonitor, MONITOR_TABLE));
    const QHeaderView* header = table->horizontalHeader();
    const std::vector<Row> rows = TableRows();
    const QFontMetrics metrics(table->font());
    for (int c : {kTime, kDirection, kOrder, kMark, kTurnaround}) {
        for (const Row& r : rows) {
            EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(r[c])),
                      header->sectionSize(c))
                << "column " << c << ": " << r[c];
        }
    }
    // The bytes of a frame show whole on hover.
    const QAbstractItemModel* model = table->model();
    int frames = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString bytes = model->data(model->index(r, kBytes), Qt::ToolTipRole).toString();
        frames += bytes.size() == 36 * 3 - 1 ? 1 : 0;
    }
    EXPECT_GT(frames, 4);
    for (const Row& r : rows) {
        if (r[kOrder] == "8 ORD_LIVE" && r[kDirection] != "note") {
            EXPECT_FALSE(r[kDecoding].starts_with("8 ORD_LIVE")) << r[kDecoding];
        }
    }
    QWidget* window = PanelWidget(panelMonitor);
    const auto widths = [header] {
        std::vector<int> w;
        for (int c = 0; c < header->count(); ++c) {
            w.push_back(header->sectionSize(c));
        }
        return w;
    };
    const std::vector<int> before = widths();
    window->resize(window->width() + 300, window->height());
    QCoreApplication::processEvents();
    std::vector<int> after = widths();
    EXPECT_EQ(after[kDecoding], before[kDecoding] + 300);
    after[kDecoding] = before[kDecoding];
    EXPECT_EQ(after, before) << "the others keep their widths";
}

// The file log the command line's --trace writes: every entry as it comes,
// the same lines as the monitor saves.
TEST_F(LineMonitor, FileLogWritesEveryEntryAsItComes) {
    StartWithController();
    char reason[160];
    EXPECT_EQ(StartLineLog("/nonexistent-dir/trace.log", reason, sizeof reason), -1);
    EXPECT_STREQ(reason, "No such file or directory");
    const fs::path file =
        fs::path(testing::TempDir()) / ("lm_trace" + std::to_string(getpid()) + ".log");
    Restart();
    ASSERT_EQ(StartLineLog(file.c_str(), reason, sizeof reason), 0);
    sim.setFault(ORD_GETRAM, {.garbageBytes = 2});
    PushGET(RAM, 0);
    sim.clearFault(ORD_GETRAM);
    PushGET(RAM, 1);
    StopLineLog();
    PushGET(RAM, 0); // after the stop: not in the file
    StopLineLog();   // harmless twice

    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        lines.push_back(line);
    }
    fs::remove(file);
    std::vector<std::string> expected;
    for (const LineEntry& e : tapped.entries) {
        char line[LINE_TEXT_LEN];
        FormatLineEntry(e, line, sizeof line);
        expected.push_back(line);
    }
    ASSERT_GT(expected.size(), lines.size());
    expected.resize(lines.size());
    EXPECT_EQ(lines, expected);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find(" NOTE answer out of step") != std::string::npos;
                           }),
              lines.end());
}
