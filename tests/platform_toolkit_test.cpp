// The GUI toolkit layer on real Qt widgets (offscreen): the layout resource
// and its checks, the events that operator input raises, values and
// attributes, the event loop, strip charts, XY graphs and the file dialog's
// test queue.
#include "platform/toolkit.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qcustomplot.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The layout resource next to the program (the build directory).
std::string ResourcePath() {
    // MX12_BUILD_DIR overrides the location. Otherwise the resource is looked for one level above
    // the test binary's directory, so a binary in build/tests reads build/KVORMX12TRGVV11x.uir.
    const char* build = std::getenv("MX12_BUILD_DIR");
    const QString dir = build != nullptr ? QString::fromLocal8Bit(build)
                                         : QCoreApplication::applicationDirPath() + "/..";
    return (dir + "/KVORMX12TRGVV11x.uir").toStdString();
}

// One recorded callback call. The defaulted operator== lets whole vectors of calls be compared in
// a single EXPECT_EQ.
struct Event {
    int panel;
    int control; // 0 for a panel event
    int event;
    bool operator==(const Event&) const = default;
};
// Record and RecordPanel append here in call order, and the tests read it directly or through
// EventsOf. The fixture clears it after the panel is shown, so events raised while loading and
// displaying do not count.
std::vector<Event> g_events;

// Control callback bound to CC_Record by the fixture. It returns 0 after each call, so a test can
// compare what the toolkit passes through against 0.
int Record(int panel, int control, int event, void*) {
    g_events.push_back({panel, control, event});
    return 0;
}
// Panel callbacks have no control, so 0 goes in that slot. Panel events then never mix with a
// control's events in EventsOf, because control ids start at 1.
int RecordPanel(int panel, int event, void*) {
    g_events.push_back({panel, 0, event});
    return 0;
}

// Events of one control, in order.
std::vector<int> EventsOf(int panel, int control) {
    // Keeps the relative order of the matching events and drops everything raised by other
    // controls or panels. An empty result means the control raised nothing.
    std::vector<int> events;
    for (const Event& e : g_events) {
        if (e.panel == panel && e.control == control) {
            events.push_back(e.event);
        }
    }
    return events;
}

// A test layout with one control of each kind.
const char* const kTestLayout = R"({"format": "KVORMX12-layout-1", "panels": [
 {"name": "MAIN", "resource": 7, "title": "Test window", "width": 900, "height": 700,
  "callback": "CC_Panel", "controls": [
  {"name": "BTN", "kind": "command", "left": 10, "top": 20, "width": 100, "height": 30,
   "caption": "Press", "callback": "CC_Record"},
  {"name": "TOG", "kind": "toggle", "left": 120, "top": 20, "width": 100, "height": 30,
   "caption": "Toggle", "callback": "CC_Record"},
  {"name": "RAD1", "kind": "radio", "left": 230, "top": 20, "width": 100, "height": 24,
   "caption": "One", "callback": "CC_Record", "value": 1},
  {"name": "RAD2", "kind": "radio", "left": 340, "top": 20, "width": 100, "height": 24,
   "caption": "Two", "callback": "CC_Record"},
  {"name": "RING", "kind": "ring", "left": 10, "top": 80, "width": 120, "height": 24,
   "caption": "Choice", "callback": "CC_Record", "value": 20, "entries": [
    {"label": "ten", "value": 10}, {"label": "twenty", "value": 20},
    {"label": "thirty", "value": 30}]},
  {"name": "NUM", "kind": "numeric", "left": 140, "top": 80, "width": 100, "height": 24,
   "caption": "Number", "callback": "CC_Record", "min": 0, "max": 100, "value": 5},
  {"name": "IND", "kind": "indicator", "left": 250, "top": 80, "width": 80, "height": 24,
   "caption": "Shown", "min": 0, "max": 1000, "value": 3},
  {"name": "STR", "kind": "string", "left": 340, "top": 80, "width": 200, "height": 24,
   "caption": "Text", "value": "start"},
  {"name": "BOX", "kind": "textbox", "left": 550, "top": 80, "width": 200, "height": 30,
   "value": "box"},
  {"name": "LED", "kind": "led", "left": 10, "top": 130, "width": 100, "height": 22,
   "caption": "Lamp", "color": "#00C000"},
  {"name": "DECO", "kind": "decoration", "left": 120, "top": 130, "width": 100, "height": 20,
   "color": "#0080FF"},
  {"name": "PIC", "kind": "picture", "left": 230, "top": 130, "width": 40, "height": 40},
  {"name": "STRIP", "kind": "stripchart", "left": 10, "top": 180, "width": 400, "height": 250,
   "caption": "Strip", "traces": 6, "points_per_screen": 101, "ymin": 0, "ymax": 1024,
   "xname": "Samples", "yname": "Value"},
  {"name": "GRAPH", "kind": "graph", "left": 420, "top": 180, "width": 400, "height": 250,
   "caption": "Graph", "xmin": 1, "xmax": 128, "ymin": 0, "ymax": 1024, "yname": "OTHER"},
  {"name": "UNBOUND", "kind": "command", "left": 10, "top": 450, "width": 100, "height": 30,
   "caption": "Nobody", "callback": "CC_NotRegistered"},
  {"name": "DIM", "kind": "command", "left": 120, "top": 450, "width": 100, "height": 30,
   "caption": "Dimmed", "callback": "CC_Record", "dimmed": true},
  {"name": "TABLE", "kind": "table", "left": 420, "top": 450, "width": 400, "height": 200}
 ]},
 {"name": "CHILD", "resource": 8, "title": "Child", "width": 200, "height": 100, "controls": [
  {"name": "CBTN", "kind": "command", "left": 10, "top": 10, "width": 80, "height": 30,
   "caption": "In child", "callback": "CC_Record"}
 ]}
]})";

// Writes a file in dir and returns its path.
std::string WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    // EXPECT rather than ASSERT, because a helper returning a value cannot ASSERT. A failed open
    // is reported and the path is still returned, so the load that follows fails too. Truncate
    // lets a loop rewrite the same name for each case.
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path.toStdString();
}

// The id of the control with that object name, or 0.
int ControlId(int panel, const char* name) {
    // Walks ids upward from 1 and stops at the first id without a widget, so it only finds
    // controls whose ids run without gaps from 1. When a name occurs twice, the lowest id wins.
    for (int id = 1; ControlWidget(panel, id) != nullptr; ++id) {
        if (ControlWidget(panel, id)->objectName() == QLatin1String(name)) {
            return id;
        }
    }
    return 0;
}

// Each test gets its own temporary directory, a fresh copy of kTestLayout in it, and the MAIN
// panel (resource 7) loaded as a top-level panel and shown. Extra panels a test loads go into
// handles_ so TearDown discards them as well.
class Toolkit : public ::testing::Test {
  protected:
    void SetUp() override {
        // The table is registered anew for every test because the EventLoop tests bind other
        // functions to the same two names. CC_NotRegistered is left out on purpose, so UNBOUND has
        // a name but no function.
        const CallbackBinding table[] = {{"CC_Record", Record, nullptr},
                                         {"CC_Panel", nullptr, RecordPanel}};
        RegisterCallbacks(table, std::size(table));
        ASSERT_TRUE(dir_.isValid());
        layout_ = WriteFile(dir_, "test.uir", kTestLayout);
        panel_ = LoadPanel(0, layout_.c_str(), 7);
        ASSERT_GT(panel_, 0) << LastToolkitError();
        DisplayPanel(panel_);
        // Keyboard and mouse input from QTest needs an exposed window, even on the offscreen
        // platform.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(PanelWidget(panel_)));
        // Cleared after showing, so each test sees only the events its own actions raise.
        g_events.clear();
    }
    // Extra panels go first, then the main panel.
    void TearDown() override {
        for (int h : handles_) {
            DiscardPanel(h);
        }
        DiscardPanel(panel_);
    }
    int Id(const char* name) {
        // A missing name is reported, but 0 is still returned so the test goes on and fails at its
        // own checks with a clearer message.
        const int id = ControlId(panel_, name);
        EXPECT_GT(id, 0) << name;
        return id;
    }
    QWidget* Widget(const char* name) { return ControlWidget(panel_, Id(name)); }
    int Value(const char* name) {
        // The sentinel stays in place when GetCtrlVal fails to write, which makes a failed read
        // visible in the comparison.
        int v = -12345;
        EXPECT_EQ(GetCtrlVal(panel_, Id(name), v), 0) << name;
        return v;
    }
    std::string Text(const char* name) {
        // The "?" sentinel plays the same role for text reads. 256 bytes is more than any text
        // these tests set.
        char text[256] = "?";
        EXPECT_EQ(GetCtrlVal(panel_, Id(name), text, sizeof text), 0) << name;
        return text;
    }
    // Five passes let deferred work finish, such as repaints, queued invocations and timers
    // already due. An idle pass also sleeps for about a millisecond, as the event loop test
    // measures.
    void Drain() {
        for (int i = 0; i < 5; ++i) {
            ProcessSystemEvents();
        }
    }

    // Removed with the fixture, which takes test.uir and any pictures written by a test with it.
    QTemporaryDir dir_;
    std::string layout_;
    int panel_ = 0;
    // Panels besides panel_, discarded by TearDown. A test that discards them itself clears the
    // list.
    std::vector<int> handles_;
};

// --- the layout resource -------------------------------------------------------------

TEST(LayoutResource, AllPanelsLoadAndEveryConstantNamesItsWidget) {
    const std::string path = ResourcePath();
    // The constants come from KVORMX12TRGVV11x.h. The three PARA panels are loaded with main as
    // their parent, and every other panel as a top-level window.
    const int main = LoadPanel(0, path.c_str(), PANEL);
    ASSERT_GT(main, 0) << LastToolkitError();
    const int popup = LoadPanel(0, path.c_str(), POPUP);
    const int paraA = LoadPanel(main, path.c_str(), PARA_A);
    const int paraB = LoadPanel(main, path.c_str(), PARA_B);
    const int paraC = LoadPanel(main, path.c_str(), PARA_C);
    const int view = LoadPanel(0, path.c_str(), RECVIEW);
    const int monitor = LoadPanel(0, path.c_str(), MONITOR);
    const std::vector<int> handles = {main, popup, paraA, paraB, paraC, view, monitor};
    for (int h : handles) {
        ASSERT_GT(h, 0) << LastToolkitError();
        EXPECT_TRUE(PanelWidget(h)->isHidden()) << "hidden until displayed";
    }
    // Putting the handles into a set removes duplicates, so equal sizes mean all seven handles
    // differ.
    EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), handles.size());

    EXPECT_TRUE(PanelWidget(main)->isWindow());
    EXPECT_EQ(PanelWidget(main)->windowTitle(), "K-VOR-MX12 Service and Oscilloscope");
    EXPECT_TRUE(PanelWidget(popup)->isWindow());
    EXPECT_TRUE(PanelWidget(view)->isWindow());
    EXPECT_TRUE(PanelWidget(monitor)->isWindow());
    for (int child : {paraA, paraB, paraC}) {
        EXPECT_FALSE(PanelWidget(child)->isWindow());
        EXPECT_EQ(PanelWidget(child)->parentWidget(), PanelWidget(main));
    }

    // Every constant must resolve through a panel loaded above. ASSERT stops at the first resource
    // with no loaded panel, and at the first id with no widget. The object name and the accessible
    // description must both equal the layout names.
    for (const UirConstant& c : kUirConstants) {
        const int handle = PanelHandleByResource(c.resource);
        ASSERT_GT(handle, 0) << c.panel;
        EXPECT_EQ(PanelWidget(handle)->objectName(), c.panel);
        EXPECT_EQ(PanelWidget(handle)->accessibleDescription(), c.panel);
        const QWidget* w = ControlWidget(handle, c.id);
        ASSERT_NE(w, nullptr) << c.panel << "_" << c.control;
        EXPECT_EQ(w->objectName(), c.control) << c.panel;
        EXPECT_EQ(w->accessibleDescription(), c.control) << c.panel;
    }
    // The accessible name of a button comes from its caption.
    EXPECT_EQ(PanelWidget(main)->findChild<QWidget*>("BTNRun")->accessibleName(), "Run");

    // The child panels go before main. After a discard, PanelWidget gives nullptr for the handle.
    for (int h : {monitor, paraC, paraB, paraA, popup, main}) {
        EXPECT_EQ(DiscardPanel(h), 0);
        EXPECT_EQ(PanelWidget(h), nullptr);
    }
}

TEST(LayoutResource, SameResourceTwiceGivesTwoPanelsAndUnknownResourceFails) {
    const std::string path = ResourcePath();
    // Loading one resource twice builds two independent panels. A value set in the second must not
    // reach the first, so the first still reads 9.
    const int first = LoadPanel(0, path.c_str(), POPUP);
    const int second = LoadPanel(0, path.c_str(), POPUP);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    SetCtrlVal(first, POPUP_NEDITRecTime, 9);
    EXPECT_EQ(SetCtrlVal(second, POPUP_NEDITRecTime, 4), 0);
    int v = 0;
    GetCtrlVal(first, POPUP_NEDITRecTime, v);
    EXPECT_EQ(v, 9);

    // 99 is not among the file's resource numbers. The message must name the number that was asked
    // for.
    EXPECT_EQ(LoadPanel(0, path.c_str(), 99), TK_ERR_NO_PANEL);
    EXPECT_NE(std::string(LastToolkitError()).find("99"), std::string::npos);
    // 12345 is no loaded panel, so it is refused as a parent handle before the file matters.
    EXPECT_EQ(LoadPanel(12345, path.c_str(), POPUP), TK_ERR_BAD_HANDLE);
    DiscardPanel(first);
    DiscardPanel(second);
}

// One panel around the given controls.
QByteArray OnePanel(const char* controls) {
    // Wraps a control list into a layout with one panel, resource 1, so each broken case below
    // differs from a valid file in one place only.
    return QByteArray(R"({"format": "KVORMX12-layout-1", "panels": [{"name": "P", "resource": 1,
        "title": "T", "width": 100, "height": 100, "controls": [)") +
           controls + "]}]}";
}

TEST(LayoutResource, BrokenFilesFailWithOneLineNamingTheProblem) {
    // what names the case in failure messages, text is written to the file, and expected must
    // appear somewhere in the error message.
    struct Case {
        const char* what;
        QByteArray text;
        const char* expected; // in the message
    };
    // Each case breaks exactly one rule of the layout checker: JSON syntax, top-level type, format
    // tag, unique names, ring entries, numeric range, allowed keys and kinds, colour syntax,
    // whole-number geometry, identifier syntax, unique resource numbers and required panel size.
    const Case cases[] = {
        {"invalid JSON", QByteArray(R"({"format": "KVORMX12-layout-1", "panels": [)"),
         "invalid JSON"},
        {"not an object", "[1, 2]", "must be a JSON object"},
        {"wrong format", R"({"format": "other", "panels": []})", "format \"other\""},
        {"duplicate control name",
         OnePanel(R"({"name": "A", "kind": "command", "left": 0, "top": 0, "width": 9, "height": 9},
                     {"name": "A", "kind": "command", "left": 0, "top": 0, "width": 9,
                      "height": 9})"),
         "duplicate control name \"A\""},
        {"ring value not among entries",
         OnePanel(R"({"name": "R", "kind": "ring", "left": 0, "top": 0, "width": 9, "height": 9,
                      "value": 7, "entries": [{"label": "a", "value": 1}]})"),
         "value 7 is not among the entries"},
        {"ring values repeated",
         OnePanel(R"({"name": "R", "kind": "ring", "left": 0, "top": 0, "width": 9, "height": 9,
                      "entries": [{"label": "a", "value": 1}, {"label": "b", "value": 1}]})"),
         "used by an earlier entry"},
        {"numeric value outside its range",
         OnePanel(R"({"name": "N", "kind": "numeric", "left": 0, "top": 0, "width": 9, "height": 9,
                      "min": 0, "max": 10, "value": 11})"),
         "value 11 is outside min 0 .. max 10"},
        {"unknown key",
         OnePanel(R"({"name": "C", "kind": "command", "left": 0, "top": 0, "width": 9, "height": 9,
                      "colour": "#000000"})"),
         "unknown key \"colour\""},
        {"unknown kind",
         OnePanel(
             R"({"name": "C", "kind": "slider", "left": 0, "top": 0, "width": 9, "height": 9})"),
         "unknown kind \"slider\""},
        {"broken colour",
         OnePanel(R"({"name": "D", "kind": "decoration", "left": 0, "top": 0, "width": 9,
                      "height": 9, "color": "#12345"})"),
         "#RRGGBB"},
        {"trace styles, which the program sets",
         OnePanel(R"({"name": "S", "kind": "stripchart", "left": 0, "top": 0, "width": 9,
                      "height": 9, "traces": 2, "trace_styles": ["solid", "dash"]})"),
         "unknown key \"trace_styles\" for a stripchart control"},
        {"fractional geometry",
         OnePanel(
             R"({"name": "C", "kind": "command", "left": 0.5, "top": 0, "width": 9, "height": 9})"),
         "\"left\" must be a whole number"},
        {"name that is no identifier",
         OnePanel(
             R"({"name": "9x", "kind": "command", "left": 0, "top": 0, "width": 9, "height": 9})"),
         "not a valid identifier"},
        {"repeated resource number",
         R"({"format": "KVORMX12-layout-1", "panels": [
             {"name": "P", "resource": 1, "title": "T", "width": 9, "height": 9, "controls": []},
             {"name": "Q", "resource": 1, "title": "T", "width": 9, "height": 9,
              "controls": []}]})",
         "resource number 1 is already used by panel P"},
        {"missing panel size",
         R"({"format": "KVORMX12-layout-1", "panels": [
             {"name": "P", "resource": 1, "title": "T", "height": 9, "controls": []}]})",
         "\"width\" is missing"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // The same file name is rewritten for every case, since WriteFile truncates.
        const std::string path = WriteFile(dir, "broken.uir", c.text);
        EXPECT_EQ(LoadPanel(0, path.c_str(), 1), TK_ERR_LAYOUT_FILE) << c.what;
        const std::string message = LastToolkitError();
        // rfind at position 0 is a starts-with test: the message must begin with the file path and
        // a colon.
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << c.what << ": " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
        // A single line, so the message fits a status line or a log entry.
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
    }
    const std::string missing = dir.filePath("missing.uir").toStdString();
    // A missing file gives the same error code as a broken one, and the message says it cannot be
    // opened.
    EXPECT_EQ(LoadPanel(0, missing.c_str(), 1), TK_ERR_LAYOUT_FILE);
    EXPECT_EQ(std::string(LastToolkitError()).rfind(missing + ": cannot open", 0), 0u)
        << LastToolkitError();
}

TEST_F(Toolkit, CallbacksAreBoundByNameAndCaptionsShow) {
    // UNBOUND still answers 0 when it has no function. The recorded list below shows it called
    // nothing.
    EXPECT_EQ(CallCtrlCallback(panel_, Id("BTN"), EVENT_COMMIT), 0);
    EXPECT_EQ(CallCtrlCallback(panel_, Id("UNBOUND"), EVENT_COMMIT), 0);
    EXPECT_EQ(CallPanelCallback(panel_, EVENT_CLOSE), 0);
    const std::vector<Event> expected = {{panel_, Id("BTN"), EVENT_COMMIT},
                                         {panel_, 0, EVENT_CLOSE}};
    EXPECT_EQ(g_events, expected) << "UNBOUND names a callback the table lacks";

    EXPECT_EQ(static_cast<QAbstractButton*>(Widget("BTN"))->text(), "Press");
    EXPECT_EQ(Widget("BTN")->accessibleName(), "Press");
    // The caption of a control other than a button is a separate label. Its bottom edge must not
    // reach below the control's top, which places it above the control.
    const QLabel* caption = CaptionLabel(panel_, Id("RING"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Choice");
    EXPECT_LE(caption->geometry().bottom(), Widget("RING")->y()) << "above the control";
    EXPECT_EQ(CaptionLabel(panel_, Id("BOX")), nullptr) << "no caption, no label";
    // For a string control the accessible name follows the text, "start" from the layout, rather
    // than the caption.
    EXPECT_EQ(Widget("STR")->accessibleName(), "start") << "a text display names its text";
}

// --- events from operator input -------------------------------------------------------

TEST_F(Toolkit, CommandButtonMouseSpaceAndEnterGiveLeftClickThenCommit) {
    QWidget* button = Widget("BTN");
    // A press alone already raises EVENT_LEFT_CLICK. EVENT_COMMIT waits for the release.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(EventsOf(panel_, Id("BTN")), (std::vector<int>{EVENT_LEFT_CLICK}))
        << "left click at the press";
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(EventsOf(panel_, Id("BTN")), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));

    // The keys that work a focused button press it as the mouse does; a
    // key held down presses it once, and a click of the program's own is no
    // press.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        g_events.clear();
        QTest::keyClick(button, key);
        EXPECT_EQ(EventsOf(panel_, Id("BTN")), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}))
            << key;
    }
    g_events.clear();
    // The last argument marks the event as auto-repeat. Such key events raise nothing, so holding
    // a key down presses the button only once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &repeat);
    EXPECT_TRUE(g_events.empty()) << "a repeating key";
    // A click made in code gives EVENT_COMMIT without EVENT_LEFT_CLICK.
    static_cast<QAbstractButton*>(button)->click();
    EXPECT_EQ(EventsOf(panel_, Id("BTN")), (std::vector<int>{EVENT_COMMIT}));

    g_events.clear();
    // DIM is dimmed by the layout itself, so the click reaches a disabled widget and raises
    // nothing.
    QTest::mouseClick(Widget("DIM"), Qt::LeftButton);
    EXPECT_TRUE(g_events.empty()) << "a dimmed control takes no input";
}

// The toggle starts at 0. Each complete operator action below raises EVENT_LEFT_CLICK,
// EVENT_VAL_CHANGED and EVENT_COMMIT in that order and flips the value. The mouse, Space and
// Return all behave alike.
TEST_F(Toolkit, TogglesAndRadioButtonsRaiseLeftClickValueChangedAndCommit) {
    QWidget* toggle = Widget("TOG");
    QTest::mousePress(toggle, Qt::LeftButton);
    EXPECT_EQ(EventsOf(panel_, Id("TOG")), (std::vector<int>{EVENT_LEFT_CLICK}));
    EXPECT_EQ(Value("TOG"), 0) << "the value changes at the release";
    QTest::mouseRelease(toggle, Qt::LeftButton);
    EXPECT_EQ(EventsOf(panel_, Id("TOG")),
              (std::vector<int>{EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("TOG"), 1);

    g_events.clear();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(EventsOf(panel_, Id("TOG")),
              (std::vector<int>{EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("TOG"), 0);
    g_events.clear();
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(EventsOf(panel_, Id("TOG")),
              (std::vector<int>{EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("TOG"), 1);
    // A second Return flips the toggle back, so Return toggles rather than only switching on.
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(Value("TOG"), 0);

    // An assistive tool's toggle action clicks nothing: the change of state
    // raises the events.
    g_events.clear();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->actionInterface(), nullptr);
    // doAction with toggleAction is how an assistive tool works the control. No press happens, so
    // EVENT_LEFT_CLICK is missing from the expected events.
    access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(EventsOf(panel_, Id("TOG")), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("TOG"), 1);

    // Radio buttons are independent: switching one on leaves the other on.
    g_events.clear();
    QWidget* radio = Widget("RAD2");
    // QTest clicks the widget's centre by default. The point is moved to 8 pixels from the left,
    // where the radio's indicator is drawn.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    EXPECT_EQ(EventsOf(panel_, Id("RAD2")),
              (std::vector<int>{EVENT_LEFT_CLICK, EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("RAD2"), 1);
    // RAD1 keeps the value 1 it had from the layout.
    EXPECT_EQ(Value("RAD1"), 1);
}

TEST_F(Toolkit, RingAndNumericRaiseValueChangedAndCommitWhenTheOperatorEnters) {
    // RING starts at 20, the second entry. Down selects the next entry, so the value read back is
    // 30.
    QTest::keyClick(Widget("RING"), Qt::Key_Down);
    EXPECT_EQ(EventsOf(panel_, Id("RING")), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("RING"), 30);

    auto* spin = static_cast<QSpinBox*>(Widget("NUM"));
    spin->setFocus();
    // Selecting the whole text first makes the typed "42" replace the 5 from the layout instead of
    // adding to it.
    spin->selectAll();
    QTest::keyClicks(spin, "42");
    EXPECT_TRUE(EventsOf(panel_, Id("NUM")).empty()) << "no commit while typing";
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(EventsOf(panel_, Id("NUM")), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("NUM"), 42);

    g_events.clear();
    // Up steps from 42 to 43 and commits at once, with no Return needed.
    QTest::keyClick(spin, Qt::Key_Up); // a step finishes the entry at once
    EXPECT_EQ(EventsOf(panel_, Id("NUM")), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
    EXPECT_EQ(Value("NUM"), 43);
}

TEST_F(Toolkit, ProgrammaticChangesRaiseNoEvents) {
    struct Case {
        const char* control;
        int value;
    };
    // The cases run in order on the same panel. RAD1 goes from its layout value 1 to 0, and RING
    // to 10, its first entry.
    const Case cases[] = {{"TOG", 1}, {"RAD1", 0}, {"RAD2", 1}, {"RING", 10}, {"NUM", 77}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetCtrlVal(panel_, Id(c.control), c.value), 0) << c.control;
        EXPECT_EQ(Value(c.control), c.value) << c.control;
    }
    // Hiding the panel moves the focus away from the numeric control.
    Widget("NUM")->setFocus();
    // Losing focus normally ends a spin box's editing. Dimming and hiding the panel take the
    // focus, and the final check shows that neither raises EVENT_VAL_CHANGED nor EVENT_COMMIT.
    SetCtrlAttribute(panel_, Id("NUM"), CtrlAttr::Dimmed, 1);
    HidePanel(panel_);
    DisplayPanel(panel_);
    Drain();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Toolkit, CloseButtonRaisesCloseAndLeavesTheWindowOpen) {
    QWidget* window = PanelWidget(panel_);
    QCloseEvent close;
    // The close event goes to the QWindow, not to the widget, which is the route a window-frame
    // close button takes.
    QApplication::sendEvent(window->windowHandle(), &close); // as the window frame does
    const std::vector<Event> expected = {{panel_, 0, EVENT_CLOSE}};
    EXPECT_EQ(g_events, expected);
    EXPECT_TRUE(window->isVisible());
    // close() answers false because the close event was refused. The window stays up, and only the
    // panel callback decides what a close means.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
}

// --- values and attributes ----------------------------------------------------------

TEST_F(Toolkit, ValuesByKindOfControl) {
    // set is the value passed in, result is the return code expected from SetCtrlVal, and expected
    // is what GetCtrlVal reads afterwards.
    struct Case {
        const char* control;
        int set;
        int result;   // of SetCtrlVal
        int expected; // read back
    };
    // The cases share one panel and run in order. The RING 25 case relies on the 30 set just
    // before it. TOG maps any nonzero value to 1, and NUM is clamped, so 250 gives 100 and -3
    // gives 0.
    const Case cases[] = {
        {"TOG", 5, 0, 1},
        {"RAD1", 0, 0, 0},
        {"LED", 1, 0, 1},
        {"RING", 30, 0, 30},
        {"RING", 25, TK_ERR_GENERAL, 30}, // no such entry: unchanged
        {"NUM", 250, 0, 100},             // kept within min..max
        {"NUM", -3, 0, 0},
        {"IND", 512, 0, 512},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetCtrlVal(panel_, Id(c.control), c.set), c.result) << c.control << " " << c.set;
        EXPECT_EQ(Value(c.control), c.expected) << c.control << " " << c.set;
    }
    EXPECT_EQ(static_cast<QComboBox*>(Widget("RING"))->currentText(), "thirty");
    // An indicator's widget shows its value from the next event processing on.
    QCoreApplication::processEvents();
    EXPECT_EQ(Text("IND"), "512");
    EXPECT_EQ(Widget("IND")->accessibleName(), "512");
    // A double is rounded to the nearest whole number, so 41.6 reads back as 42 rather than 41.
    EXPECT_EQ(SetCtrlVal(panel_, Id("NUM"), 41.6), 0);
    EXPECT_EQ(Value("NUM"), 42);
    // A command button has no value, id 99 is no control on the panel, and 9999 is no panel. Each
    // error has its own code.
    EXPECT_EQ(SetCtrlVal(panel_, Id("BTN"), 1), TK_ERR_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlVal(panel_, 99, 1), TK_ERR_BAD_CONTROL);
    EXPECT_EQ(SetCtrlVal(9999, 1, 1), TK_ERR_BAD_HANDLE);

    int count = 0;
    EXPECT_EQ(GetNumListItems(panel_, Id("RING"), count), 0);
    EXPECT_EQ(count, 3);
    // List indexes start at 0, so index 2 is the third entry, "thirty". Only its label changes,
    // and index 3 is past the end.
    EXPECT_EQ(ReplaceListItem(panel_, Id("RING"), 2, "THIRTY"), 0);
    EXPECT_EQ(Value("RING"), 30) << "the entry keeps its value";
    EXPECT_EQ(ReplaceListItem(panel_, Id("RING"), 3, "x"), TK_ERR_GENERAL);
}

TEST_F(Toolkit, TextControlsShowTheirTextAndCopiesAreBounded) {
    EXPECT_EQ(SetCtrlVal(panel_, Id("STR"), "Line Ok!"), 0);
    EXPECT_EQ(static_cast<QLineEdit*>(Widget("STR"))->text(), "Line Ok!");
    EXPECT_EQ(Widget("STR")->accessibleName(), "Line Ok!");
    EXPECT_EQ(ResetTextBox(panel_, Id("BOX"), "DATA-RECORDER active ..."), 0);
    EXPECT_EQ(static_cast<QPlainTextEdit*>(Widget("BOX"))->toPlainText(),
              "DATA-RECORDER active ...");
    EXPECT_EQ(Widget("BOX")->accessibleName(), "DATA-RECORDER active ...");
    // ResetTextBox applies only to text boxes, not to a string control.
    EXPECT_EQ(ResetTextBox(panel_, Id("STR"), "x"), TK_ERR_BAD_ATTRIBUTE);

    char small[6];
    std::memset(small, '#', sizeof small);
    char guard = '#';
    // The size counts the terminator. With 5 bytes, "Line Ok!" is cut to the 4 characters "Line"
    // plus a NUL, and small[5] keeps its '#'.
    EXPECT_EQ(GetCtrlVal(panel_, Id("STR"), small, 5), 0);
    EXPECT_STREQ(small, "Line");
    EXPECT_EQ(small[5], '#') << "nothing written past the given size";
    EXPECT_EQ(guard, '#');
    // A size of 0 leaves no room even for the terminator and is refused with a negative code.
    EXPECT_LT(GetCtrlVal(panel_, Id("STR"), small, 0), 0);
}

TEST_F(Toolkit, GeometryVisibilityAndDimmingMoveTheCaptionAlong) {
    const int ring = Id("RING");
    EXPECT_EQ(SetCtrlAttribute(panel_, ring, CtrlAttr::Top, 300), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, ring, CtrlAttr::Left, 500), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, ring, CtrlAttr::Width, 150), 0);
    // Height stays 24 from the layout. Only the attributes that were set changed the geometry.
    EXPECT_EQ(Widget("RING")->geometry(), QRect(500, 300, 150, 24));
    const QLabel* caption = CaptionLabel(panel_, ring);
    EXPECT_EQ(caption->x(), 500);
    // QRect::bottom() is top plus height minus 1, so bottom() + 1 == 300 means the caption ends
    // exactly where the control begins.
    EXPECT_EQ(caption->geometry().bottom() + 1, 300);

    SetCtrlAttribute(panel_, ring, CtrlAttr::Visible, 0);
    EXPECT_FALSE(Widget("RING")->isVisible());
    // The caption is hidden, and later disabled, together with the control.
    EXPECT_FALSE(caption->isVisible());
    int v = -1;
    GetCtrlAttribute(panel_, ring, CtrlAttr::Visible, v);
    EXPECT_EQ(v, 0);
    SetCtrlAttribute(panel_, ring, CtrlAttr::Visible, 1);
    SetCtrlAttribute(panel_, ring, CtrlAttr::Dimmed, 1);
    EXPECT_FALSE(Widget("RING")->isEnabled());
    EXPECT_FALSE(caption->isEnabled());
    GetCtrlAttribute(panel_, ring, CtrlAttr::Dimmed, v);
    EXPECT_EQ(v, 1);

    // A hidden panel keeps its controls and values.
    SetCtrlVal(panel_, Id("NUM"), 64);
    HidePanel(panel_);
    GetPanelAttribute(panel_, PanelAttr::Visible, v);
    EXPECT_EQ(v, 0);
    DisplayPanel(panel_);
    EXPECT_EQ(Value("NUM"), 64);
}

TEST_F(Toolkit, ChildPanelSitsInItsParentHiddenUntilDisplayed) {
    // Resource 8 is CHILD in kTestLayout. It is pushed into handles_ at once, so TearDown discards
    // it if an ASSERT ends the test early.
    const int child = LoadPanel(panel_, layout_.c_str(), 8);
    ASSERT_GT(child, 0);
    handles_.push_back(child);
    EXPECT_EQ(PanelWidget(child)->parentWidget(), PanelWidget(panel_));
    EXPECT_FALSE(PanelWidget(child)->isVisible());
    // The position is set before the panel is displayed, and the child is placed there when it
    // appears.
    SetPanelAttribute(child, PanelAttr::Left, 10);
    SetPanelAttribute(child, PanelAttr::Top, 105);
    DisplayPanel(child);
    EXPECT_TRUE(PanelWidget(child)->isVisible());
    EXPECT_EQ(PanelWidget(child)->pos(), QPoint(10, 105));
    int top = 0;
    GetPanelAttribute(child, PanelAttr::Top, top);
    EXPECT_EQ(top, 105);
    // Id 1 of the child is CBTN, its only control. Events carry the child's handle, not the
    // parent's.
    QTest::mouseClick(ControlWidget(child, 1), Qt::LeftButton);
    EXPECT_EQ(EventsOf(child, 1), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));

    // Discarding the parent discards the child with it.
    handles_.clear();
    const int parent = panel_;
    EXPECT_EQ(DiscardPanel(parent), 0);
    EXPECT_EQ(PanelWidget(child), nullptr);
    EXPECT_EQ(DisplayPanel(child), TK_ERR_BAD_HANDLE);
}

TEST_F(Toolkit, NewTextMessagesTakeFontsAndColours) {
    // The arguments after the caption are top, then left, which is why the label lands at x 220, y
    // 32.
    const int first = NewCtrl(panel_, CtrlKind::TextMessage, "", 32, 220);
    const int second = NewCtrl(panel_, CtrlKind::TextMessage, "", 7, 15);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    auto* label = qobject_cast<QLabel*>(ControlWidget(panel_, first));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->pos(), QPoint(220, 32));
    // A control made at run time gets a generated name that is non-empty and differs between
    // controls. Its accessible description repeats that name, as for layout controls.
    EXPECT_FALSE(label->objectName().isEmpty());
    EXPECT_NE(label->objectName(), ControlWidget(panel_, second)->objectName());
    EXPECT_EQ(label->objectName(), label->accessibleDescription());

    EXPECT_EQ(SetCtrlAttribute(panel_, first, CtrlAttr::TextFont, "NIApp"), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, first, CtrlAttr::TextBold, 1), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, first, CtrlAttr::TextBgColor, 0x0080FF), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, first, CtrlAttr::TextColor, 0xFFFFFF), 0);
    EXPECT_EQ(SetCtrlAttribute(panel_, first, CtrlAttr::TextPointSize, 16), 0);
    EXPECT_EQ(SetCtrlVal(panel_, first, "K-VOR-MX12-TRGV-Rarer"), 0);

    EXPECT_EQ(label->text(), "K-VOR-MX12-TRGV-Rarer");
    EXPECT_EQ(label->accessibleName(), "K-VOR-MX12-TRGV-Rarer");
    // The font name given above ends up as the application's default family.
    EXPECT_EQ(label->font().family(), QApplication::font().family());
    EXPECT_TRUE(label->font().bold());
    // TextPointSize is applied as a pixel size, so 16 gives pixelSize() 16.
    EXPECT_EQ(label->font().pixelSize(), 16);
    // The label widens to fit the new text and bold font rather than clipping it.
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
        << "the whole text shows";
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0xFF));
    // Colours are 0xRRGGBB integers, so 0x0080FF is red 0, green 0x80, blue 0xFF.
    // autoFillBackground is what makes the Window colour actually painted behind the text.
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0x00, 0x80, 0xFF));
    EXPECT_TRUE(label->autoFillBackground());
    int v = 0;
    GetCtrlAttribute(panel_, first, CtrlAttr::TextBgColor, v);
    EXPECT_EQ(v, 0x0080FF);

    // Colour attributes of text boxes, decorations and LEDs.
    EXPECT_EQ(SetCtrlAttribute(panel_, Id("BOX"), CtrlAttr::TextBgColor, 0xFF0000), 0);
    // For a text box the background colour goes to the Base palette role, the area behind the
    // text.
    EXPECT_EQ(Widget("BOX")->palette().color(QPalette::Base), QColor(0xFF, 0, 0));
    EXPECT_EQ(SetCtrlAttribute(panel_, Id("DECO"), CtrlAttr::Color, 0xFFFFFF), 0);
    GetCtrlAttribute(panel_, Id("DECO"), CtrlAttr::Color, v);
    EXPECT_EQ(v, 0xFFFFFF);
    // grab() renders the widget, so this checks the painted colour at (5, 5) and not only the
    // stored attribute.
    EXPECT_EQ(Widget("DECO")->grab().toImage().pixelColor(5, 5), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(SetCtrlAttribute(panel_, Id("LED"), CtrlAttr::Color, 0xFF0000), 0);
    GetCtrlAttribute(panel_, Id("LED"), CtrlAttr::Color, v);
    EXPECT_EQ(v, 0xFF0000);
    // A command button supports neither colour nor text attributes.
    EXPECT_EQ(SetCtrlAttribute(panel_, Id("BTN"), CtrlAttr::Color, 0), TK_ERR_BAD_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel_, Id("BTN"), CtrlAttr::TextBold, 1), TK_ERR_BAD_ATTRIBUTE);
}

TEST_F(Toolkit, PictureShowsABitmapAndKeepsItWhenAFileIsMissing) {
    // A 12 by 8 image, smaller than the 40 by 40 PIC control. The size check below shows the
    // picture is not scaled.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x40, 0x60));
    const QString bmp = dir_.filePath("logo.bmp");
    ASSERT_TRUE(image.save(bmp, "BMP"));
    auto* picture = static_cast<QLabel*>(Widget("PIC"));

    EXPECT_EQ(DisplayImageFile(panel_, Id("PIC"), bmp.toUtf8().constData()), 0);
    const QPixmap shown = picture->pixmap();
    EXPECT_EQ(shown.size(), QSize(12, 8));
    EXPECT_EQ(shown.toImage().pixelColor(3, 3), QColor(0x20, 0x40, 0x60));

    const std::string missing = dir_.filePath("none.bmp").toStdString();
    EXPECT_LT(DisplayImageFile(panel_, Id("PIC"), missing.c_str()), 0);
    const std::string notPicture = WriteFile(dir_, "text.bmp", "no picture");
    EXPECT_LT(DisplayImageFile(panel_, Id("PIC"), notPicture.c_str()), 0);
    // The same cacheKey means the very same pixmap is still shown after both failed loads.
    EXPECT_EQ(picture->pixmap().cacheKey(), shown.cacheKey()) << "the picture stays";

    // A bare name is looked up in the current directory.
    const QString before = QDir::currentPath();
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(dir_.filePath("bare.bmp"), "BMP"));
    QDir::setCurrent(dir_.path());
    EXPECT_EQ(DisplayImageFile(panel_, Id("PIC"), "bare.bmp"), 0);
    // The working directory is restored before the checks, so a failure cannot leave later tests
    // running in the temporary directory.
    QDir::setCurrent(before);
    EXPECT_EQ(picture->pixmap().toImage().pixelColor(3, 3), QColor(Qt::black));
    // Only a picture control can show an image.
    EXPECT_EQ(DisplayImageFile(panel_, Id("BTN"), bmp.toUtf8().constData()), TK_ERR_BAD_ATTRIBUTE);
}

// --- event loop -----------------------------------------------------------------------

TEST_F(Toolkit, ProcessSystemEventsWaitsBrieflyWhenIdleAndRunsPostedEvents) {
    // Drained first, so that left-over work does not shorten the first timed calls.
    Drain();
    constexpr int kCalls = 50;
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        ProcessSystemEvents();
    }
    // For example, 50 idle calls taking 100 ms in total make 2 ms a call, inside the accepted 0.9
    // to 50 ms.
    const double perCall = SecondsSince(start) / kCalls;
    EXPECT_GE(perCall, 0.0009) << "an idle call sleeps instead of spinning";
    EXPECT_LT(perCall, 0.05) << "and returns after a few milliseconds";

    // A queued invocation only runs when events are processed, so nothing is recorded before
    // ProcessSystemEvents. A click made in code gives only EVENT_COMMIT.
    QMetaObject::invokeMethod(Widget("BTN"), "click", Qt::QueuedConnection);
    EXPECT_TRUE(g_events.empty());
    ProcessSystemEvents();
    EXPECT_EQ(EventsOf(panel_, Id("BTN")), (std::vector<int>{EVENT_COMMIT}));
}

// Shared by LongOperation, Quit and the test that checks their order.
std::vector<std::string> g_order;
// Counts LongOperation's passes after the quit request. The test expects all 10 to run.
int g_innerPasses = 0;

int LongOperation(int, int, int event, void*) {
    // A mouse click also raises EVENT_LEFT_CLICK first, which is ignored here so the operation
    // runs once.
    if (event != EVENT_COMMIT) {
        return 0;
    }
    g_order.push_back("long operation starts");
    // A polling loop: the quit request arrives in here, and the loop goes on
    // with its own passes afterwards.
    const auto start = Clock::now();
    // g_order reaches two entries once Quit has added "quit requested". The 5-second limit ends
    // the wait if the close never comes.
    while (g_order.size() < 2 && SecondsSince(start) < 5.0) {
        ProcessSystemEvents();
    }
    for (g_innerPasses = 0; g_innerPasses < 10; ++g_innerPasses) {
        ProcessSystemEvents();
    }
    g_order.push_back("long operation ends");
    return 0;
}

int Quit(int, int event, void*) {
    if (event == EVENT_CLOSE) {
        g_order.push_back("quit requested");
        // 7 is the value RunUserInterface is expected to return.
        QuitUserInterface(7);
    }
    return 0;
}

TEST(EventLoop, QuitFromANestedCallbackReturnsOnceTheCallbacksHaveReturned) {
    const CallbackBinding table[] = {{"CC_Record", LongOperation, nullptr},
                                     {"CC_Panel", nullptr, Quit}};
    RegisterCallbacks(table, std::size(table));
    QTemporaryDir dir;
    const std::string layout = WriteFile(dir, "loop.uir", kTestLayout);
    const int panel = LoadPanel(0, layout.c_str(), 7);
    ASSERT_GT(panel, 0);
    DisplayPanel(panel);
    // Asking to quit with no running RunUserInterface is refused with a negative code.
    EXPECT_LT(QuitUserInterface(0), 0) << "no loop runs";

    QWidget* button = ControlWidget(panel, ControlId(panel, "BTN"));
    // The outer timer fires inside RunUserInterface. It schedules the close for 5 ms later and
    // then clicks, and the click runs LongOperation at once. The close therefore arrives inside
    // LongOperation's own ProcessSystemEvents calls.
    QTimer::singleShot(0, button, [button, panel] {
        QTimer::singleShot(5, button, [panel] {
            QCloseEvent close;
            QApplication::sendEvent(PanelWidget(panel)->windowHandle(), &close);
        });
        QTest::mouseClick(button, Qt::LeftButton);
    });
    // The order shows RunUserInterface returns only after LongOperation has finished its remaining
    // passes, not at the moment of the quit request.
    EXPECT_EQ(RunUserInterface(), 7);
    const std::vector<std::string> expected = {"long operation starts", "quit requested",
                                               "long operation ends"};
    EXPECT_EQ(g_order, expected);
    EXPECT_EQ(g_innerPasses, 10);
    DiscardPanel(panel);
}

TEST(EventLoop, InitToolkitFailsWithoutAbortingWhenNoDisplayCanBeOpened) {
    // An empty DISPLAY and a display number that is not served, each tried in a child process of
    // this same test binary.
    const char* displays[] = {"", ":987"};
    for (const char* display : displays) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The xcb platform is forced and WAYLAND_DISPLAY removed, so the only display the child
        // can try is the one in DISPLAY.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        if (display[0] == '\0') {
            env.remove("DISPLAY");
        } else {
            env.insert("DISPLAY", display);
        }
        child.setProcessEnvironment(env);
        // --gtest_list_tests keeps the child from running any test. Only the program's start-up is
        // exercised.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_list_tests"});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "DISPLAY=" << display;
        // A normal exit with code 1, not a crash or abort, is what the test takes as InitToolkit
        // failing cleanly.
        EXPECT_EQ(child.exitCode(), 1) << "DISPLAY=" << display << ": InitToolkit gave 0";
    }
}

// --- strip charts ---------------------------------------------------------------------

TEST_F(Toolkit, StripChartShowsTheLatestHistoryWithInterleavedTraces) {
    const int strip = Id("STRIP");
    int v = 0;
    // 101 points per screen and 6 traces, both from the layout.
    GetCtrlAttribute(panel_, strip, CtrlAttr::PointsPerScreen, v);
    EXPECT_EQ(v, 101);
    GetCtrlAttribute(panel_, strip, CtrlAttr::NumTraces, v);
    EXPECT_EQ(v, 6);

    // The program hands its whole 100-sample history every time; value
    // 6 * k + t is sample k of trace t + 1.
    constexpr int kTraces = 6;
    constexpr int kSamples = 100;
    std::vector<double> history(kTraces * kSamples);
    for (int round = 1; round <= 3; ++round) {
        for (int k = 0; k < kSamples; ++k) {
            for (int t = 0; t < kTraces; ++t) {
                // Round 1 writes 1000 + 100 * t + k, so the last round can be told apart from the
                // earlier ones. Trace 2 (t = 1), sample 5, ends as 3105.
                history[static_cast<std::size_t>(k * kTraces + t)] = round * 1000 + t * 100 + k;
            }
        }
        ASSERT_EQ(PlotStripChart(panel_, strip, history.data(), kTraces * kSamples), 0);
    }
    for (int t = 1; t <= kTraces; ++t) {
        const QCPGraph* graph = StripChartTrace(panel_, strip, t);
        ASSERT_NE(graph, nullptr);
        // After three calls with a full history each, every trace holds exactly 100 points, the
        // last call's, not 300 and not 101.
        ASSERT_EQ(graph->data()->size(), kSamples) << "exactly the latest history, trace " << t;
        int k = 0;
        for (const QCPGraphData& point : *graph->data()) {
            // Sample k sits at x = k + 1, so the newest of the 100 samples is at 100, the right
            // edge of a screen that runs from 0 to 100.
            EXPECT_EQ(point.key, k + 1) << "newest at the right edge, x = 100";
            EXPECT_EQ(point.value, 3000 + (t - 1) * 100 + k) << "trace " << t;
            ++k;
        }
    }

    // One sample at a time scrolls: the screen keeps the last 101.
    ClearStripChart(panel_, strip);
    SetCtrlAttribute(panel_, strip, CtrlAttr::NumTraces, 2);
    EXPECT_EQ(ChartWidget(panel_, strip)->graphCount(), 2);
    // 150 single samples of two traces each, one call per sample.
    for (int k = 0; k < 150; ++k) {
        const double sample[2] = {static_cast<double>(k), static_cast<double>(-k)};
        PlotStripChart(panel_, strip, sample, 2);
    }
    const QCPGraph* second = StripChartTrace(panel_, strip, 2);
    // Only the last 101 samples stay: k from 49 to 149. The oldest kept sample, k = 49 (value
    // -49), is at x 0, and k = 149 (value -149) is at x 100.
    ASSERT_EQ(second->data()->size(), 101);
    EXPECT_EQ(second->data()->at(0)->key, 0);
    EXPECT_EQ(second->data()->at(0)->value, -49);
    EXPECT_EQ(second->data()->at(100)->key, 100);
    EXPECT_EQ(second->data()->at(100)->value, -149);
    // A graph control is not a strip chart.
    EXPECT_EQ(PlotStripChart(panel_, Id("GRAPH"), history.data(), 2), TK_ERR_BAD_ATTRIBUTE);
}

TEST_F(Toolkit, StripChartTraceColoursAndAxes) {
    const int strip = Id("STRIP");
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 6, TraceAttr::Color, 0x404040), 0);
    EXPECT_EQ(StripChartTrace(panel_, strip, 6)->pen().color(), QColor(0x40, 0x40, 0x40));
    // Trace 7 does not exist when there are 6 traces.
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 7, TraceAttr::Color, 0), TK_ERR_GENERAL);
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 2, TraceAttr::Visible, 0), 0);
    EXPECT_FALSE(StripChartTrace(panel_, strip, 2)->visible());

    QCustomPlot* plot = ChartWidget(panel_, strip);
    EXPECT_EQ(plot->yAxis->range(), QCPRange(0, 1024)) << "from the layout";
    // 101 points span x from 0 to 100.
    EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 100)) << "the screen's 101 points";
    EXPECT_EQ(plot->xAxis->label(), "Samples");
    EXPECT_EQ(SetAxisScalingMode(panel_, strip, Axis::Y, ScaleMode::Manual, 0.0, 4096.0), 0);
    EXPECT_EQ(plot->yAxis->range(), QCPRange(0, 4096));
    ScaleMode mode = ScaleMode::AutoScale;
    double min = -1, max = -1;
    GetAxisScalingMode(panel_, strip, Axis::Y, mode, min, max);
    EXPECT_EQ(mode, ScaleMode::Manual);
    EXPECT_EQ(max, 4096.0);
    // A manual range whose minimum equals its maximum is refused.
    EXPECT_EQ(SetAxisScalingMode(panel_, strip, Axis::Y, ScaleMode::Manual, 5.0, 5.0),
              TK_ERR_GENERAL);
}

TEST_F(Toolkit, StripChartTraceLineStylesChangeThePenAndKeepTheColour) {
    const int strip = Id("STRIP");
    const QColor colour(0x12, 0x34, 0x56);
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 3, TraceAttr::Color, 0x123456), 0);
    const QPen initial = StripChartTrace(panel_, strip, 3)->pen();
    // A trace starts as a solid 1-pixel pen before any style is set.
    EXPECT_EQ(initial.style(), Qt::SolidLine) << "a trace is solid until styled";
    EXPECT_EQ(initial.width(), 1);
    struct Case {
        TraceStyle style;
        Qt::PenStyle pen;
        int width;
    };
    // Thick keeps the solid line and doubles the width. Solid goes back to width 1. The cases run
    // in order on the same trace, and each must keep the 0x123456 colour.
    const Case cases[] = {{TraceStyle::Dash, Qt::DashLine, 1},
                          {TraceStyle::Dot, Qt::DotLine, 1},
                          {TraceStyle::Thick, Qt::SolidLine, 2},
                          {TraceStyle::Solid, Qt::SolidLine, 1}};
    for (const Case& c : cases) {
        const int style = static_cast<int>(c.style);
        EXPECT_EQ(SetTraceAttribute(panel_, strip, 3, TraceAttr::LineStyle, style), 0) << style;
        const QPen pen = StripChartTrace(panel_, strip, 3)->pen();
        EXPECT_EQ(pen.style(), c.pen) << style;
        EXPECT_EQ(pen.width(), c.width) << style;
        EXPECT_EQ(pen.color(), colour) << style;
    }
    SetTraceAttribute(panel_, strip, 3, TraceAttr::LineStyle, static_cast<int>(TraceStyle::Dot));
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 3, TraceAttr::Color, 0xFF0000), 0);
    EXPECT_EQ(StripChartTrace(panel_, strip, 3)->pen().style(), Qt::DotLine)
        << "a new colour keeps the style";
    EXPECT_EQ(StripChartTrace(panel_, strip, 2)->pen().style(), Qt::SolidLine)
        << "the other traces keep theirs";

    // -1 and 4 lie outside the accepted style values. They are refused and leave the Dot style in
    // place.
    for (int wrong : {-1, 4}) {
        EXPECT_EQ(SetTraceAttribute(panel_, strip, 3, TraceAttr::LineStyle, wrong), TK_ERR_GENERAL);
    }
    EXPECT_EQ(StripChartTrace(panel_, strip, 3)->pen().style(), Qt::DotLine) << "unchanged";
    const int dash = static_cast<int>(TraceStyle::Dash);
    EXPECT_EQ(SetTraceAttribute(panel_, strip, 7, TraceAttr::LineStyle, dash), TK_ERR_GENERAL);
    // A graph control has no traces to style.
    EXPECT_EQ(SetTraceAttribute(panel_, Id("GRAPH"), 1, TraceAttr::LineStyle, dash),
              TK_ERR_BAD_ATTRIBUTE);
}

// A live display gets a new value with every answer; its widget redraws the
// text about ten times a second, while reading it always gives the newest.
TEST_F(Toolkit, IndicatorShowsFastChangingValuesAtAReadableRate) {
    // IND is a line edit. textChanged counts each time its shown text is actually redrawn.
    const int ind = Id("IND");
    auto* edit = static_cast<QLineEdit*>(Widget("IND"));
    int redraws = 0;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&redraws] { ++redraws; });
    const auto start = Clock::now();
    int value = 0;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        ++value;
        ASSERT_EQ(SetCtrlVal(panel_, ind, value), 0);
        // Reading gives the newest value straight away, even when the widget has not redrawn yet.
        ASSERT_EQ(Text("IND"), std::to_string(value));
        ProcessSystemEvents();
        // The sleep keeps the loop to roughly 150 to 200 passes in a second, so value ends well
        // above 50.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(value, 50);
    EXPECT_GE(redraws, 5);
    // The limits allow for timer jitter around the expected 10 redraws in one second, whatever the
    // number of values set.
    EXPECT_LE(redraws, 12) << "about ten redraws in one second, not " << value;
    // The final value must appear within a second even though no more values arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == QString::number(value); }, 1000))
        << "the last value is shown in the end";
}

// Counts a widget's paint events and the area each one covered.
class PaintWatch : public QObject {
  public:
    // The filter is installed at construction and counts from then on, so any paint before it was
    // made is not counted.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion area;

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            // Regions are added up, so area covers every pixel repainted since the last reset.
            area += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false passes the paint event on, so the widget still paints as usual.
        return false;
    }
};

TEST_F(Toolkit, NewDataIsDrawnAtTheNextEventProcessingWhereTheTracesAre) {
    const int strip = Id("STRIP");
    // With a single red trace, red at a point can only be that trace. The Drain afterwards lets
    // the repaint caused by this setup finish before anything is counted.
    QCustomPlot* plot = ChartWidget(panel_, strip);
    SetCtrlAttribute(panel_, strip, CtrlAttr::NumTraces, 1);
    SetTraceAttribute(panel_, strip, 1, TraceAttr::Color, 0xFF0000);
    Drain();
    int fullReplots = 0;
    // afterReplot marks a full redraw of the chart including its axes, which the test expects only
    // when the range changes.
    QObject::connect(plot, &QCustomPlot::afterReplot, plot, [&fullReplots] { ++fullReplots; });
    // What the window shows of the chart now (not a fresh rendering of it).
    const auto shown = [plot]() {
        // The plot's own pixels are cut out of the window's image, so the check sees what was last
        // painted, not a new rendering.
        const QPoint at = plot->mapTo(plot->window(), QPoint(0, 0));
        return plot->screen()
            ->grabWindow(plot->window()->winId(), at.x(), at.y(), plot->width(), plot->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto redAt = [plot](const QImage& image, double value) {
        // The check is made at x = 50, mid-chart, on the horizontal line that plotFlat draws.
        const int x = static_cast<int>(plot->xAxis->coordToPixel(50));
        const int y = static_cast<int>(plot->yAxis->coordToPixel(value));
        return image.pixelColor(x, y) == QColor(0xFF, 0, 0);
    };
    const auto plotFlat = [this, strip](double value) {
        // 100 equal samples make a flat line at that value across the whole chart.
        std::vector<double> flat(100, value);
        PlotStripChart(panel_, strip, flat.data(), 100);
    };
    // Everything outside the plot area: axes, labels, title.
    const QRect plotArea = plot->axisRect()->rect().adjusted(-2, -2, 2, 2);
    const auto outside = [plotArea](QImage image) {
        for (int y = plotArea.top(); y <= plotArea.bottom(); ++y) {
            for (int x = plotArea.left(); x <= plotArea.right(); ++x) {
                // The plot area is blanked, so two images compared later can differ only outside
                // it.
                image.setPixel(x, y, 0);
            }
        }
        return image;
    };
    const QImage before = outside(shown());

    PaintWatch paints(plot);
    plotFlat(512);
    // PlotStripChart only stores the data. No paint happens until events are processed.
    EXPECT_EQ(paints.count, 0) << "drawing waits for event processing";
    Drain();
    EXPECT_GE(paints.count, 1);
    EXPECT_TRUE(plotArea.contains(paints.area.boundingRect()))
        << "a new sample repaints the plot area only";
    EXPECT_TRUE(redAt(shown(), 512));

    paints.area = QRegion();
    plotFlat(500);
    Drain();
    // Going from 512 to 500 moves about 12 of the 1024 units on the y axis, so the repainted band
    // stays far below a quarter of the plot height.
    EXPECT_LT(paints.area.boundingRect().height(), plotArea.height() / 4)
        << "only the band the trace moves in is repainted";
    plotFlat(256);
    Drain();
    QImage image = shown();
    EXPECT_TRUE(redAt(image, 256));
    EXPECT_FALSE(redAt(image, 500)) << "the old trace is gone from the screen";
    // The data changes so far repainted only part of the chart, without a full replot.
    EXPECT_EQ(fullReplots, 0) << "the axes were not redrawn";
    EXPECT_EQ(outside(image), before) << "nothing drawn outside the plot area";

    SetTraceAttribute(panel_, strip, 1, TraceAttr::Visible, 0);
    Drain();
    EXPECT_FALSE(redAt(shown(), 256)) << "a hidden trace is not drawn";
    SetTraceAttribute(panel_, strip, 1, TraceAttr::Visible, 1);
    Drain();
    EXPECT_TRUE(redAt(shown(), 256));

    SetAxisScalingMode(panel_, strip, Axis::Y, ScaleMode::Manual, 0.0, 2048.0);
    Drain();
    // A new y range causes exactly one full replot, since the axis labels change.
    EXPECT_EQ(fullReplots, 1) << "a new range redraws the axes";
    plotFlat(1500);
    Drain();
    image = shown();
    EXPECT_TRUE(redAt(image, 1500));
    // The line at 256 is gone from the screen after the rescale, not only replaced by the line at
    // 1500.
    EXPECT_FALSE(redAt(image, 256)) << "the trace drawn on the new scale is gone too";
    EXPECT_NE(outside(image), before) << "with the new range's labels";
}

// Live answers set the input lamps every time; only a change repaints one.
TEST_F(Toolkit, LedRepaintsOnlyWhenItChanges) {
    const int led = Id("LED");
    // The lamp is set to 1 and drained before the watch starts, so the repeated sets below change
    // nothing.
    SetCtrlVal(panel_, led, 1);
    Drain();
    PaintWatch paints(Widget("LED"));
    for (int i = 0; i < 3; ++i) {
        SetCtrlVal(panel_, led, 1);
        Drain();
    }
    // Setting the same value three times causes no repaint.
    EXPECT_EQ(paints.count, 0);
    SetCtrlVal(panel_, led, 0);
    Drain();
    EXPECT_GE(paints.count, 1);
}

// --- XY graphs -------------------------------------------------------------------------

TEST_F(Toolkit, GraphDrawsCurvesInTheirStylesAndColours) {
    const int graph = Id("GRAPH");
    // 65535 - i lies at the top of the uint16_t range, which a signed 16-bit reading would turn
    // negative. At i = 127 the value is 65408.
    std::uint16_t x[128], y[128];
    for (int i = 0; i < 128; ++i) {
        x[i] = static_cast<std::uint16_t>(i);
        y[i] = static_cast<std::uint16_t>(65535 - i);
    }
    struct Case {
        PlotStyle style;
        int color;
        Qt::PenStyle pen;
    };
    const Case cases[] = {{PlotStyle::ThinLine, 0x000000, Qt::SolidLine},
                          {PlotStyle::DashedLine, 0x0000FF, Qt::DashLine},
                          {PlotStyle::DataCurve, 0xFF0000, Qt::SolidLine}};
    std::vector<int> handles;
    for (const Case& c : cases) {
        const int h = PlotXY(panel_, graph, x, y, 128, c.style, c.color);
        ASSERT_GT(h, 0);
        const QCPCurve* curve = GraphPlotCurve(panel_, graph, h);
        ASSERT_NE(curve, nullptr);
        // The colour is passed as 0xRRGGBB, the same layout QRgb uses for its red, green and blue
        // bytes.
        EXPECT_EQ(curve->pen().color(), QColor::fromRgb(static_cast<QRgb>(c.color)));
        EXPECT_EQ(curve->pen().style(), c.pen);
        EXPECT_EQ(curve->data()->size(), 128);
        EXPECT_EQ(curve->data()->at(127)->key, 127);
        EXPECT_EQ(curve->data()->at(127)->value, 65535 - 127) << "unsigned 16-bit samples";
        handles.push_back(h);
    }
    const QCPCurve* guide = GraphPlotCurve(panel_, graph, handles[0]);
    const QCPCurve* data = GraphPlotCurve(panel_, graph, handles[2]);
    // The data curve has a wider pen and markers, and the thin line has no markers.
    EXPECT_GT(data->pen().widthF(), guide->pen().widthF());
    EXPECT_EQ(guide->scatterStyle().shape(), QCPScatterStyle::ssNone);
    EXPECT_NE(data->scatterStyle().shape(), QCPScatterStyle::ssNone) << "markers on the data";

    int count = 0;
    GetNumGraphPlots(panel_, graph, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(DeleteGraphPlot(panel_, graph, handles[1]), 0);
    EXPECT_EQ(GraphPlotCurve(panel_, graph, handles[1]), nullptr);
    // A deleted handle is no longer known, so deleting it again fails.
    EXPECT_EQ(DeleteGraphPlot(panel_, graph, handles[1]), TK_ERR_GENERAL);
    // -1 deletes every remaining plot at once: two are left here, and the count goes to 0.
    EXPECT_EQ(DeleteGraphPlot(panel_, graph, -1), 0);
    GetNumGraphPlots(panel_, graph, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ChartWidget(panel_, graph)->plottableCount(), 0);

    // The caption of a graph is the quantity it shows, on the Y axis.
    EXPECT_EQ(SetCtrlAttribute(panel_, graph, CtrlAttr::Caption, "NORM-A=1024*(A/Amax)"), 0);
    // For a graph, the caption becomes the y-axis label, and reading the caption returns it.
    EXPECT_EQ(ChartWidget(panel_, graph)->yAxis->label(), "NORM-A=1024*(A/Amax)");
    char text[64];
    GetCtrlAttribute(panel_, graph, CtrlAttr::Caption, text, sizeof text);
    EXPECT_STREQ(text, "NORM-A=1024*(A/Amax)");

    EXPECT_EQ(SetAxisScalingMode(panel_, graph, Axis::X, ScaleMode::Manual, 1.0, 128.0), 0);
    EXPECT_EQ(ChartWidget(panel_, graph)->xAxis->range(), QCPRange(1, 128));
    EXPECT_EQ(PlotXY(panel_, Id("STRIP"), x, y, 128, PlotStyle::ThinLine, 0), TK_ERR_BAD_ATTRIBUTE);
    // A plot with zero points is refused.
    EXPECT_EQ(PlotXY(panel_, graph, x, y, 0, PlotStyle::ThinLine, 0), TK_ERR_GENERAL);
}

// --- file dialog -------------------------------------------------------------------------

TEST(FileDialog, QueuedAnswersComeBackInOrderAndNeverOverflowThePath) {
    // The fields are start directory, default file name, filter, title and accept button. The
    // queued answers are returned in the order they were queued, one per FileSelectPopup call.
    const FileSelectOptions options{"/tmp", "MX12para.cfg", "*.cfg", "K-VOR-MX12 Parameter File",
                                    FileButton::Load};
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, "/data/old.cfg");
    QueueFileSelectAnswer(VAL_NO_FILE_SELECTED, "");
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, "/data/a-rather-long-name.cfg");
    // 16 bytes take at most 15 characters plus the terminator. "/data/old.cfg" has 13 characters,
    // and the third answer is longer than 15.
    char path[16] = "unchanged";

    EXPECT_EQ(FileSelectPopup(options, path, sizeof path), VAL_EXISTING_FILE_SELECTED);
    EXPECT_STREQ(path, "/data/old.cfg");
    std::strcpy(path, "unchanged");
    EXPECT_EQ(FileSelectPopup(options, path, sizeof path), VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "unchanged") << "a cancel leaves the path";
    // An answer that does not fit returns a negative code and leaves the buffer unchanged, rather
    // than cutting the path short.
    EXPECT_LT(FileSelectPopup(options, path, sizeof path), 0) << "the answer does not fit";
    EXPECT_STREQ(path, "unchanged");
}

TEST(FileDialog, AReplacementRefusedKeepsTheDialogOpenForTheNextChoice) {
    FileSelectOptions options{"/tmp", "KVORrecord.dat", "*.dat", "K-VOR-Series Recorder-File:"};
    char path[64] = "unchanged";
    // Without confirmReplace no question is asked.
    QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, "/data/a.dat");
    EXPECT_EQ(FileSelectPopup(options, path, sizeof path), VAL_EXISTING_FILE_SELECTED);

    options.confirmReplace = true;
    struct Case {
        // After refusing to replace a.dat, the operator picks b.dat, a new file, which needs no
        // question.
        bool secondChoice; // the operator picks /data/b.dat after a refusal
        std::vector<bool> replies;
        int result;
        const char* path;
    };
    // Each case queues a.dat, which already exists, and then its replies. In the last case no
    // further answer is queued after the refusal, so the call ends with VAL_NO_FILE_SELECTED and
    // the path untouched.
    const Case cases[] = {
        {false, {true}, VAL_EXISTING_FILE_SELECTED, "/data/a.dat"},
        {true, {false}, VAL_NEW_FILE_SELECTED, "/data/b.dat"},
        {true, {}, VAL_NEW_FILE_SELECTED, "/data/b.dat"}, // no reply counts as No
        {false, {false}, VAL_NO_FILE_SELECTED, "unchanged"},
    };
    for (const Case& c : cases) {
        std::strcpy(path, "unchanged");
        QueueFileSelectAnswer(VAL_EXISTING_FILE_SELECTED, "/data/a.dat");
        if (c.secondChoice) {
            QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, "/data/b.dat");
        }
        for (bool reply : c.replies) {
            QueueReplaceAnswer(reply);
        }
        EXPECT_EQ(FileSelectPopup(options, path, sizeof path), c.result) << c.path;
        EXPECT_STREQ(path, c.path);
    }
}

// Answers the modal dialog once it is open: types `name` and presses Enter,
// or cancels when name is empty. Notes the accept button's text and whether an
// accept left the dialog open.
struct DialogOperator {
    // The text to type. When it is empty, the dialog is cancelled without typing.
    QString name;
    QString acceptLabel;
    bool stayedOpen = false;
    // Read right after Return, so after "sub" it shows the folder the dialog moved into.
    QString directory; // the dialog's folder after the accept

    void answerSoon() {
        // The 50 ms timer fires inside the modal dialog's own event loop, while FileSelectPopup
        // still blocks. This DialogOperator must outlive that call, since the lambda captures
        // this.
        QTimer::singleShot(50, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // An ASSERT inside the lambda only leaves the lambda, so the test goes on and fails at
            // its later checks.
            ASSERT_NE(dialog, nullptr);
            acceptLabel = dialog->labelText(QFileDialog::Accept);
            if (!name.isEmpty()) {
                // "fileNameEdit" is the name of the file-name field in Qt's own widget-based
                // dialog.
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(edit, nullptr);
                edit->setText(name);
                QTest::keyClick(edit, Qt::Key_Return);
                // An accept the dialog does not take leaves it visible. That is the state
                // stayedOpen records.
                stayedOpen = dialog->isVisible();
                directory = dialog->directory().absolutePath();
            }
            if (dialog->isVisible()) {
                // Whatever is still open gets rejected, so FileSelectPopup always returns and the
                // test cannot hang.
                dialog->reject();
            }
        });
    }
};

TEST(FileDialog, TheDialogTellsExistingFromNewNamesAndKeepsToTheExtension) {
    QTemporaryDir dir;
    WriteFile(dir, "old.cfg", "1\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const std::string start = dir.path().toStdString();
    const FileSelectOptions options{start.c_str(), "MX12para.cfg", "*.cfg",
                                    "K-VOR-MX12 Parameter File", FileButton::Load};
    struct Case {
        const char* typed;
        int result;
        const char* chosen; // in dir; nullptr: path unchanged
    };
    // "fresh" gets the filter's .cfg extension added. "notes.txt" does not match *.cfg and is
    // refused. "sub" is a folder, so Return opens it. Both of the last two end in the cancel.
    const Case cases[] = {
        {"old.cfg", VAL_EXISTING_FILE_SELECTED, "old.cfg"},
        {"fresh", VAL_NEW_FILE_SELECTED, "fresh.cfg"},
        {"notes.txt", VAL_NO_FILE_SELECTED, nullptr}, // refused, then cancelled
        {"sub", VAL_NO_FILE_SELECTED, nullptr},       // opens the folder, then cancelled
        {"", VAL_NO_FILE_SELECTED, nullptr},
    };
    for (const Case& c : cases) {
        DialogOperator op;
        op.name = QString::fromLatin1(c.typed);
        op.answerSoon();
        char path[MAX_PATHNAME_LEN] = "unchanged";
        EXPECT_EQ(FileSelectPopup(options, path, sizeof path), c.result) << c.typed;
        // FileButton::Load sets the accept button's text, whatever the choice turns out to be.
        EXPECT_EQ(op.acceptLabel, "Load");
        if (c.chosen != nullptr) {
            // The returned path uses the platform's own separators.
            EXPECT_EQ(QString::fromUtf8(path), QDir::toNativeSeparators(dir.filePath(c.chosen)));
        } else {
            EXPECT_STREQ(path, "unchanged") << c.typed;
        }
        const std::string typed = c.typed;
        EXPECT_EQ(op.stayedOpen, typed == "notes.txt" || typed == "sub") << c.typed;
        if (typed == "sub") {
            EXPECT_EQ(op.directory, dir.filePath("sub"));
        }
    }
}

} // namespace

// --- tables ------------------------------------------------------------------------

namespace {

// Counts CellText calls, so a test can see how many cells the table asked for.
int cellCalls = 0;

int CellText(int row, int column, char* text, std::size_t size, void* /*data*/) {
    ++cellCalls;
    // snprintf cuts the text to the given size and always terminates it when size is above 0.
    std::snprintf(text, size, "r%dc%d", row, column);
    // Odd rows return red as 0xRRGGBB. -1 means no background of its own.
    return row % 2 == 1 ? 0xFF0000 : -1;
}

} // namespace

TEST_F(Toolkit, TableAsksForTheCellsItShowsAndFollowsItsLastRow) {
    const int table = Id("TABLE");
    const char* const headings[] = {"First", "Second"};
    // Two columns, headed by the two strings. CellText gives each cell's text and colour, and
    // nullptr is passed through as its data pointer.
    ASSERT_EQ(SetTableColumns(panel_, table, headings, 2, CellText, nullptr), 0);
    auto* view = qobject_cast<QTableView*>(Widget("TABLE"));
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    const QAbstractItemModel* model = view->model();

    // The last argument is the number of rows removed from the top, 0 here. A new table follows
    // its last row, so the scroll bar ends at its maximum.
    ASSERT_EQ(SetTableRows(panel_, table, 1000, 0), 0);
    Drain();
    EXPECT_EQ(model->rowCount(), 1000);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Second");
    EXPECT_EQ(model->data(model->index(999, 1)).toString(), "r999c1");
    EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QColor>(),
              QColor(255, 0, 0));
    // Row 2 is even, so CellText returned -1 and the cell has no background data.
    EXPECT_FALSE(model->data(model->index(2, 0), Qt::BackgroundRole).isValid());
    int following = -1;
    EXPECT_EQ(GetTableFollowing(panel_, table, following), 0);
    EXPECT_EQ(following, 1);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Only the rows on screen are asked for.
    cellCalls = 0;
    view->viewport()->repaint();
    EXPECT_GT(cellCalls, 0);
    // 1000 rows of 2 columns are 2000 cells. Fewer than 200 calls means only the rows on screen
    // were asked for.
    EXPECT_LT(cellCalls, 200);

    // Growing, it follows the last row.
    ASSERT_EQ(SetTableRows(panel_, table, 1500, 0), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up, it keeps the rows the operator looks at, also when rows
    // are taken from the top.
    bar->setValue(100);
    EXPECT_EQ(GetTableFollowing(panel_, table, following), 0);
    EXPECT_EQ(following, 0);
    ASSERT_EQ(SetTableRows(panel_, table, 1600, 0), 0);
    EXPECT_EQ(bar->value(), 100);
    ASSERT_EQ(SetTableRows(panel_, table, 1600, 30), 0);
    // The scroll bar counts rows here: 30 rows taken from the top move the view up by 30 rows,
    // from 100 to 70, so the same rows stay on screen.
    EXPECT_EQ(bar->value(), 70);
    // Back at the bottom, it follows again.
    bar->setValue(bar->maximum());
    ASSERT_EQ(SetTableRows(panel_, table, 1600, 30), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_EQ(SetTableRows(panel_, table, 0, 0), 0);
    EXPECT_EQ(model->rowCount(), 0);

    EXPECT_EQ(SetTableRows(panel_, Id("BTN"), 5, 0), TK_ERR_BAD_ATTRIBUTE);
    // A negative row count is refused, as is a control that is not a table.
    EXPECT_EQ(SetTableRows(panel_, table, -1, 0), TK_ERR_BAD_ATTRIBUTE);
}
