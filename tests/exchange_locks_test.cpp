// No exchange starts inside another one's wait where it would take the
// other's answers: the connection sequence dims what starts an exchange, the
// live run, the recording and the data-package view keep the port selector,
// the view keeps the stop buttons; each gives back only what it dimmed.
#include "support/sim_program_fixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/live_loop.h"
#include "recorder/rec_run.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

struct Ctrl {
    const char* name;
    const int* panel;
    int control;
};
// What starts an exchange, and the stop buttons that would undim some of it.
const Ctrl kExchangeStarters[] = {
    {"BTNRun", &panelHandle, PANEL_BTNRun},
    {"BTNData", &panelHandle, PANEL_BTNData},
    {"ButtonTeach", &panelHandle, PANEL_ButtonTeach},
    {"ButtonReset", &panelHandle, PANEL_ButtonReset},
    {"ButtonRefresh", &panelHandle, PANEL_ButtonRefresh},
    {"BTNGet", &panelHandle, PANEL_BTNGet},
    {"BTNSend", &panelHandle, PANEL_BTNSend},
    {"BTNStartRecord", &panelPopUp, POPUP_BTNStartRecord},
    {"BTNStop", &panelHandle, PANEL_BTNStop},
    {"BTNStopRecord", &panelPopUp, POPUP_BTNStopRecord},
};

int Dimmed(const Ctrl& c) {
    return CtrlAttribute(*c.panel, c.control, CtrlAttr::Dimmed);
}
int SelectorDimmed() {
    return CtrlAttribute(panelHandle, PANEL_DropDCom, CtrlAttr::Dimmed);
}

std::vector<int> DimmedStarters() {
    std::vector<int> dimmed;
    for (const Ctrl& c : kExchangeStarters) {
        dimmed.push_back(Dimmed(c));
    }
    return dimmed;
}

void After(double seconds, std::function<void()> action) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), std::move(action));
}

// Clicks a control with the mouse, as the operator would.
void Click(int panel, int control) {
    QTest::mouseClick(ControlWidget(panel, control), Qt::LeftButton);
}

// Picks the next port with the keyboard, as the operator would.
void PickNextPort() {
    QTest::keyClick(ControlWidget(panelHandle, PANEL_DropDCom), Qt::Key_Down);
}

int OrdersSeen(const mx12sim::Simulator& sim, int code) {
    int n = 0;
    for (const auto& r : sim.frameLog()) {
        n += r.frame.order == code;
    }
    return n;
}

} // namespace

class ExchangeLocks : public SimProgramTest {
  protected:
    void SetUp() override {
        setenv("MX12_COM2", sim.devicePath().c_str(), 1);
        StartWithController();
        sim.clearFrameLog();
    }
    // The connection sequence of a port change, with `during` run in the
    // wait for its first parameter answer.
    void ChangePortWhile(const std::function<void()>& during) {
        sim.setFault(ORD_GETRAM, mx12sim::Fault{.delay = 0.3});
        After(0.15, during);
        SetCtrlVal(panelHandle, PANEL_DropDCom, 2);
        CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
        sim.clearFaults();
    }
};

TEST_F(ExchangeLocks, ThePortChangeDimsWhatStartsAnExchangeAndGivesBackOnlyThat) {
    const std::vector<int> none(std::size(kExchangeStarters), 0);
    std::vector<int> meanwhile;
    ChangePortWhile([&] {
        meanwhile = DimmedStarters();
        // Run pressed meanwhile starts nothing (a run it started would be
        // stopped after a while).
        After(0.3, [] { Click(panelHandle, PANEL_BTNStop); });
        Click(panelHandle, PANEL_BTNRun);
    });
    EXPECT_EQ(meanwhile, std::vector<int>(std::size(kExchangeStarters), 1));
    EXPECT_EQ(DimmedStarters(), none);
    ASSERT_TRUE(sim.waitForFrames(4, 1.0));
    EXPECT_EQ(Orders(), (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), sim.firmwareText());

    // A live run that timed out leaves Run, Data and the ring dimmed until
    // Stop; a port change meanwhile gives back only what it dimmed itself.
    sim.setFault(ORD_LIVE, mx12sim::Fault{.silent = true});
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 1);
    sim.clearFaults();
    EXPECT_EQ(SelectorDimmed(), 0) << "the run is over";
    const std::vector<int> afterTimeOut = DimmedStarters();
    ChangePortWhile([] {});
    EXPECT_EQ(DimmedStarters(), afterTimeOut);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_BTNRun, CtrlAttr::Dimmed), 1);

    // Every way out gives them back: a port that cannot be opened, a line
    // check that fails.
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);
    setenv("MX12_COM3", MissingDevice().c_str(), 1);
    SetCtrlVal(panelHandle, PANEL_DropDCom, 3);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "No serial port found COM3 (" + MissingDevice() + "): No such file or directory");
    EXPECT_EQ(DimmedStarters(), none);
    sim.setFault(ORD_ECHO, mx12sim::Fault{.silent = true});
    SetCtrlVal(panelHandle, PANEL_DropDCom, 1);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Timeout < 36 Bytes");
    EXPECT_EQ(DimmedStarters(), none);
}

TEST_F(ExchangeLocks, NoPortChangeDuringALiveRun) {
    int dimmedMeanwhile = -1;
    After(0.3, [&] {
        dimmedMeanwhile = SelectorDimmed();
        PickNextPort();
    });
    After(0.6, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 0);
    EXPECT_EQ(dimmedMeanwhile, 1);
    EXPECT_EQ(com, 1);
    EXPECT_EQ(OrdersSeen(sim, ORD_ECHO), 0);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), 1);
    EXPECT_EQ(SelectorDimmed(), 0);

    // A run that ends by its time-out keeps it until then.
    sim.setFault(ORD_LIVE, mx12sim::Fault{.silent = true});
    After(0.3, [&] { dimmedMeanwhile = SelectorDimmed(); });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 1);
    EXPECT_EQ(dimmedMeanwhile, 1);
    EXPECT_EQ(SelectorDimmed(), 0);
}

TEST_F(ExchangeLocks, LiveRunAndRecordingEachKeepThePortSelectorUntilTheyLetGo) {
    SetCtrlVal(panelPopUp, POPUP_NEDITRecSamples, 2);
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 0);
    const QTemporaryDir dir;
    CopyBounded(recfile_name, (dir.path() + "/record.dat").toStdString().c_str());

    // A recording started inside a live run ends by its count and ends the
    // run with it; its record lock stays until Stop recording.
    After(0.3, [] { CallCtrlCallback(panelPopUp, POPUP_BTNStartRecord, EVENT_COMMIT); });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 0);
    EXPECT_EQ(SelectorDimmed(), 1) << "the recording still holds it";
    PickNextPort();
    EXPECT_EQ(com, 1);

    // A live run started meanwhile holds it too: Stop recording lets the
    // recording's hold go, not the run's.
    int dimmedAfterStopRecord = -1;
    After(0.3, [&] {
        CallCtrlCallback(panelPopUp, POPUP_BTNStopRecord, EVENT_COMMIT);
        dimmedAfterStopRecord = SelectorDimmed();
    });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 0);
    EXPECT_EQ(dimmedAfterStopRecord, 1);
    EXPECT_EQ(SelectorDimmed(), 0);
}

TEST_F(ExchangeLocks, NothingUndimsRunWhileTheDataPackageViewWaits) {
    SelectGraphSource(0);
    std::vector<int> meanwhile;
    int selectorMeanwhile = -1;
    After(0.3, [&] {
        // Stop and Stop recording in a pause between two blocks would
        // undim Run, whose run could not receive.
        Click(panelHandle, PANEL_BTNStop);
        Click(panelPopUp, POPUP_BTNStopRecord);
        After(0.3, [] { Click(panelHandle, PANEL_BTNStop); });
        Click(panelHandle, PANEL_BTNRun);
        PickNextPort();
        for (int control : {PANEL_BTNRun, PANEL_BTNData, PANEL_BTNStop}) {
            meanwhile.push_back(CtrlAttribute(panelHandle, control, CtrlAttr::Dimmed));
        }
        meanwhile.push_back(CtrlAttribute(panelPopUp, POPUP_BTNStopRecord, CtrlAttr::Dimmed));
        selectorMeanwhile = SelectorDimmed();
    });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT), 0);
    EXPECT_EQ(meanwhile, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(selectorMeanwhile, 1);
    ASSERT_TRUE(sim.waitForFrames(9, 1.0));
    EXPECT_EQ(OrdersSeen(sim, ORD_DATABLOCK), 8);
    EXPECT_EQ(OrdersSeen(sim, ORD_LIVE), 1) << "no live run started";
    EXPECT_EQ(com, 1);
    EXPECT_EQ(DimmedStarters(), std::vector<int>(std::size(kExchangeStarters), 0));
    EXPECT_EQ(SelectorDimmed(), 0);
}
