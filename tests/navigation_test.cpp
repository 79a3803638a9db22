// Main panel navigation: the panel-selection buttons, the recorder window
// toggle and the port selector, driven as an operator would.
#include "support/sim_program_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

int Visible(int panel) {
    return PanelAttribute(panel, PanelAttr::Visible);
}

// Collects the order of each frame the controller logged, in arrival order, so a test can compare
// a whole connection sequence at once; the vector is empty when nothing arrived since the last
// clearFrameLog.
std::vector<int> OrdersOf(const mx12sim::PtySimulator& controller) {
    std::vector<int> orders;
    for (const auto& r : controller.frameLog()) {
        orders.push_back(r.frame.order);
    }
    return orders;
}

} // namespace

class Navigation : public SimProgramTest {};

TEST_F(Navigation, SelectionButtonsSwitchTheOthersOffAtThePressAndShowTheirPanelAtTheCommit) {
    StartProgram();
    struct Case {
        int button;
        int* shown;
    };
    const Case cases[] = {
        {PANEL_Select_COM, &panelPARA_C},
        {PANEL_Select_CHB, &panelPARA_B},
        {PANEL_Select_CHA, &panelPARA_A},
    };
    const int buttons[] = {PANEL_Select_CHA, PANEL_Select_CHB, PANEL_Select_COM};
    const int panels[] = {panelPARA_A, panelPARA_B, panelPARA_C};
    // Every case first switches all three buttons on, so the press has to switch the two others
    // off. The visibility is checked only after the release, which shows that panels appear at the
    // commit and not at the press.
    for (const Case& c : cases) {
        for (int b : buttons) {
            SetCtrlVal(panelHandle, b, 1);
        }
        // Taken before the press, so the press-time check compares against whatever panel the
        // previous case left visible.
        int visibleBefore[3];
        for (int i = 0; i < 3; ++i) {
            visibleBefore[i] = Visible(panels[i]);
        }
        QWidget* w = ControlWidget(panelHandle, c.button);
        QTest::mousePress(w, Qt::LeftButton);
        for (int b : buttons) {
            if (b != c.button) {
                EXPECT_EQ(CtrlValue(panelHandle, b), 0) << "at the press";
            }
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Visible(panels[i]), visibleBefore[i]) << "nothing shown at the press";
        }
        QTest::mouseRelease(w, Qt::LeftButton);
        for (int i = 0; i < 3; ++i) {
            // After the release only the case's panel is visible: for PANEL_Select_CHB,
            // panelPARA_B reads 1 and panelPARA_A and panelPARA_C read 0.
            EXPECT_EQ(Visible(panels[i]), panels[i] == *c.shown ? 1 : 0);
        }
    }
}

TEST_F(Navigation, RecorderWindowHidesByItsFrameAndReturnsUnchanged) {
    StartProgram();
    QWidget* toggle = ControlWidget(panelHandle, PANEL_TOGBTNparaII);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(Visible(panelPopUp), 1);
    // The value is set before the close so that reopening can show the window comes back with its
    // controls as they were.
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 7);

    // This goes through QWidget::close as the frame's button does. processEvents lets the close be
    // handled before the checks that follow.
    PanelWidget(panelPopUp)->window()->close(); // the window frame's close button
    QCoreApplication::processEvents();
    EXPECT_EQ(Visible(panelPopUp), 0);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_TOGBTNparaII), 0);
    EXPECT_EQ(Visible(panelHandle), 1);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(Visible(panelPopUp), 1);
    EXPECT_EQ(CtrlValue(panelPopUp, POPUP_NEDITRecTime), 7);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(Visible(panelPopUp), 0);
}

TEST_F(Navigation, PortChangeReconnectsAndReplacesUnsentPanelValues) {
    mx12sim::PtySimulator second;
    // The second controller's word 1 differs from the first's by 177. The panel value read after
    // each switch therefore tells which controller's record was loaded.
    mx12sim::Words ram = second.ramRecord(0);
    ram[1] = sim.ramRecord(0)[1] + 177;
    second.setRamRecord(0, ram);
    setenv("MX12_COM2", second.devicePath().c_str(), 1);
    StartWithController();
    // The start-up connection on COM1 has to have logged exactly four frames before any switch.
    ASSERT_EQ(Orders().size(), 4u);
    auto* ports = qobject_cast<QComboBox*>(ControlWidget(panelHandle, PANEL_DropDCom));
    ASSERT_NE(ports, nullptr);

    // Each pick, by the mouse in the opened list or by an arrow key on the
    // closed box, runs the connection sequence once on the port picked.
    struct Case {
        const char* how;
        int port;
        mx12sim::PtySimulator* controller;
    };
    // The cases run in order: the list pick moves to port 2, then the Up key, pressed with port 2
    // current, is expected to pick port 1.
    const Case cases[] = {{"mouse in the list", 2, &second}, {"arrow key", 1, &sim}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        sim.clearFrameLog();
        second.clearFrameLog();
        // This value is never sent, so the reconnect's RAM read has to replace it, as checked
        // below.
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 12345); // typed, not sent
        if (c.port == 2) {
            ports->showPopup();
            QAbstractItemView* list = ports->view();
            ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 1000));
            const QModelIndex entry = list->model()->index(ports->findData(2), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(entry).center());
        } else {
            QTest::keyClick(ports, Qt::Key_Up);
        }
        EXPECT_EQ(com, c.port);
        // The pause leaves time for a repeated sequence to appear. Matching exactly four orders
        // then shows the sequence ran only once.
        Delay(0.3); // a second sequence would have begun by now
        EXPECT_EQ(OrdersOf(*c.controller),
                  (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));
        mx12sim::PtySimulator& other = c.controller == &sim ? second : sim;
        EXPECT_TRUE(other.frameLog().empty()) << "nothing on the old port";
        // The port left behind is closed, so its input queue reports PortNotOpenErr.
        EXPECT_EQ(GetInQLen(c.port == 2 ? 1 : 2), PortNotOpenErr);
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), c.controller->ramRecord(0)[1]);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), c.controller->firmwareText());
    }

    // A port that cannot be opened leaves its text and no port open.
    setenv("MX12_COM3", MissingDevice().c_str(), 1);
    // The value is set and the callback called directly, without the widget, because only the
    // reaction to an unopenable device matters here.
    SetCtrlVal(panelHandle, PANEL_DropDCom, 3);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(com, 3);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "No serial port found COM3 (" + MissingDevice() + "): No such file or directory");
    // A failed open leaves no port open: neither the previous port 2 nor the new port 3.
    EXPECT_EQ(GetInQLen(2), PortNotOpenErr);
    EXPECT_EQ(GetInQLen(3), PortNotOpenErr);
}

TEST_F(Navigation, PortSelectorShowsTheDeviceOfEachPort) {
    setenv("MX12_COM4", "/dev/ttyUSB7", 1);
    StartProgram();
    int count = 0;
    GetNumListItems(panelHandle, PANEL_DropDCom, count);
    // At least sixteen entries are expected, whether or not their devices exist.
    EXPECT_GE(count, 16);
    auto* combo = ControlWidget(panelHandle, PANEL_DropDCom);
    ASSERT_NE(combo, nullptr);
    const QString label = combo->property("currentText").toString();
    // The current entry, COM1, is expected to show the MissingDevice path in its label.
    EXPECT_TRUE(label.startsWith("COM1")) << label.toStdString();
    EXPECT_TRUE(label.contains(QString::fromStdString(MissingDevice()))) << label.toStdString();
}
