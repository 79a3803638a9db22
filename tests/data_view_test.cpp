// The data-package view: which sources and trigger modes have a package, the
// guide lines, the curves as drawn on GRAPHData, and the whole command
// against the simulated controller (its frame log, failures, the controls it
// locks, and a live run afterwards).
#include "support/sim_program_fixture.h"

#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "link/blocks.h"
#include "link/frame.h"
#include "platform/toolkit_qt.h"
#include "platform/utility.h"
#include "rarer/data_view.h"
#include "rarer/graph_source.h"
#include "rarer/live_loop.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

#include <qcustomplot.h>

using namespace mx12;

namespace {

// Colours are written as 0xRRGGBB, the same form DrawnCurves produces once it has masked off the
// alpha byte, so they compare directly with drawn pens.
constexpr int kRed = 0xFF0000, kDarkGrey = 0x404040, kBlue = 0x0000FF, kBlack = 0x000000;
// These are the controls a data-package press dims while it exchanges with the controller. The
// tests check that each of them is undimmed again after every kind of ending.
constexpr int kViewLocked[] = {PANEL_BTNData, PANEL_BTNRun, PANEL_RNGGraphSource};

int Dimmed(int panel, int control) {
    return CtrlAttribute(panel, control, CtrlAttr::Dimmed);
}

// GRAPHData is read through its QCustomPlot widget, so these tests check the curves actually
// handed to the plot and not the arrays they came from.
QCustomPlot* Graph() {
    return ChartWidget(panelHandle, PANEL_GRAPHData);
}

// A curve of GRAPHData as drawn, in drawing order.
struct Drawn {
    int color;
    Qt::PenStyle style;
    double width;
    std::vector<double> x, y;
};

// Plottables are read in index order, which is their drawing order. That lets a test say "curve 3"
// for the data curve, as the expected lists below do.
std::vector<Drawn> DrawnCurves() {
    std::vector<Drawn> curves;
    for (int i = 0; i < Graph()->plottableCount(); ++i) {
        const auto* c = qobject_cast<QCPCurve*>(Graph()->plottable(i));
        // QColor::rgb() puts alpha in the top byte, so masking with 0xFFFFFF turns an opaque red
        // 0xFFFF0000 into 0xFF0000, which equals kRed.
        Drawn d{static_cast<int>(c->pen().color().rgb() & 0xFFFFFF),
                c->pen().style(),
                c->pen().widthF(),
                {},
                {}};
        // Each point's key becomes x and its value becomes y, kept in the curve's own data order.
        for (const QCPCurveData& p : *c->data()) {
            d.x.push_back(p.key);
            d.y.push_back(p.value);
        }
        curves.push_back(d);
    }
    return curves;
}

// Widens n unsigned 16-bit samples to doubles, so a global sample array compares with a drawn
// curve by plain vector equality.
std::vector<double> Doubles(const std::uint16_t* a, int n = PACKAGE_SAMPLES) {
    return {a, a + n};
}

std::vector<double> Constant(double v) {
    return std::vector<double>(PACKAGE_SAMPLES, v);
}

// Builds the expected marker: zero before index `at` and 1024 from it on. For example, Step(100)
// gives 100 zeros followed by 1024s, and Step(0) equals Constant(1024). An `at` past the end is
// clamped, which leaves the marker all zero.
std::vector<double> Step(int at) {
    std::vector<double> v(PACKAGE_SAMPLES, 0);
    std::fill(v.begin() + std::min(at, PACKAGE_SAMPLES), v.end(), 1024);
    return v;
}

// Used after a failed read to show that both sample arrays were cleared, not left holding a
// partial package.
bool AllZero(const std::uint16_t* a) {
    return std::all_of(a, a + PACKAGE_SAMPLES, [](int v) { return v == 0; });
}

} // namespace

TEST(PackageSources, AcceptedBySourceAndTriggerMode) {
    // The list includes modes outside the usual range (-1, 9, 65535), so the answer for odd
    // trigger modes is pinned down as well.
    const int modes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 9, 65535};
    struct Case {
        int source;
        // Digit m answers for modes[m]. For example, source 0's "1011000111" accepts modes 1 and 2
        // but refuses 0 and 3 to 5.
        const char* accepted; // one digit per mode above
    };
    const Case cases[] = {
        {0, "1011000111"}, {1, "1011000111"}, {2, "0000000000"},  {3, "0000000000"},
        {4, "1000110111"}, {5, "1000110111"}, {6, "1000110111"},  {7, "1000110111"},
        {8, "0000000000"}, {9, "0000000000"}, {10, "0000000000"}, {-1, "0000000000"},
    };
    for (const Case& c : cases) {
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            // Sources 8 to 10 and -1 are looked up as well, so PackageAccepted must return false
            // for whatever FindGraphSource gives for them.
            EXPECT_EQ(PackageAccepted(FindGraphSource(c.source), modes[m]), c.accepted[m] == '1')
                << "source " << c.source << " trigmode " << modes[m];
        }
    }
}

TEST(PackageSources, MarkerStepAndLevel) {
    struct Case {
        const char* name;
        int source;
        int pretrigger; // of the source's channel
        int average;
        int step; // first index at 1024
        std::uint16_t level;
    };
    // Trigger levels carry option bits above bit 13; references may exceed
    // 16 bits in the variables.
    const Case cases[] = {
        {"pretrigger 28", 0, 28, 8, 100, 400},
        {"pretrigger 0", 0, 0, 8, 128, 400},
        {"pretrigger 200", 0, 200, 8, 0, 400},
        {"pretrigger 65535", 0, 65535, 8, 0, 400},
        {"B, average 8", 1, 28, 8, 99, 560},
        {"B, average 16", 1, 28, 16, 100, 560},
        {"B, average 0", 1, 28, 0, 100, 560},
        {"B, average 1, pretrigger 65535", 1, 65535, 1, 0, 560},
        {"MAX (A)", 4, 28, 8, 0, 700},
        {"MAX (B)", 5, 28, 8, 0, 0x2345},
        {"MIN (A)", 6, 28, 8, 0, 700},
        {"MIN (B)", 7, 28, 8, 0, 0x2345},
    };
    // The option bits sit above bit 13 and must not reach the level. 0x4000|400 is expected as
    // 400, and 0xC000|560 as 560.
    triglvlA = 0x4000 | 400;
    triglvlB = 0xC000 | 560;
    refA = 700;
    // refB is wider than 16 bits, and the MAX (B) and MIN (B) cases expect only its low bits,
    // 0x2345.
    refB = 0x12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both channels get the same pretrigger, so each case covers whichever channel its source
        // reads. For channel A the step is 128 minus the pretrigger: 28 gives 100, 0 gives 128,
        // and anything past 128 gives 0. Channel B at average 8 gives 99, one less than at average
        // 16 or 0.
        pretriggerA = pretriggerB = c.pretrigger;
        average = c.average;
        const GraphSource* s = FindGraphSource(c.source);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->markerStep(), c.step);
        EXPECT_EQ(s->level(), c.level);
    }
}

class DataGraph : public ProgramTest {
  protected:
    // The program is started without a controller, because PlotDATACurve is called directly here
    // with arrays the test builds.
    void SetUp() override { StartProgram(); }
};

TEST_F(DataGraph, QuantityTextCurvesAndAxesBySource) {
    struct Case {
        int source;
        const char* text;
        int dataColor; // -1: no data curve
    };
    const Case cases[] = {
        {0, "NORM-A=1024*(A/Amax)", kRed},
        {1, "NORM-B=1024*(B/Bmax)", kDarkGrey},
        {2, "NORM-AB=0.5*(NORM-A+NORM-B)", -1},
        {3, "NORM-T=1024*On/(On+Off)", -1},
        {4, "MAX (A)=1024*(max(A)/Amax)", kRed},
        {5, "MAX (B)=1024*(max(B)/Bmax)", kDarkGrey},
        {6, "MIN (A)=1024*(min(A)/Amax)", kRed},
        {7, "MIN (B)=1024*(min(B)/Bmax)", kDarkGrey},
        {8, "OTHER", -1},
        {9, "OTHER", -1},
        {10, "OTHER", -1},
        {-1, "OTHER", -1},
    };
    // The values keep every curve distinct. The marker rises at index 50, the data ramps from 300
    // to 427, the upper and lower lines sit at 427 and 300, and the level sits at 350.
    std::uint16_t marker[128], data[128], up[128], lo[128], level[128];
    for (int i = 0; i < 128; ++i) {
        marker[i] = i < 50 ? 0 : 1024;
        data[i] = static_cast<std::uint16_t>(300 + i);
        up[i] = 427;
        lo[i] = 300;
        level[i] = 350;
    }
    // The norm strip is made visible first, so the checks below show that plotting the data graph
    // hides it.
    SetCtrlAttribute(panelHandle, PANEL_STRIPNorm, CtrlAttr::Visible, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        PlotDATACurve(c.source, marker, data, up, lo, level);
        char text[80] = "";
        GetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Caption, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPNorm, CtrlAttr::Visible), 0);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPRaw, CtrlAttr::Visible), 0);

        // The expected order is upper line, lower line, marker, data, level. A width of 0 flags
        // the data curve, whose width is checked only against the others.
        std::vector<Drawn> expected = {
            {kBlack, Qt::SolidLine, 1, {}, Doubles(up)},
            {kBlack, Qt::SolidLine, 1, {}, Doubles(lo)},
            {kBlue, Qt::DashLine, 1, {}, Doubles(marker)},
            {c.dataColor, Qt::SolidLine, 0, {}, Doubles(data)},
            {kBlue, Qt::DashLine, 1, {}, Doubles(level)},
        };
        // Sources without a data curve drop entry 3, which moves the level line up to index 3.
        if (c.dataColor < 0) {
            expected.erase(expected.begin() + 3);
        }
        const std::vector<Drawn> drawn = DrawnCurves();
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].color, expected[i].color);
            EXPECT_EQ(drawn[i].style, expected[i].style);
            EXPECT_EQ(drawn[i].y, expected[i].y);
            // x = 0 to 127: the first sample lies just left of the X range.
            EXPECT_EQ(drawn[i].x, Doubles(xArray));
            if (expected[i].width > 0) {
                EXPECT_EQ(drawn[i].width, expected[i].width);
            } else {
                // The data curve's width must be at least twice that of the upper line, drawn[0].
                EXPECT_GE(drawn[i].width, 2 * drawn[0].width); // the data curve stands out
            }
        }
    }
    // The axes are read after the last case (source -1), so manual scaling holds even when there
    // is no data curve.
    ScaleMode mode{};
    double min = 0, max = 0;
    GetAxisScalingMode(panelHandle, PANEL_GRAPHData, Axis::X, mode, min, max);
    EXPECT_EQ(mode, ScaleMode::Manual);
    EXPECT_EQ(min, 1.0);
    EXPECT_EQ(max, 128.0);
    GetAxisScalingMode(panelHandle, PANEL_GRAPHData, Axis::Y, mode, min, max);
    EXPECT_EQ(mode, ScaleMode::Manual);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1024.0);
}

class DataView : public SimProgramTest {
  protected:
    void SetUp() override {
        StartWithController();
        // The start-up exchanges are cleared from the log, so each test sees only the frames its
        // own presses cause.
        sim.clearFrameLog();
    }
    // Presses Data package as the operator does; returns the seconds it took.
    double PressData() {
        const double start = Timer();
        EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT), 0);
        return Timer() - start;
    }
    // A live run of about half a second: true when it kept receiving
    // answers (the receive callback is installed) and ended by Stop.
    bool LiveRunWorks() {
        sim.clearFrameLog();
        // The Run callback blocks until Stop, so Stop is scheduled through the event loop before
        // Run is called.
        QTimer::singleShot(500, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
        const int result = CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT);
        // The short delay lets the last answers reach the frame log before it is counted.
        Delay(0.05);
        int answered = 0;
        for (const auto& r : sim.frameLog()) {
            answered += r.frame.order == ORD_LIVE && !r.answer.empty();
        }
        // At least three answered live frames in about half a second show that answers kept
        // arriving.
        return result == 0 && answered >= 3;
    }
    std::string Status() { return CtrlText(panelHandle, PANEL_STATUS); }
};

TEST_F(DataView, OneLiveRequestThenEightBlocksAPauseApart) {
    SelectGraphSource(0);
    // The live request must carry pp exactly as it was before the press, so pp is copied first.
    const std::vector<int> ppBefore(pp, pp + PNUM);
    PressData();
    // One live frame plus eight block requests make nine frames.
    ASSERT_TRUE(sim.waitForFrames(9, 1.0));
    const auto log = sim.frameLog();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0].frame.order, ORD_LIVE);
    EXPECT_EQ(AsInts(log[0].frame.words), ppBefore); // pp as the last exchange left it
    std::vector<double> gaps;
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(log[k].frame.order, ORD_DATABLOCK);
        mx12sim::Words words{};
        // Block k asks for word 0 = 16*(k-1): 0, 16, up to 112. All other words are zero.
        words[0] = static_cast<std::uint16_t>(16 * (k - 1));
        EXPECT_EQ(log[k].frame.words, words); // word 1: source 0
        if (k >= 2) {
            // The pause runs from the end of the previous block read. The
            // simulator notes a write's time after the write returns, so on
            // a loaded machine that note can come a few milliseconds late.
            gaps.push_back(log[k].firstByteAt - log[k - 1].answerLastAt);
            EXPECT_GT(gaps.back(), 0.095);
        }
    }
    // A loaded machine may wake the program late now and then, not always.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 0.12);
    const mx12sim::Package package = sim.package(0);
    EXPECT_TRUE(std::equal(package.begin(), package.end(), yArrayA));
    EXPECT_EQ(Status(), "Waiting for data package 8 ... received!");
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Visible), 1);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPNorm, CtrlAttr::Visible), 0);
    EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_STRIPRaw, CtrlAttr::Visible), 0);
    // The marker steps up where the pretrigger's samples begin.
    EXPECT_EQ(Doubles(yArrayB), Step(128 - sim.ramRecord(0)[14]));
    EXPECT_EQ(DrawnCurves().size(), 5u);
    // A live run afterwards shows that the view left the receive path working.
    EXPECT_TRUE(LiveRunWorks());
}

TEST_F(DataView, CurvesOfThePackageAsDrawn) {
    // With the simulator's pacing off, the presses in the loop finish quickly.
    sim.setPacing(false);
    struct Case {
        int source, trigmode;
        int color;
        bool dataInB;
    };
    const Case cases[] = {
        {0, 1, kRed, false},
        {1, 2, kDarkGrey, true},
        {5, 4, kDarkGrey, true},
        {6, 3, kRed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SelectGraphSource(c.source);
        trigmode = c.trigmode;
        PressData();
        const mx12sim::Package p = sim.package(c.source);
        const std::vector<double> data(p.begin(), p.end());
        // Channel B sources store their data in yArrayB and the marker in yArrayA, the other way
        // round from channel A.
        const std::uint16_t* dataArray = c.dataInB ? yArrayB : yArrayA;
        const std::uint16_t* markerArray = c.dataInB ? yArrayA : yArrayB;
        EXPECT_EQ(Doubles(dataArray), data);
        const GraphSource* s = FindGraphSource(c.source);
        const std::vector<double> marker = Step(s->markerStep());
        EXPECT_EQ(Doubles(markerArray), marker);
        // MAX and MIN sources have marker step 0, so their marker array is filled with 1024
        // throughout.
        if (c.source >= 4) {
            EXPECT_EQ(marker, Constant(1024)); // the other package is overwritten
        }
        const std::vector<Drawn> drawn = DrawnCurves();
        ASSERT_EQ(drawn.size(), 5u);
        // The upper and lower lines are constant at the package's largest and smallest sample, and
        // the level line is constant at the source's level().
        EXPECT_EQ(drawn[0].y, Constant(*std::max_element(data.begin(), data.end())));
        EXPECT_EQ(drawn[1].y, Constant(*std::min_element(data.begin(), data.end())));
        EXPECT_EQ(drawn[2].y, marker);
        EXPECT_EQ(drawn[3].y, data);
        EXPECT_EQ(drawn[3].color, c.color);
        EXPECT_EQ(drawn[4].y, Constant(s->level()));
    }
}

TEST_F(DataView, EqualSamplesGiveEqualExtremes) {
    sim.setPacing(false);
    mx12sim::Package flat;
    flat.fill(500);
    sim.setPackage(0, flat);
    SelectGraphSource(0);
    PressData();
    const std::vector<Drawn> drawn = DrawnCurves();
    ASSERT_EQ(drawn.size(), 5u);
    // With every sample at 500, the maximum equals the minimum, and both lines and both bound
    // arrays hold 500.
    EXPECT_EQ(drawn[0].y, Constant(500));
    EXPECT_EQ(drawn[1].y, Constant(500));
    EXPECT_EQ(Doubles(upArray), Constant(500));
    EXPECT_EQ(Doubles(loArray), Constant(500));
}

TEST_F(DataView, RefusedAtOnceKeepingTheGraphAndALiveRunWorksAfterwards) {
    SelectGraphSource(0);
    // A valid package is drawn first, so each refusal can be shown to leave it in place.
    PressData();
    ASSERT_EQ(DrawnCurves().size(), 5u);
    struct Case {
        int source, trigmode;
    };
    const Case cases[] = {{4, 1}, {0, 0}, {1, 5}, {5, 2}, {3, 1}, {8, 1}, {9, 9}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SelectGraphSource(c.source);
        trigmode = c.trigmode;
        // The graph is hidden before each press, so the press is seen to make it visible again.
        SetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Visible, 0);
        sim.clearFrameLog();
        // A refusal must come back in under 0.3 s, without waiting on any blocks.
        EXPECT_LT(PressData(), 0.3);
        EXPECT_EQ(Status(), "No valid DATA available for this source.");
        Delay(0.05);
        // Only the live request goes out. A refused source never asks for a block.
        EXPECT_EQ(Orders(), std::vector<int>{ORD_LIVE});
        EXPECT_EQ(DrawnCurves().size(), 5u);
        EXPECT_EQ(CtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Visible), 1);
        for (int control : kViewLocked) {
            EXPECT_EQ(Dimmed(panelHandle, control), 0);
        }
    }
    EXPECT_TRUE(LiveRunWorks()); // with source 2
}

TEST_F(DataView, ControllerSilentAfterThreeBlocksLeavesNothingDrawn) {
    // The fourth block request gets no answer. The log then shows four block requests, and no
    // fifth is sent after the time-out.
    sim.setFault(ORD_DATABLOCK, {.silentAfter = 3});
    SelectGraphSource(0);
    PressData();
    EXPECT_EQ(Status(), "Timeout while reading data package!");
    EXPECT_EQ(Orders(), (std::vector<int>{ORD_LIVE, ORD_DATABLOCK, ORD_DATABLOCK, ORD_DATABLOCK,
                                          ORD_DATABLOCK}));
    EXPECT_EQ(DrawnCurves().size(), 0u);
    EXPECT_TRUE(AllZero(yArrayA));
    EXPECT_TRUE(AllZero(yArrayB));
    for (int control : kViewLocked) {
        EXPECT_EQ(Dimmed(panelHandle, control), 0);
    }
    sim.clearFaults();
    EXPECT_TRUE(LiveRunWorks());
}

// The first live request's answer comes after its time-out, while the first
// block is asked for: it is not taken for the block.
TEST_F(DataView, ALateLiveAnswerIsNotTakenForTheFirstBlock) {
    // Both delays push the live answer past its time-out, into the wait for the first block.
    for (const double delay : {1.53, 1.6}) {
        SCOPED_TRACE(delay);
        sim.setFault(ORD_LIVE, {.delay = delay});
        SelectGraphSource(0);
        PressData();
        // Faults are cleared right after the press, so the live run that follows is not delayed.
        sim.clearFaults();
        const mx12sim::Package package = sim.package(0);
        EXPECT_TRUE(std::equal(package.begin(), package.end(), yArrayA));
        EXPECT_EQ(Status(), "Waiting for data package 8 ... received!");
        EXPECT_EQ(DrawnCurves().size(), 5u);
        EXPECT_TRUE(LiveRunWorks());
    }
}

TEST_F(DataView, LocksWhatCouldStartAnExchangeAndDrawsTheSourceItFetched) {
    sim.setPacing(false);
    SelectGraphSource(0);
    std::vector<int> dimmedMeanwhile;
    // The timer fires while the press is still exchanging, records the dimming of all four
    // controls, and then moves the ring to source 5.
    QTimer::singleShot(300, [&] {
        for (int control : kViewLocked) {
            dimmedMeanwhile.push_back(Dimmed(panelHandle, control));
        }
        dimmedMeanwhile.push_back(Dimmed(panelPopUp, POPUP_BTNStartRecord));
        // Changing the ring meanwhile does not change what is drawn.
        SetCtrlVal(panelHandle, PANEL_RNGGraphSource, 5);
    });
    PressData();
    EXPECT_EQ(dimmedMeanwhile, (std::vector<int>{1, 1, 1, 1}));
    for (int control : kViewLocked) {
        EXPECT_EQ(Dimmed(panelHandle, control), 0);
    }
    EXPECT_EQ(Dimmed(panelPopUp, POPUP_BTNStartRecord), 0);
    char text[80] = "";
    GetCtrlAttribute(panelHandle, PANEL_GRAPHData, CtrlAttr::Caption, text, sizeof text);
    // The caption and the red data curve still show source 0, not the source the ring was moved to
    // during the press.
    EXPECT_STREQ(text, "NORM-A=1024*(A/Amax)");
    ASSERT_EQ(DrawnCurves().size(), 5u);
    EXPECT_EQ(DrawnCurves()[3].color, kRed);

    // As a live time-out leaves them: Run, Data and the ring wait for Stop.
    for (int control : kViewLocked) {
        SetCtrlAttribute(panelHandle, control, CtrlAttr::Dimmed, 1);
    }
    SelectGraphSource(2);
    PressData();
    for (int control : kViewLocked) {
        EXPECT_EQ(Dimmed(panelHandle, control), 1);
    }
    EXPECT_EQ(Dimmed(panelPopUp, POPUP_BTNStartRecord), 0);
}

TEST_F(DataView, ChannelAFieldsFollowOnlyLiveValuesThatAnAnswerGave) {
    sim.setPacing(false);
    hwmode = 1;           // tolerance and reference come from the controller
    // With no live run since start-up, this refused press leaves the typed values 700 and 60 in
    // place.
    SelectGraphSource(2); // refused: the fields are written before the source is looked at
    SetCtrlVal(panelPARA_A, PARA_A_REF, 700);
    SetCtrlVal(panelPARA_A, PARA_A_TOL, 60);
    PressData();
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_REF), 700);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TOL), 60);

    ASSERT_TRUE(LiveRunWorks());
    SetCtrlVal(panelPARA_A, PARA_A_REF, 700);
    SetCtrlVal(panelPARA_A, PARA_A_TOL, 60);
    // After a live run, the press sets REF from word 15 and TOL from word 14 of the last live
    // values.
    PressData();
    const mx12sim::Words live = sim.lastLiveValues();
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_REF), live[15]);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TOL), live[14]);
}

TEST(DataViewShutdown, ClosingTheMainWindowDuringAViewEndsViewAndProgram) {
    // A separate simulator is started and its device is given as COM1 through MX12_COM1.
    mx12sim::PtySimulator sim;
    setenv("MX12_COM1", sim.devicePath().c_str(), 1);
    // The main window is closed 0.5 s into the press, and the test measures how long the program
    // takes to end.
    const double took = CloseDuring(
        [] {
            SelectGraphSource(0);
            CallCtrlCallback(panelHandle, PANEL_BTNData, EVENT_COMMIT);
        },
        0.5);
    EXPECT_LT(took, 2.0);
    // Eight blocks take longer than the half second: no block goes out after
    // the close.
    Delay(0.1);
    // Fewer than PACKAGE_BLOCKS block requests show that the view stopped at the close rather than
    // finishing the package.
    int blocks = 0;
    for (const auto& r : sim.frameLog()) {
        blocks += r.frame.order == ORD_DATABLOCK;
    }
    EXPECT_LT(blocks, PACKAGE_BLOCKS);
}
