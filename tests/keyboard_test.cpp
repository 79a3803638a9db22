// The keyboard: Tab goes through the controls as they stand on the screen,
// Enter and Space work the focused button as a click does (Send too), once
// however long the key is held; the focus starts where no key writes to the
// controller, moves from Run to Stop and back, never lands in a field the
// operator did not choose, and wears a ring that is plainly seen.
#include "support/sim_program_fixture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/frame.h"
#include "monitor/line_monitor.h"
#include "platform/toolkit_qt.h"
#include "platform/toolkit_widgets.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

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

void SendKey(QWidget* to, QEvent::Type type, Qt::Key key, quint64 time, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "", autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(to, &event);
}

// A key held down as the X server repeats it and Qt hands it on: the first
// press, then for each repeat a release and a press with one time stamp,
// which Qt does not always mark as a repeat; then the key let go.
void HoldKey(QWidget* to, Qt::Key key, int repeats, quint64 time) {
    SendKey(to, QEvent::KeyPress, key, time);
    time += 500;
    for (int i = 0; i < repeats; ++i, time += 40) {
        SendKey(to, QEvent::KeyRelease, key, time);
        SendKey(to, QEvent::KeyPress, key, time);
        ProcessSystemEvents();
    }
    SendKey(to, QEvent::KeyRelease, key, time + 15);
}

// The control that has the focus in a window, by its constant name ("" for
// none, or a widget that is no control, such as the panel itself).
std::string Focused(QWidget* window) {
    QWidget* f = window->focusWidget();
    // A numeric control's text field is the control.
    if (f != nullptr && qobject_cast<QSpinBox*>(f->parentWidget()) != nullptr) {
        f = f->parentWidget();
    }
    return f != nullptr ? f->accessibleDescription().toStdString() : "";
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

// Held down for a second and a half as the X server repeats a key, each key
// that works a button sends the two frames of one send, and no more.
TEST_F(Keyboard, AKeyHeldDownOnSendSendsOnce) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    Activate(main);
    QWidget* send = ControlWidget(panelHandle, PANEL_BTNSend);
    quint64 time = 100000;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        sim.clearFrameLog();
        send->setFocus(Qt::TabFocusReason);
        HoldKey(send, key, 25, time);
        time += 10000;
        QTest::qWait(400); // a second send would have written its frames by now
        EXPECT_EQ(Orders(), (std::vector<int>{ORD_SETRAM, ORD_SETRAM}));
    }
    // Let go and pressed again, it sends again.
    sim.clearFrameLog();
    QTest::keyClick(send, Qt::Key_Return);
    ASSERT_TRUE(sim.waitForFrames(2, 1.0));
    EXPECT_EQ(sim.frameLog().size(), 2u);
}

// The operator's first key works the button of channel A's panel, which
// writes nothing: not a storage target (Space would pick EEPROM) nor Send.
TEST_F(Keyboard, TheFocusStartsWhereNoKeyWritesToTheController) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    Activate(main);
    EXPECT_EQ(Focused(main), "Select_CHA");
    sim.clearFrameLog();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(main->focusWidget(), key);
    }
    QTest::qWait(300);
    EXPECT_TRUE(sim.frameLog().empty());
    EXPECT_EQ(target, RAM);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_RBTRam), 1);
    EXPECT_EQ(PanelAttribute(panelPARA_A, PanelAttr::Visible), 1);
}

// Run hands the focus to Stop, so Enter stops the run it started; Stop gives
// it back to Run.
TEST_F(Keyboard, TheFocusGoesFromRunToStopAndBack) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    Activate(main);
    QWidget* run = ControlWidget(panelHandle, PANEL_BTNRun);
    run->setFocus(Qt::TabFocusReason);
    std::string duringRun;
    bool stoppedByKey = false;
    QTimer::singleShot(500, [&] {
        duringRun = Focused(main);
        QTest::keyClick(main->focusWidget(), Qt::Key_Return);
        stoppedByKey = stop_flag == 1;
    });
    // Should the key not stop it, the run ends anyway.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout,
                     [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    bound.start(3000);
    QTest::keyClick(run, Qt::Key_Return); // returns when the run is over
    EXPECT_EQ(duringRun, "BTNStop");
    EXPECT_TRUE(stoppedByKey) << "Enter on the focused button stopped the run";
    EXPECT_GT(sim.frameLog().size(), 8u) << "the run ran";
    EXPECT_EQ(Focused(main), "BTNRun");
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

// The same while another window of the program, the line monitor, is the
// active one: the main window's focus stays on the button the operator
// pressed, and no field of the parameter panel takes it.
TEST_F(Keyboard, ACommandKeepsItsFocusWhileAnotherWindowIsActive) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    QWidget* data = ControlWidget(panelHandle, PANEL_BTNData);
    Activate(main);
    data->setFocus(Qt::TabFocusReason);
    SetCtrlVal(panelHandle, PANEL_TOGBTNMonitor, 1);
    CallCtrlCallback(panelHandle, PANEL_TOGBTNMonitor, EVENT_VAL_CHANGED);
    Activate(PanelWidget(panelMonitor));
    ASSERT_EQ(main->focusWidget(), data);
    CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT);
    EXPECT_GT(sim.frameLog().size(), 4u) << "the data package was read";
    EXPECT_EQ(Focused(main), "BTNData");
    Activate(main);
    EXPECT_EQ(QApplication::focusWidget(), data);
}

// The control with the focus wears a ring of the theme's highlight colour,
// FocusRing::kWidth pixels wide, all round it, which follows the focus.
TEST_F(Keyboard, TheFocusedControlWearsARingInTheHighlightColour) {
    StartWithController();
    QWidget* main = PanelWidget(panelHandle);
    Activate(main);
    const QColor highlight = main->palette().color(QPalette::Active, QPalette::Highlight);
    // The colour of the pixels `out` pixels outside each side's middle.
    const auto around = [main](QWidget* w, int out) {
        QCoreApplication::processEvents();
        const QImage shot = main->grab().toImage();
        const QRect r(w->mapTo(main, QPoint(0, 0)), w->size());
        const QPoint c = r.center();
        return std::vector<QColor>{
            shot.pixelColor(c.x(), r.top() - out), shot.pixelColor(c.x(), r.bottom() + out),
            shot.pixelColor(r.left() - out, c.y()), shot.pixelColor(r.right() + out, c.y())};
    };
    for (int step = 0; step < 3; ++step) {
        QWidget* focused = main->focusWidget();
        ASSERT_NE(focused, nullptr);
        SCOPED_TRACE(Focused(main));
        const std::vector<QColor> clear = around(focused, 1 + FocusRing::kWidth + 1);
        for (int out = 1 + FocusRing::kGap; out <= FocusRing::kGap + FocusRing::kWidth; ++out) {
            for (const QColor& c : around(focused, out)) {
                EXPECT_EQ(c, highlight) << out << " pixels out";
            }
        }
        for (const QColor& c : clear) {
            EXPECT_NE(c, highlight) << "the ring is no wider";
        }
        QTest::keyClick(main, Qt::Key_Tab);
        ASSERT_NE(main->focusWidget(), focused);
    }
}
