// Closing the main window while an exchange waits: nothing starts after the
// close, the wait in progress returns at once, and the program ends.
#include "support/sim_program_fixture.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

class Quit : public SimProgramTest {
  protected:
    void SetUp() override {
        setenv("MX12_COM2", sim.devicePath().c_str(), 1);
        StartWithController();
        sim.clearFrameLog();
    }

    // The operator picks port 2 and, while its connection sequence waits
    // (for the first parameter answer, unless told otherwise), closes the
    // main window. The wait returns within `took` seconds after the close,
    // and only `orders` went out.
    void CloseDuringAPortChange(std::vector<int> orders = {ORD_ECHO, ORD_GETRAM},
                                double maxTook = 0.3) {
        QTimer::singleShot(
            100, [] { QTest::keyClick(ControlWidget(panelHandle, PANEL_DropDCom), Qt::Key_Down); });
        QTimer::singleShot(400, [this] {
            closedAt_ = Timer();
            closedAtSim_ = mx12sim::steadySeconds();
            PanelWidget(panelHandle)->window()->close();
        });
        EXPECT_EQ(RunUserInterface(), 0);
        const double took = Timer() - closedAt_;

        EXPECT_LT(took, maxTook) << "the wait in progress returns at once";
        EXPECT_EQ(com, 2);
        EXPECT_EQ(GetInQLen(2), PortNotOpenErr);
        Delay(0.3);
        // One sequence began on the new port; nothing went out after the
        // close.
        EXPECT_EQ(Orders(), orders);
        for (const auto& r : sim.frameLog()) {
            EXPECT_LT(r.firstByteAt, closedAtSim_);
        }
    }

    double closedAt_ = 0;
    double closedAtSim_ = 0;
};

TEST_F(Quit, ClosingDuringAPortChangeToASilentControllerEndsTheProgram) {
    sim.setFault(ORD_GETRAM, mx12sim::Fault{.silent = true});
    CloseDuringAPortChange();
}

TEST_F(Quit, ClosingDuringAPortChangeToASlowControllerEndsTheProgram) {
    sim.setFault(ORD_GETRAM, mx12sim::Fault{.delay = 1.0});
    CloseDuringAPortChange();
}

// The line check reads its answer without taking in events: the close is
// seen once that read gives up, and nothing more goes out.
TEST_F(Quit, ClosingDuringASilentLineCheckEndsTheProgram) {
    sim.setFault(ORD_ECHO, mx12sim::Fault{.silent = true});
    CloseDuringAPortChange({ORD_ECHO}, PORT_TIMEOUT + 0.3);
}

// The start-up's waits for the controller process events, before the
// window's loop runs: a close seen there ends the program at once, and the
// loop never starts.
TEST(QuitDuringStartUp, ClosingDuringTheConnectionSequenceEndsTheProgram) {
    mx12sim::PtySimulator sim;
    sim.setFault(ORD_GETRAM, mx12sim::Fault{.delay = 1.0});
    setenv("MX12_COM1", sim.devicePath().c_str(), 1);
    double closedAt = -1;
    QTimer::singleShot(0, [&closedAt] {
        closedAt = Timer();
        CallPanelCallback(panelHandle, EVENT_CLOSE);
    });
    // Ends a loop that would otherwise wait for ever.
    QTimer::singleShot(4000, [] { QuitUserInterface(0); });
    static int argc = 1;
    static char name[] = "KVORMX12TRGVV11x";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(WinMain(argc, argv), 0);
    ASSERT_GE(closedAt, 0.0);
    EXPECT_LT(Timer() - closedAt, 2.0);
    Delay(0.1);
    std::vector<int> orders;
    for (const auto& r : sim.frameLog()) {
        orders.push_back(r.frame.order);
    }
    EXPECT_EQ(orders, (std::vector<int>{ORD_ECHO, ORD_GETRAM}));
}
