// The parameter commands against the simulated controller, checked from its
// frame log: send, get, teach, reset and refresh, the target radio buttons,
// and a command pressed during a live run.
#include "support/sim_program_fixture.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "params/para_panels.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/live_loop.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

constexpr int kTargetButtons[] = {PANEL_RBTRam, PANEL_RBTEeprom, PANEL_RBTFile};

// A mouse click on a button as the toolkit reports it: the press, then the
// commit.
void Click(int control) {
    CallCtrlCallback(panelHandle, control, EVENT_LEFT_CLICK);
    CallCtrlCallback(panelHandle, control, EVENT_COMMIT);
}

// A real left mouse click on a control's widget, near its left edge (where a
// radio button has its circle).
void MouseClick(int control) {
    QWidget* w = ControlWidget(panelHandle, control);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

std::vector<int> RadioStates() {
    std::vector<int> states;
    for (int b : kTargetButtons) {
        states.push_back(CtrlValue(panelHandle, b));
    }
    return states;
}

std::string Status() {
    return CtrlText(panelHandle, PANEL_STATUS);
}

// A record with recognisable values: base + word index in words 1 to 15.
mx12sim::Words Record(int channel, int base) {
    mx12sim::Words w{};
    w[0] = static_cast<std::uint16_t>(channel);
    for (int i = 1; i < PNUM; ++i) {
        w[i] = static_cast<std::uint16_t>(base + i);
    }
    return w;
}

// The panels' values of one channel, as the five per-channel words and the
// ten common words of a record.
std::vector<int> PanelWords(int channel) {
    const int panel = channel == 0 ? panelPARA_A : panelPARA_B;
    return {CtrlValue(panel, PARA_A_POWER),
            CtrlValue(panel, PARA_A_REF),
            CtrlValue(panel, PARA_A_TOL),
            CtrlValue(panel, PARA_A_TRIGBITS) | CtrlValue(panel, PARA_A_TRIGLEVEL),
            CtrlValue(panelPARA_C, PARA_C_HYSTERESIS),
            CtrlValue(panelPARA_C, PARA_C_POLARITY),
            CtrlValue(panelPARA_C, PARA_C_HOLD),
            CtrlValue(panelPARA_C, PARA_C_AVERAGE),
            CtrlValue(panelPARA_C, PARA_C_HWMODE),
            CtrlValue(panelPARA_C, PARA_C_EVALMODE),
            CtrlValue(panelPARA_C, PARA_C_TRIGMODE),
            CtrlValue(panelPARA_C, PARA_C_OUTMODE),
            CtrlValue(panelPARA_C, PARA_C_ANAMODE),
            CtrlValue(panel, PARA_A_PRETRIGGER),
            CtrlValue(panelPARA_C, PARA_C_SCANTIME)};
}
std::vector<int> RecordWords(const mx12sim::Words& w) {
    return {w.begin() + 1, w.end()};
}

std::vector<int> ChannelAVariables() {
    return {powerA, refA, tolA, triglvlA, pretriggerA};
}

mx12sim::Fault Silent() {
    mx12sim::Fault f;
    f.silent = true;
    return f;
}

} // namespace

class ParaCommands : public SimProgramTest {
  protected:
    void SetUp() override {
        StartWithController();
        sim.clearFrameLog();
    }
    // Chooses a target as a mouse click on its radio button does.
    void Choose(int button) {
        SetCtrlVal(panelHandle, button, 1);
        CallCtrlCallback(panelHandle, button, EVENT_VAL_CHANGED);
        CallCtrlCallback(panelHandle, button, EVENT_COMMIT);
    }
    // Orders of the frames the controller received once `count` have come.
    std::vector<int> OrdersAfter(std::size_t count) {
        EXPECT_TRUE(sim.waitForFrames(count, 1.0));
        Delay(0.05); // room for a frame too many
        return Orders();
    }
};

TEST_F(ParaCommands, SendWritesBothChannelsTenthOfASecondApartAndWaitsForNothing) {
    struct Case {
        int button;
        int order;
    };
    for (const Case c : {Case{PANEL_RBTRam, ORD_SETRAM}, Case{PANEL_RBTEeprom, ORD_SETEEPROM}}) {
        SCOPED_TRACE(c.order);
        sim.clearFrameLog();
        Choose(c.button);
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 1000 + c.order);
        SetCtrlVal(panelPARA_B, PARA_B_REF, 2000 + c.order);
        SetCtrlVal(panelPARA_C, PARA_C_HOLD, 3000 + c.order);

        // The commit of the same click sends nothing.
        CallCtrlCallback(panelHandle, PANEL_BTNSend, EVENT_COMMIT);
        const double start = Timer();
        CallCtrlCallback(panelHandle, PANEL_BTNSend, EVENT_LEFT_CLICK);
        EXPECT_LT(Timer() - start, 0.3); // the pause, no wait for an answer
        EXPECT_EQ(Status(), "Transmit para B OK!");

        ASSERT_EQ(OrdersAfter(2), (std::vector<int>{c.order, c.order}));
        const auto log = sim.frameLog();
        EXPECT_EQ(log[0].frame.words[0], 0);
        EXPECT_EQ(log[1].frame.words[0], 1);
        EXPECT_EQ(RecordWords(log[0].frame.words), PanelWords(0));
        EXPECT_EQ(RecordWords(log[1].frame.words), PanelWords(1));
        EXPECT_EQ(log[0].frame.words[1], 1000 + c.order);
        EXPECT_EQ(log[1].frame.words[2], 2000 + c.order);
        EXPECT_EQ(log[1].frame.words[7], 3000 + c.order);
        const double gap = log[1].firstByteAt - log[0].firstByteAt;
        EXPECT_GT(gap, 0.095);
        EXPECT_LT(gap, 0.2);
    }
    EXPECT_EQ(sim.ramRecord(0)[1], 1000 + ORD_SETRAM);
    EXPECT_EQ(sim.eepromRecord(0)[1], 1000 + ORD_SETEEPROM);
    EXPECT_EQ(sim.eepromRecord(1)[2], 2000 + ORD_SETEEPROM);
}

// The keyboard's Enter and Space send as well (keyboard_test.cpp); a click
// made by the program, as an automation tool might, is no press.
TEST_F(ParaCommands, SendActsOnTheOperatorsPressNotOnTheCommitAlone) {
    auto* send = qobject_cast<QAbstractButton*>(ControlWidget(panelHandle, PANEL_BTNSend));
    ASSERT_NE(send, nullptr);
    SetCtrlVal(panelHandle, PANEL_STATUS, "before");
    send->click();
    ProcessSystemEvents(0.3);
    Delay(0.1);
    EXPECT_TRUE(sim.frameLog().empty());
    EXPECT_EQ(Status(), "before");

    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(OrdersAfter(2), (std::vector<int>{ORD_SETRAM, ORD_SETRAM}));
}

TEST_F(ParaCommands, SentValuesComeBackWithGet) {
    for (int button : {PANEL_RBTRam, PANEL_RBTEeprom}) {
        SCOPED_TRACE(button);
        Choose(button);
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 1234 + button);
        SetCtrlVal(panelPARA_B, PARA_B_PRETRIGGER, 77 + button);
        sim.clearFrameLog();
        Click(PANEL_BTNSend);
        // Get follows at once: emptying the queues before its request must
        // not throw away the send's last frame, still on its way out.
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 4321);
        SetCtrlVal(panelPARA_B, PARA_B_PRETRIGGER, 5);
        Click(PANEL_BTNGet);
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 1234 + button);
        EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_PRETRIGGER), 77 + button);
    }
}

TEST_F(ParaCommands, GetFromEepromShowsTheControllersEepromValues) {
    sim.setEepromRecord(0, Record(0, 100));
    sim.setEepromRecord(1, Record(1, 200));
    Choose(PANEL_RBTEeprom);
    CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_LEFT_CLICK);
    EXPECT_EQ(Status(), "Receive...");
    CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT);

    ASSERT_EQ(Orders(), (std::vector<int>{ORD_GETEEPROM, ORD_GETEEPROM}));
    EXPECT_EQ(sim.frameLog()[0].frame.words[0], 0);
    EXPECT_EQ(sim.frameLog()[1].frame.words[0], 1);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 101);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_PRETRIGGER), 114);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_REF), 202);
    EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_HOLD), 207); // channel B's common words
    EXPECT_EQ(Status(), "Parameter-frame received! - Line Ok!");
}

TEST_F(ParaCommands, TeachOrdersWithChannelAThenShowsBothChannelsFromRam) {
    sim.setRamRecord(0, Record(0, 100));
    sim.setRamRecord(1, Record(1, 200));
    SetCtrlVal(panelPARA_A, PARA_A_POWER, 321);
    CallCtrlCallback(panelHandle, PANEL_ButtonTeach, EVENT_LEFT_CLICK);
    EXPECT_EQ(Status(), "Teach new Reference-Value ...");
    const std::vector<int> teachRecord = PanelWords(0);
    CallCtrlCallback(panelHandle, PANEL_ButtonTeach, EVENT_COMMIT);

    ASSERT_EQ(Orders(), (std::vector<int>{ORD_TEACH, ORD_GETRAM, ORD_GETRAM}));
    const auto log = sim.frameLog();
    EXPECT_EQ(log[0].frame.words[0], 0);
    EXPECT_EQ(RecordWords(log[0].frame.words), teachRecord);
    EXPECT_EQ(log[0].frame.words[1], 321);
    EXPECT_EQ(log[1].frame.words[0], 0);
    EXPECT_EQ(log[2].frame.words[0], 1);
    // The controller made its measured value channel A's reference.
    const mx12sim::Words ramA = sim.ramRecord(0);
    EXPECT_EQ(PanelWords(0), std::vector<int>({101, ramA[2], 103, 104, 205, 206, 207, 208, 209, 210,
                                               211, 212, 213, 114, 215}));
    EXPECT_EQ(RecordWords(sim.ramRecord(1)), PanelWords(1));
    EXPECT_EQ(Status(), "Parameter-frame received! - Line Ok!");
}

TEST_F(ParaCommands, TeachWithASilentControllerTimesOutAndKeepsThePanels) {
    sim.setFault(ORD_TEACH, Silent());
    const std::vector<int> panelsA = PanelWords(0);
    const double start = Timer();
    Click(PANEL_ButtonTeach);
    const double took = Timer() - start;
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 1.8);
    EXPECT_EQ(Status(), "Timeout RS-232!!");
    EXPECT_EQ(PanelWords(0), panelsA);
    EXPECT_EQ(OrdersAfter(1), std::vector<int>{ORD_TEACH});
}

TEST_F(ParaCommands, TeachReportsATimeoutWhenEitherReadBackIsLost) {
    struct Case {
        const char* name;
        int lost; // channel whose read-back gets no answer
    };
    for (const Case c : {Case{"channel A", 0}, Case{"channel B", 1}}) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.clearFrameLog();
        sim.setRamRecord(0, Record(0, 100 + 1000 * c.lost));
        sim.setRamRecord(1, Record(1, 200 + 1000 * c.lost));
        mx12sim::Fault fault;
        QTimer answerAgain;
        if (c.lost == 0) {
            // Channel A's read goes unanswered; while the program waits for
            // it, the controller starts answering again.
            fault = Silent();
            answerAgain.setSingleShot(true);
            QObject::connect(&answerAgain, &QTimer::timeout,
                             [this] { sim.clearFault(ORD_GETRAM); });
            answerAgain.start(500);
        } else {
            fault.silentAfter = 1; // the first read is answered, the second not
        }
        sim.setFault(ORD_GETRAM, fault);
        const std::vector<int> before = ChannelAVariables();
        Click(PANEL_ButtonTeach);
        EXPECT_EQ(Orders(), (std::vector<int>{ORD_TEACH, ORD_GETRAM, ORD_GETRAM}));
        EXPECT_EQ(Status(), "Timeout RS-232!!");
        const mx12sim::Words read = sim.ramRecord(1 - c.lost);
        EXPECT_EQ(CtrlValue(c.lost == 0 ? panelPARA_B : panelPARA_A, PARA_A_POWER), read[1]);
        if (c.lost == 0) {
            EXPECT_EQ(ChannelAVariables(), before);
        }
    }
}

TEST_F(ParaCommands, ResetAndRefreshReadBackChannelAOnlyAndLeaveThePanels) {
    struct Case {
        int button;
        int order;
    };
    for (const Case c :
         {Case{PANEL_ButtonReset, ORD_RESET}, Case{PANEL_ButtonRefresh, ORD_REFRESH}}) {
        SCOPED_TRACE(c.order);
        sim.clearFrameLog();
        sim.setRamRecord(0, Record(0, 100 * c.order));
        sim.setEepromRecord(0, Record(0, 100 * c.order + 50));
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 333);
        const std::vector<int> panelsA = PanelWords(0);
        const std::vector<int> varsB = {powerB, refB, tolB, triglvlB, pretriggerB};
        Click(c.button);

        ASSERT_EQ(Orders(), (std::vector<int>{c.order, ORD_GETRAM}));
        const auto log = sim.frameLog();
        EXPECT_EQ(RecordWords(log[0].frame.words), panelsA);
        EXPECT_EQ(log[1].frame.words[0], 0);
        // Reset made RAM the EEPROM record; refresh left RAM alone.
        const mx12sim::Words ramA = sim.ramRecord(0);
        EXPECT_EQ(ramA[1], 100 * c.order + (c.order == ORD_RESET ? 51 : 1));
        EXPECT_EQ(ChannelAVariables(),
                  (std::vector<int>{ramA[1], ramA[2], ramA[3], ramA[4], ramA[14]}));
        EXPECT_EQ((std::vector<int>{powerB, refB, tolB, triglvlB, pretriggerB}), varsB);
        EXPECT_EQ(PanelWords(0), panelsA);
        EXPECT_EQ(Status(), "Parameter-frame received! - Line Ok!");
    }
    sim.setFault(ORD_RESET, Silent());
    Click(PANEL_ButtonReset);
    EXPECT_EQ(Status(), "Timeout RS-232!!");
}

TEST_F(ParaCommands, RadioButtonsKeepOneTargetChosen) {
    struct Step {
        int clicked;
        int target;
        std::vector<int> states; // RAM, EEPROM, File
    };
    const Step steps[] = {
        {PANEL_RBTEeprom, EEPROM, {0, 1, 0}},
        {PANEL_RBTEeprom, RAM, {1, 0, 0}}, // switched off: back to RAM
        {PANEL_RBTFile, DATFILE, {0, 0, 1}},
        {PANEL_RBTFile, RAM, {1, 0, 0}},
        {PANEL_RBTRam, RAM, {1, 0, 0}}, // clicked while on: stays on
        {PANEL_RBTFile, DATFILE, {0, 0, 1}},
        {PANEL_RBTEeprom, EEPROM, {0, 1, 0}},
        {PANEL_RBTRam, RAM, {1, 0, 0}},
    };
    ASSERT_EQ(RadioStates(), (std::vector<int>{1, 0, 0}));
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        MouseClick(s.clicked);
        EXPECT_EQ(target, s.target);
        EXPECT_EQ(RadioStates(), s.states);
    }
}

TEST_F(ParaCommands, PortChangeShowsTheRamTargetItSets) {
    Choose(PANEL_RBTEeprom);
    ASSERT_EQ(RadioStates(), (std::vector<int>{0, 1, 0}));
    SetCtrlVal(panelHandle, PANEL_DropDCom, 1);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(Orders(), (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(RadioStates(), (std::vector<int>{1, 0, 0}));
}

TEST_F(ParaCommands, CommandDuringALiveRunLeavesTheRunStoppable) {
    struct Case {
        const char* name;
        int button;
        int order;
    };
    const Case cases[] = {
        {"teach", PANEL_ButtonTeach, ORD_TEACH},
        {"send", PANEL_BTNSend, ORD_SETRAM},
        {"get", PANEL_BTNGet, ORD_GETRAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFrameLog();
        // Pressed and stopped from inside the run's event processing.
        const int button = c.button;
        QTimer::singleShot(300, [button] { Click(button); });
        QTimer::singleShot(1500,
                           [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
        const double start = Timer();
        const int result = CC_BTNRun(panelHandle, PANEL_BTNRun, EVENT_COMMIT, nullptr);
        EXPECT_LT(Timer() - start, 2.5);
        EXPECT_EQ(result, 0); // ended by Stop, not by a time-out
        EXPECT_EQ(stop_flag, 1);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_BTNRun, CtrlAttr::Dimmed), 0);

        // The command's frames went out between live requests, and the run
        // went on after them.
        const std::vector<int> orders = Orders();
        const auto first = std::find(orders.begin(), orders.end(), c.order);
        ASSERT_NE(first, orders.end());
        EXPECT_GT(first - orders.begin(), 0);
        EXPECT_EQ(orders.back(), ORD_LIVE);
        ProcessSystemEvents(0.1);
    }
}
