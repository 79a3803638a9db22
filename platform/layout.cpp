// Reading and checking the layout resource.
#include "platform/layout.h"

#include "platform/os/file_os.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace layout {
namespace {

// The root's "format" must equal this text exactly; any other value is refused before a single
// panel is read.
constexpr const char* kFormat = "KVORMX12-layout-1";
// A layout of a few panels is some ten kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Far more than any window holds; they bound the time and memory one file
// can cost when its panels are built.
constexpr int kMaxPanels = 64;
// Like the other limits here, each is checked against a list's size before any element is read, so
// an oversized list fails without being walked.
constexpr int kMaxControls = 1024; // per panel
constexpr int kMaxEntries = 1024;  // per ring
// These bound a strip chart's "traces" and "points_per_screen"; the point count also fixes its x
// range, so xmax is at most kMaxPointsPerScreen - 1.
constexpr int kMaxTraces = 64;
constexpr int kMaxPointsPerScreen = 100000;

// Thrown with the description of the first problem found.
struct LayoutProblem {
    // The whole message, with place and text already joined by Fail; ParseLayout adds the shown
    // file name and passes it through Printable.
    QString what;
};

// Joins the place and the text with ": ", or gives the text alone when the place is empty, as for
// checks on the root. For example, "panel 2 (main)" and "\"title\" is missing" become "panel 2
// (main): \"title\" is missing". Each check in this file reports through here, so the first
// problem ends the whole parse.
[[noreturn]] void Fail(const QString& where, const QString& what) {
    throw LayoutProblem{where.isEmpty() ? what : where + ": " + what};
}

// One row of kKinds: the JSON "kind" text, the Kind it maps to, and the keys ReadControl accepts
// for it besides kCommonKeys.
struct KindInfo {
    const char* name;
    Kind kind;
    std::initializer_list<const char*> keys; // keys beyond the common ones
};

// Keys every control may have.
constexpr std::initializer_list<const char*> kCommonKeys = {
    "name",     "kind",    "left",   "top",     "width", "height",  "caption",
    "callback", "visible", "dimmed", "anchors", "grow",  "focus_to"};

// ReadControl searches this table for the control's "kind". The names are distinct, so at most one
// row matches. A row whose key list is empty accepts only the common keys.
const KindInfo kKinds[] = {
    {"command", Kind::Command, {}},
    {"toggle", Kind::Toggle, {"value"}},
    {"radio", Kind::Radio, {"value"}},
    {"ring", Kind::Ring, {"value", "entries"}},
    {"numeric", Kind::Numeric, {"value", "min", "max"}},
    {"indicator", Kind::Indicator, {"value", "min", "max"}},
    {"string", Kind::String, {"value"}},
    {"textbox", Kind::TextBox, {"value"}},
    {"led", Kind::Led, {"value", "color"}},
    {"stripchart",
     Kind::StripChart,
     {"traces", "points_per_screen", "ymin", "ymax", "xname", "yname"}},
    {"graph", Kind::Graph, {"xmin", "xmax", "ymin", "ymax", "xname", "yname"}},
    {"picture", Kind::Picture, {}},
    {"decoration", Kind::Decoration, {"color"}},
    {"label", Kind::Label, {}},
    {"table", Kind::Table, {}},
};

// The name must start with a letter or underscore and go on with letters, digits and underscores
// only. "Quit_1" passes; "1st", "on-click" and the empty text fail. That is why optional callbacks
// test isEmpty before calling this.
bool IsIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// The comparison is exact and case-sensitive, so "Name" does not match "name".
bool Contains(std::initializer_list<const char*> keys, const QString& key) {
    for (const char* k : keys) {
        if (key == QLatin1String(k)) {
            return true;
        }
    }
    return false;
}

// Refuses the first key of o that is in neither list. Keys that a list names but o lacks are left
// for Required to report.
void CheckKeys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> a,
               std::initializer_list<const char*> b = {}) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!Contains(a, it.key()) && !Contains(b, it.key())) {
            Fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
    }
}

// Only an absent key counts as missing. An explicit null is returned and then fails in the type
// check that follows.
QJsonValue Required(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        Fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    }
    return v;
}

QString String(const QJsonValue& v, const char* key, const QString& where) {
    if (!v.isString()) {
        Fail(where, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    }
    return v.toString();
}

QString OptString(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() ? QString() : String(v, key, where);
}

int Integer(const QJsonValue& v, const char* key, const QString& where, long long lo = INT_MIN,
            long long hi = INT_MAX) {
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || std::floor(d) != d) {
        Fail(where, QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    }
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
        Fail(where, QStringLiteral("\"%1\" is %2, outside %3 .. %4")
                        .arg(QLatin1String(key))
                        .arg(d, 0, 'g', 15)
                        .arg(lo)
                        .arg(hi));
    }
    return static_cast<int>(d);
}

// An absent key yields fallback without any range check.
int OptInteger(const QJsonObject& o, const char* key, const QString& where, int fallback,
               long long lo = INT_MIN, long long hi = INT_MAX) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() ? fallback : Integer(v, key, where, lo, hi);
}

// Any JSON number is accepted here, whole or not, with no range.
double OptNumber(const QJsonObject& o, const char* key, const QString& where, double fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        return fallback;
    }
    if (!v.isDouble()) {
        Fail(where, QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key)));
    }
    return v.toDouble();
}

bool OptBool(const QJsonObject& o, const char* key, const QString& where, bool fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        return fallback;
    }
    if (!v.isBool()) {
        Fail(where, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    }
    return v.toBool();
}

// Returns the colour as the integer 0xRRGGBB; for example, "#FF8000" gives 0xFF8000. It returns -1
// when there is no "color" key. A parsed colour lies in 0 .. 0xFFFFFF, so it cannot equal -1.
int OptColor(const QJsonObject& o, const QString& where) {
    const QJsonValue v = o.value(QLatin1String("color"));
    if (v.isUndefined()) {
        return -1;
    }
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString s = String(v, "color", where);
    if (!re.match(s).hasMatch()) {
        Fail(where, QStringLiteral("colour \"%1\" is not of the form #RRGGBB").arg(s));
    }
    return s.mid(1).toInt(nullptr, 16);
}

// low and high come in holding the fallbacks and go out holding the result. The pair must rise
// strictly, so ymin 5 with ymax 5 is refused.
void ReadRange(const QJsonObject& o, const QString& where, const char* lowKey, const char* highKey,
               double& low, double& high) {
    low = OptNumber(o, lowKey, where, low);
    high = OptNumber(o, highKey, where, high);
    if (!(low < high)) {
        Fail(where, QStringLiteral("\"%1\" %2 must be below \"%3\" %4")
                        .arg(QLatin1String(lowKey))
                        .arg(low)
                        .arg(QLatin1String(highKey))
                        .arg(high));
    }
}

// The list must hold 1 to kMaxEntries objects, each with exactly "label" (a text) and "value" (a
// whole number). Values must be distinct, but labels may repeat. Order is kept, and the first
// entry supplies the ring's default value.
std::vector<RingEntry> ReadEntries(const QJsonObject& o, const QString& where) {
    const QJsonValue v = Required(o, "entries", where);
    if (!v.isArray() || v.toArray().isEmpty()) {
        Fail(where, QStringLiteral("\"entries\" must be a list of at least one entry"));
    }
    if (v.toArray().size() > kMaxEntries) {
        Fail(where, QStringLiteral("more than %1 entries").arg(kMaxEntries));
    }
    std::vector<RingEntry> entries;
    QSet<int> seen;
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = where + QStringLiteral(", entry %1").arg(i + 1);
        if (!list[i].isObject()) {
            Fail(at, QStringLiteral("must be an object with \"label\" and \"value\""));
        }
        const QJsonObject e = list[i].toObject();
        CheckKeys(e, at, {"label", "value"});
        RingEntry entry{String(Required(e, "label", at), "label", at),
                        Integer(Required(e, "value", at), "value", at)};
        if (seen.contains(entry.value)) {
            Fail(at, QStringLiteral("value %1 is used by an earlier entry").arg(entry.value));
        }
        seen.insert(entry.value);
        entries.push_back(entry);
    }
    return entries;
}

// The panel edges a control holds on to.
enum Anchor : unsigned {
    // These are bit flags, combined with | into the unsigned that ReadAnchors returns.
    kAnchorLeft = 1,
    kAnchorTop = 2,
    kAnchorRight = 4,
    kAnchorBottom = 8,
};
struct AnchorName {
    const char* name;
    Anchor anchor;
};
constexpr AnchorName kAnchorNames[] = {
    {"left", kAnchorLeft}, {"top", kAnchorTop}, {"right", kAnchorRight}, {"bottom", kAnchorBottom}};

// Without "anchors", the control keeps to the left and top edges. Each item must be one of the
// four edge names, none may appear twice, and each axis needs at least one edge. For example,
// ["right", "bottom"] gives 12, while ["left", "right"] fails for naming neither top nor bottom.
unsigned ReadAnchors(const QJsonObject& o, const QString& where) {
    const QJsonValue v = o.value(QLatin1String("anchors"));
    if (v.isUndefined()) {
        return kAnchorLeft | kAnchorTop;
    }
    if (!v.isArray()) {
        Fail(where, QStringLiteral("\"anchors\" must be a list of edges"));
    }
    unsigned anchors = 0;
    for (const QJsonValue& edge : v.toArray()) {
        const AnchorName* found = nullptr;
        for (const AnchorName& a : kAnchorNames) {
            // A non-text item gives an empty string here, matches nothing, and is then reported as
            // a value that is no text.
            if (edge.toString() == QLatin1String(a.name)) {
                found = &a;
            }
        }
        if (found == nullptr) {
            Fail(where,
                 QStringLiteral("\"anchors\" holds %1, not one of \"left\", \"top\", "
                                "\"right\", \"bottom\"")
                     .arg(edge.isString() ? QLatin1Char('"') + edge.toString() + QLatin1Char('"')
                                          : QStringLiteral("a value that is no text")));
        }
        if ((anchors & found->anchor) != 0) {
            Fail(where, QStringLiteral("\"anchors\" names \"%1\" twice").arg(found->name));
        }
        anchors |= found->anchor;
    }
    // A control held at neither edge of an axis would have no place on it.
    if ((anchors & (kAnchorLeft | kAnchorRight)) == 0 ||
        (anchors & (kAnchorTop | kAnchorBottom)) == 0) {
        Fail(where, QStringLiteral("\"anchors\" must name \"left\" or \"right\", and \"top\" "
                                   "or \"bottom\""));
    }
    return anchors;
}

// The shares of one axis held at its near edge, its far edge, or both.
void AnchorShares(unsigned anchors, unsigned nearEdge, unsigned farEdge, double& nearShare,
                  double& farShare) {
    // Near edge only gives shares 0, 0, so the control stays put. Far edge only gives 1, 1, so it
    // moves by the whole growth. Both edges give 0, 1, so it stretches. For example, a control
    // anchored only at the right of a panel that widens by 40 moves both its sides 40 pixels
    // right.
    const bool atFar = (anchors & farEdge) != 0;
    nearShare = atFar && (anchors & nearEdge) == 0 ? 1 : 0;
    farShare = atFar ? 1 : 0;
}

// "grow": {"x": [near, far], "y": [near, far]}, each axis optional; replaces
// what the anchors say along the axes it names.
void ReadGrow(const QJsonObject& o, const QString& where, Edges& edges) {
    const QJsonValue v = o.value(QLatin1String("grow"));
    if (v.isUndefined()) {
        return;
    }
    // An empty object is refused too, since it would change nothing.
    if (!v.isObject() || v.toObject().isEmpty()) {
        Fail(where, QStringLiteral("\"grow\" must be an object with \"x\", \"y\" or both"));
    }
    const QJsonObject grow = v.toObject();
    CheckKeys(grow, where + QStringLiteral(", \"grow\""), {"x", "y"});
    // A named axis must be an array of exactly two numbers with 0 <= near <= far <= 1. For
    // example, [0.5, 0.5] moves the control by half the growth at a fixed size, and [0, 1]
    // stretches it with the panel. An axis that is left out keeps the shares the anchors gave.
    const auto axis = [&](const char* key, double& nearShare, double& farShare) {
        const QJsonValue a = grow.value(QLatin1String(key));
        if (a.isUndefined()) {
            return;
        }
        const QJsonArray pair = a.toArray();
        const bool fractions = a.isArray() && pair.size() == 2 && pair[0].isDouble() &&
                               pair[1].isDouble() && pair[0].toDouble() >= 0 &&
                               pair[0].toDouble() <= pair[1].toDouble() && pair[1].toDouble() <= 1;
        if (!fractions) {
            Fail(where, QStringLiteral("\"grow\" \"%1\" must be two fractions 0 to 1, the first "
                                       "not above the second")
                            .arg(QLatin1String(key)));
        }
        nearShare = pair[0].toDouble();
        farShare = pair[1].toDouble();
    };
    axis("x", edges.left, edges.right);
    axis("y", edges.top, edges.bottom);
}

// A position and a size along one axis of a panel `extent` pixels long; the
// control must lie within it.
void ReadSpan(const QJsonObject& o, const QString& where, const char* posKey, const char* sizeKey,
              int extent, int& pos, int& size) {
    // Position and size must each lie in 0 .. extent, and their sum may not pass it. On a panel
    // 400 wide, left 350 with width 50 fits, but width 51 fails. A size of zero is allowed.
    pos = Integer(Required(o, posKey, where), posKey, where, 0, extent);
    size = Integer(Required(o, sizeKey, where), sizeKey, where, 0, extent);
    if (pos + size > extent) {
        Fail(where, QStringLiteral("\"%1\" %2 + \"%3\" %4 reaches beyond the panel's %3 %5")
                        .arg(QLatin1String(posKey))
                        .arg(pos)
                        .arg(QLatin1String(sizeKey))
                        .arg(size)
                        .arg(extent));
    }
}

// The kind is read first, because the allowed keys depend on it. Then come the place, checked
// against the panel's full size, the common keys, and finally the kind's own keys. The name is not
// read here: ReadPanel sets it after this returns.
Control ReadControl(const QJsonObject& o, const QString& where, int panelWidth, int panelHeight) {
    Control c;
    const QString kindName = String(Required(o, "kind", where), "kind", where);
    const KindInfo* info = nullptr;
    for (const KindInfo& k : kKinds) {
        if (kindName == QLatin1String(k.name)) {
            info = &k;
        }
    }
    if (info == nullptr) {
        Fail(where, QStringLiteral("unknown kind \"%1\"").arg(kindName));
    }
    c.kind = info->kind;
    // Because this check limits each kind to its own keys, the reads of "color", "xname" and
    // "yname" below, done for every kind, can only find them on kinds that list them.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!Contains(kCommonKeys, it.key()) && !Contains(info->keys, it.key())) {
            Fail(where,
                 QStringLiteral("unknown key \"%1\" for a %2 control").arg(it.key(), kindName));
        }
    }
    ReadSpan(o, where, "left", "width", panelWidth, c.left, c.width);
    ReadSpan(o, where, "top", "height", panelHeight, c.top, c.height);
    c.caption = OptString(o, "caption", where);
    c.callback = OptString(o, "callback", where);
    if (!c.callback.isEmpty() && !IsIdentifier(c.callback)) {
        Fail(where, QStringLiteral("callback \"%1\" is not a valid name").arg(c.callback));
    }
    c.visible = OptBool(o, "visible", where, true);
    c.dimmed = OptBool(o, "dimmed", where, false);
    c.color = OptColor(o, where);
    // The anchors set the default shares, and "grow", read afterwards, overrides them per axis.
    // The order of these calls matters.
    const unsigned anchors = ReadAnchors(o, where);
    AnchorShares(anchors, kAnchorLeft, kAnchorRight, c.edges.left, c.edges.right);
    AnchorShares(anchors, kAnchorTop, kAnchorBottom, c.edges.top, c.edges.bottom);
    ReadGrow(o, where, c.edges);
    // This is only read here. ReadPanel checks it once all controls exist, so a control may name
    // one that comes later in the list.
    c.focusTo = OptString(o, "focus_to", where);

    switch (c.kind) {
    case Kind::Toggle:
    case Kind::Radio:
    case Kind::Led:
        // These two-state kinds hold 0 or 1, with 0 as the default.
        c.value = OptInteger(o, "value", where, 0, 0, 1);
        break;
    case Kind::Ring: {
        c.entries = ReadEntries(o, where);
        // The default is the first entry's value, which ReadEntries guarantees exists. An explicit
        // value must equal the value of some entry.
        c.value = OptInteger(o, "value", where, c.entries.front().value);
        bool found = false;
        for (const RingEntry& e : c.entries) {
            found = found || e.value == c.value;
        }
        if (!found) {
            Fail(where, QStringLiteral("value %1 is not among the entries").arg(c.value));
        }
        break;
    }
    case Kind::Numeric:
    case Kind::Indicator:
        c.min = OptInteger(o, "min", where, INT_MIN);
        c.max = OptInteger(o, "max", where, INT_MAX);
        // The default is the value in range nearest 0: min 5, max 10 gives 5; min -10, max -3
        // gives -3; with neither key it is 0. It is computed before min > max is tested, so
        // reversed bounds fail with that message first.
        c.value = OptInteger(o, "value", where, c.min > 0 ? c.min : (c.max < 0 ? c.max : 0));
        if (c.min > c.max) {
            Fail(where, QStringLiteral("min %1 is above max %2").arg(c.min).arg(c.max));
        }
        if (c.value < c.min || c.value > c.max) {
            Fail(where, QStringLiteral("value %1 is outside min %2 .. max %3")
                            .arg(c.value)
                            .arg(c.min)
                            .arg(c.max));
        }
        break;
    case Kind::String:
    case Kind::TextBox:
        c.text = OptString(o, "value", where);
        break;
    case Kind::StripChart:
        c.traces = OptInteger(o, "traces", where, 1, 1, kMaxTraces);
        // With the default of 100 points, the x axis runs 0 .. 99. A strip chart accepts no "xmin"
        // or "xmax", so its x range comes from the point count alone.
        c.pointsPerScreen = OptInteger(o, "points_per_screen", where, 100, 2, kMaxPointsPerScreen);
        c.xmin = 0;
        c.xmax = c.pointsPerScreen - 1;
        // The fallbacks are whatever ymin and ymax the Control already holds.
        ReadRange(o, where, "ymin", "ymax", c.ymin, c.ymax);
        break;
    case Kind::Graph:
        ReadRange(o, where, "xmin", "xmax", c.xmin, c.xmax);
        ReadRange(o, where, "ymin", "ymax", c.ymin, c.ymax);
        break;
    default:
        break;
    }
    c.xname = OptString(o, "xname", where);
    c.yname = OptString(o, "yname", where);
    return c;
}

// A control that follows the panel's edges must still lie within the panel,
// and keep a size, when the panel is at its smallest.
void CheckSmallest(const Panel& p, const Control& c, const QString& where) {
    // Follow moves the control from a growth of 0 to the growth that takes the panel from its size
    // down to its minimum. For example, a 400-wide panel with min_width 300 gives -100, so a
    // control at left 200, width 100 with grow x [0.5, 1] lands at left 150, width 50. For a panel
    // that is not resizable the growth is 0 and the control keeps its place.
    const QRect smallest = Follow(c.edges, QRect(c.left, c.top, c.width, c.height), QSize(0, 0),
                                  QSize(p.minWidth - p.width, p.minHeight - p.height));
    // A width or height of 0 passes. Only a negative size, or a side outside the smallest panel,
    // fails.
    if (smallest.left() < 0 || smallest.top() < 0 || smallest.width() < 0 ||
        smallest.height() < 0 || smallest.x() + smallest.width() > p.minWidth ||
        smallest.y() + smallest.height() > p.minHeight) {
        Fail(where, QStringLiteral("at the panel's smallest size, %1 x %2, it would lie at left "
                                   "%3, top %4, width %5, height %6, outside the panel")
                        .arg(p.minWidth)
                        .arg(p.minHeight)
                        .arg(smallest.x())
                        .arg(smallest.y())
                        .arg(smallest.width())
                        .arg(smallest.height()));
    }
}

// Reads one panel object. "resource" must be at least 1, and width and height must be 1 ..
// kMaxExtent. The panel counts as resizable when either "min_width" or "min_height" is present,
// even if it equals the full size. The other minimum then defaults to the full size, which fixes
// that axis.
Panel ReadPanel(const QJsonObject& o, const QString& where) {
    CheckKeys(o, where,
              {"name", "resource", "title", "width", "height", "min_width", "min_height",
               "callback", "controls"});
    Panel p;
    p.resource = Integer(Required(o, "resource", where), "resource", where, 1, INT_MAX);
    p.title = String(Required(o, "title", where), "title", where);
    p.width = Integer(Required(o, "width", where), "width", where, 1, kMaxExtent);
    p.height = Integer(Required(o, "height", where), "height", where, 1, kMaxExtent);
    p.resizable = o.contains(QLatin1String("min_width")) || o.contains(QLatin1String("min_height"));
    // The minimum may not exceed the panel's size; for example, width 400 allows min_width 1 ..
    // 400.
    p.minWidth = OptInteger(o, "min_width", where, p.width, 1, p.width);
    p.minHeight = OptInteger(o, "min_height", where, p.height, 1, p.height);
    p.callback = OptString(o, "callback", where);
    if (!p.callback.isEmpty() && !IsIdentifier(p.callback)) {
        Fail(where, QStringLiteral("callback \"%1\" is not a valid name").arg(p.callback));
    }
    const QJsonValue controls = Required(o, "controls", where);
    if (!controls.isArray()) {
        Fail(where, QStringLiteral("\"controls\" must be a list"));
    }
    const QJsonArray list = controls.toArray();
    if (list.size() > kMaxControls) {
        Fail(where, QStringLiteral("more than %1 controls").arg(kMaxControls));
    }
    QSet<QString> names;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The place starts with the position alone and gains the name once it is read, so problems
        // with the name itself still point at the right control.
        QString at = where + QStringLiteral(", control %1").arg(i + 1);
        if (!list[i].isObject()) {
            Fail(at, QStringLiteral("must be an object"));
        }
        const QJsonObject c = list[i].toObject();
        const QString name = String(Required(c, "name", at), "name", at);
        at = where + QStringLiteral(", control %1 (%2)").arg(i + 1).arg(name);
        if (!IsIdentifier(name)) {
            Fail(at, QStringLiteral("the name is not a valid identifier"));
        }
        if (names.contains(name)) {
            Fail(at, QStringLiteral("duplicate control name \"%1\"").arg(name));
        }
        names.insert(name);
        // The control is read against the full size, and CheckSmallest then tests it at the
        // minimum size. This needs min_width and min_height, which is why they are read before
        // this loop.
        p.controls.push_back(ReadControl(c, at, p.width, p.height));
        p.controls.back().name = name;
        CheckSmallest(p, p.controls.back(), at);
    }
    // This runs only after every name is in names, so focus_to may point forward. It must name
    // another control, never the control itself.
    for (const Control& c : p.controls) {
        if (!c.focusTo.isEmpty() && (c.focusTo == c.name || !names.contains(c.focusTo))) {
            Fail(where + QStringLiteral(" (%1)").arg(c.name),
                 QStringLiteral("\"focus_to\" \"%1\" is no other control of the panel")
                     .arg(c.focusTo));
        }
    }
    return p;
}

QString ParseErrorPlace(const QByteArray& data, int offset) {
    int line = 1;
    int column = 1;
    for (int i = 0; i < offset && i < data.size(); ++i) {
        if (data[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace

// Checks the size, the JSON syntax, a root object with only "format" and "panels", and then each
// panel in order, stopping at the first problem. On success, panels is replaced as a whole. On
// failure it is left untouched, and error holds shownName, ": " and the problem, made printable.
bool ParseLayout(const QByteArray& data, const QString& shownName, std::vector<Panel>& panels,
                 QString& error) {
    try {
        // ParseLayout can be given data directly, so the size limit applied by ReadLayout is
        // checked here as well.
        if (data.size() > kMaxFileBytes) {
            Fail({}, QStringLiteral("the file is too large for a layout file"));
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            Fail(ParseErrorPlace(data, parseError.offset),
                 QStringLiteral("invalid JSON (%1)").arg(parseError.errorString()));
        }
        if (!doc.isObject()) {
            Fail({}, QStringLiteral("the layout must be a JSON object"));
        }
        const QJsonObject root = doc.object();
        // The empty place gives root-level messages no prefix.
        CheckKeys(root, {}, {"format", "panels"});
        const QString format = String(Required(root, "format", {}), "format", {});
        if (format != QLatin1String(kFormat)) {
            Fail({}, QStringLiteral("format \"%1\" is not \"%2\"").arg(format, kFormat));
        }
        const QJsonValue list = Required(root, "panels", {});
        if (!list.isArray()) {
            Fail({}, QStringLiteral("\"panels\" must be a list"));
        }
        std::vector<Panel> result;
        const QJsonArray array = list.toArray();
        if (array.size() > kMaxPanels) {
            Fail({}, QStringLiteral("more than %1 panels").arg(kMaxPanels));
        }
        for (qsizetype i = 0; i < array.size(); ++i) {
            QString where = QStringLiteral("panel %1").arg(i + 1);
            if (!array[i].isObject()) {
                Fail(where, QStringLiteral("must be an object"));
            }
            const QJsonObject o = array[i].toObject();
            const QString name = String(Required(o, "name", where), "name", where);
            where = QStringLiteral("panel %1 (%2)").arg(i + 1).arg(name);
            if (!IsIdentifier(name)) {
                Fail(where, QStringLiteral("the name is not a valid identifier"));
            }
            Panel p = ReadPanel(o, where);
            p.name = name;
            // Names and resource numbers are compared with every earlier panel, so the message
            // names the later panel of a clashing pair.
            for (const Panel& other : result) {
                if (other.name == p.name) {
                    Fail(where, QStringLiteral("duplicate panel name \"%1\"").arg(name));
                }
                if (other.resource == p.resource) {
                    Fail(where, QStringLiteral("resource number %1 is already used by panel %2")
                                    .arg(p.resource)
                                    .arg(other.name));
                }
            }
            result.push_back(std::move(p));
        }
        // Only a list that was read in full reaches the caller.
        panels = std::move(result);
        return true;
    } catch (const LayoutProblem& problem) {
        error = Printable(shownName + QStringLiteral(": ") + problem.what);
        return false;
    }
}

// Reads at most kMaxFileBytes through fileos::ReadRegularFile and parses the result with
// ParseLayout. shownName stands for the file in every message instead of path.
bool ReadLayout(const QString& path, const QString& shownName, std::vector<Panel>& panels,
                QString& error) {
    QByteArray data;
    QString why;
    if (!fileos::ReadRegularFile(path, kMaxFileBytes, data, why)) {
        // The usual case, a file not installed or not copied beside the
        // program, says plainly what is missing where.
        const QFileInfo file(path);
        // A missing file whose directory exists gets a message naming the file and its directory
        // in native form. Any other failure, such as a missing directory, shows the reason
        // ReadRegularFile gave.
        const QString what =
            !file.exists() && file.absoluteDir().exists()
                ? QStringLiteral(": it is missing; looked for %1 in %2")
                      .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()))
                : QStringLiteral(" (%1)").arg(why);
        error = Printable(shownName + QStringLiteral(": cannot open the layout file") + what);
        return false;
    }
    return ParseLayout(data, shownName, panels, error);
}

// Checks the layout against the program's table. Each row gives a panel, its resource number, and
// a control's 1-based position in that panel's list together with its expected name. For example,
// rows (main, 1, ok) and (main, 2, cancel) need panel main to hold ok and then cancel, and nothing
// after them. With count 0 the loop never runs and the result is true.
bool MatchConstants(const std::vector<Panel>& panels, const LayoutConstant* table,
                    std::size_t count, const QString& shownName, QString& error) {
    const auto differs = [&](const QString& what) {
        error = Printable(shownName + QStringLiteral(" does not match the program: ") + what);
        return false;
    };
    // The table holds each panel's controls together; a panel's rows are
    // compared, then the panel is checked for controls beyond them.
    std::size_t i = 0;
    // A group of rows ends at the first row that names another panel.
    while (i < count) {
        const LayoutConstant& first = table[i];
        const QString name = QString::fromUtf8(first.panel);
        const Panel* panel = nullptr;
        for (const Panel& p : panels) {
            if (p.name == name) {
                panel = &p;
            }
        }
        if (panel == nullptr) {
            return differs(QStringLiteral("panel %1 is missing").arg(name));
        }
        // Only the first row of each group is compared for the resource number.
        if (panel->resource != first.resource) {
            return differs(QStringLiteral("panel %1 has resource number %2, the program expects %3")
                               .arg(name)
                               .arg(panel->resource)
                               .arg(first.resource));
        }
        int lastId = 0;
        for (; i < count && name == QLatin1String(table[i].panel); ++i) {
            const LayoutConstant& c = table[i];
            const QString expected = QString::fromUtf8(c.control);
            // The highest id seen, not the last one, decides below where unknown controls begin.
            lastId = std::max(lastId, c.id);
            if (c.id < 1 || c.id > static_cast<int>(panel->controls.size())) {
                return differs(QStringLiteral("panel %1 has no control %2, the program expects %3")
                                   .arg(name)
                                   .arg(c.id)
                                   .arg(expected));
            }
            const QString& found = panel->controls[static_cast<std::size_t>(c.id - 1)].name;
            if (found != expected) {
                return differs(QStringLiteral("panel %1, control %2 is %3, the program expects %4")
                                   .arg(name)
                                   .arg(c.id)
                                   .arg(found, expected));
            }
        }
        // Controls past the highest id the program names are reported by the first of them; for
        // example, highest id 2 in a panel of 3 controls reports control 3.
        if (static_cast<int>(panel->controls.size()) > lastId) {
            return differs(QStringLiteral("panel %1, control %2 (%3) is not known to the program")
                               .arg(name)
                               .arg(lastId + 1)
                               .arg(panel->controls[static_cast<std::size_t>(lastId)].name));
        }
    }
    return true;
}

// Moves each side by its share of the change in panel size from `from` to `to`. Rounding share *
// to and share * from separately makes a move done in steps land where a single move would. For
// example, share 0.5 from 0 to 101 moves lround(50.5) = 51.
QRect Follow(const Edges& edges, const QRect& place, QSize from, QSize to) {
    const auto moved = [](double share, int from, int to) {
        return static_cast<int>(std::lround(share * to) - std::lround(share * from));
    };
    const int left = place.x() + moved(edges.left, from.width(), to.width());
    const int right = place.x() + place.width() + moved(edges.right, from.width(), to.width());
    const int top = place.y() + moved(edges.top, from.height(), to.height());
    const int bottom = place.y() + place.height() + moved(edges.bottom, from.height(), to.height());
    // Width and height are differences of the rounded sides and can come out negative for a large
    // shrink; CheckSmallest refuses such a control.
    return {left, top, right - left, bottom - top};
}

QString Printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            // The field width is a minimum, so a code point of 0x10000 or more gets more than four
            // hex digits.
            out += c < 0x100
                       ? QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'))
                       : QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
            break;
        default:
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

} // namespace layout
