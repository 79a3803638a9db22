// The Qt widgets behind panels and controls, for tests only: the program
// itself never includes this header (only platform/ and tests/ include Qt).
// Every pointer is null for an unknown handle or id, or a control of another
// kind.
#pragma once

class QWidget;
class QLabel;
class QCustomPlot;
class QCPGraph;
class QCPCurve;
class QString;

// The panel's widget: a window for a top-level panel, a child widget else.
QWidget* PanelWidget(int panel);
// The control's widget (QPushButton, QRadioButton, QComboBox, QSpinBox,
// QLineEdit, QPlainTextEdit, QLabel, QCustomPlot, or the toolkit's own LED
// and decoration widgets).
QWidget* ControlWidget(int panel, int control);
// The small caption label shown above a control, if it has one.
QLabel* CaptionLabel(int panel, int control);
// The plot of a strip chart or XY graph.
QCustomPlot* ChartWidget(int panel, int control);
// Trace `trace` (from 1) of a strip chart.
QCPGraph* StripChartTrace(int panel, int control, int trace);
// The curve that PlotXY returned `plotHandle` for.
QCPCurve* GraphPlotCurve(int panel, int control, int plotHandle);
// What the read-out of a strip chart or XY graph shows now: empty while the
// pointer is off its plot area.
QString ChartReadout(int panel, int control);
