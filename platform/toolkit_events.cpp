// Events: the one place where Qt input becomes toolkit events, the calls of
// the program's callbacks, and the event loop.
//
//  command button: mouse press, Space or Enter pressed -> left click; click -> commit
//  toggle, radio:  mouse press, Space or Enter pressed -> left click; state changed
//                  (click, key, accessibility toggle action) -> value changed, commit
//  ring:           entry picked -> value changed, commit; list opening -> list open
//  numeric:        entry finished (Enter, focus leaves, a step) -> value changed, commit
//  panel window:   close button -> close (PanelWindow::closeEvent)
// Which kind raises what is in its row of the kinds table (Events). Signals
// emitted by programmatic changes are blocked or ignored (Quiet).
#include "platform/toolkit_private.h"
#include "platform/toolkit_widgets.h"
#include "platform/toolkit_testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>

namespace toolkit {

int g_quiet = 0;
int g_dispatchDepth = 0;

namespace {

QObject* g_inputWatch = nullptr;  // an InputWatch
QEventLoop* g_runLoop = nullptr;  // RunUserInterface's loop while it runs
QPointer<QObject> g_mousePressed; // the button that just got a left mouse press

// Works a button from the keyboard as a left mouse press does, once per
// press, and notes which button a left press is for, so that `pressed` can
// tell a press of the operator (left click) from the program's own pressing
// (which only commits).
//
// Space and Enter on the focused button click it at the key's press (Qt
// would click at Space's release, and for no button outside a dialog at
// Enter). A key held down works it once: the server repeats a held key as a
// release and a press with one time stamp, which Qt does not always mark as
// a repeat, so such a pair counts as a repeat here too. A release is no
// click, so the release before a repeat cannot work the button either.
class InputWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            g_mousePressed =
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ? watched : nullptr;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!Operates(key->key())) {
                g_mousePressed = nullptr;
                break;
            }
            if (event->type() == QEvent::KeyRelease) {
                lastReleaseKey_ = key->key();
                lastReleaseTime_ = key->timestamp();
                return true;
            }
            const bool repeat =
                key->isAutoRepeat() || (key->timestamp() != 0 && key->key() == lastReleaseKey_ &&
                                        key->timestamp() == lastReleaseTime_);
            lastReleaseKey_ = 0;
            if (!repeat) {
                g_mousePressed = watched;
                static_cast<QAbstractButton*>(watched)->click();
            }
            g_mousePressed = nullptr;
            return true;
        }
        case QEvent::MouseButtonRelease:
            g_mousePressed = nullptr;
            break;
        default:
            break;
        }
        return false;
    }

  private:
    static bool Operates(int key) {
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    }

    int lastReleaseKey_ = 0;
    quint64 lastReleaseTime_ = 0;
};

// Counts a callback as running while it runs.
struct InCallback {
    InCallback() { ++g_dispatchDepth; }
    ~InCallback() { --g_dispatchDepth; }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;
};

void Dispatch(int panel, int control, int event) {
    if (g_quiet > 0) {
        return;
    }
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->callback == nullptr) {
        return;
    }
    InCallback running;
    c->callback(panel, control, event, nullptr);
}

} // namespace

void DispatchPanel(int panel, int event) {
    Panel* p = FindPanel(panel);
    if (g_quiet > 0 || p == nullptr || p->callback == nullptr) {
        return;
    }
    InCallback running;
    p->callback(panel, event, nullptr);
}

void ConnectEvents(Control& c) {
    const Events& events = c.kind->events;
    QWidget* w = c.widget;
    const int panel = c.panel;
    const int id = c.id;
    const auto commit = [panel, id, changes = events.valueChanged] {
        if (changes) {
            Dispatch(panel, id, EVENT_VAL_CHANGED);
        }
        Dispatch(panel, id, EVENT_COMMIT);
    };
    if (events.leftClickOnPress) {
        auto* b = static_cast<QAbstractButton*>(w);
        b->installEventFilter(g_inputWatch);
        QObject::connect(b, &QAbstractButton::pressed, b, [panel, id, w] {
            if (g_mousePressed == w) {
                g_mousePressed = nullptr;
                Dispatch(panel, id, EVENT_LEFT_CLICK);
            }
        });
    }
    switch (events.commit) {
    case Signal::None:
        break;
    case Signal::Clicked:
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w, commit);
        break;
    case Signal::Toggled:
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::toggled, w, commit);
        break;
    case Signal::Activated:
        QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w, commit);
        static_cast<RingBox*>(w)->opening = [panel, id] { Dispatch(panel, id, EVENT_LIST_OPEN); };
        break;
    case Signal::EntryFinished:
        QObject::connect(static_cast<QSpinBox*>(w), &QSpinBox::editingFinished, w, commit);
        static_cast<NumericBox*>(w)->stepped = commit;
        break;
    }
}

void StartEvents() {
    StartEventProcessing();
    if (g_inputWatch == nullptr) {
        g_inputWatch = new InputWatch(QApplication::instance());
        QObject::connect(qApp, &QApplication::focusChanged, g_inputWatch,
                         [](QWidget*, QWidget* now) { FocusRing::Follow(now); });
    }
}

void StopEvents() {
    StopEventProcessing();
    delete g_inputWatch;
    g_inputWatch = nullptr;
    delete FocusRing::Instance();
}

bool EventsStarted() {
    return EventProcessingStarted() && g_inputWatch != nullptr;
}

} // namespace toolkit

using namespace toolkit;

// --- event loop -----------------------------------------------------------------------

int RunUserInterface() {
    if (QApplication::instance() == nullptr) {
        return TK_ERR_NOT_STARTED;
    }
    if (g_runLoop != nullptr) {
        return TK_ERR_GENERAL;
    }
    QEventLoop loop;
    g_runLoop = &loop;
    const int code = loop.exec();
    g_runLoop = nullptr;
    return code;
}

// The loop notes the request at once but returns only when control is back in
// it, that is after every callback running (and every ProcessSystemEvents
// nested in them) has returned.
int QuitUserInterface(int code) {
    if (g_runLoop == nullptr) {
        return TK_ERR_GENERAL;
    }
    g_runLoop->exit(code);
    return 0;
}

// --- test hooks -------------------------------------------------------------------------

int CallCtrlCallback(int panel, int control, int event) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->callback == nullptr) {
        return 0;
    }
    InCallback running;
    return l.control->callback(panel, control, event, nullptr);
}

int CallPanelCallback(int panel, int event) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    if (p->callback == nullptr) {
        return 0;
    }
    InCallback running;
    return p->callback(panel, event, nullptr);
}
