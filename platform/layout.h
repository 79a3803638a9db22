// Reading and checking the layout resource (private to platform/).
//
// The layout file is a JSON text:
//   {"format": "KVORMX12-layout-1", "panels": [ {panel}, ... ]}
// panel:   name, resource, title, width, height, controls: [ {control}, ... ], callback?,
//          min_width?, min_height?
// control: name, kind, left, top, width, height, and by kind caption?, callback?,
//          value?, min?, max?, entries? [{label, value}], color? "#RRGGBB", traces?,
//          points_per_screen?, ymin?, ymax?, xmin?, xmax?, xname?, yname?, visible? (true),
//          dimmed? (false), anchors? (["left", "top"]), grow?, focus_to?
// A control's id is its position in its panel's list, counting from 1.
//
// A panel with min_width or min_height can be resized by the operator, down
// to those sizes (the other one then stays at least the layout's size); its
// width and height are the size it opens at. Every control holds on to the
// panel edges its "anchors" name: held at one edge of an axis it keeps its
// distance to that edge, held at both it stretches with the panel. So
// ["left", "top", "right", "bottom"] grows with the panel, ["left", "bottom"]
// moves down with the bottom edge, and the default ["left", "top"] stays put.
// "grow" shares the panel's growth out in fractions, along the axes it
// names: {"x": [near, far], "y": [near, far]} moves the control's left (top)
// edge by near and its right (bottom) edge by far times what the panel grew
// by, 0 <= near <= far <= 1. So two graphs one above the other both grow,
// {"y": [0, 0.5]} and {"y": [0.5, 1]}, and a row of buttons spreads out.
//
// "focus_to" names a control of the same panel that takes the focus when
// this one is dimmed while it has it; the focus comes back when this one is
// undimmed, if it still lies there (a Run button hands it to its Stop).
#pragma once

#include "platform/toolkit.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstddef>
#include <vector>

namespace layout {

// The largest width or height, in pixels, of a panel, a control or a bitmap:
// the largest screens (8K, 7680 x 4320) fit. A control lies within its panel.
// A window or chart much larger than any screen can show costs its area in
// buffers (at 32767 px several gigabytes and seconds of drawing) for nothing.
inline constexpr int kMaxExtent = 8192;

// How far each edge of a control moves when its panel grows: the fraction of
// the panel's growth along that axis (0 stays, 1 moves with the panel's far
// edge).
struct Edges {
    double left{0}, right{0}, top{0}, bottom{0};
    bool Fixed() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
};

enum class Kind {
    Command,    // push button
    Toggle,     // checkable push button, value 0/1
    Radio,      // independent radio button, value 0/1
    Ring,       // choice among entries; its value is the chosen entry's value
    Numeric,    // integer input within min..max
    Indicator,  // read-only integer display
    String,     // read-only one-line text display
    TextBox,    // text box whose text and colours the program sets
    Led,        // on/off lamp with its on colour
    StripChart, // scrolling chart of interleaved traces
    Graph,      // XY graph of curves
    Picture,    // shows a bitmap file
    Decoration, // filled rectangle
    Label,      // a heading or a group's name: its caption, in bold
    Table,      // rows of text cells the program supplies on demand
    TextMessage // read-only text made at run time (never in a layout file)
};

struct RingEntry {
    QString label;
    int value{0};
};

struct Control {
    QString name;
    Kind kind{Kind::Command};
    int left{0}, top{0}, width{0}, height{0};
    QString caption;
    QString callback;
    int value{0}; // integer value (numeric, indicator, ring, toggle, radio, LED)
    QString text; // initial text (string, text box)
    int min{0}, max{0};
    std::vector<RingEntry> entries;
    int color{-1}; // 0xRRGGBB, -1 when the file gives none
    int traces{1};
    int pointsPerScreen{100};
    double xmin{0}, xmax{100}, ymin{0}, ymax{100};
    QString xname, yname;
    bool visible{true};
    bool dimmed{false};
    Edges edges;     // from "anchors" and "grow"
    QString focusTo; // the control that takes the focus while this one is dimmed
};

struct Panel {
    QString name;
    int resource{0};
    QString title;
    int width{0}, height{0};
    // Whether the operator can resize it, and the smallest size then.
    bool resizable{false};
    int minWidth{0}, minHeight{0};
    QString callback;
    std::vector<Control> controls;
};

// Reads and checks the whole file at `path` (a regular file only). On any
// problem returns false and sets `error` to one printable line that starts
// with `shownName` and says what is wrong and where.
bool ReadLayout(const QString& path, const QString& shownName, std::vector<Panel>& panels,
                QString& error);
// The same for the file's contents.
bool ParseLayout(const QByteArray& data, const QString& shownName, std::vector<Panel>& panels,
                 QString& error);
// Compares the panels read with the controls a program expects (see
// CheckLayout in toolkit.h). On the first difference returns false and sets
// `error` to one printable line that starts with `shownName`.
bool MatchConstants(const std::vector<Panel>& panels, const LayoutConstant* table,
                    std::size_t count, const QString& shownName, QString& error);
// Where a control placed at `place` for a panel `from` pixels larger than its
// layout's size goes when the panel is `to` pixels larger (negative:
// smaller): each edge moves by its share of the change, rounded so that the
// control lands at the same place by whatever steps it got there.
QRect Follow(const Edges& edges, const QRect& place, QSize from, QSize to);
// The text with every control and format character (C0, DEL, C1, line and
// paragraph separators, direction overrides) written as an escape such as
// \x1b or \u202e, so it cannot act on a terminal.
QString Printable(const QString& text);

} // namespace layout
