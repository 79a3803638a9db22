// The keyboard: Tab goes through the controls as they stand on the screen,
// Enter and Space work the focused button as a click does (Send too), and a
// command that dims its own button leaves the focus on it, not in a field
// with its text selected.
#include "support/sim_program_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "platform/toolkit_qt.h"

using namespace mx12;

namespace {

bool TakesTab(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0;
}

// The controls Tab reaches in a window, once round its chain from `start`:
// their constant names.
std::vector<std::string> TabOrder(QWidget* window, const char* start) {
    std::vector<std::string> names;
    QWidget* first = window->findChild<QWidget*>(start);
    QWidget* w = first;
    do {
        // A numeric control and its own text field are one stop.
        QWidget* control =
            qobject_cast<QSpinBox*>(w->parentWidget()) != nullptr ? w->parentWidget() : w;
        const std::string name = control->accessibleDescription().toStdString();
        if (TakesTab(w) && !name.empty() && (names.empty() || names.back() != name)) {
            names.push_back(name);
        }
        w = w->nextInFocusChain();
    } while (w != first);
    return names;
}

// The names of the controls that take the focus now, in the order given.
std::vector<std::string> TakingTab(QWidget* window, const std::vector<std::string>& names) {
    std::vector<std::string> taking;
    for (const std::string& name : names) {
        for (auto* w : window->findChildren<QWidget*>(QString::fromStdString(name))) {
            if (TakesTab(w)) {
                taking.push_back(name);
                break;
            }
        }
    }
    return taking;
}

// Where a control stands in its window (of the same names on the three
// parameter panels, the one shown).
QRect OnScreen(QWidget* window, const std::string& name) {
    for (auto* w : window->findChildren<QWidget*>(QString::fromStdString(name))) {
        if (w->isVisible()) {
            return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        }
    }
    return {};
}

void Activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

class Keyboard : public SimProgramTest {};

TEST_F(Keyboard, TabFollowsTheScreenRowByRowWithTheParameterFieldsBeforeTheCommands) {
    StartProgram();
    QWidget* main = PanelWidget(panelHandle);
    const std::vector<std::string> top = {"DropDCom",   "Select_CHA",   "Select_CHB",
                                          "Select_COM", "TOGBTNparaII", "RNGGraphSource",
                                          "BTNRun",     "BTNStop",      "BTNData"};
    const std::vector<std::string> bottom = {"RBTRam",      "RBTEeprom",     "RBTFile",
                                             "BTNGet",      "BTNSend",       "ButtonTeach",
                                             "ButtonReset", "ButtonRefresh", "TOGBTNMonitor"};
    const struct {
        int button;
        std::vector<std::string> fields;
    } cases[] = {
        {PANEL_Select_CHA, {"POWER", "REF", "TOL", "TRIGBITS", "TRIGLEVEL", "PRETRIGGER"}},
        {PANEL_Select_COM,
         {"SCANTIME", "HYSTERESIS", "HWMODE", "AVERAGE", "POLARITY", "HOLD", "EVALMODE", "TRIGMODE",
          "OUTMODE", "ANAMODE"}},
    };
    for (const auto& c : cases) {
        CallCtrlCallback(panelHandle, c.button, EVENT_COMMIT);
        std::vector<std::string> expected = top;
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        expected.insert(expected.end(), bottom.begin(), bottom.end());
        const std::vector<std::string> order = TabOrder(main, "DropDCom");
        EXPECT_EQ(order, TakingTab(main, expected));
        // And so by the screen: each next control stands to the right in the
        // same row, or in a row further down.
        for (std::size_t i = 1; i < order.size(); ++i) {
            const QRect a = OnScreen(main, order[i - 1]);
            const QRect b = OnScreen(main, order[i]);
            const bool sameRow = b.center().y() >= a.top() && b.center().y() <= a.bottom();
            EXPECT_TRUE((sameRow && b.left() > a.left()) || b.top() > a.center().y())
                << order[i - 1] << " then " << order[i];
        }
    }
    DisplayPanel(panelPopUp);
    EXPECT_EQ(TabOrder(PanelWidget(panelPopUp), "NEDITRecTime"),
              (std::vector<std::string>{"NEDITRecTime", "NEDITRecSamples", "BTNOpenRecording",
                                        "RecordFileNameBtn", "BTNStartRecord", "BTNStopRecord",
                                        "TOGRecGoOn"}));
}

TEST_F(Keyboard, EnterAndSpaceOnTheFocusedSendButtonSend) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    Activate(main);
    QWidget* send = ControlWidget(panelHandle, PANEL_BTNSend);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        sim.clearFrameLog();
        SetCtrlVal(panelHandle, PANEL_STATUS, "");
        send->setFocus(Qt::TabFocusReason);
        QTest::keyClick(send, key);
        ASSERT_TRUE(sim.waitForFrames(2, 1.0));
        EXPECT_EQ(Orders(), (std::vector<int>{ORD_SETRAM, ORD_SETRAM}));
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Transmit para B OK!");
    }
    // A key held down sends once.
    sim.clearFrameLog();
    QTest::keyPress(send, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(send, &repeat);
    QTest::keyRelease(send, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(sim.frameLog().size(), 2u) << "the repeat sends nothing";
}

TEST_F(Keyboard, EnterOnASelectionButtonShowsItsPanel) {
    StartProgram();
    Activate(PanelWidget(panelHandle));
    QWidget* common = ControlWidget(panelHandle, PANEL_Select_COM);
    common->setFocus(Qt::TabFocusReason);
    QTest::keyClick(common, Qt::Key_Return);
    EXPECT_EQ(PanelAttribute(panelPARA_C, PanelAttr::Visible), 1);
    EXPECT_EQ(PanelAttribute(panelPARA_A, PanelAttr::Visible), 0);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_Select_CHA), 0);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_Select_COM), 1);
}

TEST_F(Keyboard, ACommandThatDimsItsButtonGivesTheFocusBackToIt) {
    StartWithController();
    Activate(PanelWidget(panelHandle));
    QWidget* data = ControlWidget(panelHandle, PANEL_BTNData);
    data->setFocus(Qt::TabFocusReason);
    QTest::keyClick(data, Qt::Key_Return);
    EXPECT_GT(sim.frameLog().size(), 4u) << "the data package was read";
    EXPECT_EQ(QApplication::focusWidget(), data);
    for (auto* field : PanelWidget(panelPARA_A)->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(field->hasSelectedText());
    }
}
