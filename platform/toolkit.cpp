// The GUI toolkit layer on Qt 6 Widgets: the run-time, the callbacks bound by
// name, the panels and controls loaded, and their lookups. The rest of the
// layer is listed in toolkit_private.h; charts are in charts.cpp, the layout
// reader in layout.cpp.
#include "platform/toolkit.h"

#include "platform/layout.h"
#include "platform/os/display_os.h"
#include "platform/os/file_os.h"
#include "platform/toolkit_private.h"
#include "platform/toolkit_qt.h"
#include "platform/toolkit_widgets.h"
#include "platform/utility.h"
#include "platform/toolkit_testing.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QResizeEvent>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace toolkit {

std::unordered_map<std::string, Bound> g_callbacks;

namespace {

QApplication* g_app = nullptr;                // created by InitToolkit
std::vector<std::unique_ptr<Panel>> g_panels; // handle = index + 1
std::string g_lastError;                      // printable, see LastToolkitError
// The logos are a few kilobytes; 16 MiB hold a 2048 x 2048 picture uncompressed.
constexpr qint64 kMaxBitmapBytes = 16 * 1024 * 1024;
int g_messageCount = 0; // text messages made, for their names

// Qt's platform plugin ends the process (a fatal message, then an abort) when
// it cannot connect to its display, and the display check cannot rule that
// out: the display may go away or drop the connection right after it. While
// the application object connects, Qt's messages are held back; a fatal one,
// or an abort in the display libraries, ends the program with its one line
// and exit status 255 instead, as a failed check does.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;
std::string g_programName;     // prefix of the one line
std::string g_lostDisplayLine; // the line for an abort, made before connecting

std::string LostDisplayLine(const QString& said) {
    const std::string why =
        "the display dropped the connection after the check" +
        (said.isEmpty() ? std::string() : ": " + layout::Printable(said).toStdString());
    return g_programName + ": " + displayos::noDisplayFound(why) + "\n";
}

[[noreturn]] void EndStartUp(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(255);
}

void HoldStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_heldMessages.push_back({type, context.category != nullptr ? context.category : "", text});
        return;
    }
    // Qt's first word says what failed ("could not connect to display :7").
    const QString said = g_heldMessages.empty() ? text : g_heldMessages.front().text;
    EndStartUp(LostDisplayLine(said.section(QLatin1Char('\n'), 0, 0)));
}

void AbortWhileConnecting(int /*signal*/) {
    EndStartUp(g_lostDisplayLine);
}

// Makes the application object; see HoldStartUpMessage.
QApplication* ConnectToDisplay(int& argc, char** argv) {
    g_programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    g_programName.erase(0, g_programName.find_last_of('/') + 1);
    g_lostDisplayLine = LostDisplayLine({});
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartUpMessage);
    const auto previousAbort = std::signal(SIGABRT, AbortWhileConnecting);
    auto* app = new QApplication(argc, argv);
    std::signal(SIGABRT, previousAbort);
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : g_heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        previous(m.type, context, m.text);
    }
    g_heldMessages.clear();
    return app;
}

// Reads and checks a layout file; on failure keeps its error line.
bool ReadLayoutFile(const QString& shown, std::vector<layout::Panel>& panels) {
    QString error;
    if (layout::ReadLayout(ResolveFile(shown), shown, panels, error)) {
        return true;
    }
    g_lastError = error.toStdString();
    return false;
}

// Places a panel's controls anew whenever the panel's size changes: by the
// operator, the window manager or the program. Qt delivers the resize of a
// hidden panel when it is shown.
class ResizeWatch : public QObject {
  public:
    ResizeWatch(int handle, QObject* panel) : QObject(panel), handle_(handle) {
        panel->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            Panel* p = FindPanel(handle_);
            if (p != nullptr && p->widget == watched) {
                FollowPanelSize(*p);
            }
        }
        return false;
    }

  private:
    int handle_;
};

} // namespace

Panel* FindPanel(int handle) {
    if (handle < 1 || handle > static_cast<int>(g_panels.size())) {
        return nullptr;
    }
    return g_panels[static_cast<std::size_t>(handle - 1)].get();
}

Control* FindControl(int panel, int control) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || control < 1 || control > static_cast<int>(p->controls.size())) {
        return nullptr;
    }
    Control* c = p->controls[static_cast<std::size_t>(control - 1)].get();
    return c != nullptr && c->widget != nullptr ? c : nullptr;
}

Lookup Find(int panel, int control) {
    if (g_app == nullptr && QApplication::instance() == nullptr) {
        return {nullptr, TK_ERR_NOT_STARTED};
    }
    if (FindPanel(panel) == nullptr) {
        return {nullptr, TK_ERR_BAD_HANDLE};
    }
    Control* c = FindControl(panel, control);
    return {c, c == nullptr ? TK_ERR_BAD_CONTROL : 0};
}

QString FromText(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

int CopyOut(const QString& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) {
        return TK_ERR_GENERAL;
    }
    const QByteArray bytes = text.toUtf8();
    CopyBounded(out, size, std::string_view(bytes.constData(), bytes.size()));
    return 0;
}

QString ResolveFile(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        QDir::isAbsolutePath(name) || QFileInfo::exists(name)) {
        return name;
    }
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

} // namespace toolkit

using namespace toolkit;

// --- callbacks and run-time -------------------------------------------------------------

void RegisterCallbacks(const CallbackBinding* table, std::size_t count) {
    for (std::size_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].name != nullptr) {
            g_callbacks[table[i].name] = Bound{table[i].control, table[i].panel};
        }
    }
}

int InitToolkit(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) {
        std::string why;
        if (!displayos::displayAvailable(why)) {
            g_lastError = layout::Printable(QString::fromLocal8Bit(why.c_str())).toStdString();
            return 0;
        }
        g_app = ConnectToDisplay(argc, argv);
    } else if (qobject_cast<QApplication*>(QApplication::instance()) == nullptr) {
        g_lastError = "the user interface cannot start: a non-GUI application object exists";
        return 0;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    StartEvents();
    StartIndicators();
    return 1;
}

void CloseToolkit() {
    for (int h = static_cast<int>(g_panels.size()); h >= 1; --h) {
        DiscardPanel(h);
    }
    g_panels.clear();
    ForgetFileAnswers();
    StopEvents();
    StopIndicators();
    delete g_app;
    g_app = nullptr;
}

// --- the order of Tab --------------------------------------------------------------------

namespace toolkit {

// Tab goes through a window's controls as the eye reads the window: rows from
// top to bottom, each row from left to right. A row is the topmost control
// not yet placed and every control whose middle lies above that one's bottom
// edge, so controls of one row need not line up to the pixel. Controls of
// child panels count where they are shown in the window.
void OrderTabs(QWidget* window) {
    struct Stop {
        QWidget* widget;
        QRect place;
    };
    std::vector<Stop> stops;
    for (const auto& p : g_panels) {
        if (p == nullptr || p->widget == nullptr || p->widget->window() != window) {
            continue;
        }
        for (const auto& c : p->controls) {
            QWidget* w = c != nullptr ? c->widget.data() : nullptr;
            if (w != nullptr && (w->focusPolicy() & Qt::TabFocus) != 0) {
                stops.push_back({w, QRect(w->mapTo(window, QPoint(0, 0)), w->size())});
            }
        }
    }
    const auto byTop = [](const Stop& a, const Stop& b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top()
                                              : a.place.left() < b.place.left();
    };
    std::stable_sort(stops.begin(), stops.end(), byTop);
    for (auto row = stops.begin(); row != stops.end();) {
        const int bottom = row->place.bottom();
        auto end = std::find_if(row + 1, stops.end(),
                                [bottom](const Stop& s) { return s.place.center().y() > bottom; });
        std::stable_sort(
            row, end, [](const Stop& a, const Stop& b) { return a.place.left() < b.place.left(); });
        row = end;
    }
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
    }
}

} // namespace toolkit

// --- panels -----------------------------------------------------------------------------

int LoadPanel(int parent, const char* layoutFile, int resourceNumber) {
    if (QApplication::instance() == nullptr || !EventsStarted()) {
        return TK_ERR_NOT_STARTED;
    }
    Panel* parentPanel = nullptr;
    if (parent != 0) {
        parentPanel = FindPanel(parent);
        if (parentPanel == nullptr || parentPanel->widget == nullptr) {
            return TK_ERR_BAD_HANDLE;
        }
    }
    const QString shown = FromText(layoutFile);
    std::vector<layout::Panel> panels;
    if (!ReadLayoutFile(shown, panels)) {
        return TK_ERR_LAYOUT_FILE;
    }
    const layout::Panel* entry = nullptr;
    for (const layout::Panel& p : panels) {
        if (p.resource == resourceNumber) {
            entry = &p;
        }
    }
    if (entry == nullptr) {
        g_lastError = layout::Printable(QStringLiteral("%1: no panel with resource number %2")
                                            .arg(shown, QString::number(resourceNumber)))
                          .toStdString();
        return TK_ERR_NO_PANEL;
    }

    Quiet quiet;
    auto p = std::make_unique<Panel>();
    p->handle = static_cast<int>(g_panels.size()) + 1;
    p->resource = entry->resource;
    p->parent = parent;
    p->name = entry->name;
    auto* w = new PanelWindow(p->handle, parentPanel != nullptr ? parentPanel->widget : nullptr);
    p->widget = w;
    w->setObjectName(entry->name);
    w->setAccessibleName(entry->title);
    w->setAccessibleDescription(entry->name);
    p->resizable = entry->resizable;
    p->designed = QSize(entry->width, entry->height);
    p->laidOut = p->designed;
    if (parentPanel == nullptr) {
        w->setWindowTitle(entry->title);
    } else {
        w->setAutoFillBackground(true); // covers what lies beneath it in the parent
    }
    if (entry->resizable) {
        w->setMinimumSize(entry->minWidth, entry->minHeight);
        w->setMaximumSize(layout::kMaxExtent, layout::kMaxExtent);
        w->resize(p->laidOut);
    } else if (parentPanel == nullptr) {
        w->setFixedSize(p->laidOut); // the operator cannot resize it
    } else {
        w->resize(p->laidOut);
    }
    new ResizeWatch(p->handle, w);
    w->hide();
    if (!entry->callback.isEmpty()) {
        const auto it = g_callbacks.find(entry->callback.toStdString());
        p->callback = it != g_callbacks.end() ? it->second.panel : nullptr;
    }
    for (const layout::Control& c : entry->controls) {
        AddControl(*p, c);
    }
    g_panels.push_back(std::move(p));
    OrderTabs(w->window());
    return g_panels.back()->handle;
}

const char* LastToolkitError() {
    return g_lastError.c_str();
}

int CheckLayout(const char* layoutFile, const LayoutConstant* table, std::size_t count) {
    const QString shown = FromText(layoutFile);
    std::vector<layout::Panel> panels;
    if (!ReadLayoutFile(shown, panels)) {
        return TK_ERR_LAYOUT_FILE;
    }
    QString error;
    if (!layout::MatchConstants(panels, table, count, shown, error)) {
        g_lastError = error.toStdString();
        return TK_ERR_LAYOUT_MISMATCH;
    }
    return 0;
}

int DisplayPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    p->widget->show();
    if (p->parent != 0) {
        p->widget->raise(); // above its sibling panels
    } else if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        p->widget->raise(); // the offscreen platform has no stacking and says so
        p->widget->activateWindow();
    }
    return 0;
}

int HidePanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    p->widget->hide();
    return 0;
}

int DiscardPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    for (const auto& other : g_panels) {
        if (other != nullptr && other->parent == panel) {
            DiscardPanel(other->handle);
        }
    }
    QWidget* w = p->widget;
    g_panels[static_cast<std::size_t>(panel - 1)].reset();
    if (w != nullptr) {
        w->hide();
        // A callback of this panel may be running with its widget on the stack.
        if (g_dispatchDepth > 0) {
            w->deleteLater();
        } else {
            delete w;
        }
    }
    return 0;
}

int SetPanelAttribute(int panel, PanelAttr attr, int value) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    Quiet quiet;
    QWidget* w = p->widget;
    switch (attr) {
    case PanelAttr::Top:
        w->move(w->x(), value);
        OrderTabs(w->window());
        return 0;
    case PanelAttr::Left:
        w->move(value, w->y());
        OrderTabs(w->window());
        return 0;
    case PanelAttr::Visible:
        w->setVisible(value != 0);
        return 0;
    case PanelAttr::Width:
    case PanelAttr::Height: {
        if (value < 1) {
            return TK_ERR_GENERAL;
        }
        const QSize size(attr == PanelAttr::Width ? value : w->width(),
                         attr == PanelAttr::Height ? value : w->height());
        if (p->parent == 0 && !p->resizable) {
            w->setFixedSize(size);
        } else {
            w->resize(size); // within a resizable panel's least and largest size
        }
        return 0;
    }
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

int GetPanelAttribute(int panel, PanelAttr attr, int& value) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    const QWidget* w = p->widget;
    switch (attr) {
    case PanelAttr::Top:
        value = w->y();
        return 0;
    case PanelAttr::Left:
        value = w->x();
        return 0;
    case PanelAttr::Visible:
        value = w->isHidden() ? 0 : 1;
        return 0;
    case PanelAttr::Width:
        value = w->width();
        return 0;
    case PanelAttr::Height:
        value = w->height();
        return 0;
    }
    return TK_ERR_BAD_ATTRIBUTE;
}

// --- controls made or filled at run time ------------------------------------------------

int NewCtrl(int panel, CtrlKind kind, const char* label, int top, int left) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->widget == nullptr) {
        return TK_ERR_BAD_HANDLE;
    }
    if (kind != CtrlKind::TextMessage) {
        return TK_ERR_GENERAL;
    }
    Quiet quiet;
    layout::Control entry;
    entry.kind = Kind::TextMessage;
    entry.caption = FromText(label);
    entry.left = left;
    entry.top = top;
    // A generated name, unique in the panel.
    for (bool clash = true; clash;) {
        entry.name = QStringLiteral("TextMessage%1").arg(++g_messageCount);
        clash = false;
        for (const auto& c : p->controls) {
            clash = clash || c->name == entry.name;
        }
    }
    return AddControl(*p, entry).id;
}

int DisplayImageFile(int panel, int control, const char* path) {
    const Lookup l = Find(panel, control);
    if (l.error != 0) {
        return l.error;
    }
    if (l.control->kind->kind != Kind::Picture) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    // Only a regular file is read, and only a picture no larger than a
    // screen is decoded: a small file may claim a huge picture.
    QByteArray data;
    QString why;
    if (!fileos::ReadRegularFile(ResolveFile(FromText(path)), kMaxBitmapBytes, data, why)) {
        return TK_ERR_GENERAL;
    }
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > layout::kMaxExtent ||
        size.height() > layout::kMaxExtent) {
        return TK_ERR_GENERAL;
    }
    QPixmap picture = QPixmap::fromImage(reader.read());
    if (picture.isNull()) {
        return TK_ERR_GENERAL;
    }
    auto* label = static_cast<QLabel*>(l.control->widget.data());
    if (picture.width() > label->width() || picture.height() > label->height()) {
        picture = picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    Quiet quiet;
    label->setPixmap(picture);
    return 0;
}

// --- test hooks -------------------------------------------------------------------------

int PanelHandleByResource(int resourceNumber) {
    for (const auto& p : g_panels) {
        if (p != nullptr && p->resource == resourceNumber) {
            return p->handle;
        }
    }
    return TK_ERR_NO_PANEL;
}

QWidget* PanelWidget(int panel) {
    Panel* p = FindPanel(panel);
    return p != nullptr ? p->widget.data() : nullptr;
}

QWidget* ControlWidget(int panel, int control) {
    Control* c = FindControl(panel, control);
    return c != nullptr ? c->widget.data() : nullptr;
}

QLabel* CaptionLabel(int panel, int control) {
    Control* c = FindControl(panel, control);
    return c != nullptr ? c->caption.data() : nullptr;
}
