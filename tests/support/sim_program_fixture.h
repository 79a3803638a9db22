// The program started against the simulated controller on a pseudo-terminal.
#pragma once

#include <cstdlib>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "sim/pty_simulator.h"
#include "support/program_fixture.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

class SimProgramTest : public ProgramTest {
  protected:
    // Starts the program with port 1 on the simulator. Faults and pacing set
    // before this apply to the connection sequence.
    void StartWithController() { StartProgram(sim.devicePath()); }

    // Words of the frames the controller received, by order code.
    std::vector<int> Orders() const {
        std::vector<int> orders;
        for (const auto& r : sim.frameLog()) {
            orders.push_back(r.frame.order);
        }
        return orders;
    }

    mx12sim::PtySimulator sim;
};

// Picks a graph source as the operator does: the ring's new value, then its
// commit.
inline void SelectGraphSource(int source) {
    SetCtrlVal(mx12::panelHandle, PANEL_RNGGraphSource, source);
    CallCtrlCallback(mx12::panelHandle, PANEL_RNGGraphSource, EVENT_COMMIT);
}

// The simulator's words as the program's record type.
inline std::vector<int> AsInts(const mx12sim::Words& w) {
    return {w.begin(), w.end()};
}
