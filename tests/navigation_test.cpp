// Main panel navigation: the panel-selection buttons, the recorder window
// toggle and the port selector, driven as an operator would.
#include "support/sim_program_fixture.h"

#include <QTest>
#include <QWidget>

#include "KVORMX12TRGVV11x.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "state/para_record.h"

using namespace mx12;

namespace {

int Visible(int panel) {
    return PanelAttribute(panel, PanelAttr::Visible);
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
    for (const Case& c : cases) {
        for (int b : buttons) {
            SetCtrlVal(panelHandle, b, 1);
        }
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
            EXPECT_EQ(Visible(panels[i]), panels[i] == *c.shown ? 1 : 0);
        }
    }
}

TEST_F(Navigation, RecorderWindowHidesByItsFrameAndReturnsUnchanged) {
    StartProgram();
    QWidget* toggle = ControlWidget(panelHandle, PANEL_TOGBTNparaII);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(Visible(panelPopUp), 1);
    SetCtrlVal(panelPopUp, POPUP_NEDITRecTime, 7);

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
    mx12sim::Words ram = second.ramRecord(0);
    ram[1] = 777;
    second.setRamRecord(0, ram);
    setenv("MX12_COM2", second.devicePath().c_str(), 1);
    StartWithController();
    ASSERT_EQ(Orders().size(), 4u);

    SetCtrlVal(panelPARA_A, PARA_A_POWER, 12345); // typed, not sent
    SetCtrlVal(panelHandle, PANEL_DropDCom, 2);
    // The selector raises value changed and commit for one pick: the port is
    // set up twice, each time with the whole connection sequence.
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_VAL_CHANGED);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(com, 2);
    ASSERT_TRUE(second.waitForFrames(8, 1.0));
    EXPECT_EQ(second.frameLog().size(), 8u);
    EXPECT_EQ(Orders().size(), 4u); // nothing more on the old port
    EXPECT_EQ(GetInQLen(1), PortNotOpenErr);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 777);
    EXPECT_EQ(powerA, 777);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), second.firmwareText());

    // A port that cannot be opened leaves its text and no port open.
    setenv("MX12_COM3", MissingDevice().c_str(), 1);
    SetCtrlVal(panelHandle, PANEL_DropDCom, 3);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    EXPECT_EQ(com, 3);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "No serial port found COM3 (" + MissingDevice() + "): No such file or directory");
    EXPECT_EQ(GetInQLen(2), PortNotOpenErr);
    EXPECT_EQ(GetInQLen(3), PortNotOpenErr);
}

TEST_F(Navigation, PortSelectorShowsTheDeviceOfEachPort) {
    setenv("MX12_COM4", "/dev/ttyUSB7", 1);
    StartProgram();
    int count = 0;
    GetNumListItems(panelHandle, PANEL_DropDCom, count);
    EXPECT_GE(count, 16);
    auto* combo = ControlWidget(panelHandle, PANEL_DropDCom);
    ASSERT_NE(combo, nullptr);
    const QString label = combo->property("currentText").toString();
    EXPECT_TRUE(label.startsWith("COM1")) << label.toStdString();
    EXPECT_TRUE(label.contains(QString::fromStdString(MissingDevice()))) << label.toStdString();
}
