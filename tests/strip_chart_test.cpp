// Strip charts: decoding a live answer, the band of the normalised chart,
// the raw chart, the value displays and the history shift and fills.
#include "support/program_fixture.h"

#include <qcustomplot.h>

#include <array>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit_qt.h"
#include "rarer/histories.h"
#include "rarer/strip_chart.h"
#include "rarer/threshold.h"
#include "state/para_record.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

using Sample = std::array<double, NORM_TRACES>;

Sample NewestNorm() {
    Sample s;
    // The history is stored oldest first, so the newest sample is the last NORM_TRACES doubles of
    // arrayNORM.
    std::copy(arrayNORM + NORM_LEN - NORM_TRACES, arrayNORM + NORM_LEN, s.begin());
    return s;
}

// A live answer in pp, word i = words[i].
void Answer(std::array<std::uint16_t, PNUM> words) {
    // Only the first PNUM words of pp are written.
    std::copy(words.begin(), words.end(), pp);
}

std::array<std::uint16_t, PNUM> LiveWords(int reference, int tolerance) {
    // Words 0 to 13 feed the value displays, in the order ValueDisplaysShowEveryDecodedWord lists
    // them; word 14 is the tolerance and word 15 is the reference that set channel A's band.
    return {500,
            600,
            3000,
            3100,
            3600,
            3400,
            700,
            710,
            300,
            310,
            42,
            1,
            0x0101,
            25,
            static_cast<std::uint16_t>(tolerance),
            static_cast<std::uint16_t>(reference)};
}

void SetSource(int source) {
    SetCtrlVal(panelHandle, PANEL_RNGGraphSource, source);
}

int TraceColor(int control, int trace) {
    // rgb() includes an alpha byte at the top, so masking with 0xFFFFFF leaves plain 0xRRGGBB
    // values to compare with the cases.
    return static_cast<int>(StripChartTrace(panelHandle, control, trace)->pen().color().rgb() &
                            0xFFFFFF);
}

// The values a chart trace shows, oldest first.
std::vector<double> TraceValues(int control, int trace) {
    std::vector<double> v;
    // The graph's data container is kept sorted by key, so iterating over it yields the points
    // oldest first.
    for (const auto& point : *StripChartTrace(panelHandle, control, trace)->data()) {
        v.push_back(point.value);
    }
    return v;
}

} // namespace

class StripChart : public ProgramTest {
  protected:
    void SetUp() override { StartProgram(); }
};

// Sample index n-1 is chart trace n: upper, lower, reference, maximum, minimum and live. Even
// sources use channel A's band from the answer; odd sources use refB and tolB. The upper bound is
// capped at 1024 and the lower is raised to at least 1, while the reference is not clipped. For
// example, 1000+100 gives 1024 and 100-200 gives 1, but with refB 2048 the lower 1536 and
// reference 2048 stand.
TEST_F(StripChart, NormalisedSampleByGraphSource) {
    struct Case {
        int source;
        int reference, tolerance; // from the answer (channel A's band)
        int refB, tolB;           // channel B's parameters
        Sample expected;
        int liveColor; // -1: unchanged
    };
    // Answer words: valNORMA 500, valNORMB 600, MAXvalA 700, MAXvalB 710,
    // MINvalA 300, MINvalB 310.
    const Case cases[] = {
        {0, 100, 200, 0, 0, {300, 1, 100, 700, 300, 500}, 0xFF0000},
        {0, 1000, 100, 0, 0, {1024, 900, 1000, 700, 300, 500}, 0xFF0000},
        {2, 500, 100, 0, 0, {600, 400, 500, 700, 300, 500}, 0xFF0000},
        {4, 500, 100, 0, 0, {600, 400, 500, 700, 300, 700}, 0xFF0000},
        {6, 500, 100, 0, 0, {600, 400, 500, 700, 300, 300}, 0xFF0000},
        {1, 500, 100, 400, 50, {450, 350, 400, 710, 310, 600}, 0x404040},
        {5, 500, 100, 2048, 512, {1024, 1536, 2048, 710, 310, 710}, 0x404040},
        {7, 500, 100, 400, 65536 + 50, {450, 350, 400, 710, 310, 310}, 0x404040},
        {3, 500, 100, 400, 50, {0, 1, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SetSource(c.source);
        refB = c.refB;
        tolB = c.tolB;
        // Before each plot, the live trace is painted with a colour no source uses, so an
        // unchanged colour can be seen.
        SetTraceAttribute(panelHandle, PANEL_STRIPNorm, 6, TraceAttr::Color, 0x123456);
        Answer(LiveWords(c.reference, c.tolerance));
        PlotNORMValues(arrayNORM);
        EXPECT_EQ(NewestNorm(), c.expected) << "source " << c.source;
        EXPECT_EQ(TraceColor(PANEL_STRIPNorm, 6), c.liveColor == -1 ? 0x123456 : c.liveColor)
            << "source " << c.source;
        EXPECT_EQ(TraceColor(PANEL_STRIPNorm, 1), 0x008000);
        EXPECT_EQ(TraceColor(PANEL_STRIPNorm, 3), 0x000000);
        EXPECT_EQ(TraceColor(PANEL_STRIPNorm, 4), 0xFF0000);
    }
}

TEST_F(StripChart, TracesOfOneColourStayApartByTheirLineStyle) {
    SetSource(0);
    Answer(LiveWords(500, 100));
    PlotNORMValues(arrayNORM); // colours every trace
    const struct {
        int trace;
        Qt::PenStyle style;
        int width;
    } expected[] = {{1, Qt::SolidLine, 1},
                    {3, Qt::SolidLine, 1},
                    {4, Qt::DashLine, 1},
                    {5, Qt::DotLine, 1},
                    {6, Qt::SolidLine, 2}};
    for (const auto& e : expected) {
        const QPen pen = StripChartTrace(panelHandle, PANEL_STRIPNorm, e.trace)->pen();
        EXPECT_EQ(pen.style(), e.style) << "trace " << e.trace;
        EXPECT_EQ(pen.width(), e.width) << "trace " << e.trace;
    }
    // The maximum trace and the live trace share red, so they are told apart only by the dash of
    // one and the double width of the other.
    EXPECT_EQ(TraceColor(PANEL_STRIPNorm, 4), TraceColor(PANEL_STRIPNorm, 6));
}

TEST_F(StripChart, SourcesWithoutALiveValueRepeatTheLastOne) {
    SetSource(0);
    Answer(LiveWords(500, 100));
    PlotNORMValues(arrayNORM);
    for (int source : {8, 9}) {
        SetSource(source);
        auto words = LiveWords(500, 100);
        // Word 0 is changed to 999, yet the live value stays at the earlier 500, which shows that
        // these sources do not read the answer for it.
        words[0] = 999;
        Answer(words);
        PlotNORMValues(arrayNORM);
        EXPECT_EQ(NewestNorm(), (Sample{0, 1, 0, 0, 0, 500})) << "source " << source;
    }
}

TEST_F(StripChart, EachPlotShiftsOneSampleAndTheChartShowsTheWholeHistory) {
    SetSource(0);
    // The fill matches the band in the answer, so only the live trace distinguishes the newest
    // sample from the filled ones.
    FillarrayNORM(512, 2048, 0);
    Answer(LiveWords(2048, 512));
    PlotNORMValues(arrayNORM);
    // First plot of a run: 99 samples of the filled band, then the live one.
    const std::vector<double> upper = TraceValues(PANEL_STRIPNorm, 1);
    ASSERT_EQ(upper.size(), 100u);
    for (int k = 0; k < 99; ++k) {
        ASSERT_EQ(upper[k], 2560) << k;
    }
    // The answer's upper bound 2048+512 = 2560 is capped to 1024, whereas the filled samples keep
    // an uncapped 2560.
    EXPECT_EQ(upper[99], 1024);
    EXPECT_EQ(TraceValues(PANEL_STRIPNorm, 2)[99], 1536);
    EXPECT_EQ(TraceValues(PANEL_STRIPNorm, 6)[99], 500);

    // The 99 further plots each push out one filled sample, so after 100 answers every point comes
    // from the live data.
    for (int i = 0; i < 99; ++i) {
        PlotNORMValues(arrayNORM);
    }
    for (double v : TraceValues(PANEL_STRIPNorm, 1)) {
        ASSERT_EQ(v, 1024); // nothing of the fill is left after 100 answers
    }
}

TEST_F(StripChart, RawChartTakesTheRawValuesOnlyForTheRawSource) {
    for (int source : {0, 8}) {
        SetSource(source);
        // The fill alternates 3 and 4 as channel A and channel B pairs; one plot shifts by one
        // pair, so the next-to-newest pair still holds the fill.
        FillarrayRAW(3, 4);
        Answer(LiveWords(500, 100));
        PlotRAWValues();
        // Only source 8 takes the ADC words 3000 and 3100 into the raw history; any other source
        // appends zeros.
        EXPECT_EQ(arrayRAW[RAW_LEN - 2], source == 8 ? 3000 : 0);
        EXPECT_EQ(arrayRAW[RAW_LEN - 1], source == 8 ? 3100 : 0);
        EXPECT_EQ(arrayRAW[RAW_LEN - 4], 3);
        EXPECT_EQ(arrayRAW[RAW_LEN - 3], 4);
        // The displays show the decoded answer either way.
        EXPECT_EQ(CtrlValue(panelHandle, PANEL_NUMadcCHA), 3000);
        const std::vector<double> b = TraceValues(PANEL_STRIPRaw, 2);
        ASSERT_EQ(b.size(), 100u);
        EXPECT_EQ(b[99], source == 8 ? 3100 : 0);
    }
    EXPECT_EQ(TraceColor(PANEL_STRIPRaw, 1), 0x0000FF);
    EXPECT_EQ(TraceColor(PANEL_STRIPRaw, 2), 0x00FF00);
}

TEST_F(StripChart, ValueDisplaysShowEveryDecodedWord) {
    Answer({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0, 24, 25, 26});
    // With hwmode 0, the channel A parameter fields are left alone, as the hardware-mode test
    // shows.
    hwmode = 0;
    PlotRAWValues();
    const std::pair<int, int> shown[] = {
        {PANEL_NUMvalNORMA, 11}, {PANEL_NUMvalNORMB, 12}, {PANEL_NUMadcCHA, 13},
        {PANEL_NUMadcCHB, 14},   {PANEL_NUMAmax, 15},     {PANEL_NUMBmax, 16},
        {PANEL_NUMMAXvalA, 17},  {PANEL_NUMMAXvalB, 18},  {PANEL_NUMMINvalA, 19},
        {PANEL_NUMMINvalB, 20},  {PANEL_NUMtolval, 21},
    };
    for (auto [control, value] : shown) {
        EXPECT_EQ(CtrlValue(panelHandle, control), value) << control;
    }
    EXPECT_EQ(btnval, 22);
    EXPECT_EQ(tempC, 24);
    EXPECT_EQ(tolerance, 25);
    EXPECT_EQ(reference, 26);
}

TEST_F(StripChart, InputIndicatorsFollowBitsZeroAndEight) {
    struct Case {
        std::uint16_t inputs;
        int led0, led8;
    };
    // Each case starts from both indicators on, then from both off.
    const Case cases[] = {
        {0x0000, 0, 0},
        {0x0001, 1, 0},
        {0x0100, 0, 1},
        {0x0101, 1, 1},
    };
    for (const Case& c : cases) {
        // Bit 0 drives indicator 0 and bit 8 drives indicator 8.
        inputs = c.inputs;
        SetPanelDATA();
        EXPECT_EQ(CtrlValue(panelHandle, PANEL_LEDInput0), c.led0) << c.inputs;
        EXPECT_EQ(CtrlValue(panelHandle, PANEL_LEDInput8), c.led8) << c.inputs;
    }
    for (int start : {0, 1}) {
        SetCtrlVal(panelHandle, PANEL_LEDInput0, start);
        SetCtrlVal(panelHandle, PANEL_LEDInput8, start);
        // In 0x0003, bit 0 is set and so is bit 1. The test expects both indicators to keep their
        // earlier state, even though bit 0 is set.
        inputs = 0x0003;
        SetPanelDATA();
        EXPECT_EQ(CtrlValue(panelHandle, PANEL_LEDInput0), start);
        EXPECT_EQ(CtrlValue(panelHandle, PANEL_LEDInput8), start);
    }
}

TEST_F(StripChart, HardwareModeDecidesWhichChannelAFieldsFollowTheController) {
    // The cases give: hwmode 1 updates both fields, 2 updates REF only, 3 updates TOL only, and 0
    // and 4 update neither.
    struct Case {
        int hwmode;
        int refShown; // REF field before
        int tolExpected, refExpected;
    };
    // Live tolerance 77, reference 300; the fields start at TOL 5, REF refShown.
    const Case cases[] = {
        {0, 100, 5, 100},  {1, 100, 77, 300}, {2, 100, 5, 300},
        {3, 100, 77, 100}, {4, 100, 5, 100},  {2, 300, 5, 300},
    };
    for (const Case& c : cases) {
        SetCtrlVal(panelPARA_A, PARA_A_TOL, 5);
        SetCtrlVal(panelPARA_A, PARA_A_REF, c.refShown);
        hwmode = c.hwmode;
        tolerance = 77;
        reference = 300;
        SetPanelDATA();
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TOL), c.tolExpected) << "hwmode " << c.hwmode;
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_REF), c.refExpected) << "hwmode " << c.hwmode;
    }
    EXPECT_NE(refA, 300); // only the panel changes
}

TEST(Shift, MovesInPlaceAndRejectsBadSizes) {
    struct Case {
        int n, k;
        int result;
        std::vector<double> expected;
    };
    // A positive k moves values toward the end and zero-fills the front, and a negative k does the
    // opposite. A shift of |k| ≥ n returns -20102 and leaves the data untouched; n ≤ 0 returns
    // -20003.
    const Case cases[] = {
        {5, 0, 0, {1, 2, 3, 4, 5}},       {5, 2, 0, {0, 0, 1, 2, 3}},
        {5, -2, 0, {3, 4, 5, 0, 0}},      {5, 4, 0, {0, 0, 0, 0, 1}},
        {5, -4, 0, {5, 0, 0, 0, 0}},      {5, 5, -20102, {1, 2, 3, 4, 5}},
        {5, -5, -20102, {1, 2, 3, 4, 5}}, {0, 0, -20003, {1, 2, 3, 4, 5}},
        {-1, 0, -20003, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<double> v = {1, 2, 3, 4, 5};
        // The source and destination are the same buffer, so these cases check that the shift
        // works in place.
        EXPECT_EQ(Shift(v.data(), c.n, c.k, v.data()), c.result) << c.n << "," << c.k;
        EXPECT_EQ(v, c.expected) << c.n << "," << c.k;
    }
    std::vector<double> src = {1, 2, 3}, dst = {9, 9, 9};
    EXPECT_EQ(Copy1D(src.data(), 3, dst.data()), 0);
    EXPECT_EQ(dst, src);
    // A count of 0 is rejected with the same code that Shift gives for n ≤ 0.
    EXPECT_EQ(Copy1D(src.data(), 0, dst.data()), -20003);
}

TEST(Threshold, FillsEverySampleAlike) {
    struct Case {
        int tolerance, reference, value;
        Sample expected;
    };
    // The fill sets ref+tol, ref-tol and ref, followed by the value three times. Unlike plotting,
    // it clips nothing: 100-200 stays -100.
    const Case cases[] = {
        {512, 2048, 0, {2560, 1536, 2048, 0, 0, 0}},
        {200, 100, 0, {300, -100, 100, 0, 0, 0}},
        {0, 0, 7, {0, 0, 0, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        FillarrayNORM(c.tolerance, c.reference, c.value);
        for (int k = 0; k < HISTORY_SAMPLES; ++k) {
            Sample s;
            std::copy(arrayNORM + NORM_TRACES * k, arrayNORM + NORM_TRACES * (k + 1), s.begin());
            ASSERT_EQ(s, c.expected) << k;
        }
    }
    FillarrayRAW(3, 4);
    for (int i = 0; i < RAW_LEN; ++i) {
        // The raw history alternates the two channel values, with channel A at even indices and
        // channel B at odd ones.
        ASSERT_EQ(arrayRAW[i], i % 2 == 0 ? 3 : 4);
    }
}
