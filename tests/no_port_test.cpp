// Commands without a port: each says at once that no port is open, shows no
// success or waiting text, waits for nothing and leaves no control dimmed; a
// port whose device vanished is reported as lost with its device, and the
// commands open it again by themselves once the device is back.
#include "support/sim_program_fixture.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"

using namespace mx12;

namespace {

struct Command {
    const char* name;
    int panel; // 0: the main panel, 1: the recorder window
    int control;
    int storage; // the storage target chosen first (Get and Send)
};

const Command kCommands[] = {
    {"Get RAM", 0, PANEL_BTNGet, RAM},        {"Get EEPROM", 0, PANEL_BTNGet, EEPROM},
    {"Send RAM", 0, PANEL_BTNSend, RAM},      {"Send EEPROM", 0, PANEL_BTNSend, EEPROM},
    {"Teach", 0, PANEL_ButtonTeach, RAM},     {"Reset", 0, PANEL_ButtonReset, RAM},
    {"Refresh", 0, PANEL_ButtonRefresh, RAM}, {"Run", 0, PANEL_BTNRun, RAM},
    {"Data package", 0, PANEL_BTNData, RAM},  {"Start recording", 1, POPUP_BTNStartRecord, RAM},
};

// Presses a button as the mouse does: the press (left click), then the
// click (commit). Returns the seconds it took.
double Press(const Command& c) {
    const int panel = c.panel == 0 ? panelHandle : panelPopUp;
    const double start = Timer();
    CallCtrlCallback(panel, c.control, EVENT_LEFT_CLICK);
    CallCtrlCallback(panel, c.control, EVENT_COMMIT);
    return Timer() - start;
}

bool AnyDimmed() {
    const int main[] = {PANEL_BTNRun,        PANEL_BTNData,     PANEL_BTNGet,
                        PANEL_BTNSend,       PANEL_ButtonTeach, PANEL_ButtonReset,
                        PANEL_ButtonRefresh, PANEL_DropDCom,    PANEL_RNGGraphSource};
    for (int control : main) {
        if (CtrlAttribute(panelHandle, control, CtrlAttr::Dimmed) != 0) {
            return true;
        }
    }
    return CtrlAttribute(panelPopUp, POPUP_BTNStartRecord, CtrlAttr::Dimmed) != 0;
}

} // namespace

class NoPort : public ProgramTest {
  protected:
    QTemporaryDir dir_;
};

TEST_F(NoPort, EveryCommandSaysSoAtOnceAndLeavesNothingDimmed) {
    StartProgram(dir_.filePath("no-such-device").toStdString());
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        target = c.storage;
        SetCtrlVal(panelHandle, PANEL_STATUS, "");
        const double took = Press(c);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), NO_PORT_TEXT);
        // Nothing waited for an answer's time-out.
        EXPECT_LT(took, 0.5 * TIMEOUT);
        EXPECT_FALSE(AnyDimmed());
    }
}

// Port 1 is a link that points at the pseudo-terminal of one simulated
// controller after another, as a USB adapter's stable name points at the
// adapter plugged in.
class LostPort : public ProgramTest {
  protected:
    void SetUp() override {
        link_ = dir_.filePath("ttyUSB-adapter").toStdString();
        Plug();
        StartProgram(link_);
        ASSERT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12-SIM firmware V1.12");
    }
    void Plug() {
        sim_ = std::make_unique<mx12sim::PtySimulator>();
        std::remove(link_.c_str());
        ASSERT_EQ(symlink(sim_->devicePath().c_str(), link_.c_str()), 0);
    }
    void Pull() {
        sim_->hangUp();
        sim_->stop();
        std::remove(link_.c_str());
    }

    QTemporaryDir dir_;
    std::string link_;
    std::unique_ptr<mx12sim::PtySimulator> sim_;
};

TEST_F(LostPort, ACommandSaysTheDeviceIsGoneAndTheFirstAfterItsReturnConnectsAfresh) {
    Pull();
    const Command& get = kCommands[0];
    const double took = Press(get);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "COM1 (" + link_ + ") lost - its device is gone; plug it in again!");
    EXPECT_LT(took, 0.5 * TIMEOUT);
    // Still gone: it says so again, and nothing waits.
    EXPECT_LT(Press(kCommands[7]), 0.5 * TIMEOUT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "COM1 (" + link_ + ") lost - its device is gone; plug it in again!");
    EXPECT_FALSE(AnyDimmed());

    // Back, with another controller behind the adapter: another firmware,
    // other records. The press connects as at start-up (at the mouse press),
    // so the panels show the controller that is there; the Get (at the
    // commit) then reads that controller.
    Plug();
    sim_->setFirmwareText("MX12 the other controller");
    for (int channel = 0; channel < 2; ++channel) {
        mx12sim::Words w = sim_->ramRecord(channel);
        w[1] = static_cast<std::uint16_t>(777 + channel); // power
        w[5] = 33;                                        // hysteresis
        sim_->setRamRecord(channel, w);
    }
    CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_LEFT_CLICK);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12 the other controller");
    ASSERT_TRUE(sim_->waitForFrames(4, 2.0));
    std::vector<int> orders;
    for (const auto& r : sim_->frameLog()) {
        orders.push_back(r.frame.order);
    }
    EXPECT_EQ(orders, (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 777);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_POWER), 778);
    EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_HYSTERESIS), 33);
    EXPECT_FALSE(AnyDimmed());
    CallCtrlCallback(panelHandle, PANEL_BTNGet, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Parameter-frame received! - Line Ok!");

    // And after another replug a live run: the first Run connects, the
    // second runs.
    Pull();
    Plug();
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_TRUE(sim_->waitForFrames(4, 2.0));
    EXPECT_EQ(sim_->frameLog()[0].frame.order, ORD_ECHO);
    sim_->clearFrameLog();
    QTimer::singleShot(300, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_TRUE(sim_->waitForFrames(3, 2.0));
    EXPECT_EQ(sim_->frameLog()[0].frame.order, ORD_LIVE);
}

TEST_F(LostPort, AnAdapterPulledDuringARunIsReportedAsLostNotAsASilentController) {
    QTimer::singleShot(300, [this] { Pull(); });
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "COM1 (" + link_ + ") lost - its device is gone; plug it in again!");
    CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT);

    // Plugged in again, Run connects to what is there, then runs.
    Plug();
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "MX12-SIM firmware V1.12");
    QTimer::singleShot(300, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
    EXPECT_TRUE(sim_->waitForFrames(7, 2.0));
    EXPECT_EQ(sim_->frameLog()[4].frame.order, ORD_LIVE);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Line Ok!");
}
