// Starts the program as its start-up does (panels, state, connection on port
// 1) without running the event loop, and shuts it down after the test.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/startup.h"
#include "platform/toolkit.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "window/window_state.h"
#include "platform/toolkit_testing.h"

// A device that does not exist, of this test process alone: opening a port
// takes a lock file named after its device, so two tests running at the same
// time with the same missing device would see each other's lock ("Cannot
// open port") instead of the missing device.
inline std::string MissingDevice() {
    return "/nonexistent/mx12-no-port-" + std::to_string(::getpid());
}

class ProgramTest : public ::testing::Test {
  protected:
    // Port 1 stands for `device`; a path that does not exist means no
    // controller at all.
    void StartProgram(const std::string& device = MissingDevice()) {
        setenv("MX12_COM1", device.c_str(), 1);
        ASSERT_EQ(mx12::StartUp(), 0);
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            mx12::ShutDown();
        }
    }

  private:
    bool started_ = false;
};

// The integer value of a control.
inline int CtrlValue(int panel, int control) {
    int value = 0;
    EXPECT_GE(GetCtrlVal(panel, control, value), 0);
    return value;
}

inline std::string CtrlText(int panel, int control) {
    char text[1024] = "";
    EXPECT_GE(GetCtrlVal(panel, control, text, sizeof text), 0);
    return text;
}

inline int CtrlAttribute(int panel, int control, CtrlAttr attr) {
    int value = 0;
    EXPECT_GE(GetCtrlAttribute(panel, control, attr, value), 0);
    return value;
}

inline int PanelAttribute(int panel, PanelAttr attr) {
    int value = 0;
    EXPECT_GE(GetPanelAttribute(panel, attr, value), 0);
    return value;
}

// Runs the whole program (WinMain) and closes its main window from inside an
// exchange: once the window's loop runs, `start` begins the exchange (a run,
// a recording, a data view), and `closeAfter` seconds later the window is
// closed. The main window is shown just before the loop starts; timers armed
// before WinMain could fire in the start-up's own waits for the controller
// instead, when the start-up is slow. WinMain must return 0; returns the
// seconds from the close until it did (kept as the test's close_seconds).
inline double CloseDuring(const std::function<void()>& start, double closeAfter) {
    double closedAt = -1.0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        int shown = 0;
        if (mx12::panelHandle <= 0 ||
            GetPanelAttribute(mx12::panelHandle, PanelAttr::Visible, shown) < 0 || shown == 0) {
            return;
        }
        poll.stop();
        QTimer::singleShot(static_cast<int>(closeAfter * 1000), [&closedAt] {
            closedAt = Timer();
            CallPanelCallback(mx12::panelHandle, EVENT_CLOSE);
        });
        start();
    });
    poll.start(10);
    static int argc = 1;
    static char name[] = "KVORMX12TRGVV11x";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(mx12::WinMain(argc, argv), 0);
    EXPECT_GE(closedAt, 0.0) << "the window was not closed";
    const double took = Timer() - closedAt;
    ::testing::Test::RecordProperty("close_seconds", std::to_string(took));
    return took;
}
