// Panels that say what they are and controls that do nothing by accident:
// the parameter panels' headings and the storage-target label, read-only
// displays that look like displays and never take the focus, the port
// selector's full device name, and selectors that a wheel notch passing over
// them leaves alone while the keyboard and the opened list still choose.
#include "support/sim_program_fixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <cstdlib>
#include <set>
#include <string>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_qt.h"
#include "platform/toolkit_widgets.h"
#include "rarer/graph_source.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// Reads the caption into a 128-byte buffer; if the attribute call fails, the failure is recorded
// and the empty starting text comes back, so the caller's comparison fails with a readable
// difference.
std::string Caption(int panel, int control) {
    char text[128] = "";
    EXPECT_EQ(GetCtrlAttribute(panel, control, CtrlAttr::Caption, text, sizeof text), 0);
    return text;
}

// Where a control's widget lies in the main window.
QRect InWindow(int panel, int control) {
    // Maps the widget's top-left corner into its top-level window, so controls on different
    // parameter panels can be compared in one coordinate frame; the rectangle keeps the widget's
    // own size.
    const QWidget* w = ControlWidget(panel, control);
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// A wheel notch over a widget, as the window system delivers it.
void WheelOver(QWidget* w, int notches) {
    const QPointF at = w->rect().center();
    // Qt counts wheel angle in eighths of a degree, 120 to a notch, so notches = -3 gives an angle
    // delta of (0, -360), three notches down; the pixel delta stays empty, as from a mouse wheel
    // rather than a touchpad.
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event synchronously to this widget, so any value change has happened
    // before the caller checks it.
    QApplication::sendEvent(w, &event);
}

// Returns null when the control's widget is not a combo box; here it is used only on the port and
// graph-source selectors.
QComboBox* Ring(int control) {
    return qobject_cast<QComboBox*>(ControlWidget(panelHandle, control));
}

// Holds the address of the panel handle, not its value: the table is built before any test runs,
// and the handles are read through it only after the program has started and set them.
struct ValueDisplay {
    const int* panel;
    int control;
};
// The main panel's and the recorder window's read-only displays, the status line and the recorder
// file field among them; each must be a framed-less, read-only QLineEdit.
const ValueDisplay kDisplays[] = {
    {&panelHandle, PANEL_NUMvalNORMA},  {&panelHandle, PANEL_NUMvalNORMB},
    {&panelHandle, PANEL_NUMadcCHA},    {&panelHandle, PANEL_NUMadcCHB},
    {&panelHandle, PANEL_NUMAmax},      {&panelHandle, PANEL_NUMBmax},
    {&panelHandle, PANEL_NUMMAXvalA},   {&panelHandle, PANEL_NUMMINvalA},
    {&panelHandle, PANEL_NUMMAXvalB},   {&panelHandle, PANEL_NUMMINvalB},
    {&panelHandle, PANEL_NUMtolval},    {&panelPopUp, POPUP_NUMRecDays},
    {&panelPopUp, POPUP_NUMRecHours},   {&panelPopUp, POPUP_NUMRecMinutes},
    {&panelPopUp, POPUP_NUMRecSeconds}, {&panelPopUp, POPUP_NUMSampleCount},
    {&panelHandle, PANEL_STATUS},       {&panelPopUp, POPUP_STRRecFile},
};

} // namespace

// A USB adapter's name as the system gives it.
constexpr char kLongDevice[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

class PanelsLook : public SimProgramTest {
  protected:
    void SetUp() override {
        // Set before start-up with overwrite on, so the port list the program builds holds port 4
        // with the long name, whatever an earlier test left in the environment.
        setenv("MX12_COM4", kLongDevice, 1);
        StartWithController();
        window_ = PanelWidget(panelHandle);
        // Geometry, focus and tooltip checks need the main window actually shown, not just
        // created.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    QWidget* window_ = nullptr;
};

TEST_F(PanelsLook, EachParameterPanelHasItsHeadingAboveItsControls) {
    struct Case {
        int* panel;
        int button;
        int heading;
        const char* text;
    };
    const Case cases[] = {
        {&panelPARA_A, PANEL_Select_CHA, PARA_A_LBLHeading, "Channel A"},
        {&panelPARA_B, PANEL_Select_CHB, PARA_B_LBLHeading, "Channel B"},
        {&panelPARA_C, PANEL_Select_COM, PARA_C_LBLHeading, "Common parameters"},
    };
    for (const Case& c : cases) {
        // Clicking the panel's select button shows that parameter panel, which the isVisibleTo
        // check needs.
        QTest::mouseClick(ControlWidget(panelHandle, c.button), Qt::LeftButton);
        EXPECT_EQ(Caption(*c.panel, c.heading), c.text);
        const auto* heading = qobject_cast<QLabel*>(ControlWidget(*c.panel, c.heading));
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->isVisibleTo(window_)) << c.text;
        EXPECT_TRUE(heading->font().bold());
        EXPECT_EQ(heading->text(), c.text);
        // Above every other control of the panel and the captions over them.
        const QRect place = InWindow(*c.panel, c.heading);
        EXPECT_TRUE(PanelWidget(*c.panel)->rect().contains(heading->geometry()));
        // Walks control ids upward from 1 and stops at the first id without a widget; for each
        // other control the caption's top counts when it has one, since a caption sits above its
        // control.
        for (int id = 1; ControlWidget(*c.panel, id) != nullptr; ++id) {
            if (id == c.heading) {
                continue;
            }
            const QLabel* caption = CaptionLabel(*c.panel, id);
            const int top = caption != nullptr ? caption->geometry().top()
                                               : ControlWidget(*c.panel, id)->geometry().top();
            // QRect::bottom() is top + height - 1, so a heading ending on the row just above the
            // top still passes.
            EXPECT_LE(heading->geometry().bottom(), top) << c.text << " control " << id;
        }
        // The same order checked in window coordinates, against the panel's first control.
        EXPECT_LT(place.top(), InWindow(*c.panel, 1).top());
    }
}

TEST_F(PanelsLook, TheStorageTargetButtonsHaveTheirLabelJustAboveThem) {
    EXPECT_EQ(Caption(panelHandle, PANEL_LBLTarget), "Storage target");
    const QRect label = InWindow(panelHandle, PANEL_LBLTarget);
    EXPECT_TRUE(ControlWidget(panelHandle, PANEL_LBLTarget)->isVisible());
    for (int radio : {PANEL_RBTRam, PANEL_RBTEeprom, PANEL_RBTFile}) {
        const QRect button = InWindow(panelHandle, radio);
        // Label must end above each radio button and, by the next check, no more than 12 pixels
        // above it.
        EXPECT_LE(label.bottom(), button.top()) << radio;
        EXPECT_LE(button.top() - label.bottom(), 12) << "close to the group";
    }
    // The label's left edge may lie at most 5 pixels right of the RAM button's, so it reads as the
    // group's label.
    EXPECT_LE(label.left(), InWindow(panelHandle, PANEL_RBTRam).left() + 5);
    EXPECT_FALSE(label.intersects(PanelWidget(panelPARA_A)->geometry()));
}

// The value displays show numbers, frameless and without spin arrows; the
// Tab key walks past them and a click leaves the focus where it was.
TEST_F(PanelsLook, DisplaysLookLikeDisplaysAndNeverTakeTheFocus) {
    DisplayPanel(panelPopUp);
    std::set<QWidget*> displays;
    for (const ValueDisplay& d : kDisplays) {
        auto* edit = qobject_cast<QLineEdit*>(ControlWidget(*d.panel, d.control));
        ASSERT_NE(edit, nullptr) << d.control;
        EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(edit), nullptr);
        EXPECT_FALSE(edit->hasFrame()) << edit->objectName().toStdString();
        EXPECT_TRUE(edit->isReadOnly());
        // A display's background must differ from that of the power input field on panel A.
        EXPECT_NE(edit->palette().color(QPalette::Base),
                  ControlWidget(panelPARA_A, PARA_A_POWER)->palette().color(QPalette::Base))
            << "not the white of an input field";
        displays.insert(edit);
    }
    SetCtrlVal(panelHandle, PANEL_NUMadcCHA, 1234);
    // Polls up to 1000 ms, since the display may take the new value only once the event loop has
    // run.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return qobject_cast<QLineEdit*>(ControlWidget(panelHandle, PANEL_NUMadcCHA))->text() ==
                   "1234";
        },
        1000));

    for (QWidget* window : {PanelWidget(panelHandle), PanelWidget(panelPopUp)}) {
        // Each window is made active and focus put on a known widget by object name, so Tab starts
        // inside that window.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* start = window->findChild<QWidget*>(
            window == PanelWidget(panelHandle) ? "BTNRun" : "NEDITRecTime");
        start->setFocus(Qt::OtherFocusReason);
        std::set<QWidget*> visited;
        // Sixty Tab presses, each focused widget collected; more than four distinct widgets shows
        // Tab moved, and no display may be among them.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.insert(QApplication::focusWidget());
        }
        EXPECT_GT(visited.size(), 4u) << "Tab moved the focus";
        for (QWidget* w : visited) {
            EXPECT_EQ(displays.count(w), 0u) << w->objectName().toStdString();
        }
        // Clicks only this window's displays; each click must leave focus on whatever Tab left it
        // on.
        QWidget* before = QApplication::focusWidget();
        for (QWidget* d : displays) {
            if (d->window() == window) {
                QTest::mouseClick(d, Qt::LeftButton);
                EXPECT_EQ(QApplication::focusWidget(), before) << d->objectName().toStdString();
            }
        }
    }
}

TEST_F(PanelsLook, ThePortSelectorShowsTheWholeDeviceNameAsItsTooltip) {
    QComboBox* ports = Ring(PANEL_DropDCom);
    // The pointer resting on the selector asks for its tooltip.
    const auto tooltip = [ports] {
        const QPoint at = ports->rect().center();
        QHelpEvent event(QEvent::ToolTip, at, ports->mapToGlobal(at));
        QApplication::sendEvent(ports, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Port 1 is the simulator's device; two spaces separate the port name from the device path.
    EXPECT_EQ(tooltip(), "COM1  " + QString::fromStdString(sim.devicePath()));
    // Port 4's device is not there, so its entry carries "(absent)" after the path.
    SetCtrlVal(panelHandle, PANEL_DropDCom, 4);
    const QString adapter = "COM4  " + QLatin1String(kLongDevice) + "  (absent)";
    // Only a name wider than the box makes the tooltip check worth anything, so this is asserted
    // first.
    ASSERT_GT(QFontMetrics(ports->font()).horizontalAdvance(adapter), ports->width())
        << "the box cuts the name";
    EXPECT_EQ(tooltip(), adapter);
}

// A recorder file's path too long for its field shows its start and its file
// name, and whole as the field's tooltip.
TEST_F(PanelsLook, ALongPathShowsItsFileNameAndWholeOnHover) {
    DisplayPanel(panelPopUp);
    const std::string path = "/home/operator/Documents/measurements/line 4/station 17/"
                             "2024-11-05 night shift/KVorRecord.dat";
    SetCtrlVal(panelPopUp, POPUP_STRRecFile, path.c_str());
    // The shown text and the stored value differ only in this field type, hence the cast to reach
    // shownText().
    auto* field = dynamic_cast<TextDisplay*>(ControlWidget(panelPopUp, POPUP_STRRecFile));
    ASSERT_NE(field, nullptr);
    const QString shown = field->shownText();
    EXPECT_TRUE(shown.endsWith("KVorRecord.dat")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
    // U+2026 is the horizontal ellipsis that stands for the elided middle of the path.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width());
    const QPoint at = field->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, field->mapToGlobal(at));
    QApplication::sendEvent(field, &hover);
    EXPECT_EQ(field->toolTip().toStdString(), path);
    EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), path) << "the value stays whole";
}

// A toggle that is on is filled with the theme's highlight colour; off, it
// has none of it.
TEST_F(PanelsLook, AToggleReadsOnOrOffAtAGlance) {
    DisplayPanel(panelPopUp);
    QWidget* goOn = ControlWidget(panelPopUp, POPUP_TOGRecGoOn);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PanelWidget(panelPopUp)));
    const QColor highlight = goOn->palette().color(QPalette::Active, QPalette::Highlight);
    // How far the fill, just inside the left edge, lies from the highlight.
    const auto distance = [goOn, highlight] {
        // Samples the pixel 6 pixels in from the left at mid height and sums the absolute red,
        // green and blue differences from the highlight, so 0 is an exact match and 765 the
        // farthest.
        const QColor fill = goOn->grab().toImage().pixelColor(6, goOn->height() / 2);
        return std::abs(fill.red() - highlight.red()) + std::abs(fill.green() - highlight.green()) +
               std::abs(fill.blue() - highlight.blue());
    };
    // On, off, on: checks both states and that turning on again restores the fill.
    for (int on : {1, 0, 1}) {
        SetCtrlVal(panelPopUp, POPUP_TOGRecGoOn, on);
        if (on != 0) {
            EXPECT_LT(distance(), 60);
        } else {
            EXPECT_GT(distance(), 150);
        }
    }
}

TEST_F(PanelsLook, AWheelNotchOverAClosedSelectorChangesNothing) {
    // Source 4 is chosen and committed first, so a wheel step would show as any other value.
    SetCtrlVal(panelHandle, PANEL_RNGGraphSource, 4);
    CallCtrlCallback(panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    QWidget* focused = ControlWidget(panelHandle, PANEL_BTNStop);
    // Focus sits on Stop, so a selector that took the focus on a wheel notch would show.
    focused->setFocus(Qt::OtherFocusReason);
    const std::string status = CtrlText(panelHandle, PANEL_STATUS);
    // Any reconnection would add exchanges to the simulator's log, so its size is kept to compare.
    const std::size_t exchanges = sim.frameLog().size();
    QWidget* power = ControlWidget(panelPARA_A, PARA_A_POWER);
    const int powerBefore = CtrlValue(panelPARA_A, PARA_A_POWER);
    // Each of the four notch counts goes over all three widgets, and pending events are processed
    // before the next round.
    for (int notches : {1, -1, 3, -3}) {
        WheelOver(Ring(PANEL_DropDCom), notches);
        WheelOver(Ring(PANEL_RNGGraphSource), notches);
        WheelOver(power, notches);
        ProcessSystemEvents();
    }
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), powerBefore) << "nor a number field";
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), 1);
    // com is the open port's number; it must still be 1.
    EXPECT_EQ(com, 1);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_RNGGraphSource), 4);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), status) << "no new connection";
    EXPECT_EQ(sim.frameLog().size(), exchanges) << "the connection was left alone";
    EXPECT_EQ(QApplication::focusWidget(), focused) << "nor did a selector take the focus";
    power->setFocus(Qt::OtherFocusReason);
    // With focus on it, one notch up steps the power field by exactly 1.
    WheelOver(power, 1);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), powerBefore + 1) << "a focused one steps";
}

TEST_F(PanelsLook, TheKeyboardAndTheOpenedListStillChoose) {
    // Source 7 to 8 with the arrow key: the raw chart shows.
    SetCtrlVal(panelHandle, PANEL_RNGGraphSource, 7);
    // Committed so the chart shown matches source 7 before the key press.
    CallCtrlCallback(panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
    QComboBox* sources = Ring(PANEL_RNGGraphSource);
    QTest::keyClick(sources, Qt::Key_Down);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_RNGGraphSource), SOURCE_RAW);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPRaw, CtrlAttr::Visible), 1);

    // Back up one entry in the opened list.
    sources->showPopup();
    // showPopup may open the list after a delay, so the test waits up to 1000 ms for its view.
    ASSERT_TRUE(QTest::qWaitFor([sources] { return sources->view()->isVisible(); }, 1000));
    QTest::keyClick(sources->view(), Qt::Key_Up);
    // Up then Return in the open list moves back one entry, from the raw source to 7, and commits
    // it.
    QTest::keyClick(sources->view(), Qt::Key_Return);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_RNGGraphSource), 7);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPNorm, CtrlAttr::Visible), 1);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPRaw, CtrlAttr::Visible), 0);

    // A port chosen by keyboard is opened. The list offers only ports whose
    // device is there: port 2 gets one, seen when the list opens.
    setenv("MX12_COM2", "/dev/null", 1);
    // Opening and closing the list is what makes it pick up port 2's device; Down on the closed
    // box then steps from 1 to 2.
    Ring(PANEL_DropDCom)->showPopup();
    Ring(PANEL_DropDCom)->hidePopup();
    QTest::keyClick(Ring(PANEL_DropDCom), Qt::Key_Down);
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), 2);
    // com turning 2 shows the chosen port was really opened, not only selected.
    EXPECT_EQ(com, 2);
}
