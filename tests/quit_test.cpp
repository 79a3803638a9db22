// Closing the main window while an exchange waits: nothing starts after the
// close, the wait in progress returns at once, and the program ends.
#include "support/sim_program_fixture.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"

using namespace mx12;

class Quit : public SimProgramTest {
  protected:
    void SetUp() override {
        setenv("MX12_COM2", sim.devicePath().c_str(), 1);
        StartWithController();
        sim.clearFrameLog();
    }

    // The operator picks port 2 and, while its connection sequence waits
    // for the first parameter answer, closes the main window.
    void CloseDuringAPortChange() {
        QTimer::singleShot(
            100, [] { QTest::keyClick(ControlWidget(panelHandle, PANEL_DropDCom), Qt::Key_Down); });
        QTimer::singleShot(400, [this] {
            closedAt_ = Timer();
            closedAtSim_ = mx12sim::steadySeconds();
            PanelWidget(panelHandle)->window()->close();
        });
        EXPECT_EQ(RunUserInterface(), 0);
        const double took = Timer() - closedAt_;

        EXPECT_LT(took, 0.3) << "the wait in progress returns at once";
        EXPECT_EQ(com, 2);
        EXPECT_EQ(GetInQLen(2), PortNotOpenErr);
        Delay(0.3);
        // One sequence began on the new port (the selector raises two
        // events for one pick); nothing went out after the close.
        EXPECT_EQ(Orders(), (std::vector<int>{ORD_ECHO, ORD_GETRAM}));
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
