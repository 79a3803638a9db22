// Starts the program as its start-up does (panels, state, connection on port
// 1) without running the event loop, and shuts it down after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "platform/toolkit.h"
#include "state/globals.h"

class ProgramTest : public ::testing::Test {
  protected:
    // Port 1 stands for `device`; a path that does not exist means no
    // controller at all.
    void StartProgram(const std::string& device = "/nonexistent/mx12-no-port") {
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
