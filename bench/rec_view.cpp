// Measures how long the recording viewer takes to open a full recorder file
// (65,535 samples, the most a run records) and draw it, from the file on
// disk to both graphs painted, and prints it with its ratio to the limit of
// 0.5 s. The file is the recorder's format, written here into a temporary
// directory; the program starts with no controller.
//
// Runs under any display; without one it draws offscreen.
//
// Exit status: 0 once measured, whatever the verdict; 1 when the set-up or
// the opening failed.

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "app/startup.h"
#include "platform/toolkit.h"
#include "platform/toolkit_qt.h"
#include "recorder/rec_view.h"
#include "platform/toolkit_testing.h"

#include <qcustomplot.h>

namespace {

constexpr int kSamples = 65535;
constexpr double kLimitSeconds = 0.5;
constexpr int kRounds = 7;

// A recording of kSamples lines whose values move over their whole ranges,
// so the curves are as busy as a real one can be.
bool WriteRecording(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "K-VOR-MX12-RECORDER-FILE: Time-Interval[s]: 1\r\n";
    for (int i = 0; i < kSamples; ++i) {
        out << (i * 37) % 1025 << '\t' << (i * 91) % 1025 << '\t' << (i * 13) % 4096 << '\t'
            << (i * 211) % 4096 << "\r\n";
    }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    setenv("MX12_COM1", "/nonexistent/mx12-bench-no-port", 1);
    if (InitToolkit(argc, argv) == 0 || mx12::StartUp() < 0) {
        std::fprintf(stderr, "bench_rec_view: the program did not start: %s\n", LastToolkitError());
        return 1;
    }
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/full.dat";
    if (!dir.isValid() || !WriteRecording(path)) {
        std::fprintf(stderr, "bench_rec_view: cannot write %s\n", path.c_str());
        return 1;
    }
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!mx12::OpenRecording(path.c_str())) {
            std::fprintf(stderr, "bench_rec_view: the recording did not open\n");
            return 1;
        }
        for (int graph : {RECVIEW_GRAPHViewNorm, RECVIEW_GRAPHViewAdc}) {
            ChartWidget(mx12::panelRecView, graph)->replot(QCustomPlot::rpImmediateRefresh);
        }
        QApplication::processEvents();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("Opening and drawing a recording of %d samples (%d rounds, %s)\n", kSamples,
                kRounds, QApplication::platformName().toUtf8().constData());
    std::printf("  median %.3f s, slowest %.3f s; limit %.1f s; median / limit %.2f\n", median,
                seconds.back(), kLimitSeconds, median / kLimitSeconds);
    mx12::ShutDown();
    CloseToolkit();
    return 0;
}
