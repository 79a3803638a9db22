// The recorder: settings and planned time, the choice of the recorder file,
// and recording runs against the simulated controller, checked in the file
// they leave on disk, the charts, the locked controls and the status line.
#include "support/sim_program_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/utility.h"
#include "rarer/graph_source.h"
#include "rarer/histories.h"
#include "rarer/live_loop.h"
#include "rarer/threshold.h"
#include "recorder/rec_run.h"
#include "recorder/rec_settings.h"
#include "sim/frame.h"
#include "window/file_dirs.h"
#include "platform/toolkit_testing.h"
#include "platform/utility_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

constexpr char kHeaderText[] = "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: ";

std::string Header(int interval) {
    return kHeaderText + std::to_string(interval) + "\r\n";
}

std::string Line(unsigned a, unsigned b, unsigned c, unsigned d) {
    char text[64];
    std::snprintf(text, sizeof text, "%u\t%u\t%u\t%u\r\n", a, b, c, d);
    return text;
}

// The line a live answer gives: its words 0 to 3.
std::string LineOf(const mx12sim::Words& w) {
    return Line(w[0], w[1], w[2], w[3]);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

// The sample lines of a recorder file, each with its line end.
std::vector<std::string> SampleLines(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t at = file.find("\r\n");
    while (at != std::string::npos && at + 2 < file.size()) {
        const std::size_t end = file.find("\r\n", at + 2);
        lines.push_back(file.substr(at + 2, end == std::string::npos ? end : end - at));
        at = end;
    }
    return lines;
}

// Words of the live answers the controller sent, oldest first.
std::vector<mx12sim::Words> LiveAnswers(const mx12sim::PtySimulator& sim) {
    std::vector<mx12sim::Words> answers;
    for (const auto& r : sim.frameLog()) {
        if (r.frame.order == ORD_LIVE && r.answer.size() == mx12sim::kFrameBytes) {
            answers.push_back(mx12sim::decodeFrame(r.answer.data()).words);
        }
    }
    return answers;
}

int LiveRequests(const mx12sim::PtySimulator& sim) {
    int n = 0;
    for (const auto& r : sim.frameLog()) {
        n += r.frame.order == ORD_LIVE;
    }
    return n;
}

// Runs `action` from inside the event processing of a run, after `seconds`.
void After(double seconds, std::function<void()> action) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), std::move(action));
}

void PressStopRecord() {
    CallCtrlCallback(panelPopUp, POPUP_BTNStopRecord, EVENT_COMMIT);
}

int Dimmed(int panel, int control) {
    return CtrlAttribute(panel, control, CtrlAttr::Dimmed);
}

int Shown(int control) {
    return CtrlAttribute(panelHandle, control, CtrlAttr::Visible);
}

// The controls of the locking table, and what each looks like while a run
// lasts, after a run that ended by itself, and after BTNStopRecord. BTNStop
// is dimmed before each run of these tests, so that what releases it shows.
struct LockRow {
    const char* name;
    const int* panel;
    int control;
    int dimmedDuring, dimmedAfterEnd, dimmedAfterStop;
};
const LockRow kLockRows[] = {
    {"BTNRun", &panelHandle, PANEL_BTNRun, 1, 0, 0},
    {"BTNData", &panelHandle, PANEL_BTNData, 1, 0, 0},
    {"DropDCom", &panelHandle, PANEL_DropDCom, 1, 1, 0},
    {"BTNStartRecord", &panelPopUp, POPUP_BTNStartRecord, 1, 0, 0},
    {"BTNStop", &panelHandle, PANEL_BTNStop, 1, 1, 0},
    {"RecordFileNameBtn", &panelPopUp, POPUP_RecordFileNameBtn, 1, 0, 0},
};

enum class Moment { During, AfterEnd, AfterStop };

void ExpectLocks(Moment moment) {
    for (const LockRow& row : kLockRows) {
        const int expected = moment == Moment::During     ? row.dimmedDuring
                             : moment == Moment::AfterEnd ? row.dimmedAfterEnd
                                                          : row.dimmedAfterStop;
        EXPECT_EQ(Dimmed(*row.panel, row.control), expected) << row.name;
    }
}

void ExpectStateBox(bool active) {
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_TEXTRecState),
              active ? "DATA-RECORDER active ..." : "DATA-RECORDER");
    EXPECT_EQ(CtrlAttribute(panelPopUp, POPUP_TEXTRecState, CtrlAttr::TextBgColor),
              active ? 0xFF0000 : 0xE0E0E0);
    EXPECT_EQ(CtrlAttribute(panelPopUp, POPUP_TEXTRecState, CtrlAttr::TextColor),
              active ? 0xFFFFFF : 0x000000);
}

// Sets interval and sample count as the operator does: a value, then its
// commit.
void CommitSettings(int interval, int samples) {
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, interval);
    CallCtrlCallback(panelPopUp, POPUP_NEDITRecTime, EVENT_COMMIT);
    SetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, samples);
    CallCtrlCallback(panelPopUp, POPUP_NEDITRecSamples, EVENT_COMMIT);
}

int Record() {
    return CallCtrlCallback(panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT);
}

void SetSource(int source) {
    SetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
    CallCtrlCallback(panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
}

// A controller on a pseudo-terminal that answers each live request with the
// next of the given word sets and then falls silent: live values the
// simulator never gives (all zeros, all 65535).
class ScriptedController {
  public:
    explicit ScriptedController(std::vector<mx12sim::Words> answers)
        : answers_(std::move(answers)) {
        termios raw{};
        cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        path_ = ttyname(slave_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedController() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(master_);
        close(slave_);
    }
    ScriptedController(const ScriptedController&) = delete;
    ScriptedController& operator=(const ScriptedController&) = delete;

    const std::string& devicePath() const { return path_; }

  private:
    void Serve() {
        std::vector<std::uint8_t> in;
        std::size_t next = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            std::uint8_t bytes[256];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) {
                continue;
            }
            in.insert(in.end(), bytes, bytes + n);
            while (in.size() >= mx12sim::kFrameBytes) {
                const mx12sim::Frame request = mx12sim::decodeFrame(in.data());
                in.erase(in.begin(), in.begin() + mx12sim::kFrameBytes);
                if (request.order == ORD_LIVE && next < answers_.size()) {
                    mx12sim::Frame answer;
                    answer.order = ORD_LIVE;
                    answer.words = answers_[next++];
                    const auto frame = mx12sim::encodeFrame(answer);
                    EXPECT_EQ(write(master_, frame.data(), frame.size()),
                              static_cast<ssize_t>(frame.size()));
                }
            }
        }
    }

    std::vector<mx12sim::Words> answers_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Offset of the replaced Timer from the steady clock.
double g_timerOffset = 0;
double OffsetTimer() {
    return mx12sim::steadySeconds() + g_timerOffset;
}

} // namespace

// --- settings and file choice, no controller -------------------------------------------

class RecorderSettings : public ProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        StartProgram();
    }
    std::string Path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    static int ChooseFile() {
        return CallCtrlCallback(panelPopUp, POPUP_RecordFileNameBtn, EVENT_COMMIT);
    }

    QTemporaryDir dir_;
};

TEST_F(RecorderSettings, PlannedTimeForIntervalTimesSamplesAndEveryCommitZeroesTheCounter) {
    struct Case {
        int interval, samples;
        int days, hours, minutes, seconds;
    };
    const Case cases[] = {
        {0, 1000, 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 0},
        {5, 1000, 0, 1, 23, 20},
        {60, 1440, 1, 0, 0, 0},
        {65535, 65535, 49708, 18, 3, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " x " + std::to_string(c.samples));
        CommitSettings(c.interval, c.samples);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMRecDays), c.days);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMRecHours), c.hours);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMRecMinutes), c.minutes);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMRecSeconds), c.seconds);
    }
    // A commit without a change still zeroes the counter, for either control.
    for (int control : {POPUP_NEDITRecTime, POPUP_NEDITRecSamples}) {
        SetCtrlVal(panelPopUp, POPUP_NUMSampleCount, 17);
        CallCtrlCallback(panelPopUp, control, EVENT_VAL_CHANGED);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 17) << "only commits count";
        CallCtrlCallback(panelPopUp, control, EVENT_COMMIT);
        EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 0);
    }
}

TEST_F(RecorderSettings, StartsWithTheProgramDirectorysFileAndAnIdleStateBox) {
    const std::string expected = std::string(proj_dir) + "/KVorRecord.dat";
    EXPECT_EQ(recfile_name, expected);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), expected);
    ExpectStateBox(false);
}

TEST_F(RecorderSettings, FileChoiceDeletesAnExistingFileOnlyOnceReplacingIsConfirmed) {
    const std::string before = recfile_name;
    const std::string old = Path("old.dat");
    const std::string fresh = Path("fresh.dat");
    std::ofstream(old) << "kept\r\n";

    // Cancel, and an existing file whose replacement is refused: nothing
    // changes, the file stays.
    QueueFileSelectAnswer(VAL_NO_FILE_SELECTED, "");
    ChooseFile();
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, old.c_str());
    QueueReplaceAnswer(false);
    ChooseFile();
    EXPECT_EQ(recfile_name, before);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), before);
    EXPECT_EQ(ReadFile(old), "kept\r\n");

    // A new name: taken and shown.
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, fresh.c_str());
    ChooseFile();
    EXPECT_EQ(recfile_name, fresh);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), fresh);

    // The existing file, confirmed: taken, shown, and deleted at once.
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, old.c_str());
    QueueReplaceAnswer(true);
    ChooseFile();
    EXPECT_EQ(recfile_name, old);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), old);
    EXPECT_FALSE(Exists(old));
}

TEST_F(RecorderSettings, APathTooLongForTheBufferIsRefusedWithAText) {
    const std::string before = recfile_name;
    for (std::size_t length : {MAX_PATHNAME_LEN, MAX_PATHNAME_LEN + 1, std::size_t{5000}}) {
        const std::string path = "/" + std::string(length - 5, 'r') + ".dat";
        ASSERT_EQ(path.size(), length);
        SetCtrlVal(panelHandle, PANEL_STATUS, "");
        QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, path.c_str());
        ChooseFile();
        EXPECT_EQ(recfile_name, before) << length;
        EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), before) << length;
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
                  "Path too long for the recorder file: not taken")
            << length;
    }
    // The longest path that fits is taken whole.
    const std::string longest = "/" + std::string(MAX_PATHNAME_LEN - 6, 'r') + ".dat";
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, longest.c_str());
    ChooseFile();
    EXPECT_EQ(recfile_name, longest);
}

TEST_F(RecorderSettings, TheDialogAsksBeforeReplacingAnExistingFile) {
    // The dialog as the operator sees it, started in the recorder files'
    // directory, pointed at the temporary directory for this; it proposes the
    // name the field shows at start.
    InitFileDirs(dir_.path().toStdString().c_str());
    const std::string old = Path("KVorRecord.dat");
    std::ofstream(old) << "kept\r\n";
    struct Seen {
        QString title, acceptLabel, directory, name;
        QStringList filters;
        bool stayedOpen = false;
    };
    // Looks at the open dialog, accepts the proposed name and cancels if the
    // dialog is still open after that.
    const auto operate = [](Seen& seen) {
        After(0.05, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen.title = dialog->windowTitle();
            seen.acceptLabel = dialog->labelText(QFileDialog::Accept);
            seen.directory = dialog->directory().absolutePath();
            seen.filters = dialog->nameFilters();
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            seen.name = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
            seen.stayedOpen = dialog->isVisible();
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
    };
    const std::string before = recfile_name;

    Seen refused;
    QueueReplaceAnswer(false);
    operate(refused);
    ChooseFile();
    EXPECT_EQ(refused.title, "K-VOR-Series Recorder-File:");
    EXPECT_EQ(refused.acceptLabel, "OK");
    EXPECT_EQ(refused.directory, dir_.path());
    EXPECT_EQ(refused.filters, QStringList{"*.dat"});
    EXPECT_EQ(refused.name, "KVorRecord.dat");
    EXPECT_TRUE(refused.stayedOpen);
    EXPECT_EQ(recfile_name, before);
    EXPECT_TRUE(Exists(old));

    Seen confirmed;
    QueueReplaceAnswer(true);
    operate(confirmed);
    ChooseFile();
    EXPECT_FALSE(confirmed.stayedOpen);
    EXPECT_EQ(recfile_name, old);
    EXPECT_FALSE(Exists(old));
}

// --- recording runs against the simulated controller -----------------------------------

class Recording : public SimProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        StartWithController();
        sim.clearFrameLog();
        file_ = dir_.path().toStdString() + "/rec.dat";
        CopyBounded(recfile_name, file_.c_str());
        SetCtrlAttribute(panelHandle, PANEL_BTNStop, CtrlAttr::Dimmed, 1);
    }
    void TearDown() override {
        SetTimerSource(nullptr);
        SimProgramTest::TearDown();
    }
    // Forgets the frames so far. The last request of a run may still be on
    // its way, so its exchange is let finish first.
    void ClearLog() {
        Delay(0.1);
        sim.clearFrameLog();
    }
    // Moves the program's port to `controller`.
    static void UseController(const ScriptedController& controller) {
        ClosePort(com);
        setenv("MX12_COM1", controller.devicePath().c_str(), 1);
        ASSERT_EQ(OpenPort(com), 0);
    }
    // The file holds the header and, per answer from the first on, its line.
    void ExpectLinesOfTheAnswers(int interval, std::size_t lines) {
        const std::vector<mx12sim::Words> answers = LiveAnswers(sim);
        ASSERT_GE(answers.size(), lines);
        std::string expected = Header(interval);
        for (std::size_t i = 0; i < lines; ++i) {
            expected += LineOf(answers[i]);
        }
        EXPECT_EQ(ReadFile(file_), expected);
    }

    QTemporaryDir dir_;
    std::string file_;
};

TEST_F(Recording, SampleCountZeroWritesTheHeaderSendsOneRequestAndEndsAtOnce) {
    for (int interval : {5, 65535}) {
        SCOPED_TRACE(interval);
        ClearLog();
        CommitSettings(interval, 0);
        const double start = Timer();
        EXPECT_EQ(Record(), 0);
        EXPECT_LT(Timer() - start, 0.5);
        EXPECT_EQ(ReadFile(file_), Header(interval));
        // The one request was written whole; emptying the queues at the end
        // may take it back before the controller has read it.
        EXPECT_EQ(nBytesW, FRAME_LEN);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
        Delay(0.1);
        EXPECT_LE(LiveRequests(sim), 1);
        EXPECT_EQ(stop_flag, 1);
        ExpectStateBox(false);
    }
}

TEST_F(Recording, IntervalZeroWritesOneLinePerAnswerUntilTheCount) {
    CommitSettings(0, 6);
    EXPECT_EQ(Record(), 0);
    ExpectLinesOfTheAnswers(0, 6);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 6);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!") << "a full run says nothing";
    ExpectStateBox(false);
    ExpectLocks(Moment::AfterEnd);
}

// A Get pressed during a recording reads both parameter records in between:
// no line of the file holds one of them, and the run goes on to its count.
TEST_F(Recording, AParameterReadInBetweenIsNoSample) {
    CommitSettings(0, 20);
    After(0.2, [] { CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT); });
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 20);
    std::set<std::string> answered;
    for (const mx12sim::Words& answer : LiveAnswers(sim)) {
        answered.insert(LineOf(answer));
    }
    const std::string text = ReadFile(file_);
    std::size_t at = Header(0).size();
    ASSERT_EQ(text.substr(0, at), Header(0));
    int lines = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        EXPECT_EQ(answered.count(text.substr(at, end + 2 - at)), 1u) << text.substr(at, end - at);
        ++lines;
    }
    EXPECT_EQ(lines, 20);
}

TEST_F(Recording, LinesHoldTheFourValuesExactlyFromZeroTo65535) {
    const ScriptedController controller({
        {0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
        {65535, 65535, 65535, 65535},
        {1, 22, 333, 4444},
    });
    UseController(controller);
    CommitSettings(0, 3);
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(ReadFile(file_), Header(0) + "0\t0\t0\t0\r\n" + "65535\t65535\t65535\t65535\r\n" +
                                   "1\t22\t333\t4444\r\n");
}

TEST_F(Recording, SilentControllerEndsTheRunAfterOneAndAHalfSecondsWithTheHeaderOnly) {
    sim.setFault(ORD_LIVE, [] {
        mx12sim::Fault f;
        f.silent = true;
        return f;
    }());
    CommitSettings(0, 100);
    const double start = Timer();
    EXPECT_EQ(Record(), 0);
    const double took = Timer() - start;
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 1.8);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");
    EXPECT_EQ(ReadFile(file_), Header(0));
    EXPECT_EQ(stop_flag, 1);
    ExpectStateBox(false);
    ExpectLocks(Moment::AfterEnd);
}

TEST_F(Recording, AControllerFallingSilentKeepsTheLinesTakenBefore) {
    mx12sim::Fault f;
    f.silentAfter = 4;
    sim.setFault(ORD_LIVE, f);
    CommitSettings(0, 100);
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");
    ExpectLinesOfTheAnswers(0, 4);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 4);
}

// With "Go on past lost answers" a controller that stops answering for a
// while costs the run those answers only: each is counted lost, the run goes
// on to its count, and the file holds one line per answer really received.
TEST_F(Recording, GoingOnPastLostAnswersCountsThemAndKeepsOnlyRealAnswers) {
    SetCtrlVal(panelPopUp, POPUP_TOGRecGoOn, 1);
    CommitSettings(0, 30);
    After(0.2, [this] {
        mx12sim::Fault silent;
        silent.silent = true;
        sim.setFault(ORD_LIVE, silent);
    });
    After(1.0, [this] { sim.clearFault(ORD_LIVE); });
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 30);
    int unanswered = 0;
    for (const auto& r : sim.frameLog()) {
        unanswered += r.frame.order == ORD_LIVE && r.answer.empty();
    }
    EXPECT_GE(unanswered, 1);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMLostCount), unanswered);
    ExpectLinesOfTheAnswers(0, 30);
    ExpectStateBox(false);
}

// Lost counts every request that got no answer in step, go on or not: an
// answer that came out of step and was thrown away, and the last request of
// a run that ended by its time-out. The status line says so while it lasts.
TEST_F(Recording, LostCountsEveryAnswerNotTakenAndTheStatusLineSaysSo) {
    // Go on off: answers out of step for a while, then a silent line.
    CommitSettings(0, 1000);
    After(0.2, [this] { sim.setFault(ORD_LIVE, mx12sim::Fault{.garbageBytes = 1}); });
    After(0.35, [this] { sim.clearFault(ORD_LIVE); });
    After(0.8, [this] { sim.setFault(ORD_LIVE, mx12sim::Fault{.silent = true}); });
    EXPECT_EQ(Record(), 0);
    sim.clearFaults();
    int garbled = 0, unanswered = 0;
    for (const auto& r : sim.frameLog()) {
        garbled += r.frame.order == ORD_LIVE && r.answer.size() > FRAME_LEN;
        unanswered += r.frame.order == ORD_LIVE && r.answer.empty();
    }
    EXPECT_GT(garbled, 0);
    EXPECT_EQ(unanswered, 1);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMLostCount), garbled + unanswered);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");

    // Go on: while no answer comes the status line says so, with the count;
    // once answers come again, how many this run lost.
    SetCtrlVal(panelPopUp, POPUP_TOGRecGoOn, 1);
    ClearLog();
    CommitSettings(0, 60);
    std::vector<std::string> seen;
    int lostThen = 0;
    After(0.2, [this] { sim.setFault(ORD_LIVE, mx12sim::Fault{.silent = true}); });
    After(3.4, [&seen, &lostThen] {
        seen.push_back(CtrlText(panelHandle, PANEL_STATUS));
        lostThen = CtrlValue(panelPopUp, POPUP_NUMLostCount);
    });
    After(3.5, [this] { sim.clearFault(ORD_LIVE); });
    EXPECT_EQ(Record(), 0);
    unanswered = 0;
    for (const auto& r : sim.frameLog()) {
        unanswered += r.frame.order == ORD_LIVE && r.answer.empty();
    }
    EXPECT_GE(unanswered, 2);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMLostCount), unanswered);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(lostThen, 2);
    EXPECT_EQ(seen[0], "No answer - going on, " + std::to_string(lostThen) + " lost");
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "Line Ok! - " + std::to_string(unanswered) + " answers lost in this run");
}

// The first samples of a recording on the normalised chart stand in channel
// A's band, as in a live run, not in front of the idle band's edge.
TEST_F(Recording, TheNormalisedChartStartsFromChannelAsBand) {
    FillarrayNORM(tol10Bit, ref10Bit, 0); // the idle band, as after a Stop
    SetSource(0);
    CommitSettings(0, 1);
    Record();
    const double* oldest = arrayNORM;
    EXPECT_EQ(oldest[0], refA + tolA);
    EXPECT_EQ(oldest[1], refA - tolA);
    EXPECT_EQ(oldest[2], refA);
}

TEST_F(Recording, GoingOnStillEndsWhenTheLineStaysSilentForTenSeconds) {
    SetCtrlVal(panelPopUp, POPUP_TOGRecGoOn, 1);
    mx12sim::Fault silent;
    silent.silent = true;
    sim.setFault(ORD_LIVE, silent);
    CommitSettings(0, 100);
    const double start = Timer();
    EXPECT_EQ(Record(), 0);
    const double took = Timer() - start;
    EXPECT_GT(took, 10.0);
    EXPECT_LT(took, 12.0);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");
    EXPECT_EQ(ReadFile(file_), Header(0));
    // Every request went unanswered, the last one, which ended the run, too.
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMLostCount), LiveRequests(sim));
    ExpectLocks(Moment::AfterEnd);
}

TEST_F(Recording, StopInTheMiddleKeepsTheLinesTakenAndReleasesTheLocks) {
    CommitSettings(0, 65535);
    bool checkedDuring = false;
    After(0.3, [&checkedDuring] {
        ExpectLocks(Moment::During);
        ExpectStateBox(true);
        checkedDuring = true;
    });
    After(0.6, PressStopRecord);
    EXPECT_EQ(Record(), 0);
    EXPECT_TRUE(checkedDuring);
    const std::vector<std::string> lines = SampleLines(ReadFile(file_));
    EXPECT_GE(lines.size(), 5u);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), static_cast<int>(lines.size()));
    ExpectLinesOfTheAnswers(0, lines.size());
    ExpectStateBox(false);
    ExpectLocks(Moment::AfterStop);
}

TEST_F(Recording, ARunThatEndsByItselfLeavesThePortSelectorDimmedUntilStopRecord) {
    CommitSettings(0, 2);
    Record();
    ExpectLocks(Moment::AfterEnd);
    PressStopRecord();
    ExpectLocks(Moment::AfterStop);
    EXPECT_EQ(stop_flag, 1);
    // Pressed with no run going on, it only releases the controls again.
    for (const LockRow& row : kLockRows) {
        SetCtrlAttribute(*row.panel, row.control, CtrlAttr::Dimmed, 1);
    }
    const std::string file = ReadFile(file_);
    PressStopRecord();
    for (const LockRow& row : kLockRows) {
        EXPECT_EQ(Dimmed(*row.panel, row.control), row.control == POPUP_RecordFileNameBtn)
            << row.name;
    }
    EXPECT_EQ(ReadFile(file_), file);
    ExpectStateBox(false);
}

TEST_F(Recording, ASecondRunReplacesTheFirstFile) {
    CommitSettings(0, 5);
    Record();
    ASSERT_EQ(SampleLines(ReadFile(file_)).size(), 5u);
    CommitSettings(3, 0);
    Record();
    EXPECT_EQ(ReadFile(file_), Header(3));
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 0);
}

TEST_F(Recording, TheGraphSourceChoosesTheChartThatMovesAndTheLinesStayTheSame) {
    struct Case {
        int source;
        int raw, norm; // charts shown
    };
    const Case cases[] = {{SOURCE_RAW, 1, 0}, {0, 0, 1}, {SOURCE_NONE, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SetSource(c.source);
        ClearLog();
        FillarrayRAW(0, 0);
        FillarrayNORM(tol10Bit, ref10Bit, 0);
        CommitSettings(0, 3);
        Record();
        EXPECT_EQ(Shown(PANEL_STRIPRaw), c.raw);
        EXPECT_EQ(Shown(PANEL_STRIPNorm), c.norm);
        ExpectLinesOfTheAnswers(0, 3);
        const mx12sim::Words last = LiveAnswers(sim).at(2);
        const double* rawNewest = arrayRAW + RAW_LEN - RAW_TRACES;
        const double* normNewest = arrayNORM + NORM_LEN - NORM_TRACES;
        if (c.raw == 1) {
            EXPECT_EQ(rawNewest[0], last[2]);
            EXPECT_EQ(rawNewest[1], last[3]);
            EXPECT_EQ(normNewest[0], 2560) << "the normalised history stays";
        } else {
            EXPECT_EQ(normNewest[1], c.source == 0 ? std::max(1, last[15] - last[14]) : 1);
            EXPECT_EQ(arrayRAW[RAW_LEN - 1], 0) << "the raw history stays";
            if (c.source == 0) {
                EXPECT_EQ(normNewest[5], last[0]);
            }
        }
    }
}

TEST_F(Recording, ANewSourceDuringARunChangesThePlotButNotTheChartShown) {
    SetSource(SOURCE_RAW);
    FillarrayNORM(tol10Bit, ref10Bit, 0);
    CommitSettings(0, 65535);
    After(0.2, [] { SetSource(SOURCE_NONE); });
    After(0.5, PressStopRecord);
    Record();
    EXPECT_EQ(Shown(PANEL_STRIPRaw), 1);
    EXPECT_EQ(Shown(PANEL_STRIPNorm), 0);
    // Plotted as source 9 after the change: band 0 and 1.
    EXPECT_EQ(arrayNORM[NORM_LEN - NORM_TRACES + 1], 1);
    // Between runs the ring chooses the chart again.
    SetSource(SOURCE_NONE);
    EXPECT_EQ(Shown(PANEL_STRIPRaw), 0);
}

TEST_F(Recording, StopRecordAlsoEndsALiveRun) {
    After(0.4, PressStopRecord);
    EXPECT_EQ(CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr), 0);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(Dimmed(panelHandle, PANEL_BTNRun), 0);
    EXPECT_EQ(Dimmed(panelHandle, PANEL_BTNData), 0);
    EXPECT_GE(LiveRequests(sim), 3);
}

TEST_F(Recording, SamplingCountsWholeSecondsAcrossTheWrapAt65536) {
    // The run starts at 65535.4 s: the mark is 65535, and the samples fall
    // due at the whole seconds 65536, 65537 and 65538, which count as 0, 1
    // and 2 modulo 65536.
    g_timerOffset = 65535.4 - mx12sim::steadySeconds();
    SetTimerSource(OffsetTimer);
    CommitSettings(1, 3);
    bool stopped = false;
    After(6.0, [&stopped] {
        stopped = true;
        PressStopRecord();
    });
    Record();
    const double end = Timer();
    EXPECT_FALSE(stopped) << "the samples never fell due";
    EXPECT_EQ(SampleLines(ReadFile(file_)).size(), 3u);
    EXPECT_GE(end, 65538.0) << "the last sample came before its second";
    EXPECT_LT(end, 65539.0);
    EXPECT_NE(CtrlText(panelHandle, PANEL_STATUS), "Timeout RS232-Line!");
}

TEST_F(Recording, AnUnwritablePathIsReportedOnceAndNothingIsCounted) {
    const std::string path = dir_.path().toStdString() + "/missing/rec.dat";
    CopyBounded(recfile_name, path.c_str());
    CommitSettings(0, 8);
    // Another operation's text shown during the run stays: the failure was
    // told once, at the start.
    std::string toldAtStart;
    After(0.1, [&toldAtStart] {
        toldAtStart = CtrlText(panelHandle, PANEL_STATUS);
        SetCtrlVal(panelHandle, PANEL_STATUS, "another text");
    });
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(toldAtStart,
              "Recorder file cannot be written: " + path + ": " + std::strerror(ENOENT));
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "another text");
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 0);
    EXPECT_FALSE(Exists(path));
    Delay(0.1);
    EXPECT_GE(LiveRequests(sim), 8) << "the run went on to its count";
}

// A FIFO would block the run for ever on its first write: it is neither
// deleted nor written, and the run says so and goes on.
TEST_F(Recording, AFifoChosenAsTheFileIsNeitherDeletedNorWritten) {
    const std::string path = dir_.path().toStdString() + "/pipe.dat";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    CopyBounded(recfile_name, path.c_str());
    CommitSettings(0, 4);
    std::string toldAtStart;
    After(0.1, [&toldAtStart] { toldAtStart = CtrlText(panelHandle, PANEL_STATUS); });
    EXPECT_EQ(Record(), 0);
    EXPECT_EQ(toldAtStart, "Recorder file cannot be written: " + path + ": not a regular file");
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Recording, ADiskFullInTheMiddleOfALineLeavesOnlyWholeLines) {
    // The file may grow to the header, the first line and 10 bytes more: the
    // second line breaks off in its middle, the third fits again.
    const ScriptedController controller({
        {1, 2, 3, 4},
        {11111, 22222, 33333, 44444},
        {5, 6, 7, 8},
    });
    UseController(controller);
    const std::string kept = Header(0) + Line(1, 2, 3, 4);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = kept.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    CommitSettings(0, 3);
    Record();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(file_), kept + Line(5, 6, 7, 8));
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NUMSampleCount), 2);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "Recorder file cannot be written: " + file_ + ": " + std::strerror(EFBIG));
}

TEST(RecordingShutdown, ClosingTheMainWindowDuringARunEndsRunAndProgramWithWholeLines) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/rec.dat";
    mx12sim::PtySimulator sim;
    setenv("MX12_COM1", sim.devicePath().c_str(), 1);
    const double took = CloseDuring(
        [&file] {
            CopyBounded(recfile_name, file.c_str());
            CommitSettings(0, 65535);
            Record();
        },
        0.6);
    EXPECT_LT(took, 2.0);
    const std::string text = ReadFile(file);
    ASSERT_EQ(text.rfind(Header(0), 0), 0u);
    EXPECT_GE(SampleLines(text).size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}
